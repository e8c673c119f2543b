// Runs of the converter's last steps through ZImport into a fresh stand-in knowledge base. The
// converter is served under a class identifier of these tests, so that a test decides what
// the earlier steps leave behind: the folders and the objects of the manual are made here
// through the converter's own operations, then the converter's own steps run from the flow
// diagrams on. The result is read back through a new workspace.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "interfaces/zcommon/zql.h"
#include "interfaces/zimport/zimport.h"
#include "interfaces/zio/zio.h"
#include "platform/com/class_table.h"
#include "platform/com/variant.h"
#include "platform/registry/registry.h"
#include "testing/kbserver/kbserver.h"
#include "zlvmig/src/debug_log.h"
#include "zlvmig/src/zlv_convert.h"
#include "zlvmig/src/zlv_objects.h"
#include "zlvmig/tests/convert/steps_fixture.h"
#include "zlvmig/tests/manual_fixture.h"

namespace zelvo::zlvmig::testing {

/// The class under which the import manager finds the converter of these tests.
constexpr CLSID CLSID_LateStepsConverter = MakeGuid("6F0C2B7E-41D9-4E55-9A1B-3C8E2D7F5A10");

/// What the converter of the next run does before its own steps, and the converter itself.
inline std::function<HRESULT(CZZLVConvert&)>& LateStepsPrepare() {
  static std::function<HRESULT(CZZLVConvert&)> prepare;
  return prepare;
}

/// Makes what the first six steps make of a manual, with the converter's own operations: the
/// root folder, the six category folders, every object of a type with a class key, and every
/// activity once under each procedure that holds it. The flows, index and themes are the
/// steps' own.
inline HRESULT MakeEarlierObjects(CZZLVConvert& converter) {
  ComPtr<IZObject> root;
  ZID root_id{};
  HRESULT hr = converter.CreateFolder("Objetos", nullptr, root.Out(), &root_id);
  if (FAILED(hr)) return hr;
  converter.SetRootFolder(root.Get());
  const char* const kCategories[] = {"Procesos", "Normativas", "Organigrama",
                                     "Agentes",  "Flujos",     "Componentes"};
  for (int index = 0; index < 6; ++index) {
    ComPtr<IZObject> folder;
    hr = converter.CreateFolder(kCategories[index], &root_id, folder.Out(), nullptr);
    if (FAILED(hr)) return hr;
    converter.SetCategoryFolder(index, folder.Get());
  }
  ZZLVDatabase* db = converter.database();
  DbAddress address = 0;
  std::vector<uint8_t> record;
  std::vector<std::pair<DbAddress, std::vector<uint8_t>>> activities;
  for (hr = db->FindFirstByKey(0, 0, nullptr, &address); SUCCEEDED(hr) && address;
       hr = db->NextByKey(address, &address)) {
    hr = db->ReadRecord(address, &record);
    if (FAILED(hr)) return hr;
    const uint16_t type = OldField16(record, kOldTypeAt), group = OldField16(record, kOldGroupAt);
    ZID key{};
    if (type == 0 && group == 2) {
      activities.emplace_back(address, record);
    } else if (SUCCEEDED(GetClassKey(type, group, &key))) {
      // An object the manual cannot give (one without dates) is left out: the tests read what
      // the later steps make of the objects that are there.
      (void)converter.ConvertObject(nullptr, nullptr, static_cast<int32_t>(address), record, 0, db);
    }
  }
  if (FAILED(hr)) return hr;
  constexpr ZID kActivity = ZIdKey(".ac");
  for (const auto& [activity, activity_record] : activities) {
    DbAddress holder = 0, link = 0;
    for (hr = db->FirstLink(activity, 20031, 20030, &holder, &link); SUCCEEDED(hr) && link;
         hr = db->NextLink(link, 20031, 20030, &holder, &link)) {
      // Only a holder converted already (a procedure) takes the activity.
      if (!converter.maps().objects.Contains(holder)) continue;
      ZID procedure{};
      hr = const_cast<ZLVObjectCache&>(converter.maps().objects).FirstId(holder, &procedure);
      if (FAILED(hr)) return hr;
      hr = converter.ConvertObject(&procedure, &kActivity, static_cast<int32_t>(activity), activity_record,
                                   link, db);
      if (FAILED(hr)) return hr;
    }
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

inline HRESULT CreateLateStepsConverter(IUnknown* outer, REFIID riid, void** out) {
  ComPtr<IZExternalImport> plug_in;
  HRESULT hr = CreateZLVConvert(outer, IidOf<IZExternalImport>(), plug_in.OutVoid());
  if (FAILED(hr)) return hr;
  auto* converter = static_cast<CZZLVConvert*>(plug_in.Get());
  converter->SetStepBody([](CZZLVConvert& self, ZLVStep step) -> HRESULT {
    if (step == ZLVStep::kCreateCategories) return LateStepsPrepare() ? LateStepsPrepare()(self) : S_OK;
    if (static_cast<int>(step) < static_cast<int>(ZLVStep::kCreateDgmsFlows)) return S_OK;
    return self.RunOwnStep(step);
  });
  return plug_in->QueryInterface(riid, out);
}

inline constexpr ClassEntry kLateStepsClasses[] = {
    {.clsid = &CLSID_LateStepsConverter, .description = u"Steps converter", .create = &CreateLateStepsConverter},
};

class LateStepsTest : public ManualFolderTest {
 protected:
  void SetUp() override {
    ManualFolderTest::SetUp();
    CoInitialize(nullptr);
    ASSERT_NO_FATAL_FAILURE(RegisterConversion(sandbox_, CLSID_LateStepsConverter, root_));
    static const bool registered = [] {
      RegisterBuiltinClasses(kLateStepsClasses);
      return true;
    }();
    (void)registered;
    LateStepsPrepare() = &MakeEarlierObjects;
    transfer_log_path_ = root_ + "/conversion.log";
    ws_ = NewWorkspace();
    ASSERT_TRUE(ws_);
  }
  void TearDown() override {
    LateStepsPrepare() = nullptr;
    ws_.Reset();
    SetErrorInfo(0, nullptr);
    CoUninitialize();
    ManualFolderTest::TearDown();
  }

  ComPtr<IZWorkspace> NewWorkspace() {
    ComPtr<IZKnowledgeBase> knowledge_base;
    ComPtr<IZWorkspace> workspace;
    OpenKnowledgeBase(server_.BaseUrl(), &knowledge_base, &workspace);
    return workspace;
  }

  /// Converts the manual in folder through the import manager; *result is its flag.
  HRESULT Convert(const std::string& folder, VARIANT_BOOL* result) {
    ComPtr<IZTransfer> manager;
    HRESULT hr = CoCreateInstance(CLSID_ZImport, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZTransfer>(),
                                  manager.OutVoid());
    if (FAILED(hr)) return hr;
    EXPECT_HR(S_OK, manager->SetWorkspace(ws_.Get()));
    EXPECT_HR(S_OK, manager->SetShowWindow(VARIANT_FALSE));
    EXPECT_HR(S_OK, manager->SetLogFileName(Bstr(Utf8ToUtf16(transfer_log_path_)).Get()));
    return manager->TransferFrom(0, Bstr(Utf8ToUtf16(folder)).Get(), result);
  }

  std::string TransferLog() const { return ReadWholeFile(transfer_log_path_); }

  /// The live objects of class (a key text such as ".lnk"), read through a new workspace
  /// (reader_), so that only what reached the server is seen.
  std::vector<ComPtr<IZObject>> Read(const char16_t* cls) {
    std::vector<ComPtr<IZObject>> found;
    if (!reader_) reader_ = NewWorkspace();
    ComPtr<IZQL> query;
    EXPECT_HR(S_OK,
              CoCreateInstance(CLSID_ZQL, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZQL>(), query.OutVoid()));
    if (!query || !reader_) return found;
    EXPECT_HR(S_OK, query->Condition(Bstr(u"Class").Get(), zqlOpEqual, Variant(Bstr(cls).Get())));
    ComPtr<IZObjects> objects;
    EXPECT_HR(S_OK, reader_->ReadObjects(query.Get(), nullptr, zlvReadDefault, objects.Out()));
    LONG count = 0;
    if (objects) objects->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IZObject> object;
      EXPECT_HR(S_OK, objects->get_Item(i, object.Out()));
      if (object && object->IsDeleted() != S_OK) found.push_back(object);
    }
    return found;
  }

  /// The name of the object at mask (ZMASK_ID for the object itself, ZMASK_PARENT, ZMASK_CHILD).
  static std::string NameAt(IZObject* object, ULONG mask) {
    ComPtr<IZObject> other;
    if (mask == ZMASK_ID) {
      other = object;
    } else if (FAILED(object->GetObject(mask, other.Out())) || !other) {
      return "<none>";
    }
    Bstr name;
    other->GetName(ZMASK_ID, ZDISPNAME_FOREDITING, name.Out());
    return Utf8(name);
  }

  /// The record the server keeps for object (its content and description as stored).
  zelvo::kbserver::ObjectRecord Stored(IZObject* object) const {
    ZID id{};
    if (object && SUCCEEDED(object->GetId(ZMASK_ID, &id))) {
      for (const zelvo::kbserver::ObjectRecord& record : server_.Objects()) {
        if (InlineIsEqualZID(record.id, id)) return record;
      }
    }
    ADD_FAILURE() << "the server keeps no such object";
    return {};
  }
  /// The bytes of object's content as the server keeps it.
  std::string ContentOf(IZObject* object) const { return Stored(object).Part(ZPart::kContent); }

  /// Every live relation of cls as "parent > child".
  std::multiset<std::string> Relations(const char16_t* cls) {
    std::multiset<std::string> found;
    for (ComPtr<IZObject>& relation : Read(cls)) {
      found.insert(NameAt(relation.Get(), ZMASK_PARENT) + " > " + NameAt(relation.Get(), ZMASK_CHILD));
    }
    return found;
  }

  /// The object of class named name (UTF-8), read through reader_.
  ComPtr<IZObject> Named(const char16_t* cls, const std::string& name) {
    for (ComPtr<IZObject>& object : Read(cls)) {
      if (NameAt(object.Get(), ZMASK_ID) == name) return object;
    }
    ADD_FAILURE() << "no object named " << name;
    return {};
  }

  zelvo::testing::RegistrySandbox sandbox_;
  zelvo::kbserver::KbServer server_;
  ComPtr<IZWorkspace> ws_;
  ComPtr<IZWorkspace> reader_;
  std::string transfer_log_path_;
};

}  // namespace zelvo::zlvmig::testing
