// What the error module's tests share: a fixture that registers libZERROR.so into a sandbox
// registry and creates the errors collection by class identifier, small live objects and
// collections that answer only what the message forms ask of them, and readers of items.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/tests/z_object_stub.h"
#include "interfaces/zcommon/zobjects.h"
#include "interfaces/zerror/zerror.h"
#include "platform/com/com_object.h"
#include "platform/com/com_runtime.h"
#include "platform/com/enumerators.h"
#include "platform/sys/text.h"
#include "testing/hr_matchers.h"
#include "testing/registry_sandbox.h"

namespace zerror_test {

constexpr HRESULT Code(uint32_t value) {
  return static_cast<HRESULT>(value);
}

inline std::string Utf8(std::u16string_view text) {
  return Utf16ToUtf8(text);
}

/// The fields of one error item as its interfaces answer them.
struct ItemView {
  HRESULT code = S_OK;
  bool has_code = false;
  GUID guid = GUID_NULL;
  std::u16string source;
  std::u16string description;
  std::u16string help_file;
  DWORD help_context = 0;
};

inline ItemView ViewOf(IUnknown* unknown) {
  ItemView view;
  ComPtr<IErrorInfo> info;
  if (FAILED(unknown->QueryInterface(info.Out()))) return view;
  Bstr source, description, help_file;
  info->GetGUID(&view.guid);
  info->GetSource(source.Out());
  info->GetDescription(description.Out());
  info->GetHelpFile(help_file.Out());
  info->GetHelpContext(&view.help_context);
  view.source = source.View();
  view.description = description.View();
  view.help_file = help_file.View();
  ComPtr<IZErrorCode> code;
  if (SUCCEEDED(unknown->QueryInterface(code.Out())) && SUCCEEDED(code->GetCode(&view.code)))
    view.has_code = true;
  return view;
}

/// Every item of the collection from the front (Reset first).
inline std::vector<ComPtr<IErrorInfo>> ItemsOf(IUnknown* errors) {
  std::vector<ComPtr<IErrorInfo>> items;
  ComPtr<IEnumUnknown> items_enum;
  if (FAILED(errors->QueryInterface(items_enum.Out()))) return items;
  items_enum->Reset();
  for (;;) {
    IUnknown* raw = nullptr;
    ULONG fetched = 0;
    if (items_enum->Next(1, &raw, &fetched) != S_OK || !raw) break;
    ComPtr<IUnknown> item = ComPtr<IUnknown>::Adopt(raw);
    items.push_back(item.As<IErrorInfo>());
  }
  return items;
}

inline std::vector<HRESULT> CodesOf(IUnknown* errors) {
  std::vector<HRESULT> codes;
  for (const auto& item : ItemsOf(errors)) codes.push_back(ViewOf(item.Get()).code);
  return codes;
}

/// An error information object of another component (no IZErrorCode).
inline ComPtr<IErrorInfo> ForeignErrorInfo(const char16_t* description) {
  ComPtr<ICreateErrorInfo> create;
  CreateErrorInfo(create.Out());
  create->SetDescription(const_cast<LPOLESTR>(description));
  create->SetSource(const_cast<LPOLESTR>(u"Componente ajeno"));
  return create.As<IErrorInfo>();
}

/// A live object that answers its names and identifier (or fails them on request).
class FakeObject final : public ZObjectStub<FakeObject> {
 public:
  FakeObject(std::u16string name, std::u16string class_name, ZID id = GUID_NULL, bool names_fail = false)
      : name_(std::move(name)), class_name_(std::move(class_name)), id_(id), names_fail_(names_fail) {}

  static ComPtr<IZObject> Make(std::u16string name, std::u16string class_name, ZID id = GUID_NULL,
                               bool names_fail = false) {
    ComPtr<FakeObject> object;
    Create(&object, std::move(name), std::move(class_name), id, names_fail);
    return ComPtr<IZObject>(object.Get());
  }

  HRESULT STDMETHODCALLTYPE GetName(ULONG mask, ZDISPNAME disp_name, BSTR* value) override {
    *value = nullptr;
    if (names_fail_) return Code(0xC0400022);
    if (disp_name != ZDISPNAME_NORMAL) return E_INVALIDARG;
    if (mask == ZMASK_ID) return (*value = SysAllocString(name_.c_str())) ? S_OK : E_OUTOFMEMORY;
    if (mask == ZMASK_CLASS) return (*value = SysAllocString(class_name_.c_str())) ? S_OK : E_OUTOFMEMORY;
    return E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE GetId(ULONG mask, ZID* value) override {
    if (mask != ZMASK_ID) return E_INVALIDARG;
    *value = id_;
    return S_OK;
  }

 private:
  std::u16string name_;
  std::u16string class_name_;
  ZID id_;
  bool names_fail_;
};

/// A collection that answers Count and Item over a fixed list.
class FakeObjects final : public ComObject<FakeObjects, IZObjects> {
 public:
  explicit FakeObjects(std::vector<ComPtr<IZObject>> items) : items_(std::move(items)) {}

  static ComPtr<IZObjects> Make(std::vector<ComPtr<IZObject>> items) {
    ComPtr<FakeObjects> objects;
    Create(&objects, std::move(items));
    return ComPtr<IZObjects>(objects.Get());
  }
  /// Objects named prefix1, prefix2, ... of the class "Proceso".
  static ComPtr<IZObjects> Named(const std::u16string& prefix, int count) {
    std::vector<ComPtr<IZObject>> items;
    for (int i = 1; i <= count; ++i)
      items.push_back(FakeObject::Make(prefix + Utf8ToUtf16(std::to_string(i)), u"Proceso"));
    return Make(std::move(items));
  }

  HRESULT STDMETHODCALLTYPE get_Count(LONG* value) override {
    *value = static_cast<LONG>(items_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Item(LONG index, IZObject** value) override {
    *value = nullptr;
    if (index < 0 || static_cast<size_t>(index) >= items_.size())
      return index == 0 ? S_FALSE : Code(0xC0400002);
    return items_[static_cast<size_t>(index)].CopyTo(value);
  }
  HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsEmpty(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Find(REFZID, IZObject**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Exist(IZObject*, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetObjects(ULONG, IZObjects**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Refresh() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }

 private:
  std::vector<ComPtr<IZObject>> items_;
};

/// A VARIANT holding an object (VT_UNKNOWN), with its own reference.
inline Variant ObjectArgument(IUnknown* object) {
  Variant value;
  value.vt = VT_UNKNOWN;
  value.punkVal = object;
  object->AddRef();
  return value;
}

/// The libZERROR.so of the build, registered into a registry of the test's own.
class ErrorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitialize(nullptr);
    SetErrorInfo(0, nullptr);
    ASSERT_HR(S_OK, sandbox_.RegisterLibrary(ZERROR_PATH));
    errors_ = NewErrors();
    ASSERT_TRUE(errors_);
  }
  void TearDown() override {
    SetErrorInfo(0, nullptr);
    CoUninitialize();
  }

  /// A new errors collection, made as its users make it.
  ComPtr<IZErrors> NewErrors() {
    ComPtr<IZErrors> errors;
    EXPECT_HR(S_OK, CoCreateInstance(CLSID_ZErrors, errors.Out()));
    return errors;
  }

  /// The item CreateError makes for code and argument (null when it fails).
  ComPtr<IErrorInfo> Own(HRESULT code, VARIANT* argument = nullptr) {
    ComPtr<IErrorInfo> item;
    EXPECT_HR(S_OK, errors_->CreateError(code, source_, argument, item.Out()));
    return item;
  }

  zelvo::testing::RegistrySandbox sandbox_;
  ComPtr<IZErrors> errors_;
  Bstr source_{u"/opt/zelvo/lib/libZTEST.so"};
};

}  // namespace zerror_test
