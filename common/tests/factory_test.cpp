// The object factory: which live object a record becomes, one object per identifier, links
// and placeholders, batch loads in any order, releasing, the diagram cache and trace lines.
#include "common/tests/object_test_support.h"
#include "interfaces/zcommon/zcreate_taking.h"
#include "interfaces/zcommon/zproperties.h"
#include "interfaces/zcommon/zschema.h"

namespace zobj_test {
namespace {

constexpr ZID kProcess = ZIdKey(".tproc");
constexpr ZID kCalls = ZIdKey(".tcalls");
constexpr ZID kBoth = ZIdKey(".tboth");
constexpr ZID kNeither = ZIdKey(".tneither");
constexpr ZID kFormatClass = ZIdKey(".tformat");

class FactoryTest : public ObjectModelTest {
 protected:
  void SetUp() override {
    ObjectModelTest::SetUp();
    MakeTestClasses();
  }
  void MakeTestClasses() {
    Make(ClassFields(kProcess, ZKEY_OBJECT, ZATTRIBUTES_STANDARD, u"Proceso",
                   "<Properties><Property name='Legend' value='.'/></Properties>"));
    Make(ClassFields(kCalls, ZKEY_OBJECT, ZATTRIBUTES_ASSOCIATION, u"Invoca"));
    Make(ClassFields(kBoth, ZKEY_OBJECT, ZATTRIBUTES_ASSOCIATION | ZATTRIBUTES_STANDARD, u"Ambas"));
    Make(ClassFields(kNeither, ZKEY_OBJECT, 0, u"Ninguna"));
    Make(ClassFields(kFormatClass, ZKEY_OBJECT, ZATTRIBUTES_STANDARD, u"Formato"));
  }

  void AddUnknownClass() {
    Make(ClassFields(ZKEY_UNKNOWN, ZKEY_SYSTEM, ZATTRIBUTES_STANDARD | ZATTRIBUTES_ABSTRACT,
                   u"Objeto desconocido", "<Properties><Property name='Legend' value='/'/></Properties>"));
  }

  LONG CacheSize() {
    LONG size = -1;
    EXPECT_HR(S_OK, factory_.As<IZCacheObject>()->GetSize(&size));
    return size;
  }

  /// Loads the records as one batch.
  ComPtr<IZObjects> Load(const std::vector<PZPERSIST>& records, ZLoadOptions options) {
    ComPtr<IZObjects> loaded;
    EXPECT_HR(S_OK, factory_->LoadObjects(RecordList::Make(records).Get(), options, loaded.Out()));
    return loaded;
  }

  static std::vector<PZPERSIST> Pointers(const std::vector<RecordPtr>& records) {
    std::vector<PZPERSIST> list;
    for (const RecordPtr& r : records) list.push_back(r.get());
    return list;
  }

  static LONG Count(IZObjects* objects) {
    LONG count = -1;
    EXPECT_HR(S_OK, objects->get_Count(&count));
    return count;
  }

  static ComPtr<IZObject> Link(IZObject* object, ULONG mask) {
    ComPtr<IZObject> linked;
    object->GetObject(mask, linked.Out());
    return linked;
  }

  static std::string ClassOf(IZObject* object) {
    Bstr text;
    object->GetString(ZMASK_CLASS, text.Out());
    return text.Utf8();
  }

  /// Loads the records as one batch, record by record (a debug log attached) or in bulk, and
  /// describes what the load left (Describe).
  std::vector<std::string> LoadAndDescribe(const std::vector<PZPERSIST>& records, ZLoadOptions options,
                                           bool record_by_record, const std::vector<ZID>& ids) {
    ComPtr<LineLog> log;
    LineLog::Create(&log);
    if (record_by_record) {
      EXPECT_HR(S_OK, factory_.As<IZDebug>()->SetDebugLog(log.Get()));
    }
    ComPtr<IZObjects> loaded = Load(records, options);
    TakeError();
    return Describe(loaded.Get(), ids);
  }

  /// What a load left: its items, then for each of ids whether it is cached, its class, name
  /// and links, and the cache's size.
  std::vector<std::string> Describe(IZObjects* loaded, const std::vector<ZID>& ids) {
    std::vector<std::string> seen;
    for (LONG i = 0; i < Count(loaded); ++i) {
      ComPtr<IZObject> item;
      loaded->get_Item(i, item.Out());
      ZID id{};
      item->GetId(ZMASK_ID, &id);
      seen.push_back("item " + IdText(id) + (item.Get() == Cached(id).Get() ? "" : " not the cached one"));
    }
    for (const ZID& id : ids) {
      ComPtr<IZObject> object = Cached(id);
      if (!object) {
        seen.push_back(IdText(id) + " not cached");
        continue;
      }
      std::string line = IdText(id) + " " + ClassOf(object.Get()) + " " + Name(object.Get(), ZDISPNAME_FOREDITING).Utf8();
      for (ULONG mask : {ZMASK_STATE, ZMASK_PARENT, ZMASK_CHILD, ZMASK_LOCKSTATE}) {
        ComPtr<IZObject> linked = Link(object.Get(), mask);
        ZID linked_id{};
        if (linked) linked->GetId(ZMASK_ID, &linked_id);
        line += " " + (linked ? IdText(linked_id) : std::string("-"));
        if (linked && !IsSameObject(linked.Get(), Cached(linked_id).Get())) line += " (not the cached one)";
      }
      seen.push_back(line);
    }
    seen.push_back("cache size " + std::to_string(CacheSize()));
    return seen;
  }
};

TEST_F(FactoryTest, WhichObjectARecordBecomes) {
  struct Case {
    const char* what;
    ZID class_id;
    ZID child;
    HRESULT hr;
    const char* kind;  // "class", "relation" or "object"
  };
  const Case kCases[] = {
      {"standard class, no child", kProcess, GUID_NULL, S_OK, "object"},
      {"association class with a child", kCalls, Id(1), S_OK, "relation"},
      {"association class without a child", kCalls, GUID_NULL, E_INVALIDARG, nullptr},
      {"standard class with a child", kProcess, Id(1), E_INVALIDARG, nullptr},
      {"both, with a child", kBoth, Id(1), S_OK, "relation"},
      {"both, without a child", kBoth, GUID_NULL, S_OK, "object"},
      {"neither", kNeither, GUID_NULL, E_INVALIDARG, nullptr},
      {"a class not cached", ZIdKey(".tnothere"), GUID_NULL, ZLV_E_OBJECT_CLASS_NO_EXISTS, nullptr},
  };
  Make(ObjectFields(Id(1), kProcess, kRoot, u"Hijo"));
  uint32_t n = 10;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    RecordFields s = ObjectFields(Id(n++), c.class_id, kRoot, u"Registro");
    s.child = c.child;
    ComPtr<IZObject> object = Make(s, c.hr);
    if (!c.kind) {
      EXPECT_FALSE(object);
      RaisedError error = TakeError();
      if (c.hr == ZLV_E_OBJECT_CLASS_NO_EXISTS) {
        EXPECT_NE(std::string::npos, error.description.find(".tnothere"));
      }
      continue;
    }
    ASSERT_TRUE(object);
    ComPtr<IZObject> child;
    const HRESULT child_hr = object->GetObject(ZMASK_CHILD, child.Out());
    EXPECT_EQ(std::string(c.kind) == "relation", child_hr == S_OK);
    TakeError();
  }

  // A record whose Id is its Class is a class, whatever is cached.
  ComPtr<IZObject> new_class = Make(ClassFields(ZIdKey(".tnew"), ZKEY_OBJECT, 0, u"Nueva"));
  ASSERT_TRUE(new_class);
  ComPtr<IZClass> as_class = new_class.As<IZClass>();
  EXPECT_TRUE(as_class && IsSameObject(as_class.Get(), new_class.Get())) << "a class answers IZClass itself";

  // What a record must carry.
  RecordFields partial = ObjectFields(Id(30), kProcess, kRoot, u"Parcial");
  partial.mask &= ~ZMASK_ATTRIBUTES;
  Make(partial, E_INVALIDARG);
  partial.mask = ZMASK_ALL_REQUIRED & ~ZMASK_ID;
  Make(partial, E_INVALIDARG);
  EXPECT_HR(E_INVALIDARG, factory_->CreateObject(nullptr, nullptr));
  RecordFields formatted = ObjectFields(Id(31), kProcess, kRoot, u"Con formato");
  formatted.format = Id(32);
  Make(formatted, Code(0xC0400014));
  EXPECT_NE(std::string::npos, TakeError().description.find(IdText(Id(32))));
}

// A record handed over on the record heap becomes the new object's own record, so that its
// content is not copied; any other record (another heap, an object already cached, a record
// refused before an object is made) stays the caller's, who frees it.
TEST_F(FactoryTest, ANewObjectKeepsTheRecordHandedOverOnTheRecordHeap) {
  ComPtr<IZCreateTaking> taking = factory_.As<IZCreateTaking>();
  ASSERT_TRUE(taking);
  void* heap = nullptr;
  ASSERT_HR(S_OK, taking->GetRecordHeap(&heap));
  void* factory_heap = nullptr;
  ASSERT_HR(S_OK, factory_->GetHeap(&factory_heap));
  EXPECT_EQ(factory_heap, heap);
  Make(ObjectFields(Id(2), kProcess, kRoot, u"Ya está"));
  struct Case {
    const char* what;
    uint32_t id;
    ZID class_id;
    bool on_record_heap;
    bool damaged;
    HRESULT hr;
    bool taken;
  };
  const Case kCases[] = {
      {"a new object from the record heap", 1, kProcess, true, false, S_OK, true},
      {"a new object from another heap", 3, kProcess, false, false, S_OK, false},
      {"an object already cached, updated", 2, kProcess, true, false, S_OK, false},
      {"a class not cached: no object", 4, ZIdKey(".tnothere"), true, false, ZLV_E_OBJECT_CLASS_NO_EXISTS, false},
      {"a damaged record", 5, kProcess, true, true, ZE_RECORD_CORRUPT, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    RecordFields fields = ObjectFields(Id(c.id), c.class_id, kRoot, u"Entregado");
    fields.content = std::string(5000, 'c');
    RecordPtr made = MakeRecord(fields);
    const HANDLE record_heap = c.on_record_heap ? heap : GetProcessHeap();
    PZPERSIST record = ZPersistDuplicate(record_heap, made.get());
    ASSERT_TRUE(record);
    if (c.damaged) ZPersistGetTrailer(record)[0] ^= 1;
    PZPERSIST handed = record;
    ComPtr<IZObject> object;
    EXPECT_HR(c.hr, taking->CreateObjectTaking(&record, object.Out()));
    TakeError();
    EXPECT_EQ(c.taken ? nullptr : handed, record);
    if (SUCCEEDED(c.hr)) {
      ASSERT_TRUE(object);
      PZPERSIST held = nullptr;
      ASSERT_HR(S_OK, object.As<IZDataObject>()->GetData(nullptr, &held));
      EXPECT_EQ(c.taken, held == handed) << "the object's record is the one handed over";
      EXPECT_EQ("Entregado", Name(object.Get(), ZDISPNAME_NORMAL).Utf8());
      EXPECT_EQ(5000u, held->ContentLen);
      EXPECT_EQ(0, ZPersistIsCorrupt(held));
    } else {
      EXPECT_FALSE(object);
    }
    if (record) {
      if (c.damaged) ZPersistGetTrailer(record)[0] ^= 1;
      EXPECT_HR(S_OK, ZPersistFree(record_heap, record));
    }
  }
  PZPERSIST none = nullptr;
  ComPtr<IZObject> object;
  EXPECT_HR(E_POINTER, taking->CreateObjectTaking(&none, object.Out()));
  EXPECT_HR(E_POINTER, taking->CreateObjectTaking(nullptr, object.Out()));
  EXPECT_HR(E_POINTER, taking->GetRecordHeap(nullptr));
}

TEST_F(FactoryTest, OneObjectPerIdentifier) {
  Make(ObjectFields(Id(90), kFormatClass, kRoot, u"Word"));
  RecordFields first = ObjectFields(Id(1), kProcess, kRoot, u"Primero");
  first.format = Id(90);
  ComPtr<IZObject> object = Make(first);
  ComPtr<IZObject> folder = Make(ObjectFields(Id(2), kProcess, kRoot, u"Otra carpeta"));

  // A second record: new data and links, the same object, the class and format kept.
  RecordFields second = ObjectFields(Id(1), kCalls, Id(2), u"Segundo");
  second.format = GUID_NULL;
  ComPtr<IZObject> again = Make(second);
  EXPECT_EQ(object.Get(), again.Get());
  EXPECT_EQ("Segundo", Name(again.Get(), ZDISPNAME_FOREDITING).Utf8());
  EXPECT_TRUE(IsSameObject(Link(again.Get(), ZMASK_PARENT).Get(), folder.Get()));
  EXPECT_TRUE(IsSameObject(Link(again.Get(), ZMASK_CLASS).Get(), Cached(kProcess).Get()));
  EXPECT_TRUE(IsSameObject(Link(again.Get(), ZMASK_FORMAT).Get(), Cached(Id(90)).Get()));
  EXPECT_EQ(object.Get(), Cached(Id(1)).Get());
  EXPECT_HR(S_OK, factory_->Find(Id(1), nullptr)) << "a null result only tests presence";
  EXPECT_HR(S_FALSE, factory_->Find(Id(3), nullptr));

  // A state object gets no state link: it stays its own state.
  RecordFields state = ObjectFields(Id(5), kProcess, kRoot, u"Estado");
  state.state = Id(5);
  ComPtr<IZObject> state_object = Make(state);
  EXPECT_EQ(state_object.Get(), Link(state_object.Get(), ZMASK_STATE).Get());

  // Add puts an object's record through CreateObject: the cache gets its own instance.
  RecordPtr outside = MakeRecord(ObjectFields(Id(6), kProcess, kRoot, u"De afuera"));
  ComPtr<IZObjects> uncached = Load({outside.get()}, zlvLoadIndexed);
  ComPtr<IZObject> stranger;
  ASSERT_HR(S_OK, uncached->get_Item(0, stranger.Out()));
  EXPECT_HR(S_FALSE, factory_->Find(Id(6), nullptr));
  ASSERT_HR(S_OK, factory_.As<IZUpdateObjects>()->Add(stranger.Get()));
  ComPtr<IZObject> added = Cached(Id(6));
  ASSERT_TRUE(added);
  EXPECT_NE(stranger.Get(), added.Get());
  EXPECT_EQ("De afuera", Name(added.Get(), ZDISPNAME_FOREDITING).Utf8());
}

TEST_F(FactoryTest, PlaceholdersStandInForMissingLinksUntilTheRealRecordArrives) {
  // Without the ".unknown" class a missing link fails, naming the identifier.
  Make(ObjectFields(Id(1), kProcess, Id(2), u"Huérfano"), Code(0xC0400017));
  EXPECT_NE(std::string::npos, TakeError().description.find(IdText(Id(2))));
  RecordFields lock = ObjectFields(Id(3), kProcess, kRoot, u"Bloqueado");
  lock.lock_state = Id(4);
  lock.mask |= ZMASK_LOCKSTATE;
  Make(lock, Code(0xC0400054));
  TakeError();

  AddUnknownClass();
  ComPtr<IZObject> orphan = Make(ObjectFields(Id(1), kProcess, Id(2), u"Huérfano"));
  ComPtr<IZObject> placeholder = Cached(Id(2));
  ASSERT_TRUE(placeholder);
  EXPECT_EQ(placeholder.Get(), Link(orphan.Get(), ZMASK_PARENT).Get());
  EXPECT_EQ(".unknown", ClassOf(placeholder.Get()));
  EXPECT_EQ("Objeto desconocido", Name(placeholder.Get(), ZDISPNAME_FOREDITING).Utf8())
      << "named after the class";
  EXPECT_TRUE(IsSameObject(Link(placeholder.Get(), ZMASK_STATE).Get(), Cached(kAdmin).Get()));
  EXPECT_TRUE(IsSameObject(Link(placeholder.Get(), ZMASK_PARENT).Get(), Cached(kRoot).Get()));
  ULONG_PTR attributes = 0;
  placeholder->GetLong(ZMASK_ATTRIBUTES, &attributes);
  EXPECT_EQ(0x100003u, attributes);

  // A collection that holds the placeholder (as the parent of its item) and a caller that
  // holds it see the real data once the real record arrives: the placeholder becomes the
  // real object, in the cache and in every link to it.
  ComPtr<IZObjects> holding = Load({MakeRecord(ObjectFields(Id(1), kProcess, Id(2), u"Huérfano")).get()},
                                   zlvLoadDefault);
  ComPtr<IZObject> real = Make(ObjectFields(Id(2), kProcess, kRoot, u"Padre real"));
  EXPECT_EQ(placeholder.Get(), real.Get());
  EXPECT_EQ(real.Get(), Cached(Id(2)).Get());
  EXPECT_EQ(".tproc", ClassOf(placeholder.Get()));
  EXPECT_EQ("Padre real", Name(placeholder.Get(), ZDISPNAME_FOREDITING).Utf8());
  EXPECT_TRUE(IsSameObject(Link(placeholder.Get(), ZMASK_CLASS).Get(), Cached(kProcess).Get()));
  EXPECT_EQ(real.Get(), Link(orphan.Get(), ZMASK_PARENT).Get());
  EXPECT_EQ("Padre real.Huérfano", Name(orphan.Get(), ZDISPNAME_NORMAL).Utf8());
  ComPtr<IZObject> held_by_collection;
  ASSERT_HR(S_OK, holding->Find(Id(2), held_by_collection.Out()));
  EXPECT_EQ("Padre real", Name(held_by_collection.Get(), ZDISPNAME_FOREDITING).Utf8());
  placeholder->GetLong(ZMASK_ATTRIBUTES, &attributes);
  EXPECT_EQ(0u, attributes) << "the real record's attributes";
  // The placeholder's own links went with its data: the real record's are in their place.
  EXPECT_TRUE(IsSameObject(Link(real.Get(), ZMASK_PARENT).Get(), Cached(kRoot).Get()));
  RecordFields own_state = ObjectFields(Id(7), kProcess, kRoot, u"Estado propio");
  own_state.state = Id(7);
  ComPtr<IZObject> state_child = Make(ObjectFields(Id(8), kProcess, Id(7), u"Hijo"));
  ComPtr<IZObject> state_object = Make(own_state);
  EXPECT_EQ(state_object.Get(), Link(state_object.Get(), ZMASK_STATE).Get())
      << "a placeholder filled as a state object is its own state";
  TakeError();

  // Also when the real record is of another kind: a base class that arrives after its class.
  ComPtr<IZObject> derived =
      Make(ClassFields(ZIdKey(".tderived"), ZIdKey(".tbase"), ZATTRIBUTES_STANDARD, u"Hija"));
  ComPtr<IZClass> derived_class = derived.As<IZClass>();
  EXPECT_HR(S_FALSE, derived_class->IsDerivedFrom(ZKEY_OBJECT)) << "its base is a placeholder so far";
  TakeError();
  ComPtr<IZObject> base_placeholder = Cached(ZIdKey(".tbase"));
  ComPtr<IZObject> base = Make(ClassFields(ZIdKey(".tbase"), ZKEY_OBJECT, ZATTRIBUTES_STANDARD, u"Base"));
  EXPECT_NE(base_placeholder.Get(), base.Get()) << "a class is another kind of object";
  EXPECT_EQ(base.Get(), Cached(ZIdKey(".tbase")).Get());
  EXPECT_EQ(".unknown", ClassOf(base_placeholder.Get())) << "whoever holds the placeholder keeps its data";
  EXPECT_EQ("Objeto desconocido", Name(base_placeholder.Get(), ZDISPNAME_FOREDITING).Utf8());
  EXPECT_HR(S_OK, derived_class->IsDerivedFrom(ZIdKey(".tbase")));
  EXPECT_HR(S_OK, derived_class->IsDerivedFrom(ZKEY_OBJECT));
  EXPECT_EQ("Sistema/Objeto de Usuario/Base/Hija", Name(derived.Get(), ZDISPNAME_FULL).Utf8());
}

TEST_F(FactoryTest, LoadingWithoutRecordsOrWithDependencies) {
  for (ZLoadOptions options : {zlvLoadIndexed, zlvLoadCached, zlvLoadDefault, static_cast<ZLoadOptions>(0)}) {
    SCOPED_TRACE(options);
    ComPtr<IZObjects> empty;
    ASSERT_HR(S_OK, factory_->LoadObjects(nullptr, options, empty.Out()));
    EXPECT_EQ(0, Count(empty.Get()));
    EXPECT_EQ((options & zlvLoadIndexed) != 0, static_cast<bool>(empty.As<IZRelations>()));
  }
  EXPECT_HR(E_POINTER, factory_->LoadObjects(nullptr, zlvLoadDefault, nullptr));

  std::vector<RecordPtr> records;
  RecordFields dependency = ObjectFields(Id(1), kProcess, kRoot, u"Dependencia");
  dependency.status = ZSTATUS_DEPENDENCY;
  records.push_back(MakeRecord(dependency));
  records.push_back(MakeRecord(ObjectFields(Id(2), kProcess, Id(1), u"Visible")));
  records.push_back(MakeRecord(ObjectFields(Id(3), ZIdKey(".tnothere"), kRoot, u"Sin clase")));
  records.push_back(MakeRecord(ObjectFields(Id(4), kProcess, kRoot, u"Otro")));
  ComPtr<LineLog> log;
  LineLog::Create(&log);
  ASSERT_HR(S_OK, factory_.As<IZDebug>()->SetDebugLog(log.Get()));
  ComPtr<IZObjects> loaded = Load(Pointers(records), zlvLoadDefault);
  ASSERT_EQ(2, Count(loaded.Get())) << "the dependency and the failed record are left out";
  ComPtr<IZObject> item;
  loaded->get_Item(0, item.Out());
  EXPECT_EQ(Cached(Id(2)).Get(), item.Get());
  EXPECT_TRUE(Cached(Id(1))) << "the dependency is cached as a link target";
  EXPECT_FALSE(Cached(Id(3)));
  const std::u16string failure = u"fail: CZObjectFactory::LoadObjects Id=" + Utf8ToUtf16(IdText(Id(3)));
  EXPECT_TRUE(log->HasLineStartingWith(failure)) << "the skipped record is not lost silently";
  TakeError();
}

// Records of one batch may name each other in any order: after the record that names them,
// in a cycle, and the class of an instance may come after it.
TEST_F(FactoryTest, BatchRecordsReferToEachOtherInAnyOrder) {
  AddUnknownClass();
  constexpr ZID kLate = ZIdKey(".tlate");
  std::vector<RecordPtr> records;
  // An instance of a class whose record comes last.
  records.push_back(MakeRecord(ObjectFields(Id(1), kLate, Id(2), u"Hijo")));
  // Its parent comes after it; the parent and a sibling name each other as state and parent.
  RecordFields parent = ObjectFields(Id(2), kProcess, Id(3), u"Padre");
  parent.state = Id(3);
  records.push_back(MakeRecord(parent));
  RecordFields cycle = ObjectFields(Id(3), kProcess, Id(2), u"Ciclo");
  records.push_back(MakeRecord(cycle));
  // A relation between two of them, and one record whose class is nowhere.
  RecordFields relation = ObjectFields(Id(4), kCalls, Id(2), u"Llama");
  relation.child = Id(1);
  records.push_back(MakeRecord(relation));
  records.push_back(MakeRecord(ObjectFields(Id(5), ZIdKey(".tnothere"), Id(2), u"Sin clase")));
  records.push_back(MakeRecord(ClassFields(kLate, kProcess, ZATTRIBUTES_STANDARD, u"Tardía")));

  for (ZLoadOptions options : {zlvLoadDefault, zlvLoadCached}) {
    SCOPED_TRACE(options);
    ComPtr<IZObjects> loaded = Load(Pointers(records), options);
    EXPECT_EQ(5, Count(loaded.Get())) << "all but the record without class";
    TakeError();
    ComPtr<IZObject> child = Cached(Id(1)), father = Cached(Id(2)), other = Cached(Id(3)),
                     call = Cached(Id(4));
    ASSERT_TRUE(child && father && other && call);
    for (LONG i = 0; i < Count(loaded.Get()); ++i) {
      ComPtr<IZObject> item;
      loaded->get_Item(i, item.Out());
      ZID id;
      item->GetId(ZMASK_ID, &id);
      EXPECT_EQ(Cached(id).Get(), item.Get()) << "the result holds the cached objects";
    }
    // Every link leads to the one object of its identifier: no placeholders for the batch.
    EXPECT_EQ(father.Get(), Link(child.Get(), ZMASK_PARENT).Get());
    EXPECT_EQ(other.Get(), Link(father.Get(), ZMASK_PARENT).Get());
    EXPECT_EQ(other.Get(), Link(father.Get(), ZMASK_STATE).Get());
    EXPECT_EQ(father.Get(), Link(other.Get(), ZMASK_PARENT).Get());
    EXPECT_EQ(father.Get(), Link(call.Get(), ZMASK_PARENT).Get());
    EXPECT_EQ(child.Get(), Link(call.Get(), ZMASK_CHILD).Get());
    EXPECT_EQ(".tlate", ClassOf(child.Get()));
    EXPECT_TRUE(IsSameObject(Link(child.Get(), ZMASK_CLASS).Get(), Cached(kLate).Get()));
    EXPECT_FALSE(Cached(Id(5)));
  }
  EXPECT_FALSE(Cached(ZIdKey(".tnothere")));
}

// A cached batch that names one identifier twice makes one object, which the later record
// refreshes (its links included, to a record further on); a damaged record fails alone.
TEST_F(FactoryTest, ACachedBatchMakesOneObjectPerIdentifierAndSkipsDamagedRecords) {
  std::vector<RecordPtr> records;
  records.push_back(MakeRecord(ObjectFields(Id(1), kProcess, kRoot, u"Primero")));
  records.push_back(MakeRecord(ObjectFields(Id(3), kProcess, kRoot, u"Dañado")));
  records.push_back(MakeRecord(ObjectFields(Id(1), kProcess, Id(2), u"Segundo")));
  records.push_back(MakeRecord(ObjectFields(Id(2), kProcess, kRoot, u"Padre")));
  records[1]->CheckSum += 2;  // the lengths no longer add up to it
  for (ZLoadOptions options : {zlvLoadCached, zlvLoadDefault}) {
    SCOPED_TRACE(options);
    ComPtr<IZObjects> loaded = Load(Pointers(records), options);
    TakeError();
    EXPECT_EQ(options & zlvLoadIndexed ? 2 : 3, Count(loaded.Get()));
    ComPtr<IZObject> object = Cached(Id(1));
    ASSERT_TRUE(object);
    EXPECT_EQ("Segundo", Name(object.Get(), ZDISPNAME_FOREDITING).Utf8());
    EXPECT_EQ(Cached(Id(2)).Get(), Link(object.Get(), ZMASK_PARENT).Get());
    EXPECT_FALSE(Cached(Id(3)));
    ComPtr<IZObject> first;
    ASSERT_HR(S_OK, loaded->get_Item(0, first.Out()));
    EXPECT_EQ(object.Get(), first.Get());
  }
}

// A cached batch whose classes are all cached is made in bulk (the cache read and written in
// the order of its slots); with a debug log attached it goes record by record, following
// each one's class. Both must leave the same objects, links and results.
TEST_F(FactoryTest, ABatchMadeInBulkEndsAsOneMadeRecordByRecord) {
  std::vector<RecordPtr> records;
  const auto add = [&](RecordFields fields) { records.push_back(MakeRecord(fields)); };
  add(ObjectFields(Id(1), kProcess, Id(2), u"Antes que su padre"));
  RecordFields parent = ObjectFields(Id(2), kProcess, kRoot, u"Padre");
  parent.state = Id(3);  // a state further on in the batch
  add(parent);
  add(ObjectFields(Id(3), kProcess, Id(1), u"Estado"));  // its parent's parent is itself's child
  RecordFields calls = ObjectFields(Id(4), kCalls, Id(2), u"Llama");
  calls.child = Id(5);
  add(calls);
  add(ObjectFields(Id(5), kProcess, Id(9), u"Sin padre cargado"));  // a placeholder for Id(9)
  add(ObjectFields(Id(6), kProcess, kRoot, u"Dañado"));
  records.back()->CheckSum += 2;
  add(ObjectFields(Id(6), kProcess, Id(2), u"Sano"));  // the identifier of a failed record
  add(ObjectFields(Id(7), kProcess, kRoot, u"Primero"));
  add(ObjectFields(Id(7), kProcess, Id(1), u"Segundo"));  // refreshes it, links included
  add(ObjectFields(Id(20), kProcess, Id(2), u"Ya en caché, renombrado"));
  RecordFields locked = ObjectFields(Id(10), kProcess, Id(20), u"Bloqueado");
  locked.lock_state = Id(8);  // missing: a placeholder
  locked.mask |= ZMASK_LOCKSTATE;
  add(locked);
  add(ObjectFields(Id(11), kNeither, kRoot, u"Clase sin tipo"));  // fails: neither kind
  RecordFields no_id = ObjectFields(Id(12), kProcess, kRoot, u"Sin Id");
  no_id.mask &= ~ZMASK_ID;
  add(no_id);
  add(ObjectFields(Id(13), kProcess, Id(5), u"Nieto"));

  const std::vector<ZID> ids = {Id(1), Id(2), Id(3), Id(4), Id(5),  Id(6),  Id(7),
                                Id(8), Id(9), Id(10), Id(11), Id(12), Id(13), Id(20)};
  const auto load = [&](bool record_by_record, ZLoadOptions options) {
    NewFactory();
    MakeTestClasses();
    AddUnknownClass();
    Make(ObjectFields(Id(20), kProcess, kRoot, u"Ya en caché"));
    return LoadAndDescribe(Pointers(records), options, record_by_record, ids);
  };
  for (ZLoadOptions options : {zlvLoadCached, zlvLoadDefault}) {
    SCOPED_TRACE(options);
    const std::vector<std::string> in_bulk = load(false, options);
    EXPECT_EQ(load(true, options), in_bulk);
    // And what both give is what the records say.
    const auto line_of = [&](const ZID& id) {
      for (const std::string& line : in_bulk)
        if (line.rfind(IdText(id) + " ", 0) == 0) return line;
      return std::string();
    };
    EXPECT_EQ(IdText(Id(7)) + " .tproc Segundo " + IdText(kAdmin) + " " + IdText(Id(1)) + " - -", line_of(Id(7)));
    EXPECT_EQ(IdText(Id(2)) + " .tproc Padre " + IdText(Id(3)) + " " + IdText(kRoot) + " - -", line_of(Id(2)));
    EXPECT_EQ(IdText(Id(6)) + " .tproc Sano " + IdText(kAdmin) + " " + IdText(Id(2)) + " - -", line_of(Id(6)));
    EXPECT_EQ(IdText(Id(9)) + " .unknown Objeto desconocido " + IdText(kAdmin) + " " + IdText(kRoot) + " - -",
              line_of(Id(9)));
    EXPECT_EQ(IdText(Id(11)) + " not cached", line_of(Id(11)));
    EXPECT_NE(std::string::npos, line_of(Id(10)).find(" " + IdText(Id(8))));
  }
}

// A bulk load looks each class and state up once and keeps a few of them at hand: a batch
// that names more of them than it keeps, classes of every kind among them (one that makes
// nothing too), ends as the same batch made record by record.
TEST_F(FactoryTest, ABulkBatchOfManyClassesAndStatesEndsAsOneMadeRecordByRecord) {
  constexpr uint32_t kClasses = 12, kStates = 11, kRecords = 70;
  const auto class_id = [](uint32_t k) { return Id(1000 + k); };
  const auto state_id = [](uint32_t k) { return Id(2000 + k); };
  const uint32_t kAttributes[] = {ZATTRIBUTES_STANDARD, ZATTRIBUTES_ASSOCIATION,
                                  ZATTRIBUTES_ASSOCIATION | ZATTRIBUTES_STANDARD, 0};
  std::vector<RecordPtr> records;
  std::vector<ZID> ids;
  for (uint32_t j = 0; j < kRecords; ++j) {
    const uint32_t k = j % kClasses;
    RecordFields fields = ObjectFields(Id(j + 1), class_id(k), kRoot, u"Objeto " + Utf8ToUtf16(std::to_string(j)));
    fields.state = state_id(j % kStates);
    // Every other record of a class that makes relations names an earlier record as its child.
    if (j >= kClasses && (j / kClasses) % 2) fields.child = Id(j + 1 - kClasses);
    records.push_back(MakeRecord(fields));
    ids.push_back(fields.id);
  }
  const auto load = [&](bool record_by_record) {
    NewFactory();
    MakeTestClasses();
    for (uint32_t k = 0; k < kClasses; ++k) {
      Make(ClassFields(class_id(k), ZKEY_OBJECT, kAttributes[k % std::size(kAttributes)],
                       u"Clase " + Utf8ToUtf16(std::to_string(k))));
    }
    for (uint32_t k = 0; k < kStates; ++k) Make(ObjectFields(state_id(k), kProcess, kRoot, u"Estado"));
    return LoadAndDescribe(Pointers(records), zlvLoadDefault, record_by_record, ids);
  };
  const std::vector<std::string> in_bulk = load(false);
  EXPECT_EQ(load(true), in_bulk);
  // Records of a class of no kind, and relations without a child, make nothing; the others
  // are made with their class and state.
  for (uint32_t j = 0; j < kRecords; ++j) {
    SCOPED_TRACE(j);
    const uint32_t attributes = kAttributes[(j % kClasses) % std::size(kAttributes)];
    const bool child = j >= kClasses && (j / kClasses) % 2;
    const bool made = child ? (attributes & ZATTRIBUTES_ASSOCIATION) : (attributes & ZATTRIBUTES_STANDARD);
    const std::string& line = in_bulk[in_bulk.size() - 1 - kRecords + j];
    if (!made) {
      EXPECT_EQ(IdText(Id(j + 1)) + " not cached", line);
      continue;
    }
    EXPECT_EQ(0u, line.find(IdText(Id(j + 1)) + " " + IdText(class_id(j % kClasses)) + " Objeto ")) << line;
    EXPECT_NE(std::string::npos, line.find(" " + IdText(state_id(j % kStates)) + " ")) << line;
  }
}

// A batch is made in bulk as its records arrive, until one shows that it cannot be (a record
// of a class not cached yet, or one that refreshes a cached class): the objects made by then
// are let go of and the batch is made record by record instead. Wherever that record comes,
// the load ends as one made record by record from the start, and nothing made on the way is
// left in the cache or linked to.
TEST_F(FactoryTest, ABatchThatStopsBeingBulkOnTheWayEndsAsOneMadeRecordByRecord) {
  constexpr ZID kLater = ZIdKey(".tlater");
  constexpr uint32_t kRecords = 20;
  struct Case {
    const char* what;
    uint32_t at;     // the record that shows it
    bool new_class;  // a class of the batch with objects after it; else kProcess refreshed
  };
  const Case kCases[] = {
      {"objects of a class the batch brings", 12, true},
      {"a cached class refreshed", 10, false},
      {"the first record", 0, false},
      {"the last record", kRecords - 1, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<RecordPtr> records;
    std::vector<ZID> ids = {kProcess, kLater};
    for (uint32_t j = 0; j < kRecords; ++j) {
      if (j == c.at) {
        records.push_back(MakeRecord(
            c.new_class ? ClassFields(kLater, ZKEY_OBJECT, ZATTRIBUTES_STANDARD, u"Después")
                        : ClassFields(kProcess, ZKEY_OBJECT, ZATTRIBUTES_STANDARD, u"Proceso renombrado")));
        continue;
      }
      // Each object under the one two records before it (the first two under the root).
      const ZID class_id = c.new_class && j > c.at ? kLater : kProcess;
      const ZID parent = j < 2 || j - 2 == c.at ? kRoot : Id(j - 1);
      records.push_back(
          MakeRecord(ObjectFields(Id(j + 1), class_id, parent, u"Objeto " + Utf8ToUtf16(std::to_string(j)))));
      ids.push_back(Id(j + 1));
    }
    const auto load = [&](bool record_by_record) {
      NewFactory();
      MakeTestClasses();
      return LoadAndDescribe(Pointers(records), zlvLoadDefault, record_by_record, ids);
    };
    const std::vector<std::string> made = load(false);
    EXPECT_EQ(load(true), made);
    for (const std::string& line : made)
      EXPECT_EQ(std::string::npos, line.find("not the cached one")) << line;
    if (c.new_class) {
      const std::string last = made[made.size() - 2];
      EXPECT_EQ(0u, last.find(IdText(Id(kRecords)) + " " + IdText(kLater) + " Objeto ")) << last;
    }
  }
}

// A load asks its enumerator for records a run at a time, and takes them as they come:
// runs shorter than asked, null records among them, and an enumerator that keeps answering
// S_OK with nothing ends the load with what it gave.
TEST_F(FactoryTest, ALoadTakesItsRecordsInRunsOfAnyLength) {
  class Runs final : public ComObject<Runs, IEnumZPERSIST> {
   public:
    Runs(std::vector<PZPERSIST> records, ULONG most, bool endless)
        : records_(std::move(records)), most_(most), endless_(endless) {}
    HRESULT STDMETHODCALLTYPE Next(ULONG count, PZPERSIST* items, ULONG* fetched) override {
      asked.push_back(count);
      ULONG done = 0;
      while (done < count && done < most_ && position_ < records_.size()) items[done++] = records_[position_++];
      if (fetched) *fetched = done;
      if (endless_) return S_OK;
      return position_ < records_.size() || done == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reset() override {
      position_ = 0;
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumZPERSIST**) override { return E_NOTIMPL; }
    std::vector<ULONG> asked;

   private:
    std::vector<PZPERSIST> records_;
    ULONG most_;
    bool endless_;
    size_t position_ = 0;
  };
  std::vector<RecordPtr> records;
  std::vector<PZPERSIST> list;
  for (uint32_t j = 0; j < 150; ++j) {
    records.push_back(MakeRecord(ObjectFields(Id(j + 1), kProcess, j ? Id(j) : kRoot, u"Objeto")));
    list.push_back(records.back().get());
    if (j % 7 == 3) list.push_back(nullptr);
  }
  struct Case {
    ULONG most;  // records a call gives at most
    bool endless;
  };
  for (const Case& c : {Case{1000, false}, Case{5, false}, Case{1, false}, Case{64, true}, Case{3, true}}) {
    SCOPED_TRACE(testing::Message() << c.most << (c.endless ? " endless" : ""));
    NewFactory();
    MakeTestClasses();
    for (ZLoadOptions options : {zlvLoadDefault, zlvLoadCached, static_cast<ZLoadOptions>(0)}) {
      SCOPED_TRACE(options);
      ComPtr<Runs> runs;
      Runs::Create(&runs, list, c.most, c.endless);
      ComPtr<IZObjects> loaded;
      ASSERT_HR(S_OK, factory_->LoadObjects(runs.Get(), options, loaded.Out()));
      ASSERT_EQ(150, Count(loaded.Get()));
      for (LONG i : {0, 63, 64, 149}) {
        ComPtr<IZObject> item;
        ASSERT_HR(S_OK, loaded->get_Item(i, item.Out()));
        ZID id{};
        item->GetId(ZMASK_ID, &id);
        EXPECT_EQ(IdText(Id(static_cast<uint32_t>(i) + 1)), IdText(id));
      }
      EXPECT_GT(runs->asked.front(), 1u);
    }
  }
}

TEST_F(FactoryTest, AnIndexedLoadLinksItsItemsAsAddingThemWould) {
  // The load tells the collection the links its records name; the collection must come out
  // as it does when it asks every object for its links (Refresh adds the items again).
  Make(ObjectFields(Id(20), kProcess, kRoot, u"Ya en caché"));
  Make(ObjectFields(Id(21), kProcess, Id(20), u"Hijo en caché"));
  std::vector<RecordPtr> records;
  records.push_back(MakeRecord(ObjectFields(Id(1), kProcess, Id(2), u"Antes que su padre")));
  RecordFields calls = ObjectFields(Id(3), kCalls, Id(2), u"Llama");
  calls.child = Id(4);
  records.push_back(MakeRecord(calls));
  records.push_back(MakeRecord(ObjectFields(Id(2), kProcess, kRoot, u"Padre")));
  records.push_back(MakeRecord(ObjectFields(Id(4), kProcess, Id(2), u"Llamado")));
  RecordFields calls_back = ObjectFields(Id(5), kCalls, Id(4), u"Devuelve");
  calls_back.child = Id(2);
  records.push_back(MakeRecord(calls_back));
  records.push_back(MakeRecord(ObjectFields(Id(6), kProcess, Id(20), u"Bajo uno en caché")));
  // A record that does not name its links: the cached object keeps its parent.
  RecordFields partial = ObjectFields(Id(21), kProcess, kRoot, u"Hijo renombrado");
  partial.mask &= ~(ZMASK_PARENT | ZMASK_CHILD);
  records.push_back(MakeRecord(partial));
  // Parents that name each other, and a record that comes twice (its second add is refused).
  records.push_back(MakeRecord(ObjectFields(Id(7), kProcess, Id(8), u"Ciclo")));
  records.push_back(MakeRecord(ObjectFields(Id(8), kProcess, Id(7), u"Ciclo")));
  records.push_back(MakeRecord(ObjectFields(Id(2), kProcess, kRoot, u"Padre")));
  // Records that become no item ahead of the ones that name them: the items after them sit
  // at other positions than their records. A dependency is a parent, and not an item.
  RecordFields dependency = ObjectFields(Id(9), kProcess, Id(8), u"Dependencia");
  dependency.status = ZSTATUS_DEPENDENCY;
  records.insert(records.begin(), MakeRecord(dependency));
  records.insert(records.begin() + 1, MakeRecord(ObjectFields(Id(10), kNeither, kRoot, u"Falla")));
  records.push_back(MakeRecord(ObjectFields(Id(11), kProcess, Id(9), u"Bajo la dependencia")));
  records.push_back(MakeRecord(ObjectFields(Id(12), kProcess, Id(11), u"Nieto")));

  const ZID ids[] = {Id(1), Id(2), Id(3), Id(4),  Id(5),  Id(6),  Id(7), Id(8),
                     Id(9), Id(11), Id(12), Id(20), Id(21), kRoot};
  const auto navigation = [&](IZObjects* objects) {
    ComPtr<IZRelations> relations = ComPtr<IZObjects>(objects).As<IZRelations>();
    std::vector<std::string> seen;
    using Step = HRESULT (STDMETHODCALLTYPE IZRelations::*)(IZObject*, IZObject**);
    const Step kSteps[] = {&IZRelations::GetFirstChild,  &IZRelations::GetNextSibling,
                           &IZRelations::GetPrevSibling, &IZRelations::GetFirstParent,
                           &IZRelations::GetNextPartner, &IZRelations::GetPrevPartner};
    for (const ZID& id : ids) {
      ComPtr<IZObject> object;
      seen.push_back(IdText(id) + (objects->Find(id, object.Out()) == S_OK ? " indexed" : " not indexed"));
      if (!object) continue;
      for (Step step : kSteps) {
        ComPtr<IZObject> next;
        ZID next_id = GUID_NULL;
        if ((relations.Get()->*step)(object.Get(), next.Out()) == S_OK) next->GetId(ZMASK_ID, &next_id);
        seen.push_back(IdText(next_id));
      }
    }
    return seen;
  };
  for (ZLoadOptions options : {zlvLoadDefault, zlvLoadIndexed}) {
    SCOPED_TRACE(options);
    ComPtr<IZObjects> loaded = Load(Pointers(records), options);
    TakeError();
    // Without the cache the partial record makes no object; the repeated one, the dependency
    // and the failed one are no items.
    ASSERT_EQ(static_cast<LONG>(records.size()) - 3 - ((options & zlvLoadCached) ? 0 : 1), Count(loaded.Get()));
    const std::vector<std::string> as_loaded = navigation(loaded.Get());
    ASSERT_HR(S_OK, loaded->Refresh());
    EXPECT_EQ(navigation(loaded.Get()), as_loaded);
    ComPtr<IZObject> called;
    ASSERT_HR(S_OK, loaded->Find(Id(4), called.Out()));
    ComPtr<IZObjects> callers;
    ASSERT_HR(S_OK, loaded.As<IZRelations>()->GetParents(called.Get(), callers.Out()));
    EXPECT_EQ(1, Count(callers.Get()));
  }
  ComPtr<IZObject> renamed = Cached(Id(21));
  EXPECT_TRUE(IsSameObject(Link(renamed.Get(), ZMASK_PARENT).Get(), Cached(Id(20)).Get()));
}

TEST_F(FactoryTest, LoadingWithoutTheCache) {
  Make(ObjectFields(Id(1), kProcess, kRoot, u"En caché"));
  RecordFields dependency = ObjectFields(Id(1), kProcess, kRoot, u"Dependencia");
  dependency.status = ZSTATUS_DEPENDENCY;
  std::vector<RecordPtr> records;
  records.push_back(MakeRecord(dependency));
  records.push_back(MakeRecord(ObjectFields(Id(2), kProcess, Id(1), u"Primero")));
  records.push_back(MakeRecord(ObjectFields(Id(3), kProcess, Id(4), u"Segundo")));
  records.push_back(MakeRecord(ObjectFields(Id(4), kProcess, Id(3), u"Tercero")));
  records.push_back(MakeRecord(ObjectFields(Id(5), kProcess, Id(4), u"Cuarto")));
  records.push_back(MakeRecord(ObjectFields(Id(6), kProcess, kRoot, u"Fuera")));
  const LONG cached_before = CacheSize();
  ComPtr<IZObjects> loaded = Load(Pointers(records), zlvLoadIndexed);
  ASSERT_EQ(5, Count(loaded.Get()));
  EXPECT_EQ(cached_before, CacheSize()) << "nothing enters the cache";
  EXPECT_FALSE(Cached(Id(2)));
  auto item = [&](const ZID& id) {
    ComPtr<IZObject> object;
    loaded->Find(id, object.Out());
    return object;
  };
  ComPtr<IZObject> first = item(Id(2)), second = item(Id(3)), third = item(Id(4)), fourth = item(Id(5));
  ASSERT_TRUE(first && second && third && fourth);
  EXPECT_EQ(Cached(Id(1)).Get(), Link(first.Get(), ZMASK_PARENT).Get())
      << "a dependency in the cache is used";
  EXPECT_FALSE(Link(item(Id(6)).Get(), ZMASK_PARENT)) << "a link outside the batch stays unset";
  // One object per record, however often it is named; a cycle leaves one link unset.
  EXPECT_EQ(third.Get(), Link(fourth.Get(), ZMASK_PARENT).Get());
  const bool second_linked = static_cast<bool>(Link(second.Get(), ZMASK_PARENT));
  const bool third_linked = static_cast<bool>(Link(third.Get(), ZMASK_PARENT));
  // The record met first keeps its link: its parent, made before it, finds it being made.
  EXPECT_TRUE(second_linked);
  EXPECT_FALSE(third_linked);
  EXPECT_EQ(third.Get(), Link(second.Get(), ZMASK_PARENT).Get());
  TakeError();
}

TEST_F(FactoryTest, ReleaseObjectsDropsWhatOnlyTheCacheHolds) {
  Make(ObjectFields(Id(1), kProcess, kRoot, u"Uno"));
  Make(ObjectFields(Id(2), kProcess, Id(1), u"Dos"));
  Make(ObjectFields(Id(3), kProcess, Id(2), u"Tres"));
  ComPtr<IZObject> kept = Make(ObjectFields(Id(4), kProcess, kRoot, u"Guardado"));
  ASSERT_HR(S_OK, factory_.As<IZCacheObject>()->ReleaseObjects());
  for (const ZID& id : {Id(1), Id(2), Id(3)}) {
    SCOPED_TRACE(IdText(id));
    EXPECT_FALSE(Cached(id)) << "the whole chain goes";
  }
  EXPECT_EQ(kept.Get(), Cached(Id(4)).Get());
  EXPECT_TRUE(Cached(kProcess)) << "the class of an object still held";
  EXPECT_TRUE(Cached(kAdmin) && Cached(kRoot));
  EXPECT_EQ("Guardado", Name(kept.Get(), ZDISPNAME_FOREDITING).Utf8());

  ComPtr<IZUpdateObjects> update = factory_.As<IZUpdateObjects>();
  EXPECT_HR(Code(0xC0400025), update->Remove(Id(1)));
  EXPECT_NE(std::string::npos, TakeError().description.find(IdText(Id(1))));
  RecordPtr gone = MakeRecord(ObjectFields(Id(1), kProcess, kRoot, u"Uno"));
  ComPtr<IZObjects> uncached = Load({gone.get()}, zlvLoadIndexed);
  EXPECT_HR(S_OK, update->Substract(uncached.Get())) << "identifiers that are not cached are passed over";
  ASSERT_HR(S_OK, update->Remove(Id(4)));
  EXPECT_FALSE(Cached(Id(4)));
  ULONG_PTR attributes = 0;
  EXPECT_HR(Code(0xC0400022), kept->GetLong(ZMASK_ATTRIBUTES, &attributes)) << "a removed object is cleared";
  TakeError();
}

TEST_F(FactoryTest, ClearEmptiesTheCacheSystemObjectsIncluded) {
  ComPtr<IZCacheObject> cache = factory_.As<IZCacheObject>();
  EXPECT_GT(CacheSize(), 4);
  ASSERT_HR(S_OK, cache->Clear());
  EXPECT_EQ(0, CacheSize());
  // Links to the system objects now need the ".unknown" class.
  Make(ClassFields(ZIdKey(".tagain"), GUID_NULL, ZATTRIBUTES_STANDARD, u"Otra vez"), Code(0xC0400016));
  EXPECT_NE(std::string::npos, TakeError().description.find(IdText(kAdmin)));
  AddUnknownClass();
  TakeError();
  ComPtr<IZObject> again = Make(ClassFields(ZIdKey(".tagain"), GUID_NULL, ZATTRIBUTES_STANDARD, u"Otra vez"));
  ComPtr<IZObject> admin = Cached(kAdmin);
  ASSERT_TRUE(admin) << "a placeholder for the administration state";
  EXPECT_EQ(".unknown", ClassOf(admin.Get()));
  // A placeholder is never its own parent: the administration state's has none, nor has the
  // root folder's, made for the parent of the placeholder of ".system".
  ComPtr<IZObject> none;
  EXPECT_HR(Code(0xC0400017), admin->GetObject(ZMASK_PARENT, none.Out()));
  ComPtr<IZObject> root = Cached(kRoot);
  ASSERT_TRUE(root);
  EXPECT_EQ(".unknown", ClassOf(root.Get()));
  EXPECT_HR(Code(0xC0400017), root->GetObject(ZMASK_PARENT, none.Out()));
  TakeError();
}

TEST_F(FactoryTest, ClearLetsGoOfEveryLinkOnce) {
  // Objects that are parents and children of others, held by the caller too: once the cache
  // is cleared, each one's only reference left is the caller's, and each is cleared.
  ComPtr<IZObject> top = Make(ObjectFields(Id(1), kProcess, kRoot, u"Arriba"));
  ComPtr<IZObject> middle = Make(ObjectFields(Id(2), kProcess, Id(1), u"Medio"));
  Make(ObjectFields(Id(3), kProcess, Id(2), u"Abajo"));
  Make(ObjectFields(Id(4), kProcess, Id(1), u"Otro"));
  RecordFields calls = ObjectFields(Id(5), kCalls, Id(2), u"Llama");
  calls.child = Id(1);
  ComPtr<IZObject> relation = Make(calls);
  Make(ObjectFields(Id(7), kProcess, kRoot, u"Vuelta"));
  RecordFields cycle = ObjectFields(Id(6), kProcess, Id(7), u"Ciclo");
  cycle.state = Id(7);
  ComPtr<IZObject> looped = Make(cycle);
  Make(ObjectFields(Id(7), kProcess, Id(6), u"Vuelta"));  // refreshed: now a child of its child
  ASSERT_TRUE(top && middle && relation && looped);
  ASSERT_HR(S_OK, factory_.As<IZCacheObject>()->Clear());
  EXPECT_EQ(0, CacheSize());
  const struct {
    const char* name;
    IZObject* object;
  } kHeld[] = {{"parent of two and child of a relation", top.Get()},
               {"parent and child", middle.Get()},
               {"relation", relation.Get()},
               {"parent and state of its own parent", looped.Get()}};
  for (const auto& held : kHeld) {
    SCOPED_TRACE(held.name);
    held.object->AddRef();
    EXPECT_EQ(1u, held.object->Release()) << "the caller's reference alone";
    ULONG_PTR attributes = 0;
    EXPECT_HR(Code(0xC0400022), held.object->GetLong(ZMASK_ATTRIBUTES, &attributes)) << "cleared";
    TakeError();
  }
}

TEST_F(FactoryTest, DiagramCache) {
  ComPtr<IZCacheDiagram> diagrams = factory_.As<IZCacheDiagram>();
  RecordPtr a = MakeRecord(ObjectFields(Id(1), kProcess, kRoot, u"A"));
  RecordPtr b = MakeRecord(ObjectFields(Id(2), kProcess, kRoot, u"B"));
  ComPtr<IEnumZPERSIST> first = RecordList::Make({a.get(), b.get()});
  ComPtr<IEnumZPERSIST> second = RecordList::Make({b.get()});
  ComPtr<IEnumZPERSIST> third = RecordList::Make({a.get()});
  Bstr flow(u"ZDgmFlowChart");

  EXPECT_HR(E_INVALIDARG, diagrams->AddDiagram(Id(10), flow.Get(), 0, first.Get())) << "client 0";
  EXPECT_HR(E_INVALIDARG, diagrams->AddDiagram(GUID_NULL, flow.Get(), 1, first.Get()));
  EXPECT_HR(E_INVALIDARG, diagrams->AddDiagram(Id(10), nullptr, 1, first.Get()));
  EXPECT_HR(E_INVALIDARG, diagrams->AddDiagram(Id(10), flow.Get(), 1, nullptr));
  ASSERT_HR(S_OK, diagrams->AddDiagram(Id(10), flow.Get(), 1, first.Get()));
  ASSERT_HR(S_OK, diagrams->AddDiagram(Id(10), flow.Get(), 2, second.Get()));
  ASSERT_HR(S_OK, diagrams->AddDiagram(Id(11), Bstr(u"ZDgmTable").Get(), 1, third.Get()));

  ComPtr<IEnumZPERSIST> got;
  ASSERT_HR(S_OK, diagrams->GetDiagram(Id(10), flow.Get(), 1, got.Out()));
  EXPECT_NE(first.Get(), got.Get()) << "readers get a clone";
  PZPERSIST record = nullptr;
  ASSERT_HR(S_OK, got->Next(1, &record, nullptr));
  EXPECT_EQ(a.get(), record);
  EXPECT_HR(S_FALSE, diagrams->GetDiagram(Id(10), Bstr(u"zdgmflowchart").Get(), 1, got.Out()))
      << "names keep their case";
  EXPECT_HR(S_FALSE, diagrams->GetDiagram(Id(10), flow.Get(), 3, got.Out()));
  EXPECT_HR(E_INVALIDARG, diagrams->GetDiagram(Id(10), flow.Get(), 0, got.Out()));

  // An object's record in a diagram drops the diagram, whatever it is cached under.
  ComPtr<IZObject> object_a = Make(ObjectFields(Id(1), kProcess, kRoot, u"A"));
  ASSERT_HR(S_OK, diagrams->InvalidateDiagrams(object_a.Get()));
  EXPECT_HR(S_FALSE, diagrams->GetDiagram(Id(10), flow.Get(), 1, got.Out()));
  EXPECT_HR(S_FALSE, diagrams->GetDiagram(Id(11), Bstr(u"ZDgmTable").Get(), 1, got.Out()));
  EXPECT_HR(S_OK, diagrams->GetDiagram(Id(10), flow.Get(), 2, got.Out())) << "B's diagram stays";
  EXPECT_HR(E_INVALIDARG, diagrams->InvalidateDiagrams(nullptr));
  EXPECT_HR(E_INVALIDARG, diagrams->InvalidateDiagrams(first.Get()));

  ASSERT_HR(S_OK, diagrams->AddDiagram(Id(12), flow.Get(), 1, third.Get()));
  EXPECT_HR(S_OK, diagrams->RemoveDiagram(Id(10), flow.Get(), 7)) << "a client not cached";
  EXPECT_HR(S_OK, diagrams->GetDiagram(Id(10), flow.Get(), 2, got.Out()));
  EXPECT_HR(S_OK, diagrams->RemoveDiagram(GUID_NULL, nullptr, 0));
  EXPECT_HR(S_FALSE, diagrams->GetDiagram(Id(10), flow.Get(), 2, got.Out()))
      << "a null identifier empties all";
  EXPECT_HR(S_FALSE, diagrams->GetDiagram(Id(12), flow.Get(), 1, got.Out()));
}

TEST_F(FactoryTest, TraceLinesOnlyWithALog) {
  ComPtr<LineLog> log;
  LineLog::Create(&log);
  ComPtr<IZDebug> debug = factory_.As<IZDebug>();
  Make(ObjectFields(Id(1), kProcess, kRoot, u"Sin registro"));
  EXPECT_TRUE(log->lines.empty());

  ASSERT_HR(S_OK, debug->SetDebugLog(log.Get()));
  Make(ObjectFields(Id(2), kProcess, kRoot, u"Con registro"));
  ASSERT_FALSE(log->lines.empty());
  EXPECT_TRUE(log->lines.front().starts_with(u"begin: CZObjectFactory::CreateObject ppersist=0x"));
  EXPECT_EQ(u"end: CZObjectFactory::CreateObject (2) hr=0x0", log->lines.back());
  factory_->Find(Id(2), nullptr);
  EXPECT_EQ(u"end: CZObjectFactory::Find (2) hr=S_OK", log->lines.back());

  // A line longer than 1024 characters is cut.
  Bstr long_name(std::u16string(2000, u'n'));
  RecordPtr a = MakeRecord(ObjectFields(Id(3), kProcess, kRoot, u"A"));
  factory_.As<IZCacheDiagram>()->AddDiagram(Id(3), long_name.Get(), 1, RecordList::Make({a.get()}).Get());
  bool cut = false;
  for (const auto& line : log->lines) {
    if (line.starts_with(u"begin: CZObjectFactory::AddDiagram")) cut = line.size() == 1024;
  }
  EXPECT_TRUE(cut);

  ASSERT_HR(S_OK, debug->SetDebugLog(nullptr));
  const size_t lines = log->lines.size();
  Make(ObjectFields(Id(4), kProcess, kRoot, u"Otra vez sin"));
  EXPECT_EQ(lines, log->lines.size());
  EXPECT_HR(E_NOTIMPL, debug->DebugLog(Bstr(u"x").Get()));
  EXPECT_HR(E_NOTIMPL, debug->SetDebugFile(Bstr(u"x").Get()));
}

TEST_F(FactoryTest, HeapPropertiesAndSchema) {
  void* heap = nullptr;
  ASSERT_HR(S_OK, factory_->GetHeap(&heap));
  EXPECT_TRUE(heap);
  EXPECT_HR(E_POINTER, factory_->GetHeap(nullptr));
  EXPECT_HR(E_INVALIDARG, factory_->SetHeap(nullptr));
  HANDLE other = HeapCreate(0, 0, 0);
  ASSERT_HR(S_OK, factory_->SetHeap(other));
  ComPtr<IZObject> object = Make(ObjectFields(Id(1), kProcess, kRoot, u"En otro montón"));
  PZPERSIST record = nullptr;
  ASSERT_HR(S_OK, object.As<IZDataObject>()->GetData(nullptr, &record));
  EXPECT_TRUE(HeapValidate(other, 0, record)) << "new objects keep their records on the new heap";

  ComPtr<IZCacheObject> cache = factory_.As<IZCacheObject>();
  ComPtr<IZProperties> properties;
  ASSERT_HR(S_OK, cache->GetHeapProperties(properties.Out()));
  LONG count = -1;
  ASSERT_HR(S_OK, properties->get_Count(&count));
  EXPECT_EQ(0, count);
  ComPtr<IZObjects> objects;
  EXPECT_HR(E_NOTIMPL, cache->GetObjects(objects.Out()));

  ComPtr<IZSchema> schema;
  ASSERT_HR(S_OK, factory_->GetSchema(schema.Out()));
  EXPECT_FALSE(schema) << "none before LoadSchema";
  EXPECT_HR(E_POINTER, factory_->GetSchema(nullptr));

  // The first heap is not destroyed by the factory once another took its place.
  object = nullptr;
  record = nullptr;
  cache = nullptr;
  factory_ = nullptr;
  EXPECT_TRUE(HeapDestroy(heap));
}

// Objects made without the cache live on after the factory; their records stay valid.
TEST_F(FactoryTest, ObjectsOutliveTheirFactory) {
  RecordFields fields = ObjectFields(Id(1), kProcess, kRoot, u"Sobreviviente");
  fields.description = u"Sigue";
  RecordPtr record = MakeRecord(fields);
  ComPtr<IZObjects> loaded = Load({record.get()}, static_cast<ZLoadOptions>(0));
  ComPtr<IZObject> survivor;
  ASSERT_HR(S_OK, loaded->get_Item(0, survivor.Out()));
  loaded = nullptr;
  factory_ = nullptr;
  Bstr text;
  EXPECT_HR(S_OK, survivor->GetString(ZMASK_DESCRIPTION, text.Out()));
  EXPECT_EQ("Sigue", text.Utf8());
  RecordFields longer;
  longer.mask = ZMASK_DESCRIPTION;
  longer.description = u"Sigue con otro largo";
  RecordPtr incoming = MakeRecord(longer);
  EXPECT_HR(S_OK, survivor.As<IZDataObject>()->SetData(incoming.get()));
  EXPECT_HR(S_OK, survivor->GetString(ZMASK_DESCRIPTION, text.Out()));
  EXPECT_EQ("Sigue con otro largo", text.Utf8());
  survivor = nullptr;
}

}  // namespace
}  // namespace zobj_test
