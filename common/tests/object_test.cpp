// Live objects (ZObject, ZClass, ZRelation) as the object factory makes them: fields answered
// from the record, the merging of records, links, deletion and validity, and contents.
#include <algorithm>
#include <cstring>
#include <functional>

#include "common/tests/object_test_support.h"
#include "interfaces/zcommon/zaudit.h"
#include "interfaces/zcommon/zproperties.h"
#include "platform/com/class_table.h"
#include "platform/com/storage.h"
#include "platform/com/stream.h"

// The value a stored object of the tests hands out.
struct ITestStoredValue : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Get(LONG* value) = 0;
};
// ContentTest::Load derives the identifier it asks for from the pointer type through IidOf, so
// this interface needs one of its own.
ZELVO_IID(ITestStoredValue, "6C1D8E32-A4F5-4B1C-9D72-3E8F0B5C4A30");

namespace zobj_test {
namespace {

// The records of the tests name these four identifiers as their class, and SetUp makes the class
// objects behind them. An identifier built by ZIdKey reads back as its text:
// GetString(ZMASK_CLASS) answers ".tproc" for kProcess.
constexpr ZID kProcess = ZIdKey(".tproc");
constexpr ZID kFolder = ZIdKey(".tfolder");
constexpr ZID kCalls = ZIdKey(".tcalls");
constexpr ZID kFormatClass = ZIdKey(".tformat");

// Base of the tests below. It adds four classes to the object model, and gives access to a fully
// filled record and to the record that a live object holds.
class ObjectTest : public ObjectModelTest {
 protected:
  // Runs before each test, with the base first because Make works on the model it sets up. The
  // attributes of the classes matter: ZATTRIBUTES_NOLOCK on kFolder is where the search for an
  // owner stops, and ZATTRIBUTES_ASSOCIATION on kCalls turns its instances into relations, which
  // have a child.
  void SetUp() override {
    ObjectModelTest::SetUp();
    Make(ClassFields(kProcess, ZKEY_OBJECT, ZATTRIBUTES_STANDARD, u"Proceso"));
    Make(ClassFields(kFolder, ZKEY_OBJECT, ZATTRIBUTES_STANDARD | ZATTRIBUTES_NOLOCK, u"Carpeta"));
    Make(ClassFields(kCalls, ZKEY_OBJECT, ZATTRIBUTES_ASSOCIATION, u"Invoca"));
    Make(ClassFields(kFormatClass, ZKEY_OBJECT, ZATTRIBUTES_STANDARD, u"Formato"));
  }

  /// A record with every field and part set.
  static RecordFields Full() {
    // Several tests compare against these exact values, so a change here has to be repeated in the
    // table of fields and in the merge test.
    RecordFields s = ObjectFields(Id(1), kProcess, kRoot, u"Alta de clientes");
    // Names the format object that MakeFull creates just before this record.
    s.format = Id(90);
    s.lock_state = kAdmin;
    // The bit is joined by hand, so that the lock state counts as read and GetId answers it.
    s.mask |= ZMASK_LOCKSTATE;
    // Read back in decimal by the table of fields: 0x0100 is "256".
    s.attributes = 0x0100;
    // A DATE counts days, so .5 is noon and .25 is six in the morning. Both fractions are exact in
    // binary, which lets the tests compare dates with plain equality.
    s.create_date = 40000.5;
    s.update_date = 40001.25;
    // Day 30000 falls in 1982 and day 90000 in 2146, so the period contains the present day.
    s.begin_date = 30000;
    s.end_date = 90000;
    s.description = u"Da de alta";
    s.keywords = u"alta cliente";
    s.security = "SEC";
    s.content = "CONTENT";
    s.properties = "<Properties/>";
    s.create_user = u"ana";
    s.update_user = u"beto";
    s.delete_user = u"carla";
    s.audit = "Usuario=ana;";
    return s;
  }

  // Makes the format object first, so that the identifier in the Format field of the full record
  // belongs to an existing object.
  ComPtr<IZObject> MakeFull() {
    Make(ObjectFields(Id(90), kFormatClass, kRoot, u"Word"));
    return Make(Full());
  }

  // Passing no heap to GetData yields the object's own record, not a copy. The caller must not
  // free it, must keep the object alive, and must fetch it again after a SetData that may have
  // replaced the block. Writes through the pointer are seen by the object at once, which the tests
  // use to alter the Mask. The checks are EXPECT because GoogleTest's fatal assertions need a
  // function that returns void.
  static PZPERSIST HeldRecord(IZObject* object) {
    ComPtr<IZDataObject> data;
    PZPERSIST record = nullptr;
    EXPECT_HR(S_OK, object->QueryInterface(data.Out()));
    EXPECT_HR(S_OK, data->GetData(nullptr, &record));
    return record;
  }
};

// Every field read from the record, and what happens once the record's Mask lacks its bit
// (the held record's Mask is changed in place: it is not covered by the check sum).
TEST_F(ObjectTest, FieldsAreAnsweredFromTheRecordAndRefusedWithoutTheirMaskBit) {
  ComPtr<IZObject> object = MakeFull();
  ASSERT_TRUE(object);
  using Reader = std::function<HRESULT(IZObject*, std::string*)>;
  // Each of these factories binds a mask and returns a reader that turns the answer into text, so
  // that one table can hold fields of different types. The text is written even when the call
  // fails; the loop compares it just for the calls that succeed.
  auto id = [](ULONG mask) -> Reader {
    return [mask](IZObject* o, std::string* out) {
      ZID value;
      HRESULT hr = o->GetId(mask, &value);
      *out = IdText(value);
      return hr;
    };
  };
  auto date = [](ULONG mask) -> Reader {
    return [mask](IZObject* o, std::string* out) {
      // Starts at a value no case expects. DeleteDate is expected to be 0, so a start of 0 would
      // hide a GetDate that succeeds without writing.
      DATE value = -1;
      HRESULT hr = o->GetDate(mask, &value);
      *out = std::to_string(value);
      return hr;
    };
  };
  auto number = [](ULONG mask) -> Reader {
    return [mask](IZObject* o, std::string* out) {
      ULONG_PTR value = 0;
      HRESULT hr = o->GetLong(mask, &value);
      *out = std::to_string(value);
      return hr;
    };
  };
  auto text = [](ULONG mask) -> Reader {
    return [mask](IZObject* o, std::string* out) {
      Bstr value;
      HRESULT hr = o->GetString(mask, value.Out());
      *out = value.Utf8();
      return hr;
    };
  };
  // The part an address points at, read through the address GetLong hands out.
  auto part_at = [](ULONG mask, size_t length) -> Reader {
    // The length comes from the table because GetLong hands out a bare address. The bytes are read
    // after a success only, since a refused call leaves no address to follow.
    return [mask, length](IZObject* o, std::string* out) {
      ULONG_PTR address = 0;
      HRESULT hr = o->GetLong(mask, &address);
      if (SUCCEEDED(hr)) *out = std::string(reinterpret_cast<const char*>(address), length);
      return hr;
    };
  };
  // One field: how to read it, the text expected, the Mask bit that is cleared for the second
  // reading, and whether that reading must then be refused.
  struct Case {
    const char* field;
    uint32_t bit;
    Reader read;
    std::string expected;
    bool refused_without_bit;
  };
  // LockState appears twice, as identifier and as text, because both ways of reading depend on the
  // same bit. Expected dates pass through std::to_string like the ones read, so both sides have
  // the same number of decimals.
  const Case kCases[] = {
      {"Id", ZMASK_ID, id(ZMASK_ID), IdText(Id(1)), true},
      {"State", ZMASK_STATE, id(ZMASK_STATE), IdText(kAdmin), true},
      {"Parent", ZMASK_PARENT, id(ZMASK_PARENT), IdText(kRoot), true},
      {"Child", ZMASK_CHILD, id(ZMASK_CHILD), IdText(GUID_NULL), true},
      {"Class", ZMASK_CLASS, id(ZMASK_CLASS), ".tproc", true},
      {"Format", ZMASK_FORMAT, id(ZMASK_FORMAT), IdText(Id(90)), true},
      {"LockState", ZMASK_LOCKSTATE, id(ZMASK_LOCKSTATE), IdText(kAdmin), true},
      {"LockState text", ZMASK_LOCKSTATE, text(ZMASK_LOCKSTATE), IdText(kAdmin), true},
      {"Attributes", ZMASK_ATTRIBUTES, number(ZMASK_ATTRIBUTES), "256", true},
      {"CreateDate", ZMASK_CREATEDATE, date(ZMASK_CREATEDATE), std::to_string(40000.5), true},
      {"UpdateDate", ZMASK_UPDATEDATE, date(ZMASK_UPDATEDATE), std::to_string(40001.25), true},
      {"BeginDate", ZMASK_BEGINDATE, date(ZMASK_BEGINDATE), std::to_string(30000.0), true},
      {"EndDate", ZMASK_ENDDATE, date(ZMASK_ENDDATE), std::to_string(90000.0), true},
      {"DeleteDate", ZMASK_DELETEDATE, date(ZMASK_DELETEDATE), std::to_string(0.0), true},
      {"Content", ZMASK_CONTENT, part_at(ZMASK_CONTENT, 7), "CONTENT", true},
      {"Security", ZMASK_SECURITY, part_at(ZMASK_SECURITY, 3), "SEC", true},
      {"Properties", ZMASK_PROPERTIES, part_at(ZMASK_PROPERTIES, 13), "<Properties/>", true},
      // The lengths and the texts are answered whatever the Mask says.
      {"ContentLen", ZMASK_CONTENTLEN, number(ZMASK_CONTENTLEN), "7", false},
      {"PropertiesLen", ZMASK_PROPERTIESLEN, number(ZMASK_PROPERTIESLEN), "13", false},
      {"Description", ZMASK_DESCRIPTION, text(ZMASK_DESCRIPTION), "Da de alta", false},
      {"Keywords", ZMASK_KEYWORDS, text(ZMASK_KEYWORDS), "alta cliente", false},
      {"CreateUser", ZMASK_CREATEUSER, text(ZMASK_CREATEUSER), "ana", false},
      {"UpdateUser", ZMASK_UPDATEUSER, text(ZMASK_UPDATEUSER), "beto", false},
      {"DeleteUser", ZMASK_DELETEUSER, text(ZMASK_DELETEUSER), "carla", false},
  };
  // Shared by the rest of the test: the Mask is changed through this pointer while the object
  // answers from the same memory.
  PZPERSIST held = HeldRecord(object.Get());
  ASSERT_TRUE(held);
  const uint32_t full_mask = held->Mask;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.field);
    // Restores every bit first. Otherwise the bit cleared for the previous case would still be
    // missing and could refuse this one for the wrong reason.
    held->Mask = full_mask;
    std::string got;
    ASSERT_HR(S_OK, c.read(object.Get(), &got));
    EXPECT_EQ(c.expected, got);
    // Clears the one bit of the case, so a refusal can come from no other field.
    held->Mask = full_mask & ~c.bit;
    got.clear();
    const HRESULT hr = c.read(object.Get(), &got);
    if (c.refused_without_bit) {
      EXPECT_HR(Code(0xC0400003), hr);
      EXPECT_FALSE(TakeError().present) << "0xC0400003 carries no error information";
    } else {
      EXPECT_HR(S_OK, hr);
      EXPECT_EQ(c.expected, got);
    }
  }
  // The last case left its bit cleared; the calls below start from the complete Mask.
  held->Mask = full_mask;

  // The parts a method needs whole, refused the same way.
  struct PartCase {
    // A method that works on a whole part. Its result code is all that is compared, so the
    // callable returns nothing else.
    const char* method;
    uint32_t bit;
    std::function<HRESULT()> call;
  };
  // Target of both save methods. What they write is not looked at here, so the outputs may pile up
  // in the one stream.
  ComPtr<IStream> stream;
  ASSERT_HR(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, stream.Out()));
  // The callables hold object and stream by reference and run twice each. Those that receive an
  // interface declare a new pointer inside, so nothing carries over from the first run.
  const PartCase kParts[] = {
      {"LoadObjectFromContent", ZMASK_CONTENT,
       [&] {
         GUID iid = IidOf<IStream>();
         ComPtr<IStream> out;
         return object->LoadObjectFromContent(&iid, out.OutVoid());
       }},
      {"SaveContent", ZMASK_CONTENT, [&] { return object->SaveContent(stream.Get()); }},
      {"SaveProperties", ZMASK_PROPERTIES, [&] { return object->SaveProperties(stream.Get()); }},
      {"GetProperties", ZMASK_PROPERTIES,
       [&] {
         ComPtr<IZObjectProperties> bag;
         return object->GetProperties(bag.Out());
       }},
      {"GetAudit", ZMASK_AUDIT,
       [&] {
         ComPtr<IZObjectAudit> audit;
         return object->GetAudit(audit.Out());
       }},
  };
  for (const PartCase& c : kParts) {
    SCOPED_TRACE(c.method);
    held->Mask = full_mask;
    // With the bit present the call must succeed, which shows that the refusal two lines further
    // down is due to the bit and not to a missing part.
    EXPECT_HR(S_OK, c.call());
    held->Mask = full_mask & ~c.bit;
    EXPECT_HR(Code(0xC0400003), c.call());
  }
  held->Mask = full_mask;
}

// Covers GetLong where there is nothing ordinary to answer: a Mask of zero, parts without bytes,
// masks that name no number, and a null target.
TEST_F(ObjectTest, LongValuesAtTheEdges) {
  ComPtr<IZObject> object = Make(ObjectFields(Id(2), kProcess, kRoot, u"Vacío"));
  ASSERT_TRUE(object);
  PZPERSIST held = HeldRecord(object.Get());
  const uint32_t mask = held->Mask;

  // With no bit left, ordinary fields such as the attributes are refused, while ZMASKEX_MASK still
  // reports the Mask, here 0.
  held->Mask = 0;
  ULONG_PTR value = 0;
  EXPECT_HR(S_OK, object->GetLong(ZMASKEX_MASK, &value)) << "the Mask itself is always answered";
  EXPECT_EQ(0u, value);
  EXPECT_HR(Code(0xC0400003), object->GetLong(ZMASK_ATTRIBUTES, &value));
  // The bits are set although the three parts are empty. Without them GetLong would stop at
  // 0xC0400003 and never reach the error that belongs to each empty part.
  held->Mask = mask | ZMASK_CONTENT | ZMASK_SECURITY | ZMASK_PROPERTIES;

  // Empty parts have no address: the error names the object.
  for (auto [bit, code] : {std::pair{ZMASK_CONTENT, 0xC0400024u}, std::pair{ZMASK_SECURITY, 0xC0400023u},
                           std::pair{ZMASK_PROPERTIES, 0xC040004Eu}}) {
    SCOPED_TRACE(bit);
    // Each part has a code of its own, and the value must be 0 so that a caller who ignores the
    // result holds no stray address.
    EXPECT_HR(Code(code), object->GetLong(bit, &value));
    EXPECT_EQ(0u, value);
    RaisedError error = TakeError();
    EXPECT_EQ(Code(code), error.code);
    EXPECT_NE(std::string::npos, error.description.find("Vacío")) << error.description;
  }
  // A name is a text, not a number, and two fields cannot be asked for in one call: joining the
  // bits of Id and State is an invalid argument, not a request for the first of them.
  EXPECT_HR(E_INVALIDARG, object->GetLong(ZMASK_NAME, &value));
  EXPECT_HR(E_INVALIDARG, object->GetLong(ZMASK_ID | ZMASK_STATE, &value));
  EXPECT_HR(E_POINTER, object->GetLong(ZMASK_ATTRIBUTES, nullptr));
}

TEST_F(ObjectTest, StringsOfIdentifiersDatesAndEmptyParts) {
  ComPtr<IZObject> object = Make(ObjectFields(Id(3), kProcess, kRoot, u"Sin formato"));
  ASSERT_TRUE(object);
  Bstr text;
  // A missing format is a success with a null text here, yet an error when the object itself is
  // asked for through GetObject below.
  EXPECT_HR(S_OK, object->GetString(ZMASK_FORMAT, text.Out()));
  EXPECT_EQ(nullptr, text.Get()) << "no format: a null text";
  ComPtr<IZObject> format;
  EXPECT_HR(Code(0xC0400014), object->GetObject(ZMASK_FORMAT, format.Out()));
  EXPECT_FALSE(TakeError().present) << "the record holds no format identifier to name";

  // The two identifiers show both written forms: the class reads as the key text it was built
  // from, the parent as 32 hexadecimal digits without braces or hyphens.
  EXPECT_HR(S_OK, object->GetString(ZMASK_CLASS, text.Out()));
  EXPECT_EQ(".tproc", text.Utf8());
  EXPECT_HR(S_OK, object->GetString(ZMASK_PARENT, text.Out()));
  EXPECT_EQ("0F0F0F0FFFFF1100FF00FF00FF00FF00", text.Utf8());
  EXPECT_HR(S_OK, object->GetString(ZMASK_NAME, text.Out()));
  EXPECT_EQ("Sin formato", text.Utf8());
  EXPECT_HR(S_OK, object->GetString(ZMASK_DESCRIPTION, text.Out()));
  EXPECT_EQ(nullptr, text.Get()) << "an empty part is a null text";
  RecordFields unlocked_fields = ObjectFields(Id(5), kProcess, kRoot, u"Sin bloqueo");
  // Setting the bit while lock_state stays empty tells "read and not locked" apart from "not
  // read". The first is a success with a null text, as checked below.
  unlocked_fields.mask |= ZMASK_LOCKSTATE;
  ComPtr<IZObject> unlocked = Make(unlocked_fields);
  ASSERT_TRUE(unlocked);
  EXPECT_HR(S_OK, unlocked->GetString(ZMASK_LOCKSTATE, text.Out()));
  EXPECT_EQ(nullptr, text.Get()) << "read and not locked: a null text";
  // A delete date of 0 cannot be written as a date, so the text fails, whereas GetDate answers the
  // same field with S_OK and 0.
  EXPECT_HR(E_FAIL, object->GetString(ZMASK_DELETEDATE, text.Out())) << "not deleted: no date to write";
  // The content is bytes, not text, so GetString rejects its mask outright.
  EXPECT_HR(E_INVALIDARG, object->GetString(ZMASK_CONTENT, text.Out()));

  RecordFields dated = ObjectFields(Id(4), kProcess, kRoot, u"Con fecha");
  // The whole part of the number selects the day and the fraction the time, so .5 must come out as
  // 12:00:00.
  dated.create_date = 36526.5;  // 2000-01-01 12:00
  ComPtr<IZObject> with_date = Make(dated);
  EXPECT_HR(S_OK, with_date->GetString(ZMASK_CREATEDATE, text.Out()));
  EXPECT_EQ("01/01/2000 12:00:00", text.Utf8());
}

// Builds the chain root, Id(10) of class kFolder, Id(11), Id(12). It separates two ways of asking:
// GetId needs the Mask bit, while GetObject works the relation out from the live links and needs
// none.
TEST_F(ObjectTest, EndUserAndOwnerNeedTheirBitsForIdentifiers) {
  ComPtr<IZObject> folder = Make(ObjectFields(Id(10), kFolder, kRoot, u"Carpeta"));
  ComPtr<IZObject> top = Make(ObjectFields(Id(11), kProcess, Id(10), u"Arriba"));
  ComPtr<IZObject> below = Make(ObjectFields(Id(12), kProcess, Id(11), u"Abajo"));
  ASSERT_TRUE(below);
  ZID id;
  // The record made for Id(12) does not carry the two extended bits, so the identifiers are
  // refused even though the objects can be found.
  EXPECT_HR(Code(0xC0400003), below->GetId(ZMASKEX_ENDUSER, &id));
  EXPECT_HR(Code(0xC0400003), below->GetId(ZMASKEX_OWNER, &id));

  // The owner: the highest ancestor below the first class with ZATTRIBUTES_NOLOCK.
  ComPtr<IZObject> owner;
  // From Id(12) the walk goes up to Id(11), then meets Id(10), whose class has ZATTRIBUTES_NOLOCK,
  // and stops. The last object before it, Id(11), is the owner.
  EXPECT_HR(S_OK, below->GetObject(ZMASKEX_OWNER, owner.Out()));
  EXPECT_TRUE(IsSameObject(owner.Get(), top.Get()));
  // The parent of Id(11) already stops the walk, so there is nothing in between. That is S_FALSE
  // with a null object, not an error.
  EXPECT_HR(S_FALSE, top->GetObject(ZMASKEX_OWNER, owner.Out())) << "an owner is never the object itself";
  EXPECT_EQ(nullptr, owner.Get());
  EXPECT_HR(S_FALSE, folder->GetObject(ZMASKEX_OWNER, owner.Out())) << "its own class stops the walk";

  PZPERSIST held = HeldRecord(below.Get());
  // With the bits joined to the held record, GetId answers the same relations: a plain object is
  // its own end user, Id(12), and the owner is Id(11) as before.
  held->Mask |= ZMASKEX_ENDUSER | ZMASKEX_OWNER;
  EXPECT_HR(S_OK, below->GetId(ZMASKEX_ENDUSER, &id));
  EXPECT_EQ(Id(12), id);
  EXPECT_HR(S_OK, below->GetId(ZMASKEX_OWNER, &id));
  EXPECT_EQ(Id(11), id);
}

// Follows one object through three calls of SetData: one that keeps all lengths, one that
// lengthens a part, and one that is given the object's own record. The address of the held record
// tells whether the block was replaced.
TEST_F(ObjectTest, SetDataMergesInPlaceWhileTheLengthsHold) {
  ComPtr<IZObject> object = MakeFull();
  ComPtr<IZDataObject> data = object.As<IZDataObject>();
  PZPERSIST before = HeldRecord(object.Get());
  // Copied as a value, because a merge in place changes the Mask behind the pointer.
  const uint32_t mask_before = before->Mask;

  // A name of the same length: the block stays, only the name and the status change.
  RecordFields rename;
  rename.mask = ZMASK_NAME;
  rename.status = ZSTATUS_LAYER;
  // Has 16 characters, as "Alta de clientes" has, with just the last letter changed. Any other
  // length would move the parts behind the name and defeat the check for an update in place.
  rename.name = u"Alta de clientez";
  RecordPtr incoming = MakeRecord(rename);
  // Adds a bit that no field of the incoming record stands behind, to show that the Masks are
  // joined bit by bit and not derived from the parts present.
  incoming->Mask = uint32_t{ZMASK_NAME} | ZMASKEX_ENDUSER;
  ASSERT_HR(S_OK, data->SetData(incoming.get()));
  PZPERSIST after = HeldRecord(object.Get());
  EXPECT_EQ(before, after) << "same lengths: updated in place";
  // The check sum must still agree after the record has been edited in place.
  EXPECT_EQ(0, ZPersistIsCorrupt(after));
  EXPECT_EQ(mask_before | ZMASKEX_ENDUSER, after->Mask) << "the Masks are joined";
  EXPECT_EQ(static_cast<uint32_t>(ZSTATUS_LAYER), after->Status) << "the status is always the incoming one";
  // IsLayer answers from the status that the merge has just taken over.
  EXPECT_HR(S_OK, object->IsLayer());
  Bstr text;
  EXPECT_HR(S_OK, object->GetString(ZMASK_DESCRIPTION, text.Out()));
  EXPECT_EQ("Da de alta", text.Utf8()) << "parts the record lacks are kept";
  ZID id;
  EXPECT_HR(S_OK, object->GetId(ZMASK_FORMAT, &id));
  EXPECT_EQ(Id(90), id);

  // A longer description: one new block, the old one freed.
  void* heap = nullptr;
  // The heap that holds the records of the objects. It is needed below to ask whether a block is
  // still allocated.
  ASSERT_HR(S_OK, factory_->GetHeap(&heap));
  RecordFields longer;
  longer.mask = ZMASK_DESCRIPTION | ZMASK_UPDATEDATE;
  // Grows from 10 to 32 characters, so the parts behind the description no longer fit where they
  // were and a new block is required.
  longer.description = u"Da de alta a los clientes nuevos";
  longer.update_date = 41000;
  incoming = MakeRecord(longer);
  ASSERT_HR(S_OK, data->SetData(incoming.get()));
  PZPERSIST moved = HeldRecord(object.Get());
  // From here on the old pointer serves as an address to compare and must not be read through.
  EXPECT_NE(before, moved);
  EXPECT_FALSE(HeapValidate(heap, 0, before)) << "the old block is freed";
  EXPECT_EQ(0, ZPersistIsCorrupt(moved));
  // The remaining checks take one value of each kind: the part that grew, texts and content that
  // were carried over, a date from the incoming record and a date it did not name.
  EXPECT_HR(S_OK, object->GetString(ZMASK_DESCRIPTION, text.Out()));
  EXPECT_EQ("Da de alta a los clientes nuevos", text.Utf8());
  EXPECT_HR(S_OK, object->GetString(ZMASK_NAME, text.Out()));
  EXPECT_EQ("Alta de clientez", text.Utf8());
  EXPECT_HR(S_OK, object->GetString(ZMASK_UPDATEUSER, text.Out()));
  EXPECT_EQ("beto", text.Utf8());
  DATE date = 0;
  EXPECT_HR(S_OK, object->GetDate(ZMASK_UPDATEDATE, &date));
  EXPECT_EQ(41000, date);
  EXPECT_HR(S_OK, object->GetDate(ZMASK_CREATEDATE, &date));
  EXPECT_EQ(40000.5, date);
  ULONG_PTR content = 0;
  // The content address has to be asked for again, since one obtained before the merge would point
  // into the freed block.
  ASSERT_HR(S_OK, object->GetLong(ZMASK_CONTENT, &content));
  EXPECT_EQ("CONTENT", std::string(reinterpret_cast<const char*>(content), 7));

  // The held record handed back as incoming data changes nothing.
  ASSERT_HR(S_OK, data->SetData(moved));
  EXPECT_EQ(moved, HeldRecord(object.Get()));
  EXPECT_HR(S_OK, object->GetString(ZMASK_NAME, text.Out()));
  EXPECT_EQ("Alta de clientez", text.Utf8());
}

// A record of a megabyte or more whose parts change length is laid out anew where it lies:
// its large content is not held a second time (the record heap's peak shows a second block),
// and every part ends up where it belongs, moved or written. One that would shrink below half
// its size gets a new block.
TEST_F(ObjectTest, SetDataLaysOutALargeRecordWhereItLies) {
  // Three megabytes, well over the size from which a record is laid out in place.
  constexpr size_t kLarge = size_t{3} << 20;
  std::string large(kLarge, '\0');
  // The byte pattern repeats every 256 positions through i * 7, and i / 4099 shifts it as it goes
  // on. Content that ends up at a wrong offset therefore does not compare equal by chance, as a
  // constant fill would.
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + i / 4099);
  // Half the size plus 13 bytes, that is 1572877, keeps the record above half its former size, so
  // it stays in its block. Reversing it makes the new bytes differ from the old ones at the same
  // place.
  std::string other = large.substr(0, kLarge / 2 + 13);
  std::reverse(other.begin(), other.end());
  // The first group of fields describes the incoming record, the second what the object must hold
  // after the merge.
  struct Case {
    const char* what;
    uint32_t mask;  // the incoming record's Mask, beside the bits of the parts it holds
    std::u16string name;
    std::string content;
    std::u16string update_user;
    std::string audit;
    bool one_block;  // laid out where it lies
    // What the object then holds.
    std::u16string held_name;
    // A pointer, so that the table does not carry more copies of the large content. Null means the
    // object must hold the content of the case itself.
    const std::string* held_content;
    std::u16string held_update_user;
    std::string held_audit;
  };
  // The cases push the content in both directions. A longer name moves it up, a shorter one moves
  // it down, and in both its old and new places overlap, so a copy made in the wrong direction
  // would destroy bytes.
  const Case cases[] = {
      {"the answer to its creation: the same content, users and audit added", ZMASK_ALL_REQUIRED,
       u"Grande", large, u"ana", "Alta;", true, u"Grande", &large, u"ana", "Alta;"},
      {"a longer name: the content moves towards the end", ZMASK_NAME, u"Un nombre bastante más largo", {}, {},
       {}, true, u"Un nombre bastante más largo", &large, {}, {}},
      {"a shorter name and an audit: the content moves towards the start", ZMASK_NAME | ZMASK_AUDIT, u"G", {},
       {}, "Cambio;", true, u"G", &large, {}, "Cambio;"},
      {"a new content of half the size", ZMASK_CONTENT | ZMASK_UPDATEUSER, {}, other, u"beto", {}, true,
       u"Grande", &other, u"beto", {}},
      {"a content of a few bytes: a block of its own", ZMASK_CONTENT, {}, "poco", {}, {}, false, u"Grande",
       nullptr, {}, {}},
  };
  void* heap = nullptr;
  ASSERT_HR(S_OK, factory_->GetHeap(&heap));
  // Raised before each use, so the five cases have the identifiers 301 to 305 and each starts from
  // an object of its own.
  uint32_t n = 300;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordFields fields = ObjectFields(Id(++n), kProcess, kRoot, u"Grande");
    // This part lies before the content and is in none of the incoming records, so it has to
    // survive every merge unchanged.
    fields.description = u"Un archivo";
    fields.content = large;
    ComPtr<IZObject> object = Make(fields);
    ASSERT_TRUE(object);
    RecordFields change;
    change.mask = c.mask;
    // The identifiers repeat those the object already has, so the merge leaves them alike whether
    // or not the Mask of the case names them.
    change.id = Id(n);
    change.state = kAdmin;
    change.parent = kRoot;
    change.class_id = kProcess;
    change.name = c.name;
    change.content = c.content;
    change.update_user = c.update_user;
    change.audit = c.audit;
    // Made before the heap is measured, so its own large content does not count towards the growth
    // caused by SetData.
    RecordPtr incoming = MakeRecord(change);
    HeapUsage before{}, after{};
    ASSERT_TRUE(HeapGetUsage(heap, &before));
    ASSERT_HR(S_OK, object.As<IZDataObject>()->SetData(incoming.get()));
    ASSERT_TRUE(HeapGetUsage(heap, &after));
    if (c.one_block) {
      // A quarter of the content, 786432 bytes, is allowed for on top of what was held before. A
      // second block would add about three megabytes, or half of that in the case with the smaller
      // content, and exceed the limit either way.
      EXPECT_LT(after.peak, before.held + kLarge / 4) << "the record was held twice";
    }
    PZPERSIST held = HeldRecord(object.Get());
    // Looks at both layers: the lengths and check sum inside the record, and the heap's own view
    // of the block after it has been resized.
    EXPECT_EQ(0, ZPersistIsCorrupt(held));
    EXPECT_TRUE(HeapValidate(heap, 0, held));
    Bstr text;
    EXPECT_HR(S_OK, object->GetString(ZMASK_NAME, text.Out()));
    EXPECT_EQ(Utf8(c.held_name), text.Utf8());
    EXPECT_HR(S_OK, object->GetString(ZMASK_DESCRIPTION, text.Out()));
    EXPECT_EQ("Un archivo", text.Utf8()) << "a part before the content that the record lacks is kept";
    const std::string& content = c.held_content ? *c.held_content : c.content;
    // Fatal on a mismatch, because the comparison on the next line reads that many bytes from both
    // sides.
    ASSERT_EQ(content.size(), held->ContentLen);
    EXPECT_EQ(0, std::memcmp(content.data(), ZPersistGetContent(held), content.size()));
    // Text lengths in the record are in bytes, two for each UTF-16 unit: "ana" gives 6. The audit
    // below is compared as single bytes.
    EXPECT_EQ(c.held_update_user.size() * 2, held->UpdateUserLen);
    EXPECT_EQ(0, std::memcmp(c.held_update_user.data(), ZPersistGetPart(held, ZPart::kUpdateUser), held->UpdateUserLen));
    EXPECT_EQ(c.held_audit, std::string(reinterpret_cast<const char*>(ZPersistGetPart(held, ZPart::kAudit)),
                                        held->AuditLen));
  }
}

// A merge that is refused must leave the object as it was. The test also marks where the limit of
// 255 characters applies, and that a damaged record is turned away.
TEST_F(ObjectTest, SetDataRefusesLongNamesAndDamagedRecords) {
  ComPtr<IZObject> object = Make(ObjectFields(Id(5), kProcess, kRoot, u"Corto"));
  ComPtr<IZDataObject> data = object.As<IZDataObject>();
  PZPERSIST held = HeldRecord(object.Get());

  struct Case {
    const char* what;
    uint32_t bit;
    HRESULT code;
  };
  // The two cases run on the same object, so the second one starts with the name of 255 characters
  // that the first one left behind.
  for (const Case& c : {Case{"name", ZMASK_NAME, Code(0xC1000002)},
                        Case{"description", ZMASK_DESCRIPTION, Code(0xC1000003)}}) {
    SCOPED_TRACE(c.what);
    RecordFields too_long;
    // One bit and one part per record, so the refusal can be due to nothing but the length of that
    // part.
    too_long.mask = c.bit;
    (c.bit == ZMASK_NAME ? too_long.name : too_long.description) = std::u16string(256, u'x');
    RecordPtr incoming = MakeRecord(too_long);
    // Read anew for each case, since the accepted half of the first case changes the name.
    Bstr name_before;
    object->GetString(ZMASK_NAME, name_before.Out());
    EXPECT_HR(c.code, data->SetData(incoming.get()));
    RaisedError error = TakeError();
    EXPECT_EQ(c.code, error.code);
    // The message must tell the user the limit, not just that the text is too long.
    EXPECT_NE(std::string::npos, error.description.find("255")) << error.description;
    EXPECT_EQ(held, HeldRecord(object.Get())) << "nothing changes";
    Bstr name;
    object->GetString(ZMASK_NAME, name.Out());
    EXPECT_EQ(name_before.Utf8(), name.Utf8());
    // 255 characters fit.
    (c.bit == ZMASK_NAME ? too_long.name : too_long.description).resize(255);
    // The same fields, cut by one character. Together with the refusal at 256 this pins the limit
    // exactly.
    incoming = MakeRecord(too_long);
    EXPECT_HR(S_OK, data->SetData(incoming.get()));
    // The accepted merge lengthened a part, so the pointer from before may refer to a freed block.
    held = HeldRecord(object.Get());
  }

  // The first data of an empty object is taken as it comes.
  ASSERT_HR(S_OK, data->Clear());
  // One character more than a merge accepts. That it goes through shows that the limit is not
  // applied when there is no earlier data.
  RecordFields first = ObjectFields(Id(5), kProcess, kRoot, std::u16string(256, u'y'));
  RecordPtr incoming = MakeRecord(first);
  EXPECT_HR(S_OK, data->SetData(incoming.get()));

  RecordPtr damaged = MakeRecord(ObjectFields(Id(5), kProcess, kRoot, u"Roto"));
  // Two bytes are one UTF-16 unit. The field is changed after MakeRecord has computed the check
  // sum, so the two disagree.
  damaged->NameLen += 2;  // lengths no longer match the check sum
  EXPECT_HR(ZE_RECORD_CORRUPT, data->SetData(damaged.get()));
  RaisedError error = TakeError();
  EXPECT_EQ(ZE_RECORD_CORRUPT, error.code);
  EXPECT_NE(std::string::npos, error.description.find("CZObjectBase::SetData ppersist")) << error.description;
  EXPECT_HR(E_INVALIDARG, data->SetData(nullptr));
}

// Shows the two forms of GetData: without a heap it hands out the object's own memory, with a heap
// a block that the caller owns.
TEST_F(ObjectTest, GetDataHandsOutTheRecordOrACopy) {
  ComPtr<IZObject> object = MakeFull();
  ComPtr<IZDataObject> data = object.As<IZDataObject>();
  PZPERSIST own = nullptr;
  ASSERT_HR(S_OK, data->GetData(nullptr, &own));
  ULONG_PTR content = 0;
  ASSERT_HR(S_OK, object->GetLong(ZMASK_CONTENT, &content));
  EXPECT_EQ(reinterpret_cast<ULONG_PTR>(ZPersistGetContent(own)), content) << "an address inside the record";

  // A private heap of the test, so that HeapValidate can prove that the copy was allocated in the
  // heap passed in.
  HANDLE heap = HeapCreate(0, 0, 0);
  PZPERSIST copy = nullptr;
  ASSERT_HR(S_OK, data->GetData(heap, &copy));
  EXPECT_NE(own, copy);
  EXPECT_TRUE(HeapValidate(heap, 0, copy));
  EXPECT_EQ(own->ContentLen, copy->ContentLen);
  EXPECT_EQ(0, std::memcmp(ZPersistGetContent(own), ZPersistGetContent(copy), own->ContentLen));
  // The copy goes back to the heap it came from, and before that heap is destroyed.
  EXPECT_HR(S_OK, ZPersistFree(heap, copy));
  HeapDestroy(heap);
  EXPECT_HR(E_POINTER, data->GetData(nullptr, nullptr));
}

// Runs GetObject over links that exist and links that do not, for a plain object, a relation and a
// class, and then changes links through IZDataObject. Errors carry a description when the record
// names an identifier that cannot be resolved, and none when it names nothing.
TEST_F(ObjectTest, LinksPresentAndMissing) {
  ComPtr<IZObject> parent = Make(ObjectFields(Id(20), kProcess, kRoot, u"Padre"));
  ComPtr<IZObject> child = Make(ObjectFields(Id(21), kProcess, kRoot, u"Hijo"));
  RecordFields relation_spec = ObjectFields(Id(22), kCalls, Id(20), u"R");
  // Parent and child are the two ends of the relation: Id(20) calls for Id(21) through an instance
  // of kCalls.
  relation_spec.child = Id(21);
  ComPtr<IZObject> relation = Make(relation_spec);
  ASSERT_TRUE(relation);
  ComPtr<IZObject> admin = Cached(kAdmin);
  ComPtr<IZObject> root = Cached(kRoot);

  // The pointers are plain ones. The ComPtr variables around the table keep the objects alive
  // while it is used.
  struct Case {
    const char* what;
    IZObject* object;
    ULONG mask;
    HRESULT hr;
    IZObject* expected;
  };
  ComPtr<IZObject> process_class = Cached(kProcess);
  ComPtr<IZObject> calls_class = Cached(kCalls);
  // The same mask can give different results by kind of object. Child is an error on a plain
  // object and a link on a relation; a missing lock state is 0xC0400054 on a plain object, but an
  // invalid argument on a relation or a class.
  const Case kCases[] = {
      {"object itself", parent.Get(), ZMASK_ID, S_OK, parent.Get()},
      {"object end user", parent.Get(), ZMASKEX_ENDUSER, S_OK, parent.Get()},
      {"object class", parent.Get(), ZMASK_CLASS, S_OK, process_class.Get()},
      {"object state", parent.Get(), ZMASK_STATE, S_OK, admin.Get()},
      {"object parent", parent.Get(), ZMASK_PARENT, S_OK, root.Get()},
      {"object child", parent.Get(), ZMASK_CHILD, Code(0xC0400018), nullptr},
      {"object format", parent.Get(), ZMASK_FORMAT, Code(0xC0400014), nullptr},
      {"object lock state", parent.Get(), ZMASK_LOCKSTATE, Code(0xC0400054), nullptr},
      {"object name", parent.Get(), ZMASK_NAME, E_INVALIDARG, nullptr},
      {"relation class", relation.Get(), ZMASK_CLASS, S_OK, calls_class.Get()},
      {"relation parent", relation.Get(), ZMASK_PARENT, S_OK, parent.Get()},
      {"relation child", relation.Get(), ZMASK_CHILD, S_OK, child.Get()},
      {"relation lock state", relation.Get(), ZMASK_LOCKSTATE, E_INVALIDARG, nullptr},
      {"class itself", process_class.Get(), ZMASK_CLASS, S_OK, process_class.Get()},
      {"class base", process_class.Get(), ZMASK_PARENT, S_OK, Cached(ZKEY_OBJECT).Get()},
      {"class format", process_class.Get(), ZMASK_FORMAT, Code(0xC0400014), nullptr},
      {"class lock state", process_class.Get(), ZMASK_LOCKSTATE, E_INVALIDARG, nullptr},
      {"admin state is its own state", admin.Get(), ZMASK_STATE, S_OK, admin.Get()},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ComPtr<IZObject> linked;
    EXPECT_HR(c.hr, c.object->GetObject(c.mask, linked.Out()));
    // A case without an expected object must also leave the output empty, not just return its
    // code.
    EXPECT_TRUE(c.expected ? IsSameObject(linked.Get(), c.expected) : !linked);
    EXPECT_FALSE(TakeError().present) << "the record holds no identifier to name";
  }

  // A link that the record names but that is not there is reported with its identifier.
  ComPtr<IZDataObject> data = parent.As<IZDataObject>();
  // Unlinking the state fails with the code for a missing state. The record still names kAdmin, so
  // this time there is an identifier to report.
  EXPECT_HR(Code(0xC0400016), data->SetState(nullptr));
  RaisedError error = TakeError();
  EXPECT_EQ(Code(0xC0400016), error.code);
  EXPECT_NE(std::string::npos, error.description.find(IdText(kAdmin))) << error.description;
  // Written straight into the record, so it names an object that was never linked. The same
  // request that failed silently in the table now reports Id(77).
  HeldRecord(parent.Get())->LockState = Id(77);
  ComPtr<IZObject> lock_state;
  EXPECT_HR(Code(0xC0400054), parent->GetObject(ZMASK_LOCKSTATE, lock_state.Out()));
  EXPECT_NE(std::string::npos, TakeError().description.find(IdText(Id(77))));
  // Any object can serve as the lock state here; the parent itself is used because it is at hand.
  ASSERT_HR(S_OK, data->SetLockState(parent.Get()));
  EXPECT_HR(S_OK, parent->GetObject(ZMASK_LOCKSTATE, lock_state.Out()));
  EXPECT_TRUE(IsSameObject(lock_state.Get(), parent.Get()));

  // A plain object and a class have no child; a class is its own class.
  EXPECT_HR(Code(0xC0400018), data->SetChild(child.Get()));
  ComPtr<IZDataObject> class_data = process_class.As<IZDataObject>();
  // Passing null is accepted because a class needs no other class, while a different class is
  // refused.
  EXPECT_HR(S_OK, class_data->SetClass(nullptr));
  EXPECT_HR(Code(0xC0400015), class_data->SetClass(calls_class.Get()));
  // Takes away the pending error information, so it cannot be mistaken for that of a later call.
  TakeError();
  // Reports success, yet the class still has no format afterwards, as the next line shows: the
  // setter ignores the object.
  EXPECT_HR(S_OK, class_data->SetFormat(parent.Get()));
  EXPECT_HR(Code(0xC0400014), process_class->GetObject(ZMASK_FORMAT, lock_state.Out()));
  ComPtr<IZDataObject> relation_data = relation.As<IZDataObject>();
  EXPECT_HR(Code(0xC0400018), relation_data->SetChild(nullptr));
  TakeError();
  ComPtr<IZObject> classless = Make(ObjectFields(Id(23), kProcess, kRoot, u"Sin clase"));
  // An object answers IZClass through its class, so it has to lose that class before it can stand
  // for an object that is none.
  ASSERT_HR(S_OK, classless.As<IZDataObject>()->Clear());
  EXPECT_HR(E_NOINTERFACE, relation_data->SetClass(classless.Get())) << "an object that is no class";
  ComPtr<IZObject> relation_class;
  // The refused SetClass also dropped the link that was there: the same request found calls_class
  // in the table above.
  EXPECT_HR(Code(0xC0400015), relation->GetObject(ZMASK_CLASS, relation_class.Out()));
  TakeError();
}

// Asking an object for IZClass leads to its class object, which is a different COM object. Callers
// cannot compare the two as one identity, nor expect to get back from the class to the object.
TEST_F(ObjectTest, ClassInterfaceIsTheClassObjects) {
  ComPtr<IZObject> object = Make(ObjectFields(Id(30), kProcess, kRoot, u"Objeto"));
  ComPtr<IZClass> via_object = object.As<IZClass>();
  ASSERT_TRUE(via_object);
  ComPtr<IZObject> class_object = Cached(kProcess);
  EXPECT_TRUE(IsSameObject(via_object.Get(), class_object.Get())) << "another COM identity: the class";
  EXPECT_FALSE(IsSameObject(via_object.Get(), object.Get()));

  ComPtr<ISupportErrorInfo> support = object.As<ISupportErrorInfo>();
  ASSERT_TRUE(support);
  // Of the three interfaces asked about, IZObject is the one declared to provide error
  // information.
  EXPECT_HR(S_OK, support->InterfaceSupportsErrorInfo(IidOf<IZObject>()));
  EXPECT_HR(S_FALSE, support->InterfaceSupportsErrorInfo(IidOf<IZDataObject>()));
  EXPECT_HR(S_FALSE, support->InterfaceSupportsErrorInfo(IidOf<IZClass>()));

  // After Clear the object has no class and no data.
  ASSERT_HR(S_OK, object.As<IZDataObject>()->Clear());
  ComPtr<IZClass> none;
  EXPECT_HR(E_NOINTERFACE, object->QueryInterface(none.Out()));
  ULONG_PTR value = 0;
  // 0xC0400022 stands for an object without any data. It differs from 0xC0400003, which a record
  // gives when the bit of the field is missing.
  EXPECT_HR(Code(0xC0400022), object->GetLong(ZMASK_ATTRIBUTES, &value));
  EXPECT_EQ(Code(0xC0400022), TakeError().code);
  ComPtr<IZObject> state;
  EXPECT_HR(Code(0xC0400016), object->GetObject(ZMASK_STATE, state.Out())) << "no longer its own state";
  Bstr name;
  EXPECT_HR(Code(0xC0400022), object->GetName(ZMASK_ID, ZDISPNAME_NORMAL, name.Out()));
}

// An object counts as deleted by its own date, by that of an ancestor, or by being outside its
// period; a relation also by either of its ends.
TEST_F(ObjectTest, DeletionAndValidity) {
  // The periods below are set a full day before or after this moment, so the time the test takes
  // to run does not affect them.
  DATE now = 0;
  ZGetCurrentDate(&now);
  RecordFields deleted_spec = ObjectFields(Id(40), kProcess, kRoot, u"Borrado");
  deleted_spec.delete_date = 40123;
  ComPtr<IZObject> deleted = Make(deleted_spec);
  // Has no delete date of its own; anything it reports comes from Id(40) above it.
  ComPtr<IZObject> below = Make(ObjectFields(Id(41), kProcess, Id(40), u"Debajo"));
  ComPtr<IZObject> alive = Make(ObjectFields(Id(42), kProcess, kRoot, u"Vivo"));
  ASSERT_TRUE(below && alive);

  EXPECT_HR(S_OK, deleted->IsDeleted());
  EXPECT_HR(S_OK, below->IsDeleted()) << "an ancestor's deletion counts";
  EXPECT_HR(S_FALSE, alive->IsDeleted());
  DATE date = 0;
  // GetDate looks up the chain like IsDeleted does, so the answer is not the 0 held in the
  // object's own record.
  EXPECT_HR(S_OK, below->GetDate(ZMASK_DELETEDATE, &date));
  EXPECT_EQ(40123, date) << "the deleted parent's date";

  struct Case {
    const char* what;
    uint32_t mask;
    DATE begin, end;
    HRESULT valid;
  };
  // In the last two cases the period begins tomorrow and ended yesterday, so either date would
  // make the object invalid if it were looked at. S_OK shows that the period counts when both bits
  // are present.
  const Case kCases[] = {
      {"no dates", ZMASK_BEGINDATE | ZMASK_ENDDATE, 0, 0, S_OK},
      {"inside", ZMASK_BEGINDATE | ZMASK_ENDDATE, now - 1, now + 1, S_OK},
      {"not begun", ZMASK_BEGINDATE | ZMASK_ENDDATE, now + 1, 0, S_FALSE},
      {"ended", ZMASK_BEGINDATE | ZMASK_ENDDATE, 0, now - 1, S_FALSE},
      {"only the begin bit", ZMASK_BEGINDATE, now + 1, now - 1, S_OK},
      {"only the end bit", ZMASK_ENDDATE, now + 1, now - 1, S_OK},
  };
  uint32_t n = 50;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    RecordFields s = ObjectFields(Id(n++), kProcess, kRoot, u"Periodo");
    // Takes both bits out of the default Mask before adding those of the case, so that "only one
    // bit" really means one.
    s.mask = (s.mask & ~(ZMASK_BEGINDATE | ZMASK_ENDDATE)) | c.mask;
    s.begin_date = c.begin;
    s.end_date = c.end;
    ComPtr<IZObject> object = Make(s);
    EXPECT_HR(c.valid, object->IsValid());
    // IsDeleted must give the opposite answer to IsValid in each case, although none of these
    // records has a delete date.
    EXPECT_HR(c.valid == S_OK ? S_FALSE : S_OK, object->IsDeleted())
        << "outside its period it counts as deleted";
  }

  // A relation is deleted with either end.
  RecordFields relation_spec = ObjectFields(Id(60), kCalls, Id(42), u"R");
  // The deletion is two steps away: the relation's child is Id(41), and it is the parent of that
  // child, Id(40), that has the date. The other end, Id(42), is alive.
  relation_spec.child = Id(41);
  ComPtr<IZObject> relation = Make(relation_spec);
  EXPECT_HR(S_OK, relation->IsDeleted());
  EXPECT_HR(S_OK, relation->GetDate(ZMASK_DELETEDATE, &date));
  EXPECT_EQ(40123, date) << "the child's deletion date, through its parent";
  relation_spec.id = Id(61);
  // Both ends are now the living object, so nothing deletes the relation. A new identifier makes
  // it a separate one.
  relation_spec.child = Id(42);
  EXPECT_HR(S_FALSE, Make(relation_spec)->IsDeleted());
}

// ---------------------------------------------------------------------------------------------
// Contents

constexpr CLSID CLSID_TestStreamValue = MakeGuid("6C1D8E32-A4F5-4B1C-9D72-3E8F0B5C4A21");
// Also the class written into the root of the compound file that StorageBytes builds, where it
// decides which object is loaded.
constexpr CLSID CLSID_TestStorageValue = MakeGuid("6C1D8E32-A4F5-4B1C-9D72-3E8F0B5C4A23");
// Has no type of its own. The class table creates it as a CTestStorageValue but leaves out the
// mark for content.
constexpr CLSID CLSID_TestUnsafeValue = MakeGuid("6C1D8E32-A4F5-4B1C-9D72-3E8F0B5C4A22");

// Four bytes of a value read from a stream.
inline HRESULT ReadValue(IStream* stream, LONG* value) {
  // A stream may report success and still deliver fewer bytes than asked for, so the count
  // decides: three bytes read give E_FAIL, not a half-filled value.
  ULONG read = 0;
  HRESULT hr = stream->Read(value, 4, &read);
  return FAILED(hr) ? hr : read == 4 ? S_OK : E_FAIL;
}

// A value saved into a stream (four bytes after the class identifier).
class CTestStreamValue final : public ComObject<CTestStreamValue, ITestStoredValue, IPersistStream> {
 public:
  HRESULT STDMETHODCALLTYPE Get(LONG* value) override {
    *value = value_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override {
    *clsid = CLSID_TestStreamValue;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsDirty() override { return S_FALSE; }
  // Expects the stream to stand behind the 16 bytes of the class identifier, which belong to
  // whoever picks the class.
  HRESULT STDMETHODCALLTYPE Load(IStream* stream) override { return ReadValue(stream, &value_); }
  HRESULT STDMETHODCALLTYPE Save(IStream* stream, BOOL) override {
    return stream->Write(&value_, 4, nullptr);
  }
  HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER* size) override {
    // The size of the data alone, without the class identifier.
    size->QuadPart = 4;
    return S_OK;
  }

 private:
  LONG value_ = 0;
};

// A value saved into a storage (a stream "Value" of four bytes).
class CTestStorageValue final : public ComObject<CTestStorageValue, ITestStoredValue, IPersistStorage> {
 public:
  HRESULT STDMETHODCALLTYPE Get(LONG* value) override {
    *value = value_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override {
    *clsid = CLSID_TestStorageValue;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsDirty() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE InitNew(IStorage*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Load(IStorage* storage) override {
    ComPtr<IStream> stream;
    // Compound files require their streams to be opened for exclusive use; other sharing modes are
    // rejected.
    HRESULT hr = storage->OpenStream(u"Value", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.Out());
    if (FAILED(hr)) return hr;
    return ReadValue(stream.Get(), &value_);
  }
  // The tests load this class but do not save it. The compound file it reads from is written by
  // StorageBytes.
  HRESULT STDMETHODCALLTYPE Save(IStorage*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SaveCompleted(IStorage*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE HandsOffStorage() override { return S_OK; }

 private:
  LONG value_ = 0;
};

// The third entry creates the same type as the second and differs in lacking safe_for_content. A
// refusal of its class is therefore due to the mark and not to how the object behaves.
const ClassEntry kStoredValueClasses[] = {
    {.clsid = &CLSID_TestStreamValue,
     .create = &CTestStreamValue::CreateInstance<>,
     .registered = false,
     .safe_for_content = true},
    {.clsid = &CLSID_TestStorageValue,
     .create = &CTestStorageValue::CreateInstance<>,
     .registered = false,
     .safe_for_content = true},
    {.clsid = &CLSID_TestUnsafeValue, .create = &CTestStorageValue::CreateInstance<>, .registered = false},
};

// The bytes of a compound file whose root has class clsid and a stream "Value" with value.
std::string StorageBytes(REFCLSID clsid, LONG value) {
  // The lock bytes own their memory and release it with themselves, which is why the function
  // returns a copy of the bytes.
  ComPtr<ILockBytes> bytes;
  EXPECT_HR(S_OK, CreateILockBytesOnHGlobal(nullptr, TRUE, bytes.Out()));
  {
    // The inner scope releases stream and storage before the memory is read, so nothing of the
    // file is still pending in them.
    ComPtr<IStorage> storage;
    EXPECT_HR(S_OK, StgCreateDocfileOnILockBytes(
                        bytes.Get(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, storage.Out()));
    // The class in the root is what a loader reads to decide which object the file contains.
    EXPECT_HR(S_OK, storage->SetClass(clsid));
    ComPtr<IStream> stream;
    EXPECT_HR(S_OK, storage->CreateStream(u"Value", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                          stream.Out()));
    EXPECT_HR(S_OK, stream->Write(&value, 4, nullptr));
    EXPECT_HR(S_OK, storage->Commit(STGC_DEFAULT));
  }
  HGLOBAL global = nullptr;
  // Yields the handle that the lock bytes still own, so it is locked and unlocked here but not
  // freed.
  EXPECT_HR(S_OK, GetHGlobalFromILockBytes(bytes.Get(), &global));
  const char* data = static_cast<const char*>(GlobalLock(global));
  std::string result(data, GlobalSize(global));
  GlobalUnlock(global);
  return result;
}

// Returns the bytes behind a stream on global memory from the very beginning, whatever the
// stream's position. It does not move that position, so a test can still check where the stream
// stands.
std::string StreamText(IStream* stream) {
  HGLOBAL global = nullptr;
  EXPECT_HR(S_OK, GetHGlobalFromStream(stream, &global));
  const char* data = static_cast<const char*>(GlobalLock(global));
  std::string result(data, GlobalSize(global));
  GlobalUnlock(global);
  return result;
}

// Adds the stored test classes and helpers for objects with content to the model of ObjectTest.
class ContentTest : public ObjectTest {
 protected:
  void SetUp() override {
    // SetUp runs for each test, but the static variable is initialised once, so the classes are
    // registered a single time per process. The comma expression is there to give the variable a
    // value.
    static const bool registered = (RegisterBuiltinClasses(kStoredValueClasses), true);
    (void)registered;
    ObjectTest::SetUp();
  }

  // The number becomes the identifier of the object, so a test that makes several objects gives
  // each its own.
  ComPtr<IZObject> WithContent(uint32_t n, std::string content) {
    RecordFields s = ObjectFields(Id(n), kProcess, kRoot, u"Contenido");
    s.content = std::move(content);
    s.mask |= ZMASK_CONTENT;
    return Make(s);
  }

  // Takes the interface identifier from the type of the pointer, so what is asked for and what is
  // stored cannot differ.
  template <class I>
  HRESULT Load(IZObject* object, ComPtr<I>* out) {
    GUID iid = IidOf<I>();
    return object->LoadObjectFromContent(&iid, out->OutVoid());
  }
};

TEST_F(ContentTest, BytesRoundTripThroughAStream) {
  // The length is given because the text contains a zero byte: 3 + 1 + 5 + 1 = 10. Without it the
  // string would end after "raw", and the test would not notice content cut off at the zero.
  const std::string bytes("raw\0bytes\xff", 10);
  ComPtr<IZObject> object = WithContent(1, bytes);
  ComPtr<IStream> stream;
  ASSERT_HR(S_OK, Load(object.Get(), &stream));
  EXPECT_EQ(bytes, StreamText(stream.Get()));
  // Reading without seeking shows that the stream is handed out ready for use and not left at its
  // end.
  char first[3];
  ULONG read = 0;
  ASSERT_HR(S_OK, stream->Read(first, 3, &read)) << "positioned at the start";
  EXPECT_EQ("raw", std::string(first, read));

  ComPtr<ILockBytes> lock_bytes;
  ASSERT_HR(S_OK, Load(object.Get(), &lock_bytes));
  char all[10];
  ASSERT_HR(S_OK, lock_bytes->ReadAt(ULARGE_INTEGER{0}, all, 10, &read));
  EXPECT_EQ(bytes, std::string(all, read));

  // Saving writes the part into a stream, or at offset 0 of lock bytes.
  ComPtr<IStream> target;
  ASSERT_HR(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, target.Out()));
  // Puts the position at 2, so the check that follows tells writing at the current position apart
  // from writing at the start.
  ASSERT_HR(S_OK, target->Write("ab", 2, nullptr));
  ASSERT_HR(S_OK, object->SaveContent(target.Get()));
  EXPECT_EQ("ab" + bytes, StreamText(target.Get()));
  ComPtr<ILockBytes> target_bytes;
  ASSERT_HR(S_OK, CreateILockBytesOnHGlobal(nullptr, TRUE, target_bytes.Out()));
  ASSERT_HR(S_OK, object->SaveContent(target_bytes.Get()));
  ASSERT_HR(S_OK, target_bytes->ReadAt(ULARGE_INTEGER{0}, all, 10, &read));
  EXPECT_EQ(bytes, std::string(all, read));
  EXPECT_HR(E_INVALIDARG, object->SaveContent(nullptr));
  // The object is a valid COM object but offers neither of the interfaces that can be written to,
  // which is a different error from passing null.
  EXPECT_HR(E_NOINTERFACE, object->SaveContent(object.Get())) << "a target that is no stream";
}

TEST_F(ContentTest, StoredObjectsOfSafeClassesLoad) {
  // An object saved into a stream: class identifier, then its data.
  std::string saved(reinterpret_cast<const char*>(&CLSID_TestStreamValue), sizeof(CLSID));
  const LONG value = 1234;
  // Gives 16 + 4 = 20 bytes, the layout that CTestStreamValue::Load reads once the class
  // identifier has been taken off.
  saved.append(reinterpret_cast<const char*>(&value), 4);
  ComPtr<ITestStoredValue> loaded;
  ASSERT_HR(S_OK, Load(WithContent(1, saved).Get(), &loaded));
  LONG got = 0;
  loaded->Get(&got);
  EXPECT_EQ(1234, got);

  // A compound file: handed out as a storage, or its object loaded from it.
  ComPtr<IZObject> stored = WithContent(2, StorageBytes(CLSID_TestStorageValue, 77));
  ComPtr<IStorage> storage;
  ASSERT_HR(S_OK, Load(stored.Get(), &storage));
  STATSTG stat{};
  // Leaves out the name, which would otherwise be allocated and have to be freed here.
  ASSERT_HR(S_OK, storage->Stat(&stat, STATFLAG_NONAME));
  EXPECT_EQ(CLSID_TestStorageValue, stat.clsid);
  // Lets go of the first storage before the content is opened again for the object.
  storage = nullptr;
  ASSERT_HR(S_OK, Load(stored.Get(), &loaded));
  loaded->Get(&got);
  EXPECT_EQ(77, got);
}

// Covers both ways of storing an object, since each names its class in a different place. In each
// case the class is judged before any object reaches the caller.
TEST_F(ContentTest, StoredClassesNotMarkedSafeAreRefused) {
  struct Case {
    const char* what;
    std::string content;
    CLSID clsid;
    HRESULT hr;
  };
  // Does not appear in the class table, so creating it must fail as an unknown class rather than
  // as a denied one.
  constexpr CLSID kUnregistered = MakeGuid("6C1D8E32-A4F5-4B1C-9D72-3E8F0B5C4A2F");
  // Adds four zero bytes after the identifier, a complete value, so that the refusal cannot be put
  // down to data that is too short.
  auto in_stream = [](REFCLSID clsid) {
    std::string saved(reinterpret_cast<const char*>(&clsid), sizeof(CLSID));
    return saved + std::string(4, '\0');
  };
  // The last case names a class that the library does register. Being registered is not enough to
  // be loaded from content; the mark is needed as well.
  const Case kCases[] = {
      {"stream, class without the mark", in_stream(CLSID_TestUnsafeValue), CLSID_TestUnsafeValue,
       E_ACCESSDENIED},
      {"stream, unknown class", in_stream(kUnregistered), kUnregistered, REGDB_E_CLASSNOTREG},
      {"storage, class without the mark", StorageBytes(CLSID_TestUnsafeValue, 1), CLSID_TestUnsafeValue,
       E_ACCESSDENIED},
      {"storage, a registered library class", StorageBytes(CLSID_ZObjectFactory, 1), CLSID_ZObjectFactory,
       E_ACCESSDENIED},
  };
  uint32_t n = 10;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ComPtr<ITestStoredValue> loaded;
    EXPECT_HR(c.hr, Load(WithContent(n++, c.content).Get(), &loaded));
    EXPECT_FALSE(loaded);
    RaisedError error = TakeError();
    // The call returns the precise cause, such as E_ACCESSDENIED, while the error information has
    // one common code for all cases and names the class in its text.
    EXPECT_EQ(Code(0xC0400012), error.code);
    // A GUID in braces takes 38 characters, and the terminator makes 39.
    OLECHAR text[40];
    StringFromGUID2(c.clsid, text, 40);
    EXPECT_NE(std::string::npos, error.description.find(Utf8(text))) << error.description;
  }
}

TEST_F(ContentTest, EmptyContentIsAnError) {
  ComPtr<IZObject> object = WithContent(1, "");
  // Makes sure the bit is present, so that loading gets past the Mask and reports the empty part
  // instead.
  HeldRecord(object.Get())->Mask |= ZMASK_CONTENT;
  ComPtr<IStream> stream;
  EXPECT_HR(Code(0xC0400024), Load(object.Get(), &stream));
  EXPECT_NE(std::string::npos, TakeError().description.find("Contenido"));
  ComPtr<IStream> target;
  ASSERT_HR(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, target.Out()));
  // Saving treats an empty content as success, unlike loading: no bytes are written, but no object
  // has to be produced from them either.
  EXPECT_HR(S_OK, object->SaveContent(target.Get())) << "nothing to write";
  EXPECT_EQ("", StreamText(target.Get()));
  EXPECT_HR(E_POINTER, object->LoadObjectFromContent(nullptr, nullptr));
}

// ---------------------------------------------------------------------------------------------
// Property bag and audit

TEST_F(ObjectTest, PropertyBagIsKeptUntilTheRecordChanges) {
  RecordFields s = ObjectFields(Id(70), kProcess, kRoot, u"Con propiedades");
  // The texts are XML; the type attribute decides which kind of Variant the value becomes.
  s.properties = "<Properties><Property name='Width' value='120' type='Int'/></Properties>";
  ComPtr<IZObject> object = Make(s);
  ComPtr<IZObjectProperties> first, second;
  // Two requests without a change in between must yield the same bag, so what one caller holds is
  // what the next one gets.
  ASSERT_HR(S_OK, object->GetProperties(first.Out()));
  ASSERT_HR(S_OK, object->GetProperties(second.Out()));
  EXPECT_EQ(first.Get(), second.Get()) << "one bag until the record changes";
  ComPtr<IZObjectProperty> width;
  // Asked for as "width" although the record says "Width": names are found whatever their case.
  ASSERT_HR(S_OK, first->get_Property(Bstr(u"width").Get(), width.Out()));
  Variant value;
  ASSERT_HR(S_OK, width->get_Value(&value));
  // The type 'Int' turns the text '120' into a 32-bit number instead of leaving it a string.
  EXPECT_EQ(VT_I4, value.vt);
  EXPECT_EQ(120, value.lVal);

  RecordFields touch;
  // Changes a date and not the properties, to show that new data of whatever kind discards the
  // bag.
  touch.mask = ZMASK_UPDATEDATE;
  touch.update_date = 42000;
  RecordPtr incoming = MakeRecord(touch);
  ASSERT_HR(S_OK, object.As<IZDataObject>()->SetData(incoming.get()));
  ASSERT_HR(S_OK, object->GetProperties(second.Out()));
  // The first bag is still held here, so the second cannot have been given the same address by
  // chance.
  EXPECT_NE(first.Get(), second.Get()) << "new data: the bag is read again";

  ComPtr<IStream> target;
  ASSERT_HR(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, target.Out()));
  ASSERT_HR(S_OK, object->SaveProperties(target.Get()));
  // What is saved is the part of the record, byte for byte, and it has come through the merge
  // unchanged.
  EXPECT_EQ(s.properties, StreamText(target.Get()));
}

TEST_F(ObjectTest, EachAuditIsNew) {
  RecordFields s = ObjectFields(Id(71), kProcess, kRoot, u"Auditado");
  // Holds two entries, each starting with Usuario, which is what the count of 2 below refers to.
  s.audit = "Usuario=ana;DateTime=1;Usuario=beto;DateTime=2;";
  ComPtr<IZObject> object = Make(s);
  ComPtr<IZObjectAudit> first, second;
  ASSERT_HR(S_OK, object->GetAudit(first.Out()));
  ASSERT_HR(S_OK, object->GetAudit(second.Out()));
  // Unlike the property bag, the audit is not kept between calls. Both are held at this point, so
  // different addresses do mean different objects.
  EXPECT_NE(first.Get(), second.Get());
  LONG count = 0;
  ASSERT_HR(S_OK, first->get_Count(&count));
  EXPECT_EQ(2, count);
  EXPECT_HR(E_POINTER, object->GetAudit(nullptr));
}

}  // namespace
}  // namespace zobj_test
