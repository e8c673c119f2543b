// What the tests of ZXMLDGM share: a fixture that registers the build's libZERROR.so,
// libZCOMMON.so and libZXMLDGM.so into a registry of the test's own and keeps a temporary
// folder, loading and saving through ZXMLDGM, and a diagram object of another origin whose
// key is set by the test.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "interfaces/zxmldgm/zxmldgm.h"
#include "platform/com/com_object.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/text.h"
#include "platform/xml/dom.h"
#include "testing/hr_matchers.h"
#include "testing/registry_sandbox.h"

namespace zxmldgm_test {

inline std::string Utf8(BSTR text) {
  return text ? Utf16ToUtf8(std::u16string_view(text, SysStringLen(text))) : "";
}

/// The IZDgmObject members of a diagram object of another origin (T), all E_NOTIMPL, and the
/// further interfaces More: a test's class derives from it and overrides what it answers.
template <class T, class... More>
class OtherDgmObject : public ComObject<T, IZDgmObject, More...> {
 public:
  HRESULT STDMETHODCALLTYPE get_Key(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Text(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Text(BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get__Default(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Id(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Object(IZObject**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_UserObject(IZObject**) override { return E_NOTIMPL; }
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
};

/// A diagram object that answers only its key (E_FAIL for none) and counts how often it was
/// asked; everything else E_NOTIMPL.
class KeyedObject final : public OtherDgmObject<KeyedObject> {
 public:
  static ComPtr<IZDgmObject> Make(const char16_t* key) {
    ComPtr<KeyedObject> object;
    Create(&object);
    if (key) object->key_ = key;
    object->has_key_ = key != nullptr;
    return ComPtr<IZDgmObject>(object.Get());
  }
  /// The object of Make(key) whose key can be changed afterwards.
  static ComPtr<KeyedObject> MakeMutable(const char16_t* key) {
    ComPtr<KeyedObject> object;
    Create(&object);
    object->SetKey(key);
    return object;
  }
  void SetKey(const char16_t* key) {
    has_key_ = key != nullptr;
    key_ = key ? key : u"";
  }

  HRESULT STDMETHODCALLTYPE get_Key(BSTR* value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    if (!has_key_) return E_FAIL;
    *value = SysAllocStringLen(key_.data(), static_cast<UINT>(key_.size()));
    return S_OK;
  }

 private:
  bool has_key_ = false;
  std::u16string key_;
};

/// The three libraries registered into the sandbox, and a temporary folder of the test's own.
class ZxmldgmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitialize(nullptr);
    SetErrorInfo(0, nullptr);
    ASSERT_HR(S_OK, sandbox_.RegisterLibrary(ZERROR_PATH));
    ASSERT_HR(S_OK, sandbox_.RegisterLibrary(ZCOMMON_PATH));
    ASSERT_HR(S_OK, sandbox_.RegisterLibrary(ZXMLDGM_PATH));
    char pattern[] = "/tmp/zxmldgm_test.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    temp_ = pattern;
    ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZXMLDGM, xml_dgm_.Out()));
  }
  void TearDown() override {
    xml_dgm_.Reset();
    std::error_code ignored;
    std::filesystem::remove_all(temp_, ignored);
    SetErrorInfo(0, nullptr);
    CoUninitialize();
  }

  /// Writes text into a file of the temporary folder and answers its path.
  std::string WriteFile(const std::string& name, const std::string& text) {
    const std::string path = (temp_ / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  /// Loads a document held in text; the diagram in *diagram.
  HRESULT LoadText(const std::string& text, ComPtr<IZDiagram>* diagram) {
    const std::string path = WriteFile("doc" + std::to_string(++files_) + ".xml", text);
    return LoadUrl(Utf8ToUtf16(path), diagram);
  }
  HRESULT LoadUrl(const std::u16string& url, ComPtr<IZDiagram>* diagram) {
    ComPtr<IDispatch> result;
    HRESULT hr = xml_dgm_->Load(Bstr(url), result.Out());
    if (FAILED(hr)) {
      EXPECT_FALSE(result);
      return hr;
    }
    EXPECT_HR(S_OK, result.As(diagram));
    return hr;
  }

  /// The document Save writes for diagram, as text (without the line breaks between nodes).
  std::string SaveText(IZDiagram* diagram, VARIANT encoding = Variant()) {
    ComPtr<IDispatch> document;
    EXPECT_HR(S_OK, xml_dgm_->Save(diagram, encoding, document.Out()));
    if (!document) return {};
    ComPtr<IXMLDOMDocument> dom;
    document.As(&dom);
    Bstr xml;
    dom->get_xml(xml.Out());
    std::string text = Utf8(xml.Get());
    std::erase(text, '\n');
    return text;
  }

  /// Save, then Load of what was saved.
  HRESULT RoundTrip(IZDiagram* diagram, ComPtr<IZDiagram>* again) {
    ComPtr<IDispatch> document;
    HRESULT hr = xml_dgm_->Save(diagram, Variant(), document.Out());
    if (FAILED(hr)) return hr;
    ComPtr<IXMLDOMDocument> dom;
    document.As(&dom);
    const std::string path = (temp_ / ("saved" + std::to_string(++files_) + ".xml")).string();
    hr = dom->save(Variant(std::u16string_view(Utf8ToUtf16(path))));
    if (FAILED(hr)) return hr;
    return LoadUrl(Utf8ToUtf16(path), again);
  }

  zelvo::testing::RegistrySandbox sandbox_;
  std::filesystem::path temp_;
  ComPtr<IZXMLDGM> xml_dgm_;
  int files_ = 0;
};

/// The root of diagram (null when it has none).
inline ComPtr<IZDgmObject> RootOf(IZDiagram* diagram) {
  ComPtr<IZDgmObject> root;
  diagram->get_Root(root.Out());
  return root;
}

/// An object's text property through getter, as UTF-8 ("<fail>" when the getter fails).
template <class I>
std::string TextOf(I* object, HRESULT (STDMETHODCALLTYPE I::*getter)(BSTR*)) {
  Bstr text;
  if (FAILED((object->*getter)(text.Out()))) return "<fail>";
  return Utf8(text.Get());
}

/// The children of object (empty when it has no browser).
inline std::vector<ComPtr<IZDgmObject>> ChildrenOf(IZDgmObject* object) {
  std::vector<ComPtr<IZDgmObject>> children;
  ComPtr<IZDgmBrowser> browser;
  if (FAILED(object->QueryInterface(browser.Out()))) return children;
  ComPtr<IZDgmObjects> list;
  if (FAILED(browser->get_Children(list.Out()))) return children;
  LONG count = 0;
  list->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZDgmObject> child;
    list->get_Item(i, child.Out());
    children.push_back(child);
  }
  return children;
}

}  // namespace zxmldgm_test
