// What the tests of live objects, collections and the object factory share: a fixture that
// registers ZCOMMON and ZERROR into a sandbox registry and creates an object factory by class
// identifier, records built from a plain description, a record enumerator over a list, a
// debug log that keeps its lines, and readers of the thread's error information.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/shared/zpersist.h"
#include "common/shared/zshared.h"
#include "common/tests/zcommon_test_support.h"
#include "interfaces/zcommon/zfactory.h"
#include "interfaces/zerror/zerror.h"
#include "platform/com/com_object.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/heap.h"
#include "platform/sys/text.h"
#include "testing/hr_matchers.h"
#include "testing/registry_sandbox.h"

namespace zobj_test {

constexpr HRESULT Code(uint32_t value) {
  return static_cast<HRESULT>(value);
}

/// An identifier that is not a key: the number in its first bytes, 0xA5 in the last.
inline ZID Id(uint32_t n) {
  ZID id{};
  id.Data1 = n;
  id.Data4[7] = 0xA5;
  return id;
}

inline const ZID kAdmin = ZIdFromBytes(
    {0x0F, 0x0F, 0x0F, 0x0F, 0xFF, 0xFF, 0x10, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00});
inline const ZID kRoot = ZIdFromBytes(
    {0x0F, 0x0F, 0x0F, 0x0F, 0xFF, 0xFF, 0x11, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00});

inline std::string Utf8(std::u16string_view text) {
  return Utf16ToUtf8(text);
}
inline std::string Utf8(const Bstr& text) {
  return Utf16ToUtf8(text.View());
}

inline std::string IdText(REFZID id) {
  Bstr text;
  ZIdToText(id, text.Out(), true);
  return text.Utf8();
}

/// The plain description of a record. Parts that are not empty add their bit to mask.
struct RecordFields {
  uint32_t mask = ZMASK_ALL_REQUIRED;
  uint32_t status = 0;
  uint32_t attributes = 0;
  ZID id{};
  ZID state{};
  ZID parent{};
  ZID child{};
  ZID class_id{};
  ZID format{};
  ZID lock_state{};
  DATE begin_date = 0;
  DATE end_date = 0;
  DATE create_date = 0;
  DATE update_date = 0;
  DATE delete_date = 0;
  std::u16string name;
  std::u16string description;
  std::u16string keywords;
  std::string security;
  std::string content;
  std::string properties;
  std::u16string create_user;
  std::u16string update_user;
  std::u16string delete_user;
  std::string audit;
};

struct RecordFree {
  void operator()(PZPERSIST record) const { HeapFree(GetProcessHeap(), 0, record); }
};
using RecordPtr = std::unique_ptr<ZPERSIST, RecordFree>;

inline RecordPtr MakeRecord(const RecordFields& s) {
  auto bytes16 = [](const std::u16string& t) { return static_cast<uint32_t>(t.size() * 2); };
  auto bytes8 = [](const std::string& t) { return static_cast<uint32_t>(t.size()); };
  RecordPtr record(ZPersistAlloc(GetProcessHeap(), bytes16(s.name), bytes16(s.description),
                                 bytes16(s.keywords), bytes8(s.security), bytes8(s.content),
                                 bytes8(s.properties), bytes16(s.create_user), bytes16(s.update_user),
                                 bytes16(s.delete_user), 0, bytes8(s.audit)));
  if (!record) return record;
  PZPERSIST r = record.get();
  r->Mask = s.mask;
  r->Status = s.status;
  r->Attributes = s.attributes;
  r->Id = s.id;
  r->State = s.state;
  r->Parent = s.parent;
  r->Child = s.child;
  r->Class = s.class_id;
  r->Format = s.format;
  r->LockState = s.lock_state;
  r->BeginDate = s.begin_date;
  r->EndDate = s.end_date;
  r->CreateDate = s.create_date;
  r->UpdateDate = s.update_date;
  r->DeleteDate = s.delete_date;
  auto put16 = [&](ZPart part, uint32_t bit, const std::u16string& t) {
    ZPersistSetPart(r, part, t.data(), bytes16(t));
    if (!t.empty()) r->Mask |= bit;
  };
  auto put8 = [&](ZPart part, uint32_t bit, const std::string& t) {
    ZPersistSetPart(r, part, t.data(), bytes8(t));
    if (!t.empty()) r->Mask |= bit;
  };
  put16(ZPart::kName, ZMASK_NAME, s.name);
  put16(ZPart::kDescription, ZMASK_DESCRIPTION, s.description);
  put16(ZPart::kKeywords, ZMASK_KEYWORDS, s.keywords);
  put8(ZPart::kSecurity, ZMASK_SECURITY, s.security);
  put8(ZPart::kContent, ZMASK_CONTENT, s.content);
  put8(ZPart::kProperties, ZMASK_PROPERTIES, s.properties);
  put16(ZPart::kCreateUser, ZMASK_CREATEUSER, s.create_user);
  put16(ZPart::kUpdateUser, ZMASK_UPDATEUSER, s.update_user);
  put16(ZPart::kDeleteUser, ZMASK_DELETEUSER, s.delete_user);
  put8(ZPart::kAudit, ZMASK_AUDIT, s.audit);
  ZPersistSetCheckSum(r);
  return record;
}

/// A record enumerator over records the test keeps; Clone shares the list.
class RecordList final : public ComObject<RecordList, IEnumZPERSIST> {
 public:
  explicit RecordList(std::shared_ptr<std::vector<PZPERSIST>> records) : records_(std::move(records)) {}

  static ComPtr<IEnumZPERSIST> Make(std::vector<PZPERSIST> records) {
    ComPtr<RecordList> list;
    Create(&list, std::make_shared<std::vector<PZPERSIST>>(std::move(records)));
    return ComPtr<IEnumZPERSIST>(list.Get());
  }

  HRESULT STDMETHODCALLTYPE Next(ULONG count, PZPERSIST* items, ULONG* fetched) override {
    ULONG done = 0;
    while (done < count && position_ < records_->size()) items[done++] = (*records_)[position_++];
    if (fetched) *fetched = done;
    return done == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    position_ = std::min(records_->size(), position_ + count);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    position_ = 0;
    ++resets_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumZPERSIST** clone) override {
    ComPtr<RecordList> copy;
    Create(&copy, records_);
    copy->position_ = position_;
    *clone = copy.Detach();
    return S_OK;
  }

 private:
  std::shared_ptr<std::vector<PZPERSIST>> records_;
  size_t position_ = 0;
  int resets_ = 0;
};

/// A debug log that keeps every line it is given.
class LineLog final : public ComObject<LineLog, IZDebug> {
 public:
  HRESULT STDMETHODCALLTYPE SetDebugLog(IZDebug*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DebugLog(BSTR message) override {
    lines.emplace_back(message ? std::u16string(message, SysStringLen(message)) : std::u16string());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetDebugFile(BSTR) override { return E_NOTIMPL; }

  bool HasLineStartingWith(std::u16string_view start) const {
    for (const auto& line : lines) {
      if (line.substr(0, start.size()) == start) return true;
    }
    return false;
  }

  std::vector<std::u16string> lines;
};

/// The code and description of the error the thread holds (taken off the thread).
struct RaisedError {
  HRESULT code = S_OK;
  std::string description;
  bool present = false;
};

inline RaisedError TakeError() {
  RaisedError error;
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.Out()) != S_OK || !info) return error;
  error.present = true;
  Bstr description;
  info->GetDescription(description.Out());
  error.description = description.Utf8();
  ComPtr<IZErrorCode> code;
  if (SUCCEEDED(info.As(&code))) code->GetCode(&error.code);
  return error;
}

/// The libraries of the build in a registry of the test's own, and a factory made by class
/// identifier with the classes most tests need.
class ObjectModelTest : public zcommon_test::LibrariesTest {
 protected:
  void SetUp() override {
    LibrariesTest::SetUp();
    if (HasFatalFailure()) return;
    NewFactory();
  }
  /// A new factory in factory_, with the system classes.
  void NewFactory() {
    ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZObjectFactory, factory_.Out()));
    // The system classes as the built-in schema completes them: property parts (so that
    // class properties are inherited up to the root class), and the root folder's class
    // with its legend and ZATTRIBUTES_NOLOCK.
    Make(ClassFields(ZKEY_SYSTEM, kRoot, ZATTRIBUTES_STANDARD | ZATTRIBUTES_ABSTRACT, u"Sistema",
                   "<Properties/>"));
    Make(ClassFields(ZKEY_OBJECT, ZKEY_SYSTEM, ZATTRIBUTES_STANDARD | ZATTRIBUTES_ABSTRACT,
                   u"Objeto de Usuario", "<Properties/>"));
    Make(ClassFields(ZKEY_FLD, ZKEY_OBJECT, ZATTRIBUTES_STANDARD | ZATTRIBUTES_NOLOCK, u"Carpeta",
                   "<Properties><Property name='Legend' value='/'/></Properties>"));
  }
  void TearDown() override {
    factory_ = nullptr;
    LibrariesTest::TearDown();
  }

  /// A class record: Id and Class the key, state the administration state.
  static RecordFields ClassFields(REFZID key, REFZID base, uint32_t attributes, std::u16string name,
                        std::string properties = {}) {
    RecordFields s;
    s.id = s.class_id = key;
    s.state = kAdmin;
    s.parent = base;
    s.attributes = attributes | ZATTRIBUTES_READONLY | ZATTRIBUTES_SYSTEM;
    s.name = std::move(name);
    s.properties = std::move(properties);
    if (!s.properties.empty()) s.mask |= ZMASK_PROPERTIES;
    return s;
  }

  /// An object record of class_id under parent, in the administration state.
  static RecordFields ObjectFields(REFZID id, REFZID class_id, REFZID parent, std::u16string name) {
    RecordFields s;
    s.id = id;
    s.class_id = class_id;
    s.state = kAdmin;
    s.parent = parent;
    s.name = std::move(name);
    return s;
  }

  /// The live object the factory makes (or updates) for fields; null when it fails.
  ComPtr<IZObject> Make(const RecordFields& fields, HRESULT expected = S_OK) {
    RecordPtr record = MakeRecord(fields);
    ComPtr<IZObject> object;
    EXPECT_HR(expected, factory_->CreateObject(record.get(), object.Out())) << Utf8(fields.name);
    return object;
  }

  ComPtr<IZObject> Cached(REFZID id) {
    ComPtr<IZObject> object;
    factory_->Find(id, object.Out());
    return object;
  }

  static Bstr Name(IZObject* object, ZDISPNAME form, ULONG mask = ZMASK_ID) {
    Bstr name;
    HRESULT hr = object->GetName(mask, form, name.Out());
    EXPECT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
    return name;
  }

  ComPtr<IZObjectFactory> factory_;
};

}  // namespace zobj_test
