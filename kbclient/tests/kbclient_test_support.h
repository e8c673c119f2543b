// What the client tests share: the libraries registered into a sandbox, the stand-in server on
// loopback, and a settings holder that answers IZKnowledgeBase the way a knowledge base does
// for its connections (stored settings, per-realm values with the default realm's as fallback,
// and an AuthInfo event the test answers).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "interfaces/zerror/zerror.h"
#include "interfaces/zio/zworkspace.h"
#include "kbclient/src/server_connection.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/text.h"
#include "testing/hr_matchers.h"
#include "testing/kbserver/kbserver.h"
#include "testing/registry_sandbox.h"

namespace kbclient_test {

inline std::string Utf8(BSTR text) {
  return text ? Utf16ToUtf8(std::u16string_view(text, SysStringLen(text))) : "";
}

/// How many calls of action the server has recorded.
inline size_t CallsOf(const zelvo::kbserver::KbServer& server, const std::string& action) {
  size_t n = 0;
  for (const auto& call : server.Calls()) n += call.action == action;
  return n;
}

/// The code of the error the last call raised, and its source; S_OK when none is pending.
struct Raised {
  HRESULT code = S_OK;
  std::string source;
  std::string description;
};
/// The code, source and description of one error item.
inline Raised RaisedOf(IErrorInfo* info) {
  Raised raised;
  ComPtr<IZErrorCode> code;
  if (FAILED(info->QueryInterface(IidOf<IZErrorCode>(), code.OutVoid())) || FAILED(code->GetCode(&raised.code)))
    raised.code = E_FAIL;
  Bstr source, description;
  info->GetSource(source.Out());
  info->GetDescription(description.Out());
  raised.source = Utf8(source.Get());
  raised.description = Utf8(description.Get());
  return raised;
}
inline Raised TakeRaised() {
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.Out()) != S_OK || !info) return Raised{};
  return RaisedOf(info.Get());
}

/// Every item of the thread's pending error information, front first (the error raised last
/// first), without taking it from the thread.
inline std::vector<Raised> RaisedItems() {
  std::vector<Raised> items;
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.Out()) != S_OK || !info) return items;
  SetErrorInfo(0, info.Get());
  ComPtr<IEnumUnknown> each;
  if (FAILED(info.As(&each))) return items;
  each->Reset();
  for (;;) {
    ComPtr<IUnknown> unknown;
    ULONG fetched = 0;
    if (each->Next(1, unknown.Out(), &fetched) != S_OK || fetched != 1) break;
    ComPtr<IErrorInfo> item;
    if (SUCCEEDED(unknown.As(&item))) items.push_back(RaisedOf(item.Get()));
  }
  return items;
}

/// The IDispatch of an event sink for the dispatch interface iid; T writes Invoke.
template <class T, const IID& iid>
class EventSinkBase : public ComObject<T, IDispatch> {
 public:
  HRESULT QueryInterfaceExtra(REFIID riid, void** out) {
    if (riid != iid) return E_NOINTERFACE;
    *out = static_cast<IDispatch*>(this);
    this->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { return *count = 0, S_OK; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
};

class FakeKnowledgeBase final : public ComObject<FakeKnowledgeBase, IZKnowledgeBase, IZAuthInfoSource> {
 public:
  std::string server, method, proxy_server;
  LONG timeout = 0;
  SHORT proxy_port = 0;
  BOOL server_side = 0;
  struct Realm {
    std::string auth_method, user, password, domain, prefix, suffix;
  };
  std::map<std::string, Realm> realms;
  /// Called for each AuthInfo with the realm; may change the status and the realms.
  std::function<void(ZEventStatus*, const std::string&)> on_auth_info;
  int auth_info_count = 0;

  HRESULT STDMETHODCALLTYPE get_Server(BSTR* v) override { return Out(server, v); }
  HRESULT STDMETHODCALLTYPE put_Server(BSTR v) override { return In(v, &server); }
  HRESULT STDMETHODCALLTYPE get_Timeout(LONG* v) override { *v = timeout; return S_OK; }
  HRESULT STDMETHODCALLTYPE put_Timeout(LONG v) override { timeout = v; return S_OK; }
  HRESULT STDMETHODCALLTYPE get_Method(BSTR* v) override { return Out(method, v); }
  HRESULT STDMETHODCALLTYPE put_Method(BSTR v) override { return In(v, &method); }
  HRESULT STDMETHODCALLTYPE get_AuthMethod(BSTR r, BSTR* v) override { return Out(Find(r).auth_method, v); }
  HRESULT STDMETHODCALLTYPE put_AuthMethod(BSTR r, BSTR v) override { return In(v, &realms[Utf8(r)].auth_method); }
  HRESULT STDMETHODCALLTYPE get_Username(BSTR r, BSTR* v) override { return Out(Find(r).user, v); }
  HRESULT STDMETHODCALLTYPE put_Username(BSTR r, BSTR v) override { return In(v, &realms[Utf8(r)].user); }
  HRESULT STDMETHODCALLTYPE get_Password(BSTR r, BSTR* v) override { return Out(Find(r).password, v); }
  HRESULT STDMETHODCALLTYPE put_Password(BSTR r, BSTR v) override { return In(v, &realms[Utf8(r)].password); }
  HRESULT STDMETHODCALLTYPE get_Domain(BSTR r, BSTR* v) override { return Out(Find(r).domain, v); }
  HRESULT STDMETHODCALLTYPE put_Domain(BSTR r, BSTR v) override { return In(v, &realms[Utf8(r)].domain); }
  HRESULT STDMETHODCALLTYPE get_Suffix(BSTR r, BSTR* v) override { return Out(Find(r).suffix, v); }
  HRESULT STDMETHODCALLTYPE put_Suffix(BSTR r, BSTR v) override { return In(v, &realms[Utf8(r)].suffix); }
  HRESULT STDMETHODCALLTYPE get_Prefix(BSTR r, BSTR* v) override { return Out(Find(r).prefix, v); }
  HRESULT STDMETHODCALLTYPE put_Prefix(BSTR r, BSTR v) override { return In(v, &realms[Utf8(r)].prefix); }
  HRESULT STDMETHODCALLTYPE get_ProxyServer(BSTR* v) override { return Out(proxy_server, v); }
  HRESULT STDMETHODCALLTYPE put_ProxyServer(BSTR v) override { return In(v, &proxy_server); }
  HRESULT STDMETHODCALLTYPE get_ProxyPort(SHORT* v) override { *v = proxy_port; return S_OK; }
  HRESULT STDMETHODCALLTYPE put_ProxyPort(SHORT v) override { proxy_port = v; return S_OK; }
  HRESULT STDMETHODCALLTYPE get_ServerSide(BOOL* v) override { *v = server_side; return S_OK; }
  HRESULT STDMETHODCALLTYPE put_ServerSide(BOOL v) override { server_side = v == -1 ? -1 : 0; return S_OK; }
  HRESULT STDMETHODCALLTYPE get_Version(LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Open(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Close() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateWorkspace(BSTR, BOOL, IUnknown*, IZWorkspace**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Upgrade() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Maintenance(LONG, LONG, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ServiceStatus(BSTR, BSTR*) override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE FireAuthInfo(ZEventStatus* status, BSTR realm) override {
    ++auth_info_count;
    if (on_auth_info) on_auth_info(status, Utf8(realm));
    return S_OK;
  }

 private:
  const Realm& Find(BSTR realm) {
    static const Realm kNone;
    auto found = realms.find(Utf8(realm));
    if (found != realms.end()) return found->second;
    return realms.empty() ? kNone : realms.begin()->second;
  }
  static HRESULT Out(const std::string& text, BSTR* out) {
    if (!out) return E_POINTER;
    *out = text.empty() ? nullptr : Bstr(Utf8ToUtf16(text)).Detach();
    return S_OK;
  }
  static HRESULT In(BSTR in, std::string* text) {
    *text = Utf8(in);
    return S_OK;
  }
};

/// The libraries registered, a stand-in server on loopback and a knowledge base pointing at it.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitialize(nullptr);
    SetErrorInfo(0, nullptr);
    ASSERT_HR(S_OK, sandbox_.RegisterLibrary(ZERROR_PATH));
    ASSERT_HR(S_OK, sandbox_.RegisterLibrary(ZCOMMON_PATH));
    ASSERT_HR(S_OK, FakeKnowledgeBase::Create(&kb_));
    kb_->server = server_.BaseUrl();
  }
  void TearDown() override {
    SetErrorInfo(0, nullptr);
    CoUninitialize();
  }

  /// A connection made from the knowledge base's settings as they are now.
  ComPtr<zelvo::zio::CZServerConnection> Connect() {
    ComPtr<zelvo::zio::CZServerConnection> connection;
    EXPECT_HR(S_OK, zelvo::zio::CZServerConnection::Create(&connection));
    EXPECT_HR(S_OK, connection->LoadSettings(kb_.Get()));
    return connection;
  }

  zelvo::testing::RegistrySandbox sandbox_;
  zelvo::kbserver::KbServer server_;
  ComPtr<FakeKnowledgeBase> kb_;
};

/// The sample knowledge base on the stand-in server, a real knowledge base pointing at it and
/// a workspace bound to its administration state.
class SampleWorkspaceTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    std::string error;
    ASSERT_TRUE(server_.SeedSample(&error)) << error;
    ASSERT_HR(S_OK, sandbox_.RegisterLibrary(ZIO_PATH));
    ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZKnowledgeBase, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZKnowledgeBase>(),
                                     knowledge_base_.OutVoid()));
    ASSERT_HR(S_OK, knowledge_base_->put_Server(Bstr(Utf8ToUtf16(server_.BaseUrl())).Get()));
    ASSERT_HR(S_OK, knowledge_base_->CreateWorkspace(nullptr, 0, nullptr, ws_.Out()));
  }
  void TearDown() override {
    ws_.Reset();
    knowledge_base_.Reset();
    ServerTest::TearDown();
  }

  ComPtr<IZKnowledgeBase> knowledge_base_;
  ComPtr<IZWorkspace> ws_;
};

}  // namespace kbclient_test
