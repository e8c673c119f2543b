// The schema as its users reach it: an object factory made by class identifier loads it, and
// its questions and validations are asked through IZSchema.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/shared/zpersist.h"
#include "common/shared/zshared.h"
#include "common/src/builtin_tables.h"
#include "common/tests/zcommon_test_support.h"
#include "interfaces/zcommon/zfactory.h"
#include "interfaces/zcommon/zschema.h"
#include "interfaces/zerror/zerror.h"
#include "platform/com/com_runtime.h"
#include "platform/com/enumerators.h"
#include "platform/sys/heap.h"
#include "platform/sys/text.h"
#include "testing/hr_matchers.h"
#include "testing/registry_sandbox.h"

namespace {

// Error codes have their top bit set, so a literal such as 0xC0400015 does not fit the signed
// 32-bit HRESULT. The cast lets such a number be written in hexadecimal and still compared as an
// HRESULT.
constexpr HRESULT Code(uint32_t value) {
  return static_cast<HRESULT>(value);
}
constexpr BOOL kTrue = -1;  // VARIANT_TRUE, the only true of the schema's flags

// Copies at most 15 bytes into a zeroed ZID, so a zero byte always closes the text:
// ".rhierarchical" takes 14 bytes and leaves the rest zero. A longer text is cut without notice,
// so two keys that agree in their first 15 characters would become the same identifier.
ZID Key(std::string_view text) {
  ZID id{};
  std::memcpy(&id, text.data(), std::min<size_t>(text.size(), 15));
  return id;
}

// The reverse of Key. The length is bounded by 16, so an identifier without a zero byte is not
// read past its end.
std::string KeyText(REFZID id) {
  return std::string(reinterpret_cast<const char*>(&id), strnlen(reinterpret_cast<const char*>(&id), 16));
}

/// The identifiers of a list, as key texts, in list order.
std::vector<std::string> KeysOf(IZObjects* list) {
  std::vector<std::string> keys;
  LONG count = 0;
  // A null list, a failed count and an empty list all give an empty vector. The tests therefore
  // assert the result of the question itself before they compare keys.
  if (!list || FAILED(list->get_Count(&count))) return keys;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZObject> item;
    ZID id{};
    if (list->get_Item(i, item.Out()) != S_OK || FAILED(item->GetId(ZMASK_ID, &id))) {
      // An unreadable entry leaves a mark instead of being dropped, so the size and the positions
      // still match the list and a comparison with real keys fails.
      keys.push_back("?");
      continue;
    }
    keys.push_back(KeyText(id));
  }
  return keys;
}

// Drops both order and repetition. A test that must also rule out a class listed twice compares
// the size of the vector as well.
std::set<std::string> SetOf(const std::vector<std::string>& keys) {
  return {keys.begin(), keys.end()};
}

/// The codes of the thread's error information, the last raised first; the information is
/// taken off the thread.
std::vector<HRESULT> TakeErrorCodes(std::u16string* description = nullptr) {
  std::vector<HRESULT> codes;
  ComPtr<IErrorInfo> info;
  // GetErrorInfo hands over the thread's error object and clears it, and it answers S_FALSE when
  // there is none. A second call in a row therefore gives no codes, and the caller's description
  // is left as it was.
  if (GetErrorInfo(0, info.Out()) != S_OK || !info) return codes;
  if (description) {
    Bstr text;
    info->GetDescription(text.Out());
    *description = text.View();
  }
  ComPtr<IEnumUnknown> items;
  // The error object is itself asked for an enumerator of its errors. If it has none, the codes
  // stay empty although the description has already been filled in.
  if (FAILED(info.As(&items))) return codes;
  // The position belongs to the shared error object, so it is rewound before reading in case
  // something has already moved it.
  items->Reset();
  for (;;) {
    IUnknown* raw = nullptr;
    ULONG fetched = 0;
    // Asked for one item, Next answers S_OK only when it delivers one; S_FALSE at the end of the
    // list ends the loop.
    if (items->Next(1, &raw, &fetched) != S_OK || !raw) break;
    // Next passes its reference to the caller. Adopt takes it over without adding another, so the
    // item is released once at the end of the pass.
    ComPtr<IUnknown> item = ComPtr<IUnknown>::Adopt(raw);
    ComPtr<IZErrorCode> code;
    HRESULT value = S_OK;
    // An item that does not answer IZErrorCode, or does not give its code, is passed over, so the
    // vector can be shorter than the enumeration.
    if (SUCCEEDED(item.As(&code)) && SUCCEEDED(code->GetCode(&value))) codes.push_back(value);
  }
  return codes;
}

/// A class record as a caller hands it to CreateClass.
class ClassRecord {
 public:
  // Builds a record with only the fields a caller must supply and marks them in Mask. Id, State
  // and the dates are left for CreateClass, and so is the parent when none is given.
  ClassRecord(std::string_view key, std::u16string_view name, uint32_t attributes,
              const char* parent = nullptr) {
    // The name is measured in bytes, two for each UTF-16 unit and no terminator: u"Informe" has 7
    // units and needs 14. ZPersistSetName below is given the same figure, so the two must change
    // together.
    record_ =
        ZPersistAlloc(GetProcessHeap(), static_cast<uint32_t>(name.size() * 2), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    record_->Mask = ZMASK_CLASS | ZMASK_NAME | ZMASK_ATTRIBUTES;
    record_->Class = Key(key);
    record_->Attributes = attributes;
    if (parent) {
      // The mask bit goes with the value: without a parent neither is set, and CreateClass then
      // puts the class under .system.
      record_->Mask |= ZMASK_PARENT;
      record_->Parent = Key(parent);
    }
    ZPersistSetName(record_, name.data(), static_cast<uint32_t>(name.size() * 2));
  }
  // The record is returned to the process heap it was allocated from; both calls must name the
  // same heap.
  ~ClassRecord() { ZPersistFree(GetProcessHeap(), record_); }
  // The destructor frees the record, so a copy would free the same memory twice.
  ClassRecord(const ClassRecord&) = delete;
  ClassRecord& operator=(const ClassRecord&) = delete;
  // Lends the record without giving it up. CreateClass writes its completions into this same
  // memory, so a test can read them back through the wrapper.
  PZPERSIST get() const { return record_; }
  // Gives write access, which a test uses to take a bit out of Mask after construction.
  ZPERSIST* operator->() const { return record_; }

 private:
  PZPERSIST record_ = nullptr;
};

/// The libraries registered into a registry of the test's own, a factory made by class
/// identifier and its schema loaded.
class SchemaTest : public zcommon_test::LibrariesTest {
 protected:
  void SetUp() override {
    LibrariesTest::SetUp();
    // A fatal failure in the base set-up only returns from that function. Without this check the
    // steps below would run on a registry and libraries that were not prepared.
    if (HasFatalFailure()) return;
    ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZObjectFactory, factory_.Out()));
    // The load comes before GetSchema, because a factory without a schema answers S_OK with a null
    // pointer. That is also why the pointer is tested separately below.
    ASSERT_HR(S_OK, factory_->LoadSchema(nullptr));
    ASSERT_HR(S_OK, factory_->GetSchema(schema_.Out()));
    ASSERT_TRUE(schema_);
    // Drops any error information left by the set-up, so that codes read later come from the
    // test's own calls.
    SetErrorInfo(0, nullptr);
  }
  void TearDown() override {
    // The references go before the base fixture is torn down, since releasing them still calls
    // into objects made by the libraries it set up.
    schema_.Reset();
    factory_.Reset();
    LibrariesTest::TearDown();
  }

  // Looks a class up with an EXPECT, because gtest's ASSERT macros cannot be used in a function
  // that returns a value. A failed look-up is recorded and the test goes on with whatever pointer
  // came back.
  ComPtr<IZObject> Class(std::string_view key) {
    ComPtr<IZObject> found;
    EXPECT_HR(S_OK, schema_->Find(Key(key), found.Out())) << key;
    return found;
  }
  // Asks the factory for its cache interface and gives -1 if it has none. The number covers the
  // whole cache, so tests that add rules compare it with a size taken beforehand.
  LONG CacheSize() {
    ComPtr<IZCacheObject> cache;
    LONG size = -1;
    if (SUCCEEDED(factory_.As(&cache))) cache->GetSize(&size);
    return size;
  }

  ComPtr<IZObjectFactory> factory_;
  ComPtr<IZSchema> schema_;
};

// ---------------------------------------------------------------------------------------------
// Built-in content

TEST_F(SchemaTest, EveryBuiltinClassIsCachedWithItsRecord) {
  for (const BuiltinClass& row : kBuiltinClasses) {
    SCOPED_TRACE(KeyText(row.id));
    ComPtr<IZObject> c;
    ASSERT_HR(S_OK, schema_->Find(row.id, c.Out()));
    ComPtr<IZDataObject> data;
    ASSERT_HR(S_OK, c.As(&data));
    PZPERSIST record = nullptr;
    ASSERT_HR(S_OK, data->GetData(nullptr, &record));
    EXPECT_EQ(row.id, record->Id);
    EXPECT_EQ(row.id, record->Class);
    EXPECT_EQ(kAdminStateId, record->State);
    // The stored attributes are more than the table row gives: each built-in class also has the
    // low two bits set, and .fc and .sl have ZATTRIBUTES_FORMAT_EDIT besides.
    const bool format_edit = row.id == ZIdKey(".fc") || row.id == ZIdKey(".sl");
    EXPECT_EQ(row.attributes | 3u | (format_edit ? ZATTRIBUTES_FORMAT_EDIT : 0u), record->Attributes);
    // The row's parent field is compared only for kClass. For the other two kinds the parent
    // follows from the kind: .system for kNone and the root folder for kRoot.
    switch (row.parent_kind) {
      case BuiltinParent::kNone:
        EXPECT_EQ(ZIdKey(".system"), record->Parent);
        break;
      case BuiltinParent::kRoot:
        EXPECT_EQ(kRootFolderId, record->Parent);
        break;
      case BuiltinParent::kClass:
        EXPECT_EQ(row.parent, record->Parent);
        break;
    }
    // The name comes back as a string the caller owns; Adopt takes it over so that it is freed.
    Bstr name = Bstr::Adopt(ZPersistGetNameText(record));
    EXPECT_EQ(std::u16string_view(row.name), name.View());
    // A string_view must not be built from a null pointer, so a row without properties is compared
    // as an empty text.
    const std::string_view expected = row.properties ? row.properties : "";
    const std::string_view stored(reinterpret_cast<const char*>(ZPersistGetPart(record, ZPart::kProperties)),
                                  record->PropertiesLen);
    EXPECT_EQ(expected, stored);
    // The mask bit tells missing properties from empty ones: a row with "" would have length 0 and
    // the bit set, a row with null has length 0 and the bit clear.
    EXPECT_EQ(row.properties != nullptr, (record->Mask & ZMASK_PROPERTIES) != 0);
  }
}

TEST_F(SchemaTest, TheRootClassIsRenamedByTheSchema) {
  ComPtr<IZObject> system = Class(".system");
  ULONG_PTR attributes = 0;
  ASSERT_HR(S_OK, system->GetLong(ZMASK_ATTRIBUTES, &attributes));
  EXPECT_EQ(0x400003u, attributes);
  ComPtr<IZDataObject> data;
  ASSERT_HR(S_OK, system.As(&data));
  PZPERSIST record = nullptr;
  ASSERT_HR(S_OK, data->GetData(nullptr, &record));
  // The temporary Bstr lives until the comparison is finished, so the view into it stays valid
  // that long.
  EXPECT_EQ(u"Object", Bstr::Adopt(ZPersistGetNameText(record)).View());
}

TEST_F(SchemaTest, FindOfAnUncachedClassRaisesTheClassError) {
  ComPtr<IZObject> found;
  EXPECT_HR(ZE_SCHEMA_CLASS_NOT_FOUND, schema_->Find(Key(".nothere"), found.Out()));
  EXPECT_FALSE(found);
  std::u16string description;
  const std::vector<HRESULT> codes = TakeErrorCodes(&description);
  ASSERT_FALSE(codes.empty());
  // The code is compared as a number, so a change of the raised value fails here even if the named
  // constant changes along with it. The front of the vector is the error raised last.
  EXPECT_EQ(Code(0xC0400015), codes.front());
  EXPECT_NE(std::u16string::npos, description.find(u".nothere")) << Utf16ToUtf8(description);

  // A null result only tests.
  EXPECT_HR(S_OK, schema_->Find(Key(".fld"), nullptr));
  EXPECT_HR(ZE_SCHEMA_CLASS_NOT_FOUND, schema_->Find(Key(".nothere"), nullptr));
}

TEST_F(SchemaTest, ReportsItsNumberAndAnswersIMarshal) {
  LONG number = 0;
  EXPECT_HR(S_OK, schema_->GetId(&number));
  EXPECT_HR(E_POINTER, schema_->GetId(nullptr));
  ComPtr<IMarshal> marshal;
  EXPECT_HR(S_OK, schema_.As(&marshal));
  // The marshaler is aggregated: its IUnknown is the schema's.
  EXPECT_TRUE(IsSameObject(marshal.Get(), schema_.Get()));
  // Only the factory makes schemas.
  ComPtr<IZSchema> created;
  EXPECT_HR(REGDB_E_CLASSNOTREG, CoCreateInstance(CLSID_ZSchema, created.Out()));
}

// ---------------------------------------------------------------------------------------------
// Derived classes

TEST_F(SchemaTest, DerivedClassesFollowTheRecursiveFlag) {
  const std::set<std::string> direct = {".lnk", ".rreferential", ".rhierarchical"};
  struct Case {
    BOOL recursive;
    bool deep;
  };
  // The answers are those of a flag judged by its low 16 bits, where only 0xFFFF is true. Both -1
  // and 0xFFFF have those bits and go deep; 1 and 0x7FFF are not zero, yet they count as false.
  const Case cases[] = {{kTrue, true}, {0, false}, {1, false}, {0xFFFF, true}, {0x7FFF, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recursive);
    ComPtr<IZObjects> list;
    ASSERT_HR(S_OK, schema_->GetDerivedClasses(Key(".relation"), c.recursive, 0, 0, list.Out()));
    const std::vector<std::string> keys = KeysOf(list.Get());
    // The shallow answer leaves out the class asked about, while the deep one begins with it. Both
    // false-like and plain zero flags must give the same three direct subclasses.
    if (!c.deep) {
      EXPECT_EQ(direct, SetOf(keys));
      continue;
    }
    // The class itself first, then every relation class below it.
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(".relation", keys.front());
    // The count takes in .relation itself, so 19 entries stand below it. The loop that follows
    // looks for nine of them and checks that each is listed once.
    EXPECT_EQ(20u, keys.size());
    for (const char* key : {".lnk", ".rreferential", ".rhierarchical", ".flw", ".rflw", ".rsupport",
                            ".rcontain", ".rsupervises", ".rinvoke_fc"})
      EXPECT_EQ(1, std::count(keys.begin(), keys.end(), key)) << key;
  }
}

TEST_F(SchemaTest, AttributeFiltersSkipAClassButNotItsSubclasses) {
  ComPtr<IZObjects> abstract;
  // The two numbers after the recursive flag are attributes a class must have and attributes it
  // must not have. Here only abstract classes below .object remain, and .object itself is one of
  // them.
  ASSERT_HR(S_OK, schema_->GetDerivedClasses(Key(".object"), kTrue, ZATTRIBUTES_ABSTRACT, 0, abstract.Out()));
  EXPECT_EQ((std::set<std::string>{".object", ".executer", ".flow_evt", ".component", ".process", ".agent",
                                   ".verb"}),
            SetOf(KeysOf(abstract.Get())));

  ComPtr<IZObjects> concrete;
  ASSERT_HR(S_OK,
            schema_->GetDerivedClasses(Key(".executer"), kTrue, 0, ZATTRIBUTES_ABSTRACT, concrete.Out()));
  // .executer is abstract and drops out, but the walk still goes through it to .ou and .gf. The
  // vectors are compared, so the order counts too.
  EXPECT_EQ((std::vector<std::string>{".ou", ".gf"}), KeysOf(concrete.Get()));
}

// ---------------------------------------------------------------------------------------------
// Rules

TEST_F(SchemaTest, ChildrenAndParentsFollowTheRules) {
  struct Case {
    bool children;  // GetChildren, else GetParents
    const char* relation;
    const char* other;  // parent for GetChildren, child for GetParents; null for none
    BOOL derived;
    std::vector<std::string> expected;  // in order
  };
  // With derived classes asked for, each class is followed by its own subclasses before the next
  // rule's class: .executer, .ou, .gf, then .agent, .ea, .si, .fl. A rule is not found from a base
  // class of the one it names: .flow_evt_int has the child .ac, while its base class .flow_evt has
  // none.
  const Case cases[] = {
      {true, ".rcontain", ".frm", kTrue, {".frm", ".dc"}},
      {true, ".rcontain", ".cy", kTrue, {".cy", ".pr"}},
      {true, ".lnk", ".fld", 0, {".vis", ".object", ".adm"}},
      {true, ".rflw", ".flow_evt_int", 0, {".ac"}},
      {true, ".rflw", ".flow_evt", 0, {}},
      {true, ".rresponsible", ".pr", 0, {".executer", ".agent"}},
      {true, ".rresponsible", ".pr", kTrue, {".executer", ".ou", ".gf", ".agent", ".ea", ".si", ".fl"}},
      // Containment rules have no child class.
      {true, ".ac", nullptr, 0, {}},
      {false, ".rflw", ".ac", 0, {".ac", ".agent", ".executer", ".prs", ".flow_evt_ini", ".flow_evt_int"}},
      {false, ".rcontain", ".pr", 0, {".cy"}},
      {false, ".rcharge", ".prs", kTrue, {".ou"}},
      // Without a child every rule counts, containment rules too.
      {false, ".ac", nullptr, 0, {".pr", ".fld"}},
      {false, ".flw", nullptr, 0, {".rflw"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.children ? "children of " : "parents of ") + c.relation + " " +
                 (c.other ? c.other : "-"));
    // A missing class is passed as a zeroed ZID, which the schema takes as no class given rather
    // than as one it cannot find.
    const ZID other = c.other ? Key(c.other) : ZID{};
    ComPtr<IZObjects> list;
    if (c.children)
      ASSERT_HR(S_OK, schema_->GetChildren(Key(c.relation), other, c.derived, 0, 0, list.Out()));
    else
      ASSERT_HR(S_OK, schema_->GetParents(Key(c.relation), other, c.derived, 0, 0, list.Out()));
    EXPECT_EQ(c.expected, KeysOf(list.Get()));
  }
  // Asked once after the whole loop, so error information left behind by any of the cases would
  // show here.
  EXPECT_TRUE(TakeErrorCodes().empty()) << "a class listed twice is no error";
}

TEST_F(SchemaTest, ChildrenOfAShortcutInAFolderWithDerivedClasses) {
  ComPtr<IZObjects> list;
  ASSERT_HR(S_OK, schema_->GetChildren(Key(".lnk"), Key(".fld"), kTrue, 0, 0, list.Out()));
  const std::vector<std::string> keys = KeysOf(list.Get());
  ComPtr<IZObjects> objects;
  ASSERT_HR(S_OK, schema_->GetDerivedClasses(Key(".object"), kTrue, 0, 0, objects.Out()));
  std::set<std::string> expected = SetOf(KeysOf(objects.Get()));
  // The rules for a .lnk in a .fld name .vis, .object and .adm. The deep answer is therefore
  // .object with all its subclasses, plus .adm.
  expected.insert(".adm");
  EXPECT_EQ(expected, SetOf(keys));
  // .vis is reached twice, by its own rule and again below .object. Equal sizes show that the
  // second mention was dropped, and its place at the front shows that the first one was kept.
  EXPECT_EQ(expected.size(), keys.size()) << "no class twice";
  EXPECT_EQ(".vis", keys.front());
}

TEST_F(SchemaTest, ObjectsAllowedUnderAParentOrBesideAChild) {
  const std::set<std::string> in_folder = {".fld", ".dc", ".executer", ".component", ".prs",   ".grp", ".cmp",
                                           ".lrn", ".cy", ".pr",       ".ac",        ".agent", ".verb"};
  std::set<std::string> in_folder_deep = in_folder;
  in_folder_deep.insert({".ou", ".gf", ".frm", ".msg", ".el", ".objfld", ".ea", ".si", ".fl", ".verb_begin",
                         ".verb_end", ".verb_action"});
  // Every class: also versions, shortcuts, and the relations whose rules name a base class of
  // the folder as parent.
  std::set<std::string> anything_in_folder = in_folder_deep;
  anything_in_folder.insert({".his", ".lnk", ".rreference", ".rexpert", ".rinvoke"});

  struct Case {
    const char* class_key;  // null: every class
    const char* parent;
    const char* child;
    BOOL recursive;
    std::set<std::string> expected;
  };
  // The first key limits the answer to that class and what lies below it. With .ac as parent,
  // .relation gives .rflw and others, while .object gives nothing, because what .ac may be a
  // parent of are relations.
  const Case cases[] = {
      {".object", ".fld", nullptr, kTrue, in_folder_deep},
      {nullptr, ".fld", nullptr, kTrue, anything_in_folder},
      // Without the recursive flag: the classes the folder's own rules name, alone.
      {".object", ".fld", nullptr, 0, in_folder},
      {".object", ".fld", nullptr, 1, in_folder},
      {".object", ".pr", nullptr, 0, {".ac", ".flow_evt", ".vis"}},
      {".object",
       ".pr",
       nullptr,
       kTrue,
       {".ac", ".flow_evt", ".flow_evt_ini", ".flow_evt_int", ".flow_evt_end", ".vis"}},
      // Relations from a parent to a child: the base classes' rules count when recursive.
      {".relation", ".ac", ".prs", kTrue, {".rflw", ".rreference", ".rexpert", ".rinvoke"}},
      {".relation", ".ac", ".prs", 0, {".rflw"}},
      {".rreferential", ".ou", ".prs", kTrue, {".rcharge", ".rreference", ".rexpert", ".rinvoke"}},
      {".relation", nullptr, ".lrn", kTrue, {".rsupport", ".lnk", ".rreference", ".rinvoke"}},
      {".relation", nullptr, ".lrn", 0, {".rsupport"}},
      {".object", ".ac", nullptr, kTrue, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.class_key ? c.class_key : "-") + " " + (c.parent ? c.parent : "-") + " " +
                 (c.child ? c.child : "-") + " " + std::to_string(c.recursive));
    ComPtr<IZObjects> list;
    ASSERT_HR(S_OK,
              schema_->GetObjects(c.class_key ? Key(c.class_key) : ZID{}, c.parent ? Key(c.parent) : ZID{},
                                  c.child ? Key(c.child) : ZID{}, c.recursive, 0, 0, list.Out()));
    const std::vector<std::string> keys = KeysOf(list.Get());
    EXPECT_EQ(c.expected, SetOf(keys));
    // The set comparison hides repetition, so the size is compared as well: a class admitted by
    // several rules must still be listed once.
    EXPECT_EQ(c.expected.size(), keys.size());
  }
}

TEST_F(SchemaTest, ObjectsWithoutParentAndChildAreTheDerivedClasses) {
  ComPtr<IZObjects> objects, derived;
  // With class, parent and child all left out, the question comes down to the subclasses of
  // .system. The vectors must be equal, so the order is part of the promise.
  ASSERT_HR(S_OK, schema_->GetObjects(ZID{}, ZID{}, ZID{}, 0, 0, 0, objects.Out()));
  ASSERT_HR(S_OK, schema_->GetDerivedClasses(Key(".system"), 0, 0, 0, derived.Out()));
  const std::vector<std::string> keys = KeysOf(objects.Get());
  EXPECT_EQ(KeysOf(derived.Get()), keys);
  EXPECT_EQ(1, std::count(keys.begin(), keys.end(), ".object"));
  EXPECT_EQ(0, std::count(keys.begin(), keys.end(), ".fld")) << "direct subclasses only";
}

TEST_F(SchemaTest, ValidationFollowsTheRulesAndTheBaseClasses) {
  struct Case {
    const char* relation;
    const char* parent;  // null: not tested
    const char* child;   // null: not tested
    HRESULT expected;
  };
  // A rule has a direction and reaches down to subclasses, not across to siblings. For .rflw,
  // .flow_evt_ini is a good parent and a wrong child; for .rcharge, .ou is admitted and .gf, which
  // shares its base class .executer, is not. Each of the three questions has a failure code of its
  // own.
  const Case cases[] = {
      {".rflw", ".ac", ".prs", S_OK},
      {".rflw", ".prs", ".prs", ZE_SCHEMA_RELATION_NOT_ALLOWED},
      {".rflw", ".flow_evt_ini", ".ac", S_OK},
      {".rflw", ".ac", ".flow_evt_ini", ZE_SCHEMA_RELATION_NOT_ALLOWED},
      {".rcontain", ".dc", ".frm", S_OK},
      {".rcontain", ".frm", ".ac", ZE_SCHEMA_RELATION_NOT_ALLOWED},
      {".lnk", ".fld", ".dc", S_OK},
      {".lnk", ".dc", ".fld", ZE_SCHEMA_RELATION_NOT_ALLOWED},
      {".rreference", ".ou", ".adm", S_OK},
      {".rcharge", ".ou", ".prs", S_OK},
      {".rcharge", ".gf", ".prs", ZE_SCHEMA_RELATION_NOT_ALLOWED},
      {".flw", ".rflw", ".dc", S_OK},
      {".rflw", ".flow_evt_ini", nullptr, S_OK},
      {".rflw", ".flow_evt_end", nullptr, ZE_SCHEMA_PARENT_NOT_ALLOWED},
      {".rflw", nullptr, ".flow_evt_end", S_OK},
      {".rflw", nullptr, ".flow_evt_ini", ZE_SCHEMA_CHILD_NOT_ALLOWED},
      // Containment rules admit a parent and never a child.
      {".ac", ".pr", nullptr, S_OK},
      {".ac", nullptr, ".pr", ZE_SCHEMA_CHILD_NOT_ALLOWED},
      {".rsupport", ".cmp", nullptr, S_OK},
      {".rsupport", ".prs", nullptr, ZE_SCHEMA_PARENT_NOT_ALLOWED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.relation) + " " + (c.parent ? c.parent : "-") + " " +
                 (c.child ? c.child : "-"));
    // Clears the thread before each case, so that the codes read afterwards belong to this
    // validation alone.
    SetErrorInfo(0, nullptr);
    HRESULT hr = S_OK;
    // The null fields choose the question: with both classes given it is ValidateRelation, with
    // the parent alone ValidateParent, and otherwise ValidateChild.
    if (c.parent && c.child)
      hr = schema_->ValidateRelation(Key(c.relation), Key(c.parent), Key(c.child));
    else if (c.parent)
      hr = schema_->ValidateParent(Key(c.relation), Key(c.parent));
    else
      hr = schema_->ValidateChild(Key(c.relation), Key(c.child));
    EXPECT_HR(c.expected, hr);
    const std::vector<HRESULT> codes = TakeErrorCodes();
    if (SUCCEEDED(c.expected))
      EXPECT_TRUE(codes.empty());
    else
      EXPECT_EQ(std::vector<HRESULT>{c.expected}, codes) << "the failure stands alone";
  }
}

TEST_F(SchemaTest, AFailedValidationNamesTheClassesOnce) {
  std::u16string description;
  EXPECT_HR(ZE_SCHEMA_RELATION_NOT_ALLOWED,
            schema_->ValidateRelation(Key(".rflw"), Key(".prs"), Key(".prs")));
  TakeErrorCodes(&description);
  // The description speaks of classes by their names, not by their keys, so it is searched for the
  // names.
  EXPECT_NE(std::u16string::npos, description.find(u"Flujo sin componente")) << Utf16ToUtf8(description);
  EXPECT_NE(std::u16string::npos, description.find(u"Persona")) << Utf16ToUtf8(description);
  // .prs is both parent and child here. The first and the last occurrence being the same position
  // means its name stands in the text exactly once; the line above has ruled out that both are
  // npos.
  EXPECT_EQ(description.find(u"Persona"), description.rfind(u"Persona")) << Utf16ToUtf8(description);
}

TEST_F(SchemaTest, AClassArgumentThatIsNotCachedFailsEveryQuestion) {
  // The missing key takes a different argument position from call to call, next to classes that
  // are cached or left out, so it alone accounts for the failure.
  const ZID missing = Key(".nothere");
  ComPtr<IZObjects> list;
  EXPECT_HR(ZE_SCHEMA_CLASS_NOT_FOUND, schema_->GetParents(missing, ZID{}, 0, 0, 0, list.Out()));
  EXPECT_HR(ZE_SCHEMA_CLASS_NOT_FOUND, schema_->GetChildren(Key(".rflw"), missing, 0, 0, 0, list.Out()));
  EXPECT_HR(ZE_SCHEMA_CLASS_NOT_FOUND, schema_->GetObjects(ZID{}, missing, ZID{}, kTrue, 0, 0, list.Out()));
  EXPECT_HR(ZE_SCHEMA_CLASS_NOT_FOUND, schema_->GetDerivedClasses(missing, kTrue, 0, 0, list.Out()));
  EXPECT_HR(ZE_SCHEMA_CLASS_NOT_FOUND, schema_->GetFormats(missing, 0, 0, list.Out()));
  EXPECT_HR(ZE_SCHEMA_CLASS_NOT_FOUND, schema_->ValidateRelation(Key(".rflw"), Key(".ac"), missing));
  EXPECT_HR(ZE_SCHEMA_CLASS_NOT_FOUND, schema_->ValidateFormat(Key(".dc"), missing));
  EXPECT_HR(ZE_SCHEMA_CLASS_NOT_FOUND, schema_->CreateRule(Key(".rflw"), missing, ZID{}));
  EXPECT_HR(ZE_SCHEMA_CLASS_NOT_FOUND, schema_->SetFormat(missing, Key(".txt")));
  // All the failing calls shared this pointer, so it also shows that none of them left a list
  // behind.
  EXPECT_FALSE(list);
  EXPECT_HR(E_POINTER, schema_->GetFormats(Key(".dc"), 0, 0, nullptr));
}

// ---------------------------------------------------------------------------------------------
// Formats

TEST_F(SchemaTest, FormatsComeFromTheClassAndItsBaseClasses) {
  const std::vector<std::string> common = {".txt", ".htm", ".mht", ".pdf", ".tbl", ".doc", ".xls", ".ppt",
                                           ".vsd", ".mpp", ".gif", ".jpg", ".png", ".dwg", ".url"};
  // The class's own format comes first and the formats of its base classes follow in their own
  // order; .pr adds only .fc in front of the common ones.
  std::vector<std::string> procedure = {".fc"};
  procedure.insert(procedure.end(), common.begin(), common.end());
  struct Case {
    const char* class_key;
    ULONG attributes;
    ULONG not_attributes;
    std::vector<std::string> expected;
  };
  // The attribute filters thin the list without reordering it. A class without formats, such as
  // .fld, gives an empty list and S_OK, not an error.
  const Case cases[] = {
      {".pr", 0, 0, procedure},
      {".ou", 0, 0, common},
      {".flow_evt_ini", 0, 0, common},
      {".fld", 0, 0, {}},
      {".pr",
       ZATTRIBUTES_FORMAT_EDIT,
       0,
       {".fc", ".txt", ".htm", ".mht", ".tbl", ".doc", ".xls", ".ppt", ".vsd", ".url"}},
      {".ac", 0, ZATTRIBUTES_EXTERNAL, {".sl", ".tbl", ".url"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.class_key);
    ComPtr<IZObjects> list;
    ASSERT_HR(S_OK, schema_->GetFormats(Key(c.class_key), c.attributes, c.not_attributes, list.Out()));
    EXPECT_EQ(c.expected, KeysOf(list.Get()));
  }
}

TEST_F(SchemaTest, FormatValidationFollowsThePermissions) {
  struct Case {
    const char* class_key;
    const char* format;
    HRESULT expected;
  };
  // A format that belongs to one class does not carry over to another: .ac admits .sl, and .fc,
  // which .pr admits, is refused. .format is a cached class, so it is refused as not allowed
  // instead of not found.
  const Case cases[] = {
      {".ac", ".sl", S_OK},
      {".ac", ".fc", ZE_SCHEMA_FORMAT_NOT_ALLOWED},
      {".ou", ".pdf", S_OK},
      {".frm", ".mpp", ZE_SCHEMA_FORMAT_NOT_ALLOWED},
      {".grp", ".mpp", S_OK},
      {".fld", ".txt", ZE_SCHEMA_FORMAT_NOT_ALLOWED},
      {".dc", ".format", ZE_SCHEMA_FORMAT_NOT_ALLOWED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.class_key) + " " + c.format);
    SetErrorInfo(0, nullptr);
    EXPECT_HR(c.expected, schema_->ValidateFormat(Key(c.class_key), Key(c.format)));
    const std::vector<HRESULT> codes = TakeErrorCodes();
    EXPECT_EQ(SUCCEEDED(c.expected) ? std::vector<HRESULT>{} : std::vector<HRESULT>{c.expected}, codes);
  }
}

// ---------------------------------------------------------------------------------------------
// Adding to the schema

TEST_F(SchemaTest, CreateClassRefusesIncompleteRecords) {
  {
    // The name's mask bit is set but its length is zero, so the bit alone does not satisfy
    // CreateClass.
    ClassRecord record(".nameless", u"", ZATTRIBUTES_STANDARD);
    EXPECT_HR(E_INVALIDARG, schema_->CreateClass(record.get()));
  }
  {
    ClassRecord record(".noattrs", u"Sin atributos", ZATTRIBUTES_STANDARD);
    // The attributes value stays in the record and only its bit is cleared: a field that Mask does
    // not announce counts as missing.
    record->Mask &= ~ZMASK_ATTRIBUTES;
    EXPECT_HR(E_INVALIDARG, schema_->CreateClass(record.get()));
  }
  {
    ClassRecord record("", u"Sin clase", ZATTRIBUTES_STANDARD);
    EXPECT_HR(E_INVALIDARG, schema_->CreateClass(record.get()));
  }
  EXPECT_HR(E_INVALIDARG, schema_->CreateClass(nullptr));
  // A refused record must leave no class in the cache.
  EXPECT_HR(ZE_SCHEMA_CLASS_NOT_FOUND, schema_->Find(Key(".noattrs"), nullptr));
}

TEST_F(SchemaTest, CreateClassCompletesTheRecordInPlace) {
  ClassRecord record(".orphan", u"Hu\u00E9rfano", ZATTRIBUTES_STANDARD);
  ASSERT_HR(S_OK, schema_->CreateClass(record.get()));
  EXPECT_EQ(Key(".orphan"), record->Id);
  EXPECT_EQ(ZIdKey(".system"), record->Parent);
  EXPECT_EQ(kAdminStateId, record->State);
  EXPECT_EQ(ZATTRIBUTES_STANDARD | 3u, record->Attributes);
  // Masking both sides demands that all thirteen bits of 0x3747F are set and lets further bits
  // pass. The constructor set only class, name and attributes, so the others come from
  // CreateClass.
  EXPECT_EQ(0x3747Fu, record->Mask & 0x3747Fu);
  EXPECT_NE(0.0, record->CreateDate);
  // Equal dates mean that both fields were given the same moment, not two readings of the clock.
  EXPECT_EQ(record->CreateDate, record->UpdateDate);

  ComPtr<IZObjects> list;
  ASSERT_HR(S_OK, schema_->GetDerivedClasses(Key(".system"), 0, 0, 0, list.Out()));
  const std::vector<std::string> keys = KeysOf(list.Get());
  EXPECT_EQ(".orphan", keys.back()) << "a class without parent is a direct subclass of the root";
}

TEST_F(SchemaTest, CustomClassesTakePartInValidationBesideBuiltinOnes) {
  ClassRecord report(".report", u"Informe", ZATTRIBUTES_STANDARD, ".dc");
  ClassRecord reviews(".rreviews", u"Revisa", ZATTRIBUTES_ASSOCIATION, ".rreferential");
  ClassRecord quotes(".rquotes", u"Cita", ZATTRIBUTES_ASSOCIATION, ".rreviews");
  ClassRecord sketch(".sketch", u"Boceto", ZATTRIBUTES_ABSTRACT | ZATTRIBUTES_STANDARD, ".htm");
  // The order matters for .rquotes, whose parent .rreviews stands before it in the list. The rules
  // come after the loop, because CreateRule fails on a class that is not cached.
  for (const ClassRecord* record : {&report, &reviews, &quotes, &sketch})
    ASSERT_HR(S_OK, schema_->CreateClass(record->get()));
  ASSERT_HR(S_OK, schema_->CreateRule(Key(".rreviews"), Key(".prs"), Key(".report")));
  // Without a child class this is a containment rule: a .report may lie in a .cy.
  ASSERT_HR(S_OK, schema_->CreateRule(Key(".report"), Key(".cy"), ZID{}));

  struct Case {
    const char* relation;
    const char* parent;
    const char* child;
    HRESULT expected;
  };
  // The rule made above names .report, so its base class .dc is refused as the child: a rule
  // admits subclasses of the class it names, not the classes above it. The last case turns parent
  // and child round and fails as well.
  const Case cases[] = {
      {".rreviews", ".prs", ".report", S_OK},
      {".rreviews", ".prs", ".dc", ZE_SCHEMA_RELATION_NOT_ALLOWED},
      // A relation class derived from one with rules takes its base class's rules.
      {".rquotes", ".prs", ".report", S_OK},
      // A class derived from a built-in one is admitted where its base class is.
      {".rcontain", ".report", ".frm", S_OK},
      {".rresponsible", ".report", ".ou", S_OK},
      {".rreviews", ".report", ".prs", ZE_SCHEMA_RELATION_NOT_ALLOWED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.relation) + " " + c.parent + " " + c.child);
    EXPECT_HR(c.expected, schema_->ValidateRelation(Key(c.relation), Key(c.parent), Key(c.child)));
  }
  EXPECT_HR(S_OK, schema_->ValidateParent(Key(".rquotes"), Key(".prs")));
  EXPECT_HR(ZE_SCHEMA_CHILD_NOT_ALLOWED, schema_->ValidateChild(Key(".rquotes"), Key(".prs")));
  // Content formats: the new format class counts as HTML; the report admits what documents do.
  EXPECT_HR(S_OK, schema_->ValidateFormat(Key(".report"), Key(".sketch")));
  EXPECT_HR(S_OK, schema_->ValidateFormat(Key(".dc"), Key(".sketch")));

  ComPtr<IZObjects> formats;
  ASSERT_HR(S_OK, schema_->GetFormats(Key(".report"), 0, 0, formats.Out()));
  const std::vector<std::string> keys = KeysOf(formats.Get());
  // Has to be an ASSERT, since the comparison below steps three places into the vector.
  ASSERT_GE(keys.size(), 3u);
  // .sketch stands directly after .htm, its base class, and not at the end of the list, although
  // it was added last.
  EXPECT_EQ((std::vector<std::string>{".txt", ".htm", ".sketch"}),
            std::vector<std::string>(keys.begin(), keys.begin() + 3));

  ComPtr<IZObjects> in_cycle;
  ASSERT_HR(S_OK, schema_->GetObjects(Key(".object"), Key(".cy"), ZID{}, 0, 0, 0, in_cycle.Out()));
  // Without the recursive flag only classes named by the rules for .cy itself are listed, so this
  // is the one containment rule made above.
  EXPECT_EQ(std::vector<std::string>{".report"}, KeysOf(in_cycle.Get()));
  ComPtr<IZObjects> in_folder;
  ASSERT_HR(S_OK, schema_->GetObjects(Key(".object"), Key(".fld"), ZID{}, kTrue, 0, 0, in_folder.Out()));
  // No rule of the folder names .report; it is found through its base class .dc, which is why this
  // question needs the recursive flag.
  EXPECT_EQ(1u, SetOf(KeysOf(in_folder.Get())).count(".report")) << "below the documents a folder may hold";
  ComPtr<IZObjects> reviewers;
  ASSERT_HR(S_OK, schema_->GetParents(Key(".rreviews"), Key(".report"), 0, 0, 0, reviewers.Out()));
  EXPECT_EQ(std::vector<std::string>{".prs"}, KeysOf(reviewers.Get()));
}

TEST_F(SchemaTest, RulesOfOneClassPairShareTheirMidRule) {
  // The cache already holds the built-in schema, so the checks below count from this size.
  const LONG before = CacheSize();
  ASSERT_HR(S_OK, schema_->CreateRule(Key(".rsupport"), Key(".grp"), Key(".lrn")));
  EXPECT_EQ(before + 2, CacheSize()) << "a mid-rule and a rule";
  ASSERT_HR(S_OK, schema_->CreateRule(Key(".rmember"), Key(".grp"), Key(".lrn")));
  EXPECT_EQ(before + 3, CacheSize()) << "the mid-rule is shared";
  ASSERT_HR(S_OK, schema_->CreateRule(Key(".rsupport"), Key(".grp"), Key(".lrn")));
  EXPECT_EQ(before + 4, CacheSize()) << "a second rule over the same mid-rule";
  // Containment rules never share.
  ASSERT_HR(S_OK, schema_->CreateRule(Key(".msg"), Key(".grp"), ZID{}));
  ASSERT_HR(S_OK, schema_->CreateRule(Key(".msg"), Key(".grp"), ZID{}));
  // Each of the two containment rules adds a mid-rule and a rule of its own even though they are
  // identical: 4 + 2 + 2 = 8.
  EXPECT_EQ(before + 8, CacheSize());

  EXPECT_HR(S_OK, schema_->ValidateRelation(Key(".rmember"), Key(".grp"), Key(".lrn")));
  ComPtr<IZObjects> children;
  ASSERT_HR(S_OK, schema_->GetChildren(Key(".rsupport"), Key(".grp"), 0, 0, 0, children.Out()));
  // Two equal rules now join .rsupport, .grp and .lrn, and the child is still listed once.
  EXPECT_EQ(std::vector<std::string>{".lrn"}, KeysOf(children.Get()));
}

// ---------------------------------------------------------------------------------------------
// Lifetime

TEST_F(SchemaTest, ASchemaTheFactoryClearedAnswersNothing) {
  ComPtr<IZCacheObject> cache;
  ASSERT_HR(S_OK, factory_.As(&cache));
  ASSERT_HR(S_OK, cache->Clear());
  ComPtr<IZSchema> current;
  // Having no schema is not a failure of the factory: the call succeeds and the pointer stays
  // null.
  EXPECT_HR(S_OK, factory_->GetSchema(current.Out()));
  EXPECT_FALSE(current);

  ComPtr<IZObjects> list;
  // The test's own reference keeps the schema object alive, but it is cut off from the factory and
  // its cache. Questions and additions alike then give E_UNEXPECTED.
  EXPECT_HR(E_UNEXPECTED, schema_->GetDerivedClasses(Key(".system"), kTrue, 0, 0, list.Out()));
  EXPECT_HR(E_UNEXPECTED, schema_->ValidateRelation(Key(".rflw"), Key(".ac"), Key(".prs")));
  EXPECT_HR(E_UNEXPECTED, schema_->CreateRule(Key(".rflw"), Key(".ac"), Key(".prs")));
  EXPECT_HR(E_UNEXPECTED, schema_->Find(Key(".fld"), nullptr));
  ClassRecord record(".late", u"Tarde", ZATTRIBUTES_STANDARD);
  EXPECT_HR(E_UNEXPECTED, schema_->CreateClass(record.get()));
  // Clearing a schema that has already been cleared succeeds, so Clear may be repeated.
  EXPECT_HR(S_OK, schema_->Clear());
}

TEST_F(SchemaTest, ASchemaHeldPastItsFactoryAnswersNothing) {
  // Gives up the fixture's reference to the factory. The schema does not keep a working factory
  // behind it, so the calls below fail. TearDown resets the pointer again, which does nothing when
  // it is empty.
  factory_.Reset();
  EXPECT_HR(E_UNEXPECTED, schema_->ValidateFormat(Key(".ac"), Key(".sl")));
  EXPECT_HR(E_UNEXPECTED, schema_->SetFormat(Key(".ac"), Key(".txt")));
  LONG number = 0;
  // The number does not depend on the factory, so it can still be read.
  EXPECT_HR(S_OK, schema_->GetId(&number));
}

TEST_F(SchemaTest, LoadingAgainMakesNewRulesOverTheSameClasses) {
  ComPtr<IZObject> before = Class(".fld");
  // Taken before the second load, as the sums at the end compare the cache before and after it.
  const LONG size = CacheSize();
  ASSERT_HR(S_OK, factory_->LoadSchema(nullptr));
  ComPtr<IZSchema> second;
  ASSERT_HR(S_OK, factory_->GetSchema(second.Out()));
  EXPECT_NE(schema_.Get(), second.Get());
  ComPtr<IZObject> after;
  ASSERT_HR(S_OK, second->Find(Key(".fld"), after.Out()));
  // The same pointer, not merely an equal record: the second load takes over the class objects
  // already in the cache.
  EXPECT_EQ(before.Get(), after.Get());
  // The system objects, their four classes and 75 more; then 71 rules over 69 mid-rules (two
  // pairs of classes share theirs) and 256 permissions, made anew by each load.
  EXPECT_EQ(2 + 79 + 69 + 71 + 256, size);
  // The first load leaves 2 + 79 + 69 + 71 + 256 = 477 objects. The second adds 396 mid-rules,
  // rules and permissions but no classes, which makes 873.
  EXPECT_EQ(size + 69 + 71 + 256, CacheSize());
  EXPECT_HR(S_OK, second->ValidateRelation(Key(".rflw"), Key(".ac"), Key(".prs")));
  // Loading again retires the earlier schema even though the factory is alive and the test still
  // holds it. A caller has to fetch the current one with GetSchema after each load.
  EXPECT_HR(E_UNEXPECTED, schema_->ValidateRelation(Key(".rflw"), Key(".ac"), Key(".prs")));
}

}  // namespace
