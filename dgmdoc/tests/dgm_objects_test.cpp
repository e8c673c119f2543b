// ZDgmObjects made by class identifier: the key index and its duplicate rules, bounds, Remove,
// Exist, Append, the enumerator, the object sets and calls by name.
#include <string>
#include <vector>

#include "dgmdoc/tests/zxmldgm_test_support.h"
#include "platform/com/enumerators.h"

namespace zxmldgm_test {
namespace {

/// A collection of other objects whose Item fails from a given index on.
class FailingObjects final : public ComObject<FailingObjects, IZDgmObjects> {
 public:
  // fail_at is 0-based: with four items and fail_at 3, indexes 0 to 2 are handed out and 3 fails.
  // The items are not bounds-checked beyond that, so a caller has to stay below the count.
  FailingObjects(std::vector<ComPtr<IZDgmObject>> items, LONG fail_at) : items_(std::move(items)), fail_at_(fail_at) {}
  // The full size is reported, items past fail_at included, so that a caller looping up to the
  // count runs into the failure instead of ending before it.
  HRESULT STDMETHODCALLTYPE get_Count(LONG* value) override {
    *value = static_cast<LONG>(items_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Item(LONG index, IZDgmObject** value) override {
    *value = nullptr;
    if (index >= fail_at_) return E_ABORT;
    return items_[static_cast<size_t>(index)].CopyTo(value);
  }
  HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get__Default(LONG, IZDgmObject**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Find(BSTR, IZDgmObject**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Add(IZDgmObject*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Append(IZDgmObjects*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clear() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Objects(IZObjects**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_UserObjects(IZObjects**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Exist(IZDgmObject*, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Remove(BSTR) override { return E_NOTIMPL; }

 private:
  std::vector<ComPtr<IZDgmObject>> items_;
  LONG fail_at_;
};

class DgmObjectsTest : public ZxmldgmTest {
 protected:
  void SetUp() override {
    ZxmldgmTest::SetUp();
    ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZDgmObjects, objects_.Out()));
  }
  // The count starts at -1, which no collection reports, so a getter that fails without writing
  // cannot pass for an empty collection.
  LONG Count() {
    LONG count = -1;
    EXPECT_HR(S_OK, objects_->get_Count(&count));
    return count;
  }
  ComPtr<IZDgmObjects> objects_;
};

TEST_F(DgmObjectsTest, AddKeepsTheFirstOfEachKeyAndEveryKeylessItem) {
  struct Step {
    const char16_t* key;  // null: keyless
    LONG count_after;
  };
  // The second a leaves the count at 2, while both keyless items are taken. A is a key of its own
  // beside a. The empty string is a key too, unlike null: the first one is added and the second is
  // a duplicate.
  const Step kSteps[] = {{u"a", 1}, {u"b", 2}, {u"a", 2}, {nullptr, 3}, {nullptr, 4}, {u"A", 5}, {u"", 6}, {u"", 6}};
  std::vector<ComPtr<IZDgmObject>> added;
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.key ? Utf16ToUtf8(step.key) : "(keyless)");
    added.push_back(KeyedObject::Make(step.key));
    // Add answers S_OK for a duplicate as well, so the count is what tells whether the item was
    // taken.
    EXPECT_HR(S_OK, objects_->Add(added.back().Get()));
    EXPECT_EQ(step.count_after, Count());
  }
  ComPtr<IZDgmObject> found;
  EXPECT_HR(S_OK, objects_->Find(Bstr(u"a"), found.Out()));
  // added[2] has the key a too; getting added[0] shows that the later duplicate did not replace
  // the first item.
  EXPECT_EQ(added[0].Get(), found.Get());
  EXPECT_HR(S_OK, objects_->Find(Bstr(u"A"), found.Out()));
  EXPECT_EQ(added[5].Get(), found.Get());
  EXPECT_HR(E_INVALIDARG, objects_->Add(nullptr));
}

TEST_F(DgmObjectsTest, KeysThatCollateAsEqualAreOneKey) {
  // Case and accents make different keys; an accent written as a combining mark is the same
  // key as the accented letter.
  const char16_t* kKeys[] = {u"résumé", u"Résumé", u"resume", u"ñu", u"nu"};
  std::vector<ComPtr<IZDgmObject>> added;
  for (const char16_t* key : kKeys) {
    added.push_back(KeyedObject::Make(key));
    ASSERT_HR(S_OK, objects_->Add(added.back().Get()));
  }
  ASSERT_HR(S_OK, objects_->Add(KeyedObject::Make(u"re\u0301sume\u0301").Get()));
  EXPECT_EQ(5, Count()) << "the decomposed key is already indexed";
  struct Case {
    const char16_t* key;
    size_t found;  // index in added, or SIZE_MAX for none
  };
  // RESUME differs from resume in case alone and re-sume in a hyphen alone, and neither finds it,
  // so the index ignores neither difference.
  const Case kCases[] = {{u"résumé", 0},  {u"re\u0301sume\u0301", 0}, {u"Résumé", 1}, {u"resume", 2},
                         {u"n\u0303u", 3}, {u"nu", 4},                 {u"RESUME", SIZE_MAX}, {u"re-sume", SIZE_MAX}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(Utf16ToUtf8(c.key));
    ComPtr<IZDgmObject> found;
    EXPECT_HR(c.found == SIZE_MAX ? S_FALSE : S_OK, objects_->Find(Bstr(c.key), found.Out()));
    EXPECT_EQ(c.found == SIZE_MAX ? nullptr : added[c.found].Get(), found.Get());
  }
}

TEST_F(DgmObjectsTest, ItemAndFindAnswerAtTheirEdges) {
  ASSERT_HR(S_OK, objects_->Add(KeyedObject::Make(u"a").Get()));
  for (LONG index : {-1L, 1L, 100L}) {
    SCOPED_TRACE(index);
    ComPtr<IZDgmObject> item = KeyedObject::Make(u"x");
    // raw starts as a borrowed, non-null pointer, so the null check below proves that get_Item
    // clears it on failure. The reference stays with item, so overwriting raw loses nothing.
    IZDgmObject* raw = item.Get();
    EXPECT_HR(E_INVALIDARG, objects_->get_Item(index, &raw));
    EXPECT_EQ(nullptr, raw);
    EXPECT_HR(E_INVALIDARG, objects_->get__Default(index, &raw));
  }
  ComPtr<IZDgmObject> found;
  // An empty or null key is an invalid argument, while a key that is merely absent answers
  // S_FALSE. That is a success code, so a caller has to test the code or the pointer, not just
  // SUCCEEDED.
  EXPECT_HR(E_INVALIDARG, objects_->Find(Bstr(u""), found.Out()));
  EXPECT_HR(E_INVALIDARG, objects_->Find(nullptr, found.Out()));
  EXPECT_HR(E_POINTER, objects_->Find(Bstr(u"a"), nullptr));
  EXPECT_HR(S_FALSE, objects_->Find(Bstr(u"b"), found.Out()));
  EXPECT_FALSE(found);
}

TEST_F(DgmObjectsTest, RemoveTakesTheFirstItemThatStillReportsTheKey) {
  ComPtr<KeyedObject> stale = KeyedObject::MakeMutable(u"a");
  ComPtr<IZDgmObject> b = KeyedObject::Make(u"b");
  ComPtr<IZDgmObject> c = KeyedObject::Make(u"c");
  ASSERT_HR(S_OK, objects_->Add(stale.Get()));
  ASSERT_HR(S_OK, objects_->Add(b.Get()));
  ASSERT_HR(S_OK, objects_->Add(c.Get()));
  // The index took the key a when the item was added, but Remove asks the items for their key of
  // now. After this no item reports a, so Remove answers S_FALSE while Find still reaches the item
  // through the index.
  stale->SetKey(u"z");
  EXPECT_HR(S_FALSE, objects_->Remove(Bstr(u"a")));
  ComPtr<IZDgmObject> found;
  EXPECT_HR(S_OK, objects_->Find(Bstr(u"a"), found.Out())) << "the index entry stays";
  EXPECT_HR(S_FALSE, objects_->Remove(Bstr(u"q")));
  EXPECT_HR(S_OK, objects_->Remove(Bstr(u"b")));
  EXPECT_EQ(2, Count());
  ComPtr<IZDgmObject> second;
  // c was at index 2 and moves down to 1 when b goes.
  ASSERT_HR(S_OK, objects_->get_Item(1, second.Out()));
  EXPECT_EQ(c.Get(), second.Get()) << "order of the others kept";
  EXPECT_HR(S_FALSE, objects_->Find(Bstr(u"b"), found.Out()));
}

TEST_F(DgmObjectsTest, ManyKeysStayFoundThroughRemovesAndAddsAgain) {
  // Plain keys and keys that collate, well past the size of a small list, with every other key
  // removed and added again.
  constexpr int kKeys = 300;
  // Every third key is accented: 0 gives "clé 0", 1 gives "K1", 2 gives "K2", 3 gives "clé 3". The
  // number keeps all 300 different.
  auto key_of = [](int i) { return Utf8ToUtf16((i % 3 ? "K" : "clé ") + std::to_string(i)); };
  std::vector<ComPtr<IZDgmObject>> added;
  for (int i = 0; i < kKeys; ++i) {
    added.push_back(KeyedObject::Make(key_of(i).c_str()));
    ASSERT_HR(S_OK, objects_->Add(added.back().Get()));
    // A second object with the same key must be left out, which is why the count below is 300 and
    // not 600.
    ASSERT_HR(S_OK, objects_->Add(KeyedObject::Make(key_of(i).c_str()).Get()));
  }
  ASSERT_EQ(kKeys, Count());
  // The even indexes cover both kinds of key: 0 and 6 are accented, 2 and 4 plain.
  for (int i = 0; i < kKeys; i += 2) ASSERT_HR(S_OK, objects_->Remove(Bstr(key_of(i))));
  EXPECT_EQ(kKeys / 2, Count());
  for (int i = 0; i < kKeys; ++i) {
    SCOPED_TRACE(i);
    ComPtr<IZDgmObject> found;
    EXPECT_HR(i % 2 ? S_OK : S_FALSE, objects_->Find(Bstr(key_of(i)), found.Out()));
    EXPECT_EQ(i % 2 ? added[static_cast<size_t>(i)].Get() : nullptr, found.Get());
  }
  // The same objects go back, so the pointers in added remain the expected answers. An index entry
  // left over from Remove would turn the Add into a duplicate, and the count would not return to
  // 300.
  for (int i = 0; i < kKeys; i += 2) ASSERT_HR(S_OK, objects_->Add(added[static_cast<size_t>(i)].Get()));
  EXPECT_EQ(kKeys, Count());
  for (int i = 0; i < kKeys; ++i) {
    SCOPED_TRACE(i);
    ComPtr<IZDgmObject> found;
    EXPECT_HR(S_OK, objects_->Find(Bstr(key_of(i)), found.Out()));
    EXPECT_EQ(added[static_cast<size_t>(i)].Get(), found.Get());
  }
}

TEST_F(DgmObjectsTest, ExistAsksTheKey) {
  ASSERT_HR(S_OK, objects_->Add(KeyedObject::Make(u"a").Get()));
  struct Case {
    const char16_t* key;
    HRESULT hr;
    VARIANT_BOOL value;
  };
  const Case kCases[] = {{u"a", S_OK, VARIANT_TRUE}, {u"b", S_FALSE, VARIANT_FALSE}, {nullptr, E_FAIL, VARIANT_FALSE}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.key ? Utf16ToUtf8(c.key) : "(keyless)");
    // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so the check shows that Exist writes
    // the value in each case, even when it fails for a keyless object.
    VARIANT_BOOL value = 7;
    // The question is put with a newly made object, so a yes can come from the key alone and not
    // from the identity of the item.
    EXPECT_HR(c.hr, objects_->Exist(KeyedObject::Make(c.key).Get(), &value));
    EXPECT_EQ(c.value, value);
    // The out argument may be null; the code alone then carries the answer.
    EXPECT_HR(c.hr, objects_->Exist(KeyedObject::Make(c.key).Get(), nullptr));
  }
  EXPECT_HR(E_INVALIDARG, objects_->Exist(nullptr, nullptr));
}

TEST_F(DgmObjectsTest, AppendAddsByTheRuleAndStopsAtTheFirstFailure) {
  ASSERT_HR(S_OK, objects_->Add(KeyedObject::Make(u"a").Get()));
  std::vector<ComPtr<IZDgmObject>> items = {KeyedObject::Make(u"a"), KeyedObject::Make(u"b"),
                                            KeyedObject::Make(nullptr), KeyedObject::Make(u"d")};
  ComPtr<FailingObjects> failing;
  // Indexes 0 to 2 are handed out and 3 answers E_ABORT, which Append must pass on unchanged. What
  // was added before the failure stays: one item was there, a is a duplicate, b and the keyless
  // item make three.
  ASSERT_HR(S_OK, FailingObjects::Create(&failing, items, 3));
  EXPECT_HR(E_ABORT, objects_->Append(failing.Get()));
  EXPECT_EQ(3, Count()) << "a, b and the keyless item; d was never reached";
  // A null source counts as nothing to add; the copy's count of 3 below confirms that the
  // collection did not change.
  EXPECT_HR(S_OK, objects_->Append(nullptr));

  ComPtr<IZDgmObjects> copy;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZDgmObjects, copy.Out()));
  EXPECT_HR(S_OK, copy->Append(objects_.Get()));
  LONG count = 0;
  copy->get_Count(&count);
  EXPECT_EQ(3, count);
  EXPECT_HR(S_OK, objects_->Clear());
  EXPECT_EQ(0, Count());
}

TEST_F(DgmObjectsTest, EnumeratesACopyOfTheItems) {
  ComPtr<IZDgmObject> a = KeyedObject::Make(u"a");
  ASSERT_HR(S_OK, objects_->Add(a.Get()));
  ComPtr<IUnknown> unknown;
  ASSERT_HR(S_OK, objects_->get__NewEnum(unknown.Out()));
  // b is added after the enumerator was made and must not show up in it: the second Next finds the
  // end after a.
  ASSERT_HR(S_OK, objects_->Add(KeyedObject::Make(u"b").Get()));
  ComPtr<IEnumVARIANT> items;
  ASSERT_HR(S_OK, unknown.As(&items));
  Variant first, second;
  ULONG fetched = 0;
  EXPECT_HR(S_OK, items->Next(1, first.Out(), &fetched));
  EXPECT_EQ(VT_DISPATCH, first.vt);
  // The cast picks the same interface pointer that the VARIANT carries, so this compares identity
  // and not just kind.
  EXPECT_EQ(static_cast<IDispatch*>(a.Get()), first.pdispVal);
  EXPECT_HR(S_FALSE, items->Next(1, second.Out(), &fetched));
}

TEST_F(DgmObjectsTest, ObjectSetsSkipItemsWithoutObjects) {
  ASSERT_HR(S_OK, objects_->Add(KeyedObject::Make(u"a").Get()));
  for (bool user : {false, true}) {
    ComPtr<IZObjects> set;
    ASSERT_HR(S_OK, user ? objects_->get_UserObjects(set.Out()) : objects_->get_Objects(set.Out()));
    // An item without objects still leaves a set to ask: the getter succeeds and the set is empty,
    // not null.
    LONG count = -1;
    set->get_Count(&count);
    EXPECT_EQ(0, count);
  }
}

TEST_F(DgmObjectsTest, AnswersByName) {
  ASSERT_HR(S_OK, objects_->Add(KeyedObject::Make(u"a").Get()));
  ComPtr<IDispatch> dispatch;
  ASSERT_HR(S_OK, objects_.As(&dispatch));
  struct Case {
    const char16_t* name;
    DISPID id;
  };
  // Names are matched without regard to case, as count and REMOVE show.
  for (const Case& c : {Case{u"count", 1}, Case{u"Find", 3}, Case{u"_NewEnum", DISPID_NEWENUM}, Case{u"REMOVE", 10}}) {
    DISPID id = 0;
    LPOLESTR name = const_cast<LPOLESTR>(c.name);
    EXPECT_HR(S_OK, dispatch->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id));
    EXPECT_EQ(c.id, id);
  }
  Variant count;
  ASSERT_HR(S_OK, DispCall(dispatch.Get(), 1, DISPATCH_PROPERTYGET, {}, count.Out()));
  EXPECT_EQ(VT_I4, count.vt);
  EXPECT_EQ(1, count.lVal);
  // Detach leaves the string to the raw VARIANT, which has no destructor, so it must be cleared by
  // hand after the call.
  VARIANT key[1] = {Variant(u"a").Detach()};
  Variant found;
  ASSERT_HR(S_OK, DispCall(dispatch.Get(), 3, DISPATCH_METHOD, key, found.Out()));
  VariantClear(&key[0]);
  EXPECT_EQ(VT_DISPATCH, found.vt);
}

}  // namespace
}  // namespace zxmldgm_test
