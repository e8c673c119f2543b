// The converter's fixed tables and the object caches of a run.
#include "zlvmig/src/mapping_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/shared/zshared.h"
#include "common/tests/z_object_stub.h"
#include "platform/com/com_runtime.h"
#include "platform/sys/text.h"
#include "testing/hr_matchers.h"
#include "testing/registry_sandbox.h"

namespace zelvo::zlvmig {
namespace {

// Checks the lookups that turn old type and group numbers into class names, class keys and
// relation keys, and then the cache that collects new objects under old record addresses. Type and
// group are joined into one code with the group in the upper half, so 0x20005 is type 5 of group
// 2; the type walk and the relation table both work on these codes. The cache tests use stub
// objects that answer only for an identifier and a format.
TEST(MappingTablesTest, OldClassNamesAndClassKeys) {
  struct Case {
    uint16_t type;
    uint16_t group;
    const char* name;
    ZID key;  // GUID_NULL: no entry
  } cases[] = {
      {0, 0, "Ciclo", ZIdKey(".cy")},
      {1, 0, "Zelvo Temática", ZIdKey(".dc")},
      {4, 0, "Flujo", GUID_NULL},
      {5, 0, "Formulario", ZIdKey(".frm")},
      {0, 1, "Procedimiento", ZIdKey(".pr")},
      {1, 1, "Indefinido", GUID_NULL},
      {0, 2, "Actividad", GUID_NULL},
      {5, 2, "Elemento", ZIdKey(".el")},
      {6, 0, "Indefinido", GUID_NULL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.type << "/" << c.group);
    EXPECT_EQ(c.name, Utf16ToUtf8(GetOldClassName(OldTypeCode(c.type, c.group))));
    ZID key = ZIdKey(".x");
    // The key starts as a real value, so a pair without an entry must both fail and reset it to
    // GUID_NULL. A name does not imply a key: 4/0 has the name "Flujo" and no key.
    EXPECT_HR(c.key == GUID_NULL ? E_FAIL : S_OK, GetClassKey(c.type, c.group, &key));
    EXPECT_EQ(c.key, key);
  }
  EXPECT_HR(E_POINTER, GetClassKey(0, 0, nullptr));
}

TEST(MappingTablesTest, TheTypeWalkIsInAscendingCodeOrder) {
  ZLVTypeWalk walk;
  std::vector<uint32_t> codes;
  uint16_t type = 0, group = 0;
  for (bool more = walk.FirstType(&type, &group); more; more = walk.NextType(&type, &group))
    codes.push_back(OldTypeCode(type, group));
  // Codes 4, 0x10001 and 0x20000 are left out, in line with the pairs 4/0, 1/1 and 0/2 that have
  // no class key above.
  EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3, 5, 0x10000, 0x10002, 0x10003, 0x10005, 0x20003, 0x20005}),
            codes);
  EXPECT_FALSE(walk.NextType(&type, &group));
  // A walk can start again.
  ASSERT_TRUE(walk.FirstType(&type, &group));
  EXPECT_EQ(0, type);
}

// The set takes part in the choice: 1 -> 1 is ".rcontain" in 20024, ".rreference" in 20030 and
// nothing in 20026. Code 0x20000 has relations as a parent although the type walk passes it over.
TEST(MappingTablesTest, RelationKeysByParentChildAndSet) {
  struct Case {
    uint32_t parent;
    uint32_t child;
    int set;
    const char* key;  // null: no relation
  } cases[] = {
      {0, 0x10000, 20024, ".rcontain"},
      {0, 0x10002, 20026, ".rresponsible"},
      {1, 1, 20024, ".rcontain"},
      {1, 1, 20030, ".rreference"},
      {1, 1, 20026, nullptr},
      {2, 0x10002, 20024, ".rsupervises"},
      {0x10002, 2, 20030, ".rcompound"},
      {2, 2, 20026, nullptr},
      {0x20003, 0x20005, 20030, ".rcompound"},
      {0x10000, 0x20003, 20030, ".rinvoke"},
      {0x10000, 0x10002, 20026, ".rresponsible"},
      {0x20000, 1, 20024, ".rinvoke"},
      {0x20000, 0x10002, 20026, ".rresponsible"},
      {0x10001, 0, 20024, nullptr},
      {0, 0x10001, 20024, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << std::hex << c.parent << " -> " << c.child << " in " << std::dec << c.set);
    const char* key = GetRelationKey(c.parent, c.child, c.set);
    EXPECT_EQ(c.key ? std::string(c.key) : "<none>", key ? std::string(key) : "<none>");
  }
  EXPECT_EQ(3, CategoryIndex(3));
  // -1 is the answer for a number that has no category.
  EXPECT_EQ(-1, CategoryIndex(6));
}

// An object with an identifier and a format.
class FakeObject final : public ZObjectStub<FakeObject> {
 public:
  void Set(int id, ZID format) {
    // Only Data1 varies between objects, so a test can tell them apart by that number alone.
    id_ = GUID{static_cast<uint32_t>(id), 1, 2, {3}};
    format_ = format;
  }
  // An identifier other than the two known ones comes back as GUID_NULL with S_OK, not as a
  // failure.
  HRESULT STDMETHODCALLTYPE GetId(ULONG mask, ZID* value) override {
    if (mask == ZMASK_ID)
      *value = id_;
    else if (mask == ZMASK_FORMAT)
      *value = format_;
    else
      *value = GUID_NULL;
    return S_OK;
  }
  ZID id_{};
  ZID format_{};
};

// Without a format argument the object reports GUID_NULL as its format, which is what makes it
// plain to the cache.
ComPtr<IZObject> MakeObject(int id, ZID format = GUID_NULL) {
  ComPtr<FakeObject> object;
  EXPECT_HR(S_OK, FakeObject::Create(&object));
  object->Set(id, format);
  return ComPtr<IZObject>(object.Get());
}

class ObjectCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitialize(nullptr);
    ASSERT_HR(S_OK, sandbox_.RegisterLibrary(ZCOMMON_PATH));
  }
  void TearDown() override {
    // The cache is a member and outlives TearDown, so the objects it holds are let go here, while
    // COM is still initialized.
    cache_.Clear();
    CoUninitialize();
  }
  zelvo::testing::RegistrySandbox sandbox_;
  ZLVObjectCache cache_;
};

TEST_F(ObjectCacheTest, EntriesCollectObjectsOnceAndWalkInAddressOrder) {
  const ComPtr<IZObject> plain = MakeObject(1), text = MakeObject(2, ZIdKey(".htm")), other = MakeObject(3);
  ASSERT_HR(S_OK, cache_.Add(30, plain.Get()));
  ASSERT_HR(S_OK, cache_.Add(30, text.Get()));
  ASSERT_HR(S_OK, cache_.Add(30, plain.Get()));  // already there: passed over
  // Address 10 is added after 30, so the walk below shows address order and not the order of
  // adding.
  ASSERT_HR(S_OK, cache_.Add(10, other.Get()));
  EXPECT_HR(E_INVALIDARG, cache_.Add(10, nullptr));

  ComPtr<IZObjects> objects;
  ASSERT_HR(S_OK, cache_.Get(30, objects.Out()));
  LONG count = 0;
  objects->get_Count(&count);
  EXPECT_EQ(2, count);
  EXPECT_HR(E_FAIL, cache_.Get(20, objects.Out()));
  EXPECT_TRUE(cache_.Contains(10));
  EXPECT_FALSE(cache_.Contains(20));

  std::vector<DbAddress> addresses;
  DbAddress address = 0;
  // The objects are not wanted here, and both calls take null for them.
  for (HRESULT hr = cache_.First(&address, nullptr); hr == S_OK; hr = cache_.Next(&address, nullptr))
    addresses.push_back(address);
  EXPECT_EQ((std::vector<DbAddress>{10, 30}), addresses);
  // The loop has already run off the end once; asking again keeps failing and does not start over.
  EXPECT_HR(E_FAIL, cache_.Next(&address, nullptr));

  ZID id{};
  ASSERT_HR(S_OK, cache_.FirstId(30, &id));
  EXPECT_EQ(1u, id.Data1);
  // The plain object is the last one without a format.
  ComPtr<IZObject> found;
  // Entry 30 holds the plain object and then the ".htm" one, so the search has to pass over the
  // last object added.
  ASSERT_HR(S_OK, cache_.LastPlain(30, found.Out()));
  EXPECT_EQ(plain.Get(), found.Get());
  const ComPtr<IZObject> only_text = MakeObject(4, ZIdKey(".tbl"));
  ASSERT_HR(S_OK, cache_.Add(40, only_text.Get()));
  // Entry 40 exists, but its one object has a format, so there is no plain object to give.
  EXPECT_HR(E_FAIL, cache_.LastPlain(40, found.Out()));

  cache_.Clear();
  EXPECT_HR(E_FAIL, cache_.First(&address, nullptr));
}

}  // namespace
}  // namespace zelvo::zlvmig
