/*
 * Runs server calls on freshly configured service objects, one at a time under call_lock_.
 * LoadSettings comes first: it copies the address, proxy, timeout, authentication method and
 * transport kind that Configure applies to each new service object. While a request runs, the
 * transport reports the realm and asks for user, password and domain, which are read from the
 * knowledge base and cached per realm. Version may switch to another transport kind, and later
 * calls stay on the one it settled on.
 */
#include "kbclient/src/server_connection.h"

#include <algorithm>
#include <cstring>

#include "common/shared/zshared.h"
#include "platform/net/http_headers.h"
#include "platform/sys/text.h"

namespace zelvo::zio {

namespace {

std::u16string_view View(const BSTR text) { return text ? std::u16string_view(text, SysStringLen(text)) : u""; }

std::string Narrow(const BSTR text) { return Utf16ToUtf8(View(text)); }

/// Passwords are overwritten before they are freed.
void Wipe(Bstr& text) {
  // SysStringLen counts characters, not bytes: with 2-byte OLECHARs, 8 characters mean 16 bytes to
  // overwrite.
  if (text.Get()) memset(text.Get(), 0, SysStringLen(text.Get()) * sizeof(OLECHAR));
  text.Reset();
}

// Version writes these names to the knowledge base and LoadSettings reads them back through
// KindOfMethod, so the two tables must stay in step; sockets is the fallback in both.
const char* KindName(int kind) {
  switch (kind) {
    case CZSoapTransport::kWinInet: return "WININET";
    case CZSoapTransport::kMsxml: return "MSXML";
    case CZSoapTransport::kWinHttp: return "WINHTTP";
    default: return "SOCKETS";
  }
}

int KindOfMethod(std::string_view method) {
  if (net::EqualsIgnoreCase(method, "MSXML")) return CZSoapTransport::kMsxml;
  if (net::EqualsIgnoreCase(method, "WININET")) return CZSoapTransport::kWinInet;
  if (net::EqualsIgnoreCase(method, "WINHTTP")) return CZSoapTransport::kWinHttp;
  return CZSoapTransport::kSockets;
}

const char* UserAgentOf(ZClientKind kind) {
  switch (kind) {
    case zlvClientShell: return "ZELVO-Tembro/3.0";
    case zlvClientPortal: return "ZELVO-Lumeron/3.0";
    case zlvClientModeller: return "ZELVO-Mervane/3.0";
    case zlvClientDocumentManager: return "ZELVO-Brondel/3.0";
    default: return "ZELVO-Darlix/3.0";
  }
}

/// Hands a returned buffer to the caller's size and data.
HRESULT Hand(HRESULT hr, const ZBuffer& buffer, ULONG* size, BYTE** data) {
  if (SUCCEEDED(hr)) {
    *size = buffer.size;
    *data = buffer.data;
  }
  return hr;
}

}  // namespace

CZServerConnection::~CZServerConnection() {
  for (auto& [realm, record] : realms_) Wipe(record.password);
}

HRESULT CZServerConnection::LoadSettings(IZKnowledgeBase* knowledge_base) {
  if (!knowledge_base) return E_POINTER;
  knowledge_base_ = knowledge_base;
  HRESULT hr = knowledge_base->get_Timeout(&timeout_);
  if (FAILED(hr)) return hr;
  Bstr method, server, proxy, auth;
  hr = knowledge_base->get_Method(method.Out());
  if (FAILED(hr)) return hr;
  hr = knowledge_base->get_Server(server.Out());
  if (FAILED(hr)) return hr;
  // The length limits in this method count UTF-16 characters before conversion, and text that is
  // too long is refused with E_INVALIDARG, not cut.
  if (SysStringLen(server.Get()) + sizeof kServicePath > kMaxUrlChars) return E_INVALIDARG;
  url_ = Narrow(server.Get()) + kServicePath;
  hr = knowledge_base->get_ProxyServer(proxy.Out());
  if (FAILED(hr)) return hr;
  if (SysStringLen(proxy.Get()) > kMaxProxyHostChars) return E_INVALIDARG;
  proxy_host_ = Narrow(proxy.Get());
  SHORT port = 0;
  hr = knowledge_base->get_ProxyPort(&port);
  if (FAILED(hr)) return hr;
  // The port comes as a signed 16-bit value, so high ports arrive negative: -25536 turns back into
  // 40000 here.
  proxy_port_ = static_cast<unsigned short>(port);
  hr = knowledge_base->get_AuthMethod(nullptr, auth.Out());
  if (FAILED(hr)) return hr;
  if (SysStringLen(auth.Get()) > kMaxAuthMethodChars) return E_INVALIDARG;
  auth_method_ = Narrow(auth.Get());
  std::string method_text = Narrow(method.Get());
  // Basic authentication is served by the socket transport only.
  if (!auth_method_.empty() && net::EqualsIgnoreCase(auth_method_, "BASIC")) method_text = "SOCKETS";
  kind_ = KindOfMethod(method_text);
  // CallsFromAnyThread answers from this copy, since kind_ changes for a while when TryVersionOn
  // tries another transport. Version sets it again once the kind is settled.
  any_thread_ = kind_ == CZSoapTransport::kSockets;
  return S_OK;
}

HRESULT CZServerConnection::GetMemMgr(IZMemMgr** manager) {
  if (!manager) return E_POINTER;
  *manager = ZGetMemMgr();
  return S_OK;
}

HRESULT CZServerConnection::SetClient(ZClientKind kind) {
  std::lock_guard lock(call_lock_);
  user_agent_ = UserAgentOf(kind);
  return S_OK;
}

HRESULT CZServerConnection::CallsFromAnyThread() { return any_thread_ ? S_OK : S_FALSE; }

HRESULT CZServerConnection::Configure(CZKnowledgeBaseService& proxy) {
  // A cancelled login holds only until the next Configure. Without this reset CheckCredentials
  // would refuse every later request at once, without asking the host again.
  status_ = zlvEventStatusOK;
  CZSoapTransport& transport = proxy.transport();
  transport.SetRealmCallback(this);
  transport.SetKind(kind_);
  if (timeout_ > 0) {
    // Seconds become milliseconds in 64 bits and are capped, not wrapped: 30 gives 30000, while
    // 5000000 gives 5000000000 and is cut to 4294967295. A zero or negative timeout leaves the
    // transport's own setting.
    const int64_t ms = std::min<int64_t>(int64_t{timeout_} * 1000, UINT32_MAX);
    transport.SetTimeout(static_cast<DWORD>(ms));
  }
  HRESULT hr = transport.SetAuth(auth_method_, this);
  if (FAILED(hr)) return hr;
  hr = transport.SetProxy(proxy_host_, proxy_port_);
  if (FAILED(hr)) return hr;
  hr = transport.SetUrl(url_);
  if (FAILED(hr)) return hr;
  transport.SetExtraHeaders(user_agent_.empty() ? std::string() : "User-Agent: " + user_agent_ + "\r\n");
  return S_OK;
}

// Holds call_lock_ from configuration to the mapped error, so the members that the callbacks use,
// such as status_ and current_realm_, belong to one request at a time. The callbacks run inside
// this lock and take none themselves. A failed Configure is returned unmapped, since the call was
// not made.
template <class Call>
HRESULT CZServerConnection::Run(Long long_operation, Call call) {
  std::lock_guard lock(call_lock_);
  CZKnowledgeBaseService proxy;
  HRESULT hr = Configure(proxy);
  if (FAILED(hr)) return hr;
  // Must follow Configure, which sets the knowledge base's own timeout and would overwrite this
  // one.
  if (long_operation == Long::kYes) proxy.transport().SetTimeout(kLongOperationTimeoutMs);
  hr = call(proxy);
  if (SUCCEEDED(hr)) return hr;
  // A login the host cancelled is said as such, not as the 401 that it leaves standing.
  if (status_ != zlvEventStatusOK) return ZRaise(ZIO_E_LOGIN_CANCELLED);
  return proxy.transport().MapError(hr, ZIO_E_SERVER_ACTION);
}

// Sets up the same service object again on another transport kind, as Configure applies kind_ to
// the transport. A calls value above 1 allows one repeat, so 2 means at most two requests. On
// failure kind_ goes back to its old value, which the next candidate and later calls rely on. The
// caller must hold call_lock_.
HRESULT CZServerConnection::TryVersionOn(CZKnowledgeBaseService& proxy, int kind, int calls, ULONG* version) {
  const int previous = kind_;
  proxy.transport().Reset();
  kind_ = kind;
  HRESULT hr = Configure(proxy);
  if (SUCCEEDED(hr)) {
    hr = proxy.Version(version);
    if (FAILED(hr) && calls > 1) hr = proxy.Version(version);
  }
  if (FAILED(hr)) kind_ = previous;
  return hr;
}

// Does not go through Run, because kind_ may change between tries under the same lock. Starting
// from sockets with ServerSide off, the tries are sockets twice, WinInet once and MSXML twice,
// five at most; with ServerSide on they are sockets twice and WinHTTP once, three at most.
HRESULT CZServerConnection::Version(ULONG* version) {
  if (!version) return E_POINTER;
  std::lock_guard lock(call_lock_);
  CZKnowledgeBaseService proxy;
  HRESULT hr = Configure(proxy);
  if (FAILED(hr)) return hr;
  hr = proxy.Version(version);
  if (FAILED(hr)) hr = proxy.Version(version);
  // No other transport is tried after a login was stopped: Configure would reset status_ and the
  // host would be asked again.
  if (FAILED(hr) && status_ == zlvEventStatusOK) {
    BOOL server_side = 0;
    if (knowledge_base_) knowledge_base_->get_ServerSide(&server_side);
    if (server_side) {
      if (kind_ != CZSoapTransport::kWinHttp) hr = TryVersionOn(proxy, CZSoapTransport::kWinHttp, 1, version);
    } else {
      if (kind_ != CZSoapTransport::kWinInet) hr = TryVersionOn(proxy, CZSoapTransport::kWinInet, 1, version);
      if (FAILED(hr) && status_ == zlvEventStatusOK && kind_ != CZSoapTransport::kMsxml)
        hr = TryVersionOn(proxy, CZSoapTransport::kMsxml, 2, version);
    }
  }
  any_thread_ = kind_ == CZSoapTransport::kSockets;
  // Cancel counts even when a call succeeded; any other status but OK counts only together with a
  // failure.
  if (status_ == zlvEventStatusCancel || (FAILED(hr) && status_ != zlvEventStatusOK)) {
    // A cancelled login is no version 0 (which would read as an older server): it is its own
    // failure.
    *version = 0;
    return ZRaise(ZIO_E_LOGIN_CANCELLED);
  }
  if (FAILED(hr)) return proxy.transport().MapError(hr, ZIO_E_SERVER_ACTION);
  if (!knowledge_base_) return S_OK;
  // Stores the kind that answered, so the next LoadSettings can start with it instead of probing
  // again.
  return knowledge_base_->put_Method(Bstr(Utf8ToUtf16(KindName(kind_))).Get());
}

HRESULT CZServerConnection::UserName(BSTR format, BSTR* name) {
  if (!name) return E_POINTER;
  return Run(Long::kNo, [&](CZKnowledgeBaseService& p) { return p.UserName(format, name); });
}

HRESULT CZServerConnection::Upgrade() {
  return Run(Long::kYes, [&](CZKnowledgeBaseService& p) { return p.Upgrade(); });
}

HRESULT CZServerConnection::Maintenance(ULONG operations, ULONG sub_operations, SHORT run_now) {
  // -1 is VARIANT_TRUE, COM's value for true; only that gets the long timeout, so a run_now of 1
  // runs with the normal one.
  return Run(run_now == -1 ? Long::kYes : Long::kNo,
             [&](CZKnowledgeBaseService& p) { return p.Maintenance(operations, sub_operations, run_now); });
}

HRESULT CZServerConnection::ApplyObject(BSTR state, BSTR id, BSTR target) {
  return Run(Long::kYes, [&](CZKnowledgeBaseService& p) { return p.ApplyObject(state, id, target); });
}

HRESULT CZServerConnection::ReadObjects(BSTR state, BSTR zql, BSTR parameters, ULONG* size, BYTE** data) {
  if (!size || !data) return E_POINTER;
  return Run(Long::kNo, [&](CZKnowledgeBaseService& p) {
    // Filled inside the call and copied out by Hand only on success, so a failure leaves the
    // caller's size and data as they were. The other buffer methods do the same.
    ZBuffer buffer;
    return Hand(p.ReadObjects(state, zql, parameters, &buffer), buffer, size, data);
  });
}

HRESULT CZServerConnection::CountObjects(BSTR state, BSTR zql, BSTR parameters, LONG* count) {
  if (!count) return E_POINTER;
  return Run(Long::kNo, [&](CZKnowledgeBaseService& p) { return p.CountObjects(state, zql, parameters, count); });
}

HRESULT CZServerConnection::ReadDiagram(BSTR id, BSTR diagram, BSTR filter, BSTR state, BSTR* zql, BSTR* parameters,
                                        ULONG* size, BYTE** data) {
  if (!zql || !parameters || !size || !data) return E_POINTER;
  return Run(Long::kNo, [&](CZKnowledgeBaseService& p) {
    ZBuffer buffer;
    return Hand(p.ReadDiagram(id, diagram, filter, state, &buffer, zql, parameters), buffer, size, data);
  });
}

HRESULT CZServerConnection::Search(BSTR state, LONG from, LONG to, BSTR properties, ULONG* size, BYTE** data) {
  if (!size || !data) return E_POINTER;
  return Run(Long::kNo, [&](CZKnowledgeBaseService& p) {
    ZBuffer buffer;
    return Hand(p.Search(state, from, to, properties, &buffer), buffer, size, data);
  });
}

HRESULT CZServerConnection::SearchCount(BSTR state, BSTR properties, LONG* count) {
  if (!count) return E_POINTER;
  return Run(Long::kNo, [&](CZKnowledgeBaseService& p) { return p.SearchCount(state, properties, count); });
}

HRESULT CZServerConnection::GetCachedObject(BSTR id, BSTR state, ULONG* size, BYTE** data) {
  if (!size || !data) return E_POINTER;
  return Run(Long::kNo, [&](CZKnowledgeBaseService& p) {
    ZBuffer buffer;
    return Hand(p.GetCachedObject(id, state, &buffer), buffer, size, data);
  });
}

HRESULT CZServerConnection::SystemObject(BSTR state, BSTR system_object, BSTR properties, ULONG* size,
                                         BYTE** data) {
  if (!size || !data) return E_POINTER;
  return Run(Long::kNo, [&](CZKnowledgeBaseService& p) {
    ZBuffer buffer;
    return Hand(p.SystemObject(state, system_object, properties, &buffer), buffer, size, data);
  });
}

HRESULT CZServerConnection::FindObjectFullName(BSTR state, BSTR parent, BSTR path, BSTR properties, ULONG* size,
                                               BYTE** data) {
  if (!size || !data) return E_POINTER;
  return Run(Long::kNo, [&](CZKnowledgeBaseService& p) {
    ZBuffer buffer;
    return Hand(p.FindObjectFullName(state, parent, path, properties, &buffer), buffer, size, data);
  });
}

HRESULT CZServerConnection::Flush(BSTR state, ULONG create_size, BYTE* create_data, ULONG update_size,
                                  BYTE* update_data, ULONG destroy_size, BYTE* destroy_data, ULONG sort_size,
                                  BYTE* sort_data, ULONG* size, BYTE** data) {
  ZBufferParts create;
  // Size 0 adds no span, so having no created objects gives an empty list, not a list with one
  // empty span.
  if (create_size) create.spans.emplace_back(create_data, create_size);
  return FlushInParts(state, &create, update_size, update_data, destroy_size, destroy_data, sort_size,
                      sort_data, nullptr, size, data);
}

HRESULT CZServerConnection::FlushInParts(BSTR state, const ZBufferParts* create, ULONG update_size,
                                         BYTE* update_data, ULONG destroy_size, BYTE* destroy_data,
                                         ULONG sort_size, BYTE* sort_data, std::string* kept, ULONG* size,
                                         BYTE** data) {
  if (!size || !data || !create) return E_POINTER;
  return Run(Long::kNo, [&](CZKnowledgeBaseService& p) {
    ZBuffer buffer;
    return Hand(p.Flush(state, *create, {update_size, update_data}, {destroy_size, destroy_data},
                        {sort_size, sort_data}, &buffer, kept),
                buffer, size, data);
  });
}

// Bypasses Run: it takes no lock and no transport, so it can go on while another call holds
// call_lock_. The only member it reads is url_, which LoadSettings writes, so those two must not
// overlap.
HRESULT CZServerConnection::ReadFlushAnswer(std::string_view kept, const std::vector<ZSentContent>* sent,
                                            ULONG* size, BYTE** data) {
  if (!size || !data) return E_POINTER;
  ZBuffer buffer;
  const HRESULT hr =
      CZKnowledgeBaseService::ReadFlushAnswer(kept, sent ? *sent : std::vector<ZSentContent>(), &buffer);
  if (FAILED(hr)) return CZSoapTransport::MapUnreadAnswer(hr, url_);
  return Hand(hr, buffer, size, data);
}

HRESULT CZServerConnection::ServiceStatus(BSTR new_status, BSTR* status) {
  if (!status) return E_POINTER;
  return Run(Long::kNo, [&](CZKnowledgeBaseService& p) { return p.ServiceStatus(new_status, status); });
}

HRESULT CZServerConnection::ObjectLock(BSTR id, BSTR state, LONG depth, LONG* lock_token, LONG* timeout) {
  if (!lock_token || !timeout) return E_POINTER;
  return Run(Long::kNo, [&](CZKnowledgeBaseService& p) { return p.ObjectLock(id, state, depth, lock_token, timeout); });
}

HRESULT CZServerConnection::ObjectUnlock(BSTR id, BSTR state, LONG lock_token) {
  return Run(Long::kNo, [&](CZKnowledgeBaseService& p) { return p.ObjectUnlock(id, state, lock_token); });
}

HRESULT CZServerConnection::LockInfo(BSTR* info) {
  if (!info) return E_POINTER;
  return Run(Long::kNo, [&](CZKnowledgeBaseService& p) { return p.LockInfo(info); });
}

HRESULT CZServerConnection::ExecuteProcedure(BSTR name, BSTR params, BSTR state) {
  return Run(Long::kNo, [&](CZKnowledgeBaseService& p) { return p.ExecuteProcedure(name, params, state); });
}

// A realm seen for the first time gets an empty record here, which CheckCredentials takes as not
// yet asked for.
CZServerConnection::Credentials& CZServerConnection::CurrentRecord() {
  return realms_[std::u16string(View(current_realm_.Get()))];
}

HRESULT CZServerConnection::CheckCredentials() {
  if (status_ != zlvEventStatusOK) return ZIO_E_LOGIN_CANCELLED;
  Credentials& record = CurrentRecord();
  // A user name marks the record as filled: after GetUsername has fetched the login, GetPassword
  // in the same realm stops here without asking the host again. An empty name is asked for each
  // time.
  if (SysStringLen(record.user.Get()) > 0) return S_OK;
  if (!knowledge_base_) return S_OK;
  ComPtr<IZAuthInfoSource> source;
  // The event comes before the reads below, so values that the host sets on the knowledge base
  // while handling it are picked up. Its outcome is judged by status_ alone.
  if (SUCCEEDED(knowledge_base_->QueryInterface(IidOf<IZAuthInfoSource>(), source.OutVoid())))
    source->FireAuthInfo(&status_, current_realm_.Get());
  if (status_ != zlvEventStatusOK) return ZIO_E_LOGIN_CANCELLED;

  record.user.Reset();
  Wipe(record.password);
  record.domain.Reset();
  Bstr prefix, user, suffix;
  BSTR realm = current_realm_.Get();
  HRESULT hr = knowledge_base_->get_Prefix(realm, prefix.Out());
  if (SUCCEEDED(hr)) hr = knowledge_base_->get_Username(realm, user.Out());
  if (SUCCEEDED(hr)) hr = knowledge_base_->get_Suffix(realm, suffix.Out());
  if (FAILED(hr)) return hr;
  std::u16string joined(View(prefix.Get()));
  joined += View(user.Get());
  joined += View(suffix.Get());
  record.user = Bstr(joined);
  hr = knowledge_base_->get_Password(realm, record.password.Out());
  if (FAILED(hr)) return hr;
  return knowledge_base_->get_Domain(realm, record.domain.Out());
}

// On input *size is the room in the buffer, on output a length. For "guest", 5 characters plus the
// null need 6: with *size 4, or a null buffer, *size becomes 6 and E_OUTOFMEMORY asks for a larger
// buffer; with 6 the text is copied and *size becomes 5, without the null.
HRESULT CZServerConnection::CopyOut(const BSTR text, char* buffer, DWORD* size) {
  if (!size) return E_OUTOFMEMORY;
  const std::string ansi = Utf16ToAnsi(View(text));
  if (!buffer || *size < ansi.size() + 1) {
    *size = static_cast<DWORD>(ansi.size() + 1);
    return E_OUTOFMEMORY;
  }
  memcpy(buffer, ansi.c_str(), ansi.size() + 1);
  *size = static_cast<DWORD>(ansi.size());
  return S_OK;
}

HRESULT CZServerConnection::GetPassword(char* buffer, DWORD* size) {
  HRESULT hr = CheckCredentials();
  if (FAILED(hr)) return hr;
  return CopyOut(CurrentRecord().password.Get(), buffer, size);
}

HRESULT CZServerConnection::GetUsername(char* buffer, DWORD* size) {
  HRESULT hr = CheckCredentials();
  if (FAILED(hr)) return hr;
  return CopyOut(CurrentRecord().user.Get(), buffer, size);
}

HRESULT CZServerConnection::GetDomain(char* buffer, DWORD* size) {
  HRESULT hr = CheckCredentials();
  if (FAILED(hr)) return hr;
  return CopyOut(CurrentRecord().domain.Get(), buffer, size);
}

// Picks the record that the getters use next. Records of earlier realms stay, so returning to one
// finds the login already held there; a null realm is treated as the empty one.
HRESULT CZServerConnection::SetRealm(const char* realm) {
  current_realm_ = Bstr(AnsiToUtf16(realm ? realm : ""));
  return S_OK;
}

}  // namespace zelvo::zio
