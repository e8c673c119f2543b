// What the tests of ZDIAGRAM share: the sample knowledge base on the stand-in server, a real
// workspace over it, a sink that records the events a diagram fires, and a diagram type of
// the tests' own whose root is a minimal node over its start object.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "diagrams/src/diagram_base.h"
#include "interfaces/zerror/zerror.h"
#include "interfaces/zio/zupdate_object.h"
#include "interfaces/zio/zworkspace.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/text.h"
#include "testing/hr_matchers.h"
#include "testing/kbserver/kbserver.h"
#include "testing/kbserver/src/sample.h"
#include "testing/registry_sandbox.h"

namespace zdiagram_test {

using zelvo::kbserver::SampleId;
using zelvo::zdiagram::CZDiagramBase;

inline std::string Utf8(BSTR text) {
  return text ? Utf16ToUtf8(std::u16string_view(text, SysStringLen(text))) : "";
}

inline std::u16string IdText(REFZID id) {
  Bstr text;
  ZIdToText(id, text.Out(), true);
  return text.Get() ? std::u16string(text.Get(), SysStringLen(text.Get())) : std::u16string();
}

inline std::string NameOf(IZObject* object) {
  Bstr name;
  if (object) object->GetName(ZMASK_ID, ZDISPNAME_FOREDITING, name.Out());
  return Utf8(name.Get());
}

/// The keys (".ou") of a collection of class objects; an entry that fails to read adds a failure.
inline std::set<std::string> ClassKeys(IZObjects* classes) {
  std::set<std::string> keys;
  LONG count = 0;
  if (!classes || FAILED(classes->get_Count(&count))) ADD_FAILURE() << "no class collection";
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZObject> one;
    Bstr key;
    if (FAILED(classes->get_Item(i, one.Out())) || FAILED(one->GetString(ZMASK_ID, key.Out()))) {
      ADD_FAILURE() << "class " << i << " unreadable";
      continue;
    }
    keys.insert(Utf8(key.Get()));
  }
  return keys;
}

/// The keys of the classes below ".object" that are neither abstract nor ".object" itself, as
/// the built-in schema has them.
inline std::set<std::string> ConcreteObjectClasses() {
  return {".fld", ".prj", ".hprj", ".dc",         ".vis",          ".prs",          ".grp",
          ".cmp", ".lrn", ".ou",   ".gf",         ".flow_evt_ini", ".flow_evt_int", ".flow_evt_end",
          ".frm", ".msg", ".el",   ".objfld",     ".cy",           ".pr",           ".ac",
          ".ea",  ".si",  ".fl",   ".verb_begin", ".verb_end",     ".verb_action"};
}

/// How many calls of action the server has recorded.
inline size_t CallsOf(const zelvo::kbserver::KbServer& server, const std::string& action) {
  size_t n = 0;
  for (const auto& call : server.Calls()) n += call.action == action;
  return n;
}

/// One event a listener heard: its identifier and, for Flush, its UpdateLink.
struct Heard {
  DISPID id;
  bool update_link = false;
  bool operator==(const Heard&) const = default;
};
inline void PrintTo(const Heard& heard, std::ostream* out) {
  *out << "{" << heard.id << ", " << heard.update_link << "}";
}

/// A listener of _IZIOEvents that records what it hears; it may change the status (a veto)
/// or run something during an event.
class Listener final : public ComObject<Listener, IDispatch> {
 public:
  HRESULT QueryInterfaceExtra(REFIID riid, void** out) {
    if (riid != DIID__IZIOEvents) return E_NOINTERFACE;
    *out = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { return *count = 0, S_OK; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    Heard heard{id, false};
    if (id == 6 && params->cArgs == 4) heard.update_link = params->rgvarg[1].boolVal == VARIANT_TRUE;
    heard_.push_back(heard);
    LONG* status = params->rgvarg[params->cArgs - 1].plVal;
    if (id == 5 && veto_close) *status = zlvEventStatusCancel;
    if (during) during(id);
    return S_OK;
  }
  std::vector<Heard> heard_;
  bool veto_close = false;
  std::function<void(DISPID)> during;
};

/// A node that stands for one object: its Text is the object's name.
class TestNode final : public ComObject<TestNode, IZDgmObject> {
 public:
  explicit TestNode(IZObject* object) : object_(object) {}
  HRESULT STDMETHODCALLTYPE get_Text(BSTR* value) override {
    return object_->GetName(ZMASK_ID, ZDISPNAME_NORMAL, value);
  }
  HRESULT STDMETHODCALLTYPE put_Text(BSTR) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE get__Default(BSTR* value) override { return get_Text(value); }
  HRESULT STDMETHODCALLTYPE get_Key(BSTR* value) override { return object_->GetString(ZMASK_ID, value); }
  HRESULT STDMETHODCALLTYPE get_Id(BSTR* value) override { return object_->GetString(ZMASK_ID, value); }
  HRESULT STDMETHODCALLTYPE get_Object(IZObject** value) override { return object_.CopyTo(value); }
  HRESULT STDMETHODCALLTYPE get_UserObject(IZObject** value) override { return object_.CopyTo(value); }
  HRESULT STDMETHODCALLTYPE get_HiddenLevel(SHORT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ProjectLevel(SHORT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ObjectInfo(IZDgmObjectInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Multiline(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ReadOnly(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ActiveEdit(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsLayer(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsLocked(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_xml(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Open(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Description(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IdState(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IdLockState(BSTR*) override { return E_NOTIMPL; }

 private:
  ComPtr<IZObject> object_;
};

/// A diagram type of the tests: reads the diagram of type_name, passes the name when
/// pass_type_name is set, and builds a TestNode over its start object as root.
class TestDiagram final : public CZDiagramBase<TestDiagram> {
 public:
  static constexpr CLSID kClassId = MakeGuid("5A0C6F31-2D4B-4E8A-9C71-0B3E6D2F8A14");
  std::u16string type_name = u"ZDgmFlowChart";
  bool pass_type_name = true;
  bool locking = true;
  std::vector<ZID> relation_classes;
  int root_builds = 0;

  void EnableVision() { vision_enabled_ = true; }
  void EnableLayout() { layout_enabled_ = true; }
  IZDgmSourcePrivate* content() { return content_.Get(); }

  HRESULT STDMETHODCALLTYPE CreateFromObject(IZObject* object, IZObjects* objects,
                                             IZQLItem* filter) override {
    return CreateFromObjectCore(object, objects, filter, type_name.c_str(), pass_type_name, relation_classes);
  }
  HRESULT STDMETHODCALLTYPE get_Root(IZDgmObject** value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    if (!content_) return NotBound();
    if (!root_node_) {
      ComPtr<TestNode> node;
      HRESULT hr = TestNode::Create(&node, start_object_.Get());
      if (FAILED(hr)) return hr;
      root_node_ = ComPtr<IZDgmObject>(static_cast<IZDgmObject*>(node.Get()));
      ++root_builds;
    }
    return root_node_.CopyTo(value);
  }
  HRESULT STDMETHODCALLTYPE Clone(IZDiagram** value) override {
    ComPtr<TestDiagram> target;
    HRESULT hr = TestDiagram::Create(&target);
    if (FAILED(hr)) return hr;
    return CloneInto(target.Get(), value);
  }
  HRESULT STDMETHODCALLTYPE DiagramLock(LONG depth, LONG* lock_token, LONG* timeout) override {
    return locking ? LockBody(depth, lock_token, timeout) : RefuseLock(lock_token, timeout);
  }
  HRESULT STDMETHODCALLTYPE DiagramUnlock(LONG lock_token) override {
    return locking ? UnlockBody(lock_token) : RefuseUnlock();
  }
};

/// The sample knowledge base on the stand-in server and a workspace over it.
class DiagramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitialize(nullptr);
    SetErrorInfo(0, nullptr);
    ASSERT_HR(S_OK, sandbox_.RegisterLibrary(ZERROR_PATH));
    ASSERT_HR(S_OK, sandbox_.RegisterLibrary(ZCOMMON_PATH));
    ASSERT_HR(S_OK, sandbox_.RegisterLibrary(ZIO_PATH));
    ASSERT_HR(S_OK, sandbox_.RegisterLibrary(ZXMLDGM_PATH));
    std::string error;
    ASSERT_TRUE(server_.SeedSample(&error)) << error;
    ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZKnowledgeBase, nullptr, CLSCTX_INPROC_SERVER,
                                     IidOf<IZKnowledgeBase>(), knowledge_base_.OutVoid()));
    ASSERT_HR(S_OK, knowledge_base_->put_Server(Bstr(Utf8ToUtf16(server_.BaseUrl())).Get()));
    ASSERT_HR(S_OK, knowledge_base_->CreateWorkspace(nullptr, 0, nullptr, ws_.Out()));
  }
  void TearDown() override {
    ws_.Reset();
    knowledge_base_.Reset();
    SetErrorInfo(0, nullptr);
    CoUninitialize();
  }

  ComPtr<IZObject> Get(const char* key) {
    ComPtr<IZObject> object;
    EXPECT_HR(S_OK, ws_->GetCachedObject(SampleId(key), object.Out()));
    return object;
  }
  /// A test diagram over ws_ with a listener advised on it.
  ComPtr<TestDiagram> NewDiagram(ComPtr<Listener>* listener = nullptr) {
    ComPtr<TestDiagram> diagram;
    EXPECT_HR(S_OK, TestDiagram::Create(&diagram));
    EXPECT_HR(S_OK, diagram->putref_Workspace(ws_.Get()));
    if (listener) *listener = Listen(diagram.Get());
    return diagram;
  }
  static ComPtr<Listener> Listen(TestDiagram* diagram) { return Listen(static_cast<IZDiagram*>(diagram)); }
  static ComPtr<Listener> Listen(IUnknown* source, DWORD* cookie = nullptr) {
    ComPtr<Listener> listener;
    EXPECT_HR(S_OK, Listener::Create(&listener));
    DWORD made = 0;
    EXPECT_HR(S_OK, AtlAdvise(source, static_cast<IDispatch*>(listener.Get()), DIID__IZIOEvents, &made));
    if (cookie) *cookie = made;
    return listener;
  }
  ComPtr<IZUpdateObject> Edit(IZObject* object) {
    ComPtr<IZUpdateObject> update;
    EXPECT_HR(S_OK, ws_->UpdateObject(object, update.Out()));
    return update;
  }
  /// Replaces an object's content with text, through the workspace and a flush.
  void SetContent(IZObject* object, const std::string& text) {
    ComPtr<IStream> stream;
    ASSERT_HR(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, stream.Out()));
    ULONG written = 0;
    ASSERT_HR(S_OK, stream->Write(text.data(), static_cast<ULONG>(text.size()), &written));
    LARGE_INTEGER start{};
    ASSERT_HR(S_OK, stream->Seek(start, STREAM_SEEK_SET, nullptr));
    ASSERT_HR(S_OK, Edit(object)->SetContent(stream.Get()));
    ASSERT_HR(S_OK, ws_->Flush());
  }
  /// The server's content of a sample object in the administration state.
  std::string ServerContent(const char* key) {
    auto record = server_.Find(SampleId(key), zelvo::kbserver::kAdminStateId);
    return record ? record->Part(ZPart::kContent) : std::string();
  }

  zelvo::testing::RegistrySandbox sandbox_;
  zelvo::kbserver::KbServer server_;
  ComPtr<IZKnowledgeBase> knowledge_base_;
  ComPtr<IZWorkspace> ws_;
};

}  // namespace zdiagram_test
