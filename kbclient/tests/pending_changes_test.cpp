// Pending changes of a workspace of the sample knowledge base: update objects and their checks,
// creations, edits, re-sorts and destructions flushed to the stand-in server in one action, the
// events that follow, failed flushes, and history states.
#include <gtest/gtest.h>

#include <cstring>

#include "interfaces/zcommon/zcreate_taking.h"
#include "interfaces/zcommon/zpending_security.h"
#include "interfaces/zcommon/zproperties.h"
#include "interfaces/zcommon/zql.h"
#include "interfaces/zio/zflush_ahead.h"
#include "interfaces/zio/zpending_updates.h"
#include "interfaces/zio/zupdate_object.h"
#include "interfaces/zio/zworkspace.h"
#include "kbclient/src/update_object.h"
#include "kbclient_test_support.h"
#include "platform/com/base64.h"
#include "platform/com/connection_points.h"
#include "platform/com/safearray.h"
#include "platform/com/stream.h"
#include "platform/sys/heap.h"
#include "sample_workspace.h"
#include "testing/kbserver/src/sample.h"
#include "testing/kbserver/src/soap.h"

namespace {

using kbclient_test::CallsOf;
using kbclient_test::kAdmin;
using kbclient_test::Log;
using kbclient_test::NameOf;
using kbclient_test::Recorder;
using kbclient_test::RecordsIn;
using kbclient_test::Seen;
using kbclient_test::TakeRaised;
using kbclient_test::TextOf;
using kbclient_test::Utf8;
using zelvo::kbserver::Fault;
using zelvo::kbserver::FaultKind;
using zelvo::kbserver::SampleId;

using PendingTest = kbclient_test::ChangesTest;

/// A property bag holding "Moneda" = "ARS".
ComPtr<IZObjectProperties> Currency() {
  ComPtr<IZObjectProperties> properties;
  EXPECT_HR(S_OK, CoCreateInstance(CLSID_ZObjectProperties, nullptr, CLSCTX_INPROC_SERVER,
                                   IidOf<IZObjectProperties>(), properties.OutVoid()));
  ComPtr<IZObjectProperty> property;
  if (properties) {
    EXPECT_HR(S_OK, properties->CreateProperty(Bstr(u"Moneda").Get(), property.Out()));
  }
  if (property) {
    EXPECT_HR(S_OK, property->put_Value(Variant(u"ARS")));
  }
  return properties;
}

TEST_F(PendingTest, CreatesEditsSortsAndDestroysInOneFlushThatAFreshWorkspaceReadsBack) {
  ComPtr<IZObject> folder = CreateFolder(u"Auditorías", "carpeta.documentos");
  ASSERT_TRUE(folder);
  ComPtr<IZUpdateObject> creation = Edit(folder.Get());
  ASSERT_HR(S_OK, creation->SetDescription(Bstr(u"Informes de auditoría interna").Get()));

  ComPtr<IZObject> catalogue = Get(ws_.Get(), "dc.catalogo");
  ComPtr<IZUpdateObject> edit = Edit(catalogue.Get());
  EXPECT_HR(S_OK, edit->SetName(Bstr(u"Catálogo 2024").Get()));
  EXPECT_HR(S_OK, edit->SetDescription(Bstr(u"Productos y servicios").Get()));
  EXPECT_HR(S_OK, edit->SetKeywords(Bstr(u"catálogo productos").Get()));
  EXPECT_HR(S_OK, edit->SetAttributes(ZATTRIBUTES_HIDDEN));
  EXPECT_HR(S_OK, edit->SetBeginDate(45000.0));
  EXPECT_HR(S_OK, edit->SetEndDate(46000.5));
  // The server keeps only sound access control lists.
  char security[] = "<Security><Ace user=\"ana\" access=\"0x35151\"/></Security>";
  EXPECT_HR(S_OK, edit->SetSecurity(security, sizeof security - 1));
  ComPtr<IStream> content;
  ASSERT_HR(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, content.Out()));
  const char text[] = "<p>Lista de precios</p>";
  ASSERT_HR(S_OK, content->Write(text, sizeof text - 1, nullptr));
  EXPECT_HR(S_OK, edit->SetContent(content.Get()));
  EXPECT_HR(S_OK, edit->SetProperties(Currency().Get()));

  ComPtr<IZObject> tarifas = Get(ws_.Get(), "dc.tarifas");
  ComPtr<IZObject> politica = Get(ws_.Get(), "dc.politica.precios");
  ComPtr<IZUpdateObjects> order;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZObjects, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZUpdateObjects>(),
                                   order.OutVoid()));
  order->Add(tarifas.Get());
  order->Add(politica.Get());
  ComPtr<IZObjects> order_objects;
  order.As(&order_objects);
  EXPECT_HR(S_OK, ws_->SortObjects(order_objects.Get()));

  ComPtr<IZObject> manual = Get(ws_.Get(), "dc.manual");
  EXPECT_HR(S_OK, ws_->DestroyObject(manual.Get()));
  EXPECT_HR(S_OK, ws_->DestroyObject(manual.Get()));  // sent once

  server_.ClearCalls();
  ASSERT_HR(S_OK, ws_->Flush());
  EXPECT_EQ(1u, CallsOf(server_, "Flush"));
  const auto call = server_.LastCall();
  EXPECT_EQ(1u, RecordsIn(call, "CreateObjects"));
  EXPECT_EQ(1u, RecordsIn(call, "UpdateObjects"));
  EXPECT_EQ(1u, RecordsIn(call, "DestroyObjects"));
  EXPECT_EQ(2u, RecordsIn(call, "SortObjects"));
  // The live objects show the change at once.
  EXPECT_EQ("Catálogo 2024", NameOf(catalogue.Get()));
  // A finished update object lets go of its object.
  ComPtr<IZObject> none;
  EXPECT_HR(ZIO_E_NO_OBJECT, edit->GetObject(none.Out()));
  EXPECT_HR(ZIO_E_NO_OBJECT, creation->GetObject(none.Out()));

  ComPtr<IZWorkspace> fresh = Open();
  ComPtr<IZObject> read = Get(fresh.Get(), "dc.catalogo");
  EXPECT_EQ("Catálogo 2024", NameOf(read.Get()));
  EXPECT_EQ("Productos y servicios", TextOf(read.Get(), ZMASK_DESCRIPTION));
  EXPECT_EQ("catálogo productos", TextOf(read.Get(), ZMASK_KEYWORDS));
  ULONG_PTR attributes = 0;
  read->GetLong(ZMASK_ATTRIBUTES, &attributes);
  EXPECT_EQ(static_cast<ULONG_PTR>(ZATTRIBUTES_HIDDEN), attributes);
  DATE begin = 0, end = 0;
  read->GetDate(ZMASK_BEGINDATE, &begin);
  read->GetDate(ZMASK_ENDDATE, &end);
  EXPECT_EQ(45000.0, begin);
  EXPECT_EQ(46000.5, end);
  const auto stored = server_.Find(SampleId("dc.catalogo"), kAdmin);
  ASSERT_TRUE(stored);
  EXPECT_EQ(std::string(security), stored->Part(ZPart::kSecurity));
  EXPECT_EQ(std::string(text), stored->Part(ZPart::kContent));
  EXPECT_NE(std::string::npos, stored->Part(ZPart::kProperties).find("Moneda"))
      << stored->Part(ZPart::kProperties);
  EXPECT_FALSE(server_.Find(SampleId("dc.manual"), kAdmin));
  EXPECT_EQ(1u, ServerObjectsNamed("Auditorías"));
  ZID folder_id{};
  folder->GetId(ZMASK_ID, &folder_id);
  const auto created = server_.Find(folder_id, kAdmin);
  ASSERT_TRUE(created);
  EXPECT_EQ("Informes de auditoría interna", created->Utf8(ZPart::kDescription));
  EXPECT_TRUE(InlineIsEqualZID(SampleId("carpeta.documentos"), created->parent));
}

// A creation without properties sends the document of an empty bag, the same bytes whether it
// is the first such document written or one handed out again; a bag with properties beside it
// is written for itself.
TEST_F(PendingTest, CreationsWithoutPropertiesSendTheEmptyDocumentAndOthersTheirOwn) {
  // Folders made from records that carry an empty Properties part, as a copied record does.
  auto create = [&](std::u16string_view name) {
    const uint32_t bytes = static_cast<uint32_t>(name.size() * 2);
    PZPERSIST record = ZPersistAlloc(GetProcessHeap(), bytes, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    record->Mask = ZMASK_PARENT | ZMASK_CLASS | ZMASK_NAME | ZMASK_PROPERTIES;
    record->Parent = SampleId("carpeta.documentos");
    record->Class = ZKEY_FLD;
    ZPersistSetName(record, name.data(), bytes);
    ComPtr<IZObject> object;
    EXPECT_HR(S_OK, ws_->CreateObject(record, object.Out()));
    ZPersistFree(GetProcessHeap(), record);
    return object;
  };
  ComPtr<IZObject> first = create(u"Sin propiedades");
  ComPtr<IZObject> priced = create(u"Con moneda");
  ASSERT_TRUE(first && priced);
  ASSERT_HR(S_OK, Edit(priced.Get())->SetProperties(Currency().Get()));
  ASSERT_HR(S_OK, ws_->Flush());
  ComPtr<IZObject> second = create(u"Tampoco");
  ASSERT_TRUE(second);
  ASSERT_HR(S_OK, ws_->Flush());

  auto stored_properties = [&](IZObject* object) {
    ZID id{};
    object->GetId(ZMASK_ID, &id);
    const auto stored = server_.Find(id, kAdmin);
    return stored ? stored->Part(ZPart::kProperties) : std::string("(not stored)");
  };
  const std::string empty = stored_properties(first.Get());
  EXPECT_NE(std::string::npos, empty.find("Properties")) << empty;
  EXPECT_EQ(std::string::npos, empty.find("Property ")) << empty;
  EXPECT_EQ(empty, stored_properties(second.Get()));
  const std::string priced_properties = stored_properties(priced.Get());
  EXPECT_NE(std::string::npos, priced_properties.find("Moneda")) << priced_properties;
}

/// Text whose UTF-8 takes bytes bytes: mostly three-byte characters (the most bytes per unit
/// of a string kept as UTF-16), with the characters the document escapes among them.
std::u16string TextOfUtf8Bytes(size_t bytes) {
  const std::u16string block = std::u16string(40, u'\u20AC') + u" a&b<c>d\"e\u00F1 ";
  const size_t block_bytes = Utf16ToUtf8(block).size();
  std::u16string text;
  text.reserve(bytes / 2);
  while (bytes >= block_bytes) {
    text += block;
    bytes -= block_bytes;
  }
  text.append(bytes, u'x');
  return text;
}

/// A byte array of size bytes whose string (two bytes a character) is characters XML can hold.
Variant BytesOfSize(size_t size) {
  Variant value;
  value.parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(size));
  auto* data = static_cast<uint8_t*>(value.parray->pvData);
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(0x20 + (i * 7 + i / 5) % 0x5F);
  value.vt = VT_ARRAY | VT_UI1;
  return value;
}

// libxml2 refuses an attribute value over 10,000,000 bytes unless told otherwise: a large
// property value was stored and then the object's whole bag failed to load, the small property
// beside it lost with it. What can be set is read back; a value past the bound is refused when
// it is set, before anything is sent.
TEST_F(PendingTest, LargePropertyValuesAreReadBackOrRefusedWhenSet) {
  constexpr size_t kMB = 1000 * 1000;
  struct Case {
    const char* name;
    size_t size;  // of the text's UTF-8, or of the byte array
    bool bytes;
    bool refused;
  };
  const Case cases[] = {
      {"1 KB of text", 1000, false, false},      {"1 KB of bytes", 1000, true, false},
      {"9 MB of text", 9 * kMB, false, false},   {"9 MB of bytes", 9 * kMB, true, false},
      {"12 MB of text", 12 * kMB, false, false}, {"12 MB of bytes", 12 * kMB, true, false},
      {"60 MB of text", 60 * kMB, false, true},  {"60 MB of bytes", 60 * kMB, true, true},
  };
  // Megabytes go through the stand-in's parser on a machine that may be busy: what is tested is
  // the sizes, not how soon an answer comes (10 s by default).
  ASSERT_HR(S_OK, knowledge_base_->put_Timeout(300));
  std::vector<ZID> ids;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<IZObject> folder = CreateFolder(Utf8ToUtf16(c.name).c_str(), "carpeta.documentos");
    ASSERT_TRUE(folder);
    ZID id{};
    folder->GetId(ZMASK_ID, &id);
    ids.push_back(id);
    ComPtr<IZObjectProperties> bag = Currency();
    ComPtr<IZObjectProperty> large;
    ASSERT_HR(S_OK, bag->CreateProperty(Bstr(u"Anexo").Get(), large.Out()));
    Variant value = c.bytes ? BytesOfSize(c.size) : Variant(std::u16string_view(TextOfUtf8Bytes(c.size)));
    server_.ClearCalls();
    if (c.refused) {
      EXPECT_HR(static_cast<HRESULT>(0xC0400007u), large->put_Value(value));
      const std::string description = TakeRaised().description;
      EXPECT_NE(std::string::npos, description.find("\"Anexo\"")) << description;
      EXPECT_NE(std::string::npos, description.find("32 MiB")) << description;
      Variant kept;
      EXPECT_HR(S_OK, large->get_Value(kept.Out()));
      EXPECT_EQ(VT_EMPTY, kept.vt);
      ASSERT_HR(S_OK, bag->Remove(Bstr(u"Anexo").Get()));
      EXPECT_TRUE(server_.Calls().empty());
    } else {
      ASSERT_HR(S_OK, large->put_Value(value));
    }
    ASSERT_HR(S_OK, Edit(folder.Get())->SetProperties(bag.Get()));
    ASSERT_HR(S_OK, ws_->Flush());
  }

  ComPtr<IZWorkspace> fresh = Open();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    ComPtr<IZQL> query;
    ASSERT_HR(S_OK,
              CoCreateInstance(CLSID_ZQL, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZQL>(), query.OutVoid()));
    ComPtr<IZQLItem> item;
    ASSERT_HR(S_OK, query->CreateItem(item.Out()));
    Bstr id_text;
    ASSERT_HR(S_OK, ZIdToText(ids[i], id_text.Out(), true));
    ASSERT_HR(S_OK, item->Create(Variant(u"Id"), zqlOpEqual, Variant(id_text.Get())));
    ASSERT_HR(S_OK, query->putref_Item(item.Get()));
    ASSERT_HR(S_OK, query->AddFields(ZMASK_PROPERTIES));
    ComPtr<IZObjects> read;
    ASSERT_HR(S_OK, fresh->ReadObjects(query.Get(), nullptr, zlvReadConnected, read.Out()));
    ComPtr<IZObject> object;
    ASSERT_HR(S_OK, read->Find(ids[i], object.Out()));
    ComPtr<IZObjectProperties> bag;
    ASSERT_HR(S_OK, object->GetProperties(bag.Out()));
    ComPtr<IZObjectProperty> small, large;
    ASSERT_HR(S_OK, bag->get_Property(Bstr(u"Moneda").Get(), small.Out()));
    Variant currency;
    EXPECT_HR(S_OK, small->get_Value(currency.Out()));
    EXPECT_EQ(u"ARS", std::u16string_view(currency.bstrVal, SysStringLen(currency.bstrVal)));
    if (c.refused) {
      EXPECT_TRUE(FAILED(bag->get_Property(Bstr(u"Anexo").Get(), large.Out())));
      continue;
    }
    ASSERT_HR(S_OK, bag->get_Property(Bstr(u"Anexo").Get(), large.Out()));
    Variant value;
    ASSERT_HR(S_OK, large->get_Value(value.Out()));
    ASSERT_EQ(VT_BSTR, value.vt);
    if (c.bytes) {
      // Read back as the string of its bytes, which gives the bytes again.
      Variant expected = BytesOfSize(c.size);
      ASSERT_EQ(c.size, SysStringByteLen(value.bstrVal));
      EXPECT_EQ(0, memcmp(expected.parray->pvData, value.bstrVal, c.size));
    } else {
      EXPECT_TRUE(std::u16string_view(value.bstrVal, SysStringLen(value.bstrVal)) == TextOfUtf8Bytes(c.size));
    }
  }
}

TEST_F(PendingTest, EventsReachTwoSinksInOrderAndASinkMayLeaveDuringOne) {
  ComPtr<Recorder> first = Listen(), second = Listen();
  DWORD second_cookie = 2;
  ComPtr<IZObject> folder = CreateFolder(u"Nueva carpeta", "carpeta.documentos");
  ComPtr<IZObject> catalogue = Get(ws_.Get(), "dc.catalogo");
  ASSERT_HR(S_OK, Edit(catalogue.Get())->SetName(Bstr(u"Catálogo nuevo").Get()));
  ComPtr<IZObject> tarifas = Get(ws_.Get(), "dc.tarifas");
  ASSERT_HR(S_OK, ws_->DestroyObject(tarifas.Get()));
  // The second sink takes itself off the list while the Insert event is being fired.
  second->during = [&](DISPID id) {
    if (id == 1) {
      EXPECT_HR(S_OK, AtlUnadvise(ws_.Get(), DIID__IZIOEvents, second_cookie));
    }
  };
  ASSERT_HR(S_OK, ws_->Flush());
  // The server's answer brings the new object back too: its record reaches it as an update.
  const std::vector<Seen> expected = {{1, {"Nueva carpeta"}},
                                      {2, {"Catálogo nuevo", "Nueva carpeta"}},
                                      {4, {"Tabla de Tarifas"}},
                                      {6, {}, true}};  // a creation links its object to a parent
  EXPECT_EQ(expected, first->events);
  EXPECT_EQ(std::vector<Seen>{expected.front()}, second->events);
}

TEST_F(PendingTest, AFlushWithNothingPendingSendsOneActionAndFiresOnlyFlush) {
  ComPtr<Recorder> sink = Listen();
  server_.ClearCalls();
  ASSERT_HR(S_OK, ws_->Flush());
  EXPECT_EQ(1u, CallsOf(server_, "Flush"));
  for (const char* name : {"CreateObjects", "UpdateObjects", "DestroyObjects", "SortObjects"})
    EXPECT_EQ(0u, RecordsIn(server_.LastCall(), name)) << name;
  EXPECT_EQ((std::vector<Seen>{{6, {}, false}}), sink->events);
}

TEST_F(PendingTest, MovingAnObjectCarriesUpdateLink) {
  ComPtr<Recorder> sink = Listen();
  ComPtr<IZObject> catalogue = Get(ws_.Get(), "dc.catalogo");
  ComPtr<IZObject> org = Get(ws_.Get(), "org");
  ASSERT_HR(S_OK, Edit(catalogue.Get())->SetParent(org.Get()));
  ASSERT_HR(S_OK, ws_->Flush());
  ASSERT_FALSE(sink->events.empty());
  EXPECT_TRUE(sink->events.back().update_link);
  ComPtr<IZObject> parent;
  ASSERT_HR(S_OK, catalogue->GetObject(ZMASK_PARENT, parent.Out()));
  EXPECT_EQ(org.Get(), parent.Get());
  // The live object also answers its new parent to a fresh workspace.
  EXPECT_TRUE(InlineIsEqualZID(SampleId("org"), server_.Find(SampleId("dc.catalogo"), kAdmin)->parent));
}

TEST_F(PendingTest, AnEditOfANewObjectIsPartOfItsCreation) {
  ComPtr<IZObject> folder = CreateFolder(u"Borrador", "carpeta.documentos");
  ComPtr<IZUpdateObject> a = Edit(folder.Get()), b = Edit(folder.Get());
  EXPECT_EQ(a.Get(), b.Get());
  EXPECT_HR(S_OK, a->IsNew());
  ASSERT_HR(S_OK, a->SetName(Bstr(u"Definitivo").Get()));
  server_.ClearCalls();
  ASSERT_HR(S_OK, ws_->Flush());
  EXPECT_EQ(1u, RecordsIn(server_.LastCall(), "CreateObjects"));
  EXPECT_EQ(0u, RecordsIn(server_.LastCall(), "UpdateObjects"));
  EXPECT_EQ(1u, ServerObjectsNamed("Definitivo"));
  EXPECT_EQ(0u, ServerObjectsNamed("Borrador"));
}

TEST_F(PendingTest, APendingListOfAccessIsFoundWithoutMakingAnUpdateObject) {
  ComPtr<IZPendingUpdates> pending;
  ASSERT_HR(S_OK, ws_.As(&pending));
  ComPtr<IZObject> catalogue = Get(ws_.Get(), "dc.catalogo");
  ComPtr<IZUpdateObject> found;
  EXPECT_HR(S_FALSE, pending->FindUpdateObject(catalogue.Get(), found.Out()));
  EXPECT_EQ(nullptr, found.Get());
  EXPECT_HR(E_INVALIDARG, pending->FindUpdateObject(nullptr, found.Out()));
  EXPECT_HR(E_POINTER, pending->FindUpdateObject(catalogue.Get(), nullptr));
  // Looking made none.
  EXPECT_HR(S_FALSE, pending->FindUpdateObject(catalogue.Get(), found.Out()));

  ComPtr<IZUpdateObject> edit = Edit(catalogue.Get());
  ASSERT_HR(S_OK, pending->FindUpdateObject(catalogue.Get(), found.Out()));
  EXPECT_EQ(edit.Get(), found.Get());
  ComPtr<IZPendingSecurity> security;
  ASSERT_HR(S_OK, edit.As(&security));
  Bstr text;
  EXPECT_HR(S_FALSE, security->GetPendingSecurity(text.Out()));
  EXPECT_EQ(nullptr, text.Get());
  EXPECT_HR(E_POINTER, security->GetPendingSecurity(nullptr));
  // The bytes come back as they were kept, an empty list too.
  for (const std::string& kept :
       {std::string("<Security><Ace user=\"ana\" access=\"0x1\"/></Security>"), std::string()}) {
    SCOPED_TRACE(kept);
    ASSERT_HR(S_OK, edit->SetSecurity(const_cast<char*>(kept.data()), static_cast<ULONG>(kept.size())));
    ASSERT_HR(S_OK, security->GetPendingSecurity(text.Out()));
    ASSERT_NE(nullptr, text.Get());
    EXPECT_EQ(kept, std::string(reinterpret_cast<const char*>(text.Get()), SysStringByteLen(text.Get())));
  }
  ASSERT_HR(S_OK, edit->Refresh());
  EXPECT_HR(S_FALSE, security->GetPendingSecurity(text.Out()));
  ASSERT_HR(S_OK, edit->SetName(Bstr(u"Catálogo 2025").Get()));
  ASSERT_HR(S_OK, ws_->Flush());
  EXPECT_HR(S_FALSE, pending->FindUpdateObject(catalogue.Get(), found.Out()));

  // A creation marks the Security part without a list of its own.
  ComPtr<IZObject> folder = CreateFolder(u"Actas", "carpeta.documentos");
  ASSERT_HR(S_OK, pending->FindUpdateObject(folder.Get(), found.Out()));
  ASSERT_HR(S_OK, found.As(&security));
  EXPECT_HR(S_FALSE, security->GetPendingSecurity(text.Out()));
}

TEST_F(PendingTest, ARecordWithoutMaskGetsAnIdentifierTheCurrentObjectAndTheFixedBits) {
  // Stray bytes of a part its Mask leaves out do not reach the object, and the caller's record
  // stays sound.
  const char16_t stray[] = u"basura";
  PZPERSIST record = ZPersistAlloc(GetProcessHeap(), sizeof stray - 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  ZPersistSetName(record, stray, sizeof stray - 2);
  record->Class = ZKEY_FLD;
  record->Mask = ZMASK_CLASS;
  ComPtr<IZSystemObjects> system;
  ASSERT_HR(S_OK, ws_->get_SystemObjects(system.Out()));
  ComPtr<IZObject> org = Get(ws_.Get(), "org");
  ASSERT_HR(S_OK, system->AttachObject(Bstr(u"Current").Get(), org.Get()));
  ComPtr<IZObject> object;
  ASSERT_HR(S_OK, ws_->CreateObject(record, object.Out()));
  EXPECT_FALSE(InlineIsEqualZID_NULL(record->Id));
  EXPECT_TRUE(InlineIsEqualZID(SampleId("org"), record->Parent));
  EXPECT_TRUE(InlineIsEqualZID(kAdmin, record->State));
  EXPECT_EQ(0x45BFu, record->Mask & 0x45FF);  // no claim on the stray name
  EXPECT_EQ(0, ZPersistIsCorrupt(record));
  EXPECT_EQ("", TextOf(object.Get(), ZMASK_NAME));
  ZPersistFree(GetProcessHeap(), record);
}

// A creation's content travels from the object that holds it into the flush, however long it
// is and whatever lies beside it in the flush: creations without content, with content of each
// remainder of Base64's groups and of several blocks, one made from a record with stray bytes
// (copied), records handed over on the record heap (IZCreateTaking: kept by the object itself
// unless stray bytes make it copy), and an edit whose content is a stream of the caller's.
// Each arrives whole, and the object reads the same content after the flush's answer, which
// carries the contents back, is applied.
TEST_F(PendingTest, CreatedContentsArriveWholeFromTheirObjects) {
  std::string large(200001, '\0');
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 13 + i / 509);
  struct Case {
    const char16_t* name;
    std::string content;
    bool stray;   // a description outside the record's Mask
    bool handed;  // handed over on the record heap
  };
  const Case cases[] = {
      {u"Sin contenido", "", false, false},
      {u"Uno", "a", false, false},
      {u"Dos", "ab", false, false},
      {u"Tres", "abc", false, false},
      {u"Grande", large, false, false},
      {u"Con sobrante", large.substr(0, 70000), true, false},
      {u"Entregado", large.substr(0, 150001), false, true},
      {u"Entregado con sobrante", large.substr(0, 70001), true, true},
  };
  ComPtr<IZCreateTaking> taking;
  ASSERT_HR(S_OK, ws_->QueryInterface(IidOf<IZCreateTaking>(), taking.OutVoid()));
  void* record_heap = nullptr;
  ASSERT_HR(S_OK, taking->GetRecordHeap(&record_heap));
  struct Made {
    ZID id;
    std::string content;
    ComPtr<IZObject> object;
  };
  std::vector<Made> made;
  for (const Case& c : cases) {
    const auto name_bytes = static_cast<uint32_t>(std::char_traits<char16_t>::length(c.name) * 2);
    const char16_t stray[] = u"sobra";
    const uint32_t stray_bytes = c.stray ? sizeof stray - 2 : 0;
    const auto content_bytes = static_cast<uint32_t>(c.content.size());
    const HANDLE heap = c.handed ? record_heap : GetProcessHeap();
    PZPERSIST record = ZPersistAlloc(heap, name_bytes, stray_bytes, 0, 0, content_bytes, 0, 0, 0, 0, 0, 0);
    record->Mask = ZMASK_PARENT | ZMASK_CLASS | ZMASK_NAME | (content_bytes ? ZMASK_CONTENT : 0u);
    record->Parent = SampleId("carpeta.documentos");
    record->Class = ZKEY_FLD;
    ZPersistSetName(record, c.name, name_bytes);
    if (stray_bytes) ZPersistSetPart(record, ZPart::kDescription, stray, stray_bytes);
    if (content_bytes) ZPersistSetPart(record, ZPart::kContent, c.content.data(), content_bytes);
    ComPtr<IZObject> object;
    PZPERSIST handed = record;
    if (c.handed) {
      ASSERT_HR(S_OK, taking->CreateObjectTaking(&record, object.Out()));
    } else {
      ASSERT_HR(S_OK, ws_->CreateObject(record, object.Out()));
    }
    PZPERSIST held = nullptr;
    ASSERT_HR(S_OK, object.As<IZDataObject>()->GetData(nullptr, &held));
    const bool taken = c.handed && !c.stray;
    EXPECT_EQ(taken ? nullptr : handed, record) << Utf16ToUtf8(c.name);
    EXPECT_EQ(taken, held == handed) << Utf16ToUtf8(c.name) << ": the object's record is the one handed over";
    made.push_back({held->Id, c.content, object});
    if (record) {
      EXPECT_EQ(0, ZPersistIsCorrupt(record));
      ZPersistFree(heap, record);
    }
  }
  ComPtr<IZObject> catalogue = Get(ws_.Get(), "dc.catalogo");
  ComPtr<IStream> stream;
  ASSERT_HR(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, stream.Out()));
  ASSERT_HR(S_OK, stream->Write(large.data(), 100000, nullptr));
  ASSERT_HR(S_OK, Edit(catalogue.Get())->SetContent(stream.Get()));
  made.push_back({SampleId("dc.catalogo"), large.substr(0, 100000), catalogue});

  ASSERT_HR(S_OK, ws_->Flush());
  for (const Made& m : made) {
    SCOPED_TRACE(m.content.size());
    const auto stored = server_.Find(m.id, kAdmin);
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(stored->Part(ZPart::kContent) == m.content);
    ComPtr<IZDataObject> data;
    ASSERT_HR(S_OK, m.object.As(&data));
    PZPERSIST record = nullptr;
    ASSERT_HR(S_OK, data->GetData(nullptr, &record));
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(ZPersistGetContent(record)), record->ContentLen) ==
                m.content);
    // The answer was applied (the server's fields are there), its content the object's own.
    EXPECT_TRUE(record->Mask & ZMASK_CREATEUSER);
    EXPECT_LT(0u, record->CreateUserLen);
  }
}

TEST_F(PendingTest, AFlushThatLostItsConnectionKeepsTheChangesAndASecondCreatesOnce) {
  struct Case {
    const char* name;
    FaultKind kind;
  } cases[] = {{"closed before the answer", FaultKind::kCloseConnection},
               {"answer cut", FaultKind::kCutBody}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<Recorder> sink = Listen();
    const std::u16string name = u"Carpeta " + Utf8ToUtf16(c.name);
    ComPtr<IZObject> folder = CreateFolder(name.c_str(), "carpeta.documentos");
    ComPtr<IZObject> catalogue = Get(ws_.Get(), "dc.catalogo");
    ASSERT_HR(S_OK, Edit(catalogue.Get())->SetKeywords(Bstr(Utf8ToUtf16(c.name)).Get()));
    server_.InjectFault(Fault::Of(c.kind, "Flush"));
    EXPECT_HR(ZIO_E_CHANGES_KEPT, ws_->Flush());
    const auto raised = TakeRaised();
    EXPECT_HR(ZIO_E_CHANGES_KEPT, raised.code);
    // The transport's own words name the cause, with the server's address.
    EXPECT_EQ(0u, raised.description.find("El espacio de trabajo tiene cambios pendientes")) << raised.description;
    EXPECT_NE(std::string::npos, raised.description.find("conexión con el servidor " + server_.BaseUrl()))
        << raised.description;
    EXPECT_TRUE(sink->events.empty());
    server_.ClearCalls();
    ASSERT_HR(S_OK, ws_->Flush());
    EXPECT_EQ(1u, RecordsIn(server_.LastCall(), "CreateObjects"));
    EXPECT_EQ(1u, RecordsIn(server_.LastCall(), "UpdateObjects"));
    EXPECT_EQ(1u, ServerObjectsNamed(Utf16ToUtf8(name)));
    EXPECT_EQ(c.name, TextOf(catalogue.Get(), ZMASK_KEYWORDS));
    ASSERT_FALSE(sink->events.empty());
    EXPECT_EQ(1, sink->events.front().id);
  }
}

TEST_F(PendingTest, AFlushTheServerRefusesKeepsTheChangesAndSaysWhy) {
  Fault status = Fault::Of(FaultKind::kHttpStatus, "Flush");
  status.status = 403;
  status.body = "no";
  // Too busy to take it: not sent again (it changes data), and not taken.
  Fault busy = Fault::Of(FaultKind::kHttpStatus, "Flush");
  busy.status = 503;
  struct Case {
    const char* name;
    Fault fault;
    HRESULT code;
    const char* said;
  } cases[] = {
      {"a fault", Fault::Soap(0xC1000015, "Sin permiso", "Flush"), ZIO_E_SERVER_ACTION, "Sin permiso"},
      {"a status of failure", status, static_cast<HRESULT>(0xC0400193u), "HTTP 403"},
      {"a busy server", busy, static_cast<HRESULT>(0xC04001F7u), "HTTP 503"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<Recorder> sink = Listen();
    ComPtr<IZObject> catalogue = Get(ws_.Get(), "dc.catalogo");
    const std::string before = NameOf(catalogue.Get());
    const std::u16string name = u"Rechazado por " + Utf8ToUtf16(c.name);
    ComPtr<IZUpdateObject> edit = Edit(catalogue.Get());
    ASSERT_HR(S_OK, edit->SetName(Bstr(name).Get()));
    const std::string created = std::string("Tampoco ") + c.name;
    CreateFolder(Utf8ToUtf16(created).c_str(), "carpeta.documentos");
    server_.InjectFault(c.fault);
    EXPECT_HR(c.code, ws_->Flush());
    const auto raised = TakeRaised();
    EXPECT_NE(std::string::npos, raised.description.find(c.said)) << raised.description;
    EXPECT_TRUE(sink->events.empty());
    EXPECT_EQ(before, NameOf(catalogue.Get()));
    ComPtr<IZObject> still;
    EXPECT_HR(S_OK, edit->GetObject(still.Out()));
    EXPECT_EQ(0u, ServerObjectsNamed(created));

    // The fault cleared, the same changes go again and are taken.
    server_.ClearCalls();
    ASSERT_HR(S_OK, ws_->Flush());
    EXPECT_EQ(1u, RecordsIn(server_.LastCall(), "CreateObjects"));
    EXPECT_EQ(1u, RecordsIn(server_.LastCall(), "UpdateObjects"));
    EXPECT_EQ(Utf16ToUtf8(name), NameOf(catalogue.Get()));
    EXPECT_EQ(1u, ServerObjectsNamed(created));
    ASSERT_FALSE(sink->events.empty());
  }
}

TEST_F(PendingTest, ARecordTheClientRefusesKeepsTheChangesForCorrection) {
  ComPtr<IZObject> catalogue = Get(ws_.Get(), "dc.catalogo");
  ComPtr<IZUpdateObject> edit = Edit(catalogue.Get());
  ASSERT_HR(S_OK, edit->SetBeginDate(46000.0));
  ASSERT_HR(S_OK, edit->SetEndDate(45000.0));
  server_.ClearCalls();
  EXPECT_HR(ZIO_E_CHANGES_KEPT, ws_->Flush());
  EXPECT_EQ(0u, CallsOf(server_, "Flush"));
  ASSERT_HR(S_OK, Edit(catalogue.Get())->SetEndDate(0));
  ASSERT_HR(S_OK, ws_->Flush());
  DATE begin = 0;
  catalogue->GetDate(ZMASK_BEGINDATE, &begin);
  EXPECT_EQ(46000.0, begin);
}

TEST_F(PendingTest, ADestroyedObjectTheServerKeepsAsALayerArrivesAsAnUpdate) {
  ComPtr<IZWorkspace> project = Open("proy.pedidos");
  ComPtr<Recorder> sink = Listen(project.Get());
  ComPtr<IZObject> tarifas = Get(project.Get(), "dc.tarifas");
  ASSERT_HR(S_OK, project->DestroyObject(tarifas.Get()));
  ASSERT_HR(S_OK, project->Flush());
  const std::vector<Seen> expected = {{2, {"Tabla de Tarifas"}}, {6, {}, false}};
  EXPECT_EQ(expected, sink->events);
  EXPECT_HR(S_OK, tarifas->IsDeleted());
  EXPECT_HR(S_OK, tarifas->IsLayer());
}

TEST_F(PendingTest, AbortDropsEverythingPending) {
  ComPtr<IZObject> catalogue = Get(ws_.Get(), "dc.catalogo");
  ComPtr<IZUpdateObject> edit = Edit(catalogue.Get());
  ASSERT_HR(S_OK, edit->SetName(Bstr(u"Nunca").Get()));
  CreateFolder(u"Jamás", "carpeta.documentos");
  ASSERT_HR(S_OK, ws_->DestroyObject(Get(ws_.Get(), "dc.tarifas").Get()));
  ASSERT_HR(S_OK, ws_->Abort());
  ComPtr<IZObject> none;
  EXPECT_HR(ZIO_E_NO_OBJECT, edit->GetObject(none.Out()));
  EXPECT_HR(S_FALSE, ComPtr<IZPersistObject>(edit.As<IZPersistObject>())->IsDirty());
  server_.ClearCalls();
  ASSERT_HR(S_OK, ws_->Flush());
  for (const char* name : {"CreateObjects", "UpdateObjects", "DestroyObjects", "SortObjects"})
    EXPECT_EQ(0u, RecordsIn(server_.LastCall(), name)) << name;
}

TEST_F(PendingTest, TheUsersNameIsAskedOnceForABatchOfChanges) {
  server_.ClearCalls();
  // Siblings take names of their own: the server refuses two of one name.
  for (const char* key : {"dc.catalogo", "dc.tarifas", "dc.manual"})
    ASSERT_HR(S_OK, Edit(Get(ws_.Get(), key).Get())->SetName(Bstr(u"Otro nombre " + Utf8ToUtf16(key)).Get()));
  EXPECT_EQ(1u, CallsOf(server_, "UserName"));
  ASSERT_HR(S_OK, ws_->Flush());
  // A flushed batch is over: the next change asks again, and so does one after an abort.
  ASSERT_HR(S_OK, Edit(Get(ws_.Get(), "dc.catalogo").Get())->SetName(Bstr(u"Tercero").Get()));
  EXPECT_EQ(2u, CallsOf(server_, "UserName"));
  ASSERT_HR(S_OK, ws_->Abort());
  ASSERT_HR(S_OK, Edit(Get(ws_.Get(), "dc.catalogo").Get())->SetName(Bstr(u"Cuarto").Get()));
  EXPECT_EQ(3u, CallsOf(server_, "UserName"));

  // A refused question makes no update object, and the next change asks again.
  ASSERT_HR(S_OK, ws_->Abort());
  server_.InjectFault(Fault::Soap(0x80004005, "falla", "UserName"));
  ComPtr<IZUpdateObject> refused;
  EXPECT_TRUE(FAILED(ws_->UpdateObject(Get(ws_.Get(), "dc.tarifas").Get(), refused.Out())));
  EXPECT_EQ(nullptr, refused.Get());
  ASSERT_HR(S_OK, Edit(Get(ws_.Get(), "dc.tarifas").Get())->SetName(Bstr(u"Quinto").Get()));
  EXPECT_EQ(5u, CallsOf(server_, "UserName"));
}

TEST_F(PendingTest, TraceLinesOnlyWithALog) {
  ComPtr<Log> log;
  ASSERT_HR(S_OK, Log::Create(&log));
  ComPtr<IZDebug> debug;
  ASSERT_HR(S_OK, ws_.As(&debug));
  ASSERT_HR(S_OK, ws_->Flush());
  ASSERT_HR(S_OK, debug->SetDebugLog(log.Get()));
  log->lines.clear();
  ASSERT_HR(S_OK, ws_->Flush());
  std::vector<std::string> flush_lines;
  for (const std::string& line : log->lines)
    if (line.find("CZWorkspace::Flush") != std::string::npos) flush_lines.push_back(line);
  EXPECT_EQ((std::vector<std::string>{"begin: CZWorkspace::Flush", "end: CZWorkspace::Flush hr=0x0"}),
            flush_lines);
  log->lines.clear();
  server_.InjectFault(Fault::Soap(0xC1000015, "Sin permiso", "Flush"));
  ws_->Flush();
  EXPECT_EQ("end: CZWorkspace::Flush hr=0xC100000D", log->lines.back());
  debug->SetDebugLog(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Flushes ahead

/// The identifier of object.
ZID IdOf(IZObject* object) {
  ZID id{};
  if (object) object->GetId(ZMASK_ID, &id);
  return id;
}

/// The names of the objects ws reads below the sample object parent_key.
std::vector<std::string> NamesBelow(IZWorkspace* ws, const char* parent_key) {
  std::vector<std::string> names;
  ComPtr<IZQL> query;
  Bstr parent;
  EXPECT_HR(S_OK, CoCreateInstance(CLSID_ZQL, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZQL>(), query.OutVoid()));
  EXPECT_HR(S_OK, ZIdToText(SampleId(parent_key), parent.Out(), true));
  EXPECT_HR(S_OK, query->Condition(Bstr(u"Parent").Get(), zqlOpEqual, Variant(parent.View())));
  ComPtr<IZObjects> objects;
  EXPECT_HR(S_OK, ws->ReadObjects(query.Get(), nullptr, zlvReadDefault, objects.Out()));
  LONG count = 0;
  if (objects) objects->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IZObject> item;
    objects->get_Item(i, item.Out());
    names.push_back(NameOf(item.Get()));
  }
  return names;
}

/// ws's flush ahead.
ComPtr<IZFlushAhead> AheadOf(IZWorkspace* ws) {
  ComPtr<IZFlushAhead> ahead;
  EXPECT_HR(S_OK, ws->QueryInterface(IidOf<IZFlushAhead>(), ahead.OutVoid()));
  return ahead;
}

/// The lines of log about flushes.
std::vector<std::string> FlushLines(const Log& log) {
  std::vector<std::string> lines;
  for (const std::string& line : log.lines)
    if (line.find("CZWorkspace::Flush") != std::string::npos) lines.push_back(line);
  return lines;
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A flush ahead leaves its answer waiting while new objects are made (and edited); the next
// call of any other kind applies it first, so what that call reads, looks up or closes comes
// after the flush. The objects made meanwhile stay pending for the next flush, or go with an
// abort or a close.
TEST_F(PendingTest, AFlushAheadIsCompletedByTheNextCallOfAnotherKind) {
  struct Case {
    const char* what;
    // Runs the call on ws, where flushed went with the flush and later was made after it; true
    // when later stays pending.
    std::function<bool(IZWorkspace* ws, IZObject* flushed, IZObject* later)> call;
  };
  const Case kCases[] = {
      {"a read",
       [](IZWorkspace* ws, IZObject* flushed, IZObject* later) {
         const std::vector<std::string> names = NamesBelow(ws, "carpeta.documentos");
         EXPECT_TRUE(Contains(names, NameOf(flushed))) << ::testing::PrintToString(names);
         EXPECT_FALSE(Contains(names, NameOf(later)));
         return true;
       }},
      {"a look-up",
       [](IZWorkspace* ws, IZObject* flushed, IZObject*) {
         ComPtr<IZObject> found;
         EXPECT_HR(S_OK, ws->GetCachedObject(IdOf(flushed), found.Out()));
         EXPECT_EQ(flushed, found.Get());
         return true;
       }},
      {"a flush",
       [](IZWorkspace* ws, IZObject*, IZObject*) {
         EXPECT_HR(S_OK, ws->Flush());
         return false;
       }},
      {"a second flush ahead",
       [](IZWorkspace* ws, IZObject*, IZObject*) {
         ComPtr<IZFlushAhead> ahead = AheadOf(ws);
         EXPECT_HR(S_OK, ahead->FlushAhead());
         EXPECT_HR(S_OK, ahead->WaitFlush());
         return false;
       }},
      {"an abort",
       [](IZWorkspace* ws, IZObject*, IZObject*) {
         EXPECT_HR(S_OK, ws->Abort());
         return false;
       }},
      {"a close",
       [](IZWorkspace* ws, IZObject*, IZObject*) {
         EXPECT_HR(S_OK, ws->Close());
         return false;
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string what = c.what;
    const std::u16string sent = u"Enviada antes de " + Utf8ToUtf16(what);
    const std::u16string made = u"Hecha antes de " + Utf8ToUtf16(what);
    ComPtr<IZWorkspace> ws = Open();
    ComPtr<Recorder> sink = Listen(ws.Get());
    ComPtr<Log> log;
    ASSERT_HR(S_OK, Log::Create(&log));
    ASSERT_HR(S_OK, ws.As<IZDebug>()->SetDebugLog(log.Get()));
    ComPtr<IZObject> flushed = CreateFolder(sent.c_str(), "carpeta.documentos", ws.Get());
    ComPtr<IZFlushAhead> ahead = AheadOf(ws.Get());
    server_.ClearCalls();
    ASSERT_HR(S_OK, ahead->FlushAhead());

    // Making objects and editing them leaves the flush in flight.
    ComPtr<IZObject> later = CreateFolder(made.c_str(), "carpeta.documentos", ws.Get());
    ASSERT_HR(S_OK, Edit(later.Get(), ws.Get())->SetDescription(Bstr(u"después").Get()));
    EXPECT_TRUE(sink->events.empty());
    EXPECT_EQ((std::vector<std::string>{"begin: CZWorkspace::FlushAhead"}), FlushLines(*log));

    const bool kept = c.call(ws.Get(), flushed.Get(), later.Get());
    const std::vector<std::string> lines = FlushLines(*log);
    ASSERT_LE(2u, lines.size());
    EXPECT_EQ("end: CZWorkspace::FlushAhead hr=0x0", lines[1]);
    // The flush's events, as a flush waited for fires them: the folder made, the same as the
    // server's answer brought it back, then the flush (which placed an object).
    ASSERT_LE(3u, sink->events.size());
    const std::vector<Seen> flush_events(sink->events.begin(), sink->events.begin() + 3);
    const std::string sent_name = Utf16ToUtf8(sent);
    EXPECT_EQ((std::vector<Seen>{{1, {sent_name}}, {2, {sent_name}}, {6, {}, true}}), flush_events);
    EXPECT_EQ(1u, ServerObjectsNamed(Utf16ToUtf8(sent)));
    // The first flush carried only what was made before it.
    EXPECT_EQ(1u, RecordsIn(server_.Calls().front(), "CreateObjects"));
    const bool closed = what == "a close";
    ComPtr<IZPendingUpdates> pending;
    ASSERT_HR(S_OK, ws->QueryInterface(IidOf<IZPendingUpdates>(), pending.OutVoid()));
    ComPtr<IZUpdateObject> update;
    if (!closed) {
      EXPECT_HR(kept ? S_OK : S_FALSE, pending->FindUpdateObject(later.Get(), update.Out()));
    }
    if (kept) {
      ASSERT_HR(S_OK, ws->Flush());
      const auto stored = server_.Find(IdOf(later.Get()), kAdmin);
      ASSERT_TRUE(stored);
      EXPECT_EQ("después", stored->Utf8(ZPart::kDescription));
    }
    EXPECT_EQ(kept || what.ends_with("flush") || what.ends_with("ahead") ? 1u : 0u,
              ServerObjectsNamed(Utf16ToUtf8(made)));
    if (!closed) ws->Close();
  }
}

// A workspace let go of with a flush in flight waits for the flush: the server took it.
TEST_F(PendingTest, AWorkspaceLetGoOfWithAFlushInFlightWaitsForIt) {
  ComPtr<IZWorkspace> ws = Open();
  server_.InjectFault([] {
    Fault slow = Fault::Of(FaultKind::kSlow, "Flush");
    slow.delay = std::chrono::milliseconds(200);
    return slow;
  }());
  CreateFolder(u"Enviada al final", "carpeta.documentos", ws.Get());
  ComPtr<IZFlushAhead> ahead = AheadOf(ws.Get());
  ASSERT_HR(S_OK, ahead->FlushAhead());
  CreateFolder(u"Nunca enviada", "carpeta.documentos", ws.Get());
  ahead.Reset();
  ws.Reset();
  EXPECT_EQ(1u, ServerObjectsNamed("Enviada al final"));
  EXPECT_EQ(0u, ServerObjectsNamed("Nunca enviada"));
  EXPECT_EQ(1u, CallsOf(server_, "Flush"));
}

// Over the connection kinds other than sockets, whose calls stay on the caller's thread, a
// flush ahead is a flush waited for: the server's answer is applied before it returns.
TEST_F(PendingTest, AFlushAheadOverAnotherConnectionKindIsWaitedFor) {
  for (const char16_t* method : {u"WININET", u"MSXML", u"WINHTTP"}) {
    const std::string name = "Enviada por " + Utf8(Bstr(method).Get());
    SCOPED_TRACE(name);
    ComPtr<IZKnowledgeBase> kb;
    ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZKnowledgeBase, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZKnowledgeBase>(),
                                     kb.OutVoid()));
    ASSERT_HR(S_OK, kb->put_Server(Bstr(Utf8ToUtf16(server_.BaseUrl())).Get()));
    ASSERT_HR(S_OK, kb->put_Method(Bstr(method).Get()));
    ComPtr<IZWorkspace> ws;
    ASSERT_HR(S_OK, kb->CreateWorkspace(nullptr, 0, nullptr, ws.Out()));
    ComPtr<Recorder> sink = Listen(ws.Get());
    ComPtr<Log> log;
    ASSERT_HR(S_OK, Log::Create(&log));
    ASSERT_HR(S_OK, ws.As<IZDebug>()->SetDebugLog(log.Get()));
    CreateFolder(Utf8ToUtf16(name).c_str(), "carpeta.documentos", ws.Get());
    ComPtr<IZFlushAhead> ahead = AheadOf(ws.Get());
    ASSERT_HR(S_OK, ahead->FlushAhead());
    EXPECT_EQ((std::vector<std::string>{"begin: CZWorkspace::Flush", "end: CZWorkspace::Flush hr=0x0"}),
              FlushLines(*log));
    ASSERT_FALSE(sink->events.empty());
    EXPECT_EQ(6, sink->events.back().id);
    EXPECT_EQ(1u, ServerObjectsNamed(name));
    ws->Close();
    kb->Close();
  }
}

/// A new document under carpeta.documentos with identifier id, name and content, made in ws.
ComPtr<IZObject> CreateDocument(IZWorkspace* ws, const ZID& id, const char16_t* name, std::string_view content) {
  const uint32_t name_bytes = static_cast<uint32_t>(std::char_traits<char16_t>::length(name) * 2);
  const uint32_t content_bytes = static_cast<uint32_t>(content.size());
  PZPERSIST record = ZPersistAlloc(GetProcessHeap(), name_bytes, 0, 0, 0, content_bytes, 0, 0, 0, 0, 0, 0);
  record->Mask = ZMASK_ID | ZMASK_PARENT | ZMASK_CLASS | ZMASK_NAME | ZMASK_CONTENT;
  record->Id = id;
  record->Parent = SampleId("carpeta.documentos");
  record->Class = ZKEY_DC;
  ZPersistSetName(record, name, name_bytes);
  ZPersistSetPart(record, ZPart::kContent, content.data(), content_bytes);
  ComPtr<IZObject> object;
  EXPECT_HR(S_OK, ws->CreateObject(record, object.Out()));
  ZPersistFree(GetProcessHeap(), record);
  return object;
}

// Without a listener, the next batch's request is built while the flush before it is still
// out, and goes as built; when that flush's answer brings one of the batch's objects back
// changed, the request is built again from the object as the answer left it.
TEST_F(PendingTest, ABatchBuiltWhileTheFlushBeforeIsOutGoesAsItsObjectsAreWhenSent) {
  ComPtr<IZWorkspace> ws = Open();
  ComPtr<IZFlushAhead> ahead = AheadOf(ws.Get());
  const ZID second = zelvo::kbserver::IdFromName("flush-ahead:second");
  const ZID third = zelvo::kbserver::IdFromName("flush-ahead:third");
  // The first flush is answered with the second document's record, its content another.
  zelvo::kbserver::ObjectRecord changed;
  changed.mask = ZMASK_ALL_REQUIRED;
  changed.id = second;
  changed.state = kAdmin;
  changed.parent = SampleId("carpeta.documentos");
  changed.cls = ZKEY_DC;
  changed.SetUtf8(ZPart::kName, "Segundo");
  changed.SetBytes(ZPart::kContent, "contenido de la respuesta");
  std::string answer;
  const std::vector<zelvo::kbserver::ObjectRecord> answered = {changed};
  ASSERT_HR(S_OK, Base64Encode(zelvo::kbserver::BuildRecordBuffer(answered), Base64Lines::kOneLine, &answer));
  Fault fault = Fault::Of(FaultKind::kHttpStatus, "Flush");
  fault.status = 200;
  fault.body = zelvo::kbserver::WriteSoapResponse(zelvo::kbserver::kServiceNs, "Flush", {{"return", answer}});
  server_.InjectFault(fault);

  CreateDocument(ws.Get(), zelvo::kbserver::IdFromName("flush-ahead:first"), u"Primero", "contenido primero");
  server_.ClearCalls();
  ASSERT_HR(S_OK, ahead->FlushAhead());
  ComPtr<IZObject> carried = CreateDocument(ws.Get(), second, u"Segundo", "contenido segundo, enviado nunca");
  ASSERT_HR(S_OK, ahead->FlushAhead());
  ComPtr<IZObject> plain = CreateDocument(ws.Get(), third, u"Tercero", "contenido tercero");
  ASSERT_HR(S_OK, ahead->FlushAhead());
  ASSERT_HR(S_OK, ahead->WaitFlush());

  EXPECT_EQ(3u, CallsOf(server_, "Flush"));
  const auto stored_second = server_.Find(second, kAdmin);
  ASSERT_TRUE(stored_second);
  EXPECT_EQ("contenido de la respuesta", stored_second->Part(ZPart::kContent));
  const auto stored_third = server_.Find(third, kAdmin);
  ASSERT_TRUE(stored_third);
  EXPECT_EQ("contenido tercero", stored_third->Part(ZPart::kContent));
  ws->Close();
}

// The next flush goes once the answer of the one ahead of it came with a successful status,
// before that answer is read: its records' identifiers, read from its text, say that it
// carries none of the next one's objects back. An answer that cannot be read after the next
// one went fails as one that cannot be applied: the server took both, so the workspace is
// aborted and says why. An answer whose text may be a fault keeps the next flush until it is
// read, and then fails as any unreadable answer does, with the changes of both kept.
TEST_F(PendingTest, AFlushAheadsAnswerThatCannotBeReadAfterTheNextWentAbortsTheWorkspace) {
  struct Case {
    const char* what;
    std::string answer;
    bool next_went;
  };
  // A record whose trailer does not match its header: its header reads, the record does not.
  zelvo::kbserver::ObjectRecord record;
  record.mask = ZMASK_ALL_REQUIRED;
  record.id = zelvo::kbserver::IdFromName("respuesta:dañada");
  record.state = kAdmin;
  record.parent = SampleId("carpeta.documentos");
  record.cls = ZKEY_DC;
  record.SetUtf8(ZPart::kName, "Dañada");
  std::vector<uint8_t> buffer = zelvo::kbserver::BuildRecordBuffer(std::vector{record});
  buffer.back() ^= 0xFF;
  std::string damaged;
  ASSERT_HR(S_OK, Base64Encode(buffer, Base64Lines::kOneLine, &damaged));
  const Case kCases[] = {
      {"a damaged record",
       zelvo::kbserver::WriteSoapResponse(zelvo::kbserver::kServiceNs, "Flush", {{"return", damaged}}), true},
      {"a fault with a successful status",
       "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><soap:Fault>"
       "<faultcode>soap:Server</faultcode><faultstring>no</faultstring></soap:Fault></soap:Body></"
       "soap:Envelope>",
       false},
  };
  int round = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string first = "Primera " + std::to_string(++round);
    const std::string second = "Segunda " + std::to_string(round);
    ComPtr<IZWorkspace> ws = Open();
    ComPtr<IZFlushAhead> ahead = AheadOf(ws.Get());
    Fault fault = Fault::Of(FaultKind::kHttpStatus, "Flush");
    fault.status = 200;
    fault.body = c.answer;
    server_.InjectFault(fault);
    server_.ClearCalls();
    CreateFolder(Utf8ToUtf16(first).c_str(), "carpeta.documentos", ws.Get());
    ASSERT_HR(S_OK, ahead->FlushAhead());
    CreateFolder(Utf8ToUtf16(second).c_str(), "carpeta.documentos", ws.Get());
    const HRESULT told = ahead->FlushAhead();
    const auto raised = TakeRaised();
    EXPECT_EQ(0u, ServerObjectsNamed(first));  // the answer stood in for the server's
    server_.ClearCalls();
    if (c.next_went) {
      EXPECT_HR(static_cast<HRESULT>(0xC04003EAu), told);
      EXPECT_HR(static_cast<HRESULT>(0xC04003EAu), raised.code);
      ASSERT_HR(S_OK, ahead->WaitFlush());
      EXPECT_EQ(1u, ServerObjectsNamed(second));
      // Nothing is left to send.
      ASSERT_HR(S_OK, ws->Flush());
      EXPECT_EQ(0u, RecordsIn(server_.LastCall(), "CreateObjects"));
    } else {
      EXPECT_HR(ZIO_E_CHANGES_KEPT, told);
      EXPECT_EQ(0u, ServerObjectsNamed(second));
      ASSERT_HR(S_OK, ws->Flush());
      EXPECT_EQ(2u, RecordsIn(server_.LastCall(), "CreateObjects"));
      EXPECT_EQ(1u, ServerObjectsNamed(first));
      EXPECT_EQ(1u, ServerObjectsNamed(second));
    }
    ws->Close();
  }
}

// A flush ahead the server refuses keeps its changes in front of those made since. The next
// flush (of either kind, or the wait) says why without sending anything, also when a read
// completed the flush before, and also when nobody listens (the next batch's request, built
// while the refused flush was out, was to go as soon as its answer came); the one after sends
// everything again, in order. An abort drops the refusal with the changes.
TEST_F(PendingTest, ARefusedFlushAheadIsSaidByTheNextFlushWithItsChangesKept) {
  struct Case {
    const char* what;
    bool read_between;
    // The call that says why.
    std::function<HRESULT(IZWorkspace* ws, IZFlushAhead* ahead)> told;
    bool listened = true;
  };
  const Case kCases[] = {
      {"flush", false, [](IZWorkspace* ws, IZFlushAhead*) { return ws->Flush(); }},
      {"flush after a read", true, [](IZWorkspace* ws, IZFlushAhead*) { return ws->Flush(); }},
      {"flush ahead", false, [](IZWorkspace*, IZFlushAhead* ahead) { return ahead->FlushAhead(); }},
      {"wait", true, [](IZWorkspace*, IZFlushAhead* ahead) { return ahead->WaitFlush(); }},
      {"flush ahead, nobody listening", false,
       [](IZWorkspace*, IZFlushAhead* ahead) { return ahead->FlushAhead(); }, false},
  };
  int round = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string first = "Rechazada " + std::to_string(++round);
    const std::string second = "Siguiente " + std::to_string(round);
    // The listeners of a workspace stay with it: nobody listens to one of its own.
    ComPtr<IZWorkspace> unheard = c.listened ? nullptr : Open();
    IZWorkspace* ws = c.listened ? ws_.Get() : unheard.Get();
    ComPtr<Recorder> sink = c.listened ? Listen() : nullptr;
    ComPtr<IZObject> refused = CreateFolder(Utf8ToUtf16(first).c_str(), "carpeta.documentos", ws);
    ComPtr<IZFlushAhead> ahead = AheadOf(ws);
    server_.InjectFault(Fault::Soap(0xC1000015, "Sin permiso", "Flush"));
    server_.ClearCalls();
    ASSERT_HR(S_OK, ahead->FlushAhead());
    ComPtr<IZObject> made = CreateFolder(Utf8ToUtf16(second).c_str(), "carpeta.documentos", ws);
    if (c.read_between) {
      EXPECT_FALSE(Contains(NamesBelow(ws, "carpeta.documentos"), first));
      ComPtr<IErrorInfo> none;
      EXPECT_HR(S_FALSE, GetErrorInfo(0, none.Out()));
    }
    EXPECT_HR(ZIO_E_SERVER_ACTION, c.told(ws, ahead.Get()));
    const auto raised = TakeRaised();
    EXPECT_NE(std::string::npos, raised.description.find("Sin permiso")) << raised.description;
    EXPECT_EQ(1u, CallsOf(server_, "Flush"));
    EXPECT_EQ(0u, ServerObjectsNamed(second));
    if (sink) {
      EXPECT_TRUE(sink->events.empty());
    }

    // The refusal is said once: the next flush sends both creations, in the order made.
    ASSERT_HR(S_OK, ws->Flush());
    const auto last = server_.LastCall();
    EXPECT_EQ(2u, RecordsIn(last, "CreateObjects"));
    if (sink) {
      ASSERT_FALSE(sink->events.empty());
      EXPECT_EQ((Seen{1, {first, second}}), sink->events.front());
    }
    EXPECT_EQ(1u, ServerObjectsNamed(first));
    EXPECT_EQ(1u, ServerObjectsNamed(second));
    if (unheard) unheard->Close();
  }

  // An abort drops a refused flight's changes and its refusal.
  ComPtr<IZFlushAhead> ahead = AheadOf(ws_.Get());
  CreateFolder(u"Abandonada", "carpeta.documentos");
  server_.InjectFault(Fault::Soap(0xC1000015, "Sin permiso", "Flush"));
  ASSERT_HR(S_OK, ahead->FlushAhead());
  CreateFolder(u"También abandonada", "carpeta.documentos");
  ASSERT_HR(S_OK, ws_->Abort());
  server_.ClearCalls();
  ASSERT_HR(S_OK, ws_->Flush());
  EXPECT_EQ(0u, RecordsIn(server_.LastCall(), "CreateObjects"));
  EXPECT_EQ(0u, ServerObjectsNamed("Abandonada"));
  EXPECT_EQ(0u, ServerObjectsNamed("También abandonada"));
}

// ---------------------------------------------------------------------------------------------
// Update objects

TEST_F(PendingTest, NamesWithForbiddenCharactersAreRefusedNamingThem) {
  ComPtr<IZUpdateObject> edit = Edit(Get(ws_.Get(), "dc.catalogo").Get());
  for (char16_t c : std::u16string_view(kZForbiddenNameChars)) {
    const std::u16string name = std::u16string(u"Mal") + c + u"nombre";
    SCOPED_TRACE(Utf16ToUtf8(name));
    EXPECT_HR(ZIO_E_NAME_CHARACTERS, edit->SetName(Bstr(name).Get()));
    const auto raised = TakeRaised();
    EXPECT_EQ(ZIO_E_NAME_CHARACTERS, raised.code);
    EXPECT_NE(std::string::npos, raised.description.find("«\\/:*?\"<>|»")) << raised.description;
  }
  // A name of blanks only names nothing, whichever blanks they are.
  for (const char16_t* blanks : {u"   ", u"\t\r\n", u"\u202F\u205F\u2028", u"\u00A0\u3000\uFEFF"}) {
    EXPECT_HR(E_INVALIDARG, edit->SetName(Bstr(blanks).Get()));
    EXPECT_NE(std::string::npos, TakeRaised().description.find("solo por espacios"));
  }
  EXPECT_HR(S_OK, edit->SetName(Bstr(std::u16string(255, u'a')).Get()));
  EXPECT_HR(ZIO_E_NAME_TOO_LONG, edit->SetName(Bstr(std::u16string(256, u'a')).Get()));
  EXPECT_NE(std::string::npos, TakeRaised().description.find("255"));
  EXPECT_HR(ZIO_E_DESCRIPTION_TOO_LONG, edit->SetDescription(Bstr(std::u16string(256, u'a')).Get()));
  EXPECT_HR(ZIO_E_KEYWORDS_TOO_LONG, edit->SetKeywords(Bstr(std::u16string(256, u'a')).Get()));
}

// A new object's name is checked where every creation passes, by the rule of a rename and
// the server's refusal of blanks: a refused creation makes no object, sends nothing and leaves
// nothing pending, so the next flush is clean.
TEST_F(PendingTest, ANewNameTheServerWouldRefuseIsRefusedBeforeAnythingIsSent) {
  struct Case {
    const char* label;
    std::u16string name;
    HRESULT refusal;  // S_OK: created
  };
  const Case cases[] = {
      {"255 characters", std::u16string(255, u'Q'), S_OK},
      {"256 characters", std::u16string(256, u'Q'), ZIO_E_NAME_TOO_LONG},
      {"300 characters", std::u16string(300, u'R'), ZIO_E_NAME_TOO_LONG},
      {"a slash", u"a/b", ZIO_E_NAME_CHARACTERS},
      {"a question mark", u"x?y", ZIO_E_NAME_CHARACTERS},
      {"spaces", u"   ", E_INVALIDARG},
      {"a tab and line breaks", u"\t\r\n", E_INVALIDARG},
      {"no-break and typographic spaces", u"\u00A0\u202F\u205F\u2028\u3000", E_INVALIDARG},
      {"zero-width characters", u"\u200B\uFEFF", E_INVALIDARG},
      {"words between blanks", u" \u202Fa b\u3000", S_OK},
      {"right-to-left text and an emoji", u"\u05E9\u05DC\u05D5\u05DD \U0001F600", S_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const uint32_t bytes = static_cast<uint32_t>(c.name.size() * 2);
    PZPERSIST record = ZPersistAlloc(GetProcessHeap(), bytes, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    ASSERT_TRUE(record);
    record->Mask = ZMASK_PARENT | ZMASK_CLASS | ZMASK_NAME;
    record->Parent = SampleId("carpeta.documentos");
    record->Class = ZKEY_FLD;
    ZPersistSetName(record, c.name.data(), bytes);
    server_.ClearCalls();
    ComPtr<IZObject> object;
    EXPECT_HR(c.refusal, ws_->CreateObject(record, object.Out()));
    ZPersistFree(GetProcessHeap(), record);
    if (c.refusal != S_OK) {
      EXPECT_FALSE(object);
      const auto raised = TakeRaised();
      EXPECT_FALSE(raised.description.empty());
      if (c.refusal == E_INVALIDARG) {
        EXPECT_NE(std::string::npos, raised.description.find("solo por espacios")) << raised.description;
      } else {
        EXPECT_EQ(c.refusal, raised.code);
      }
      if (c.refusal == ZIO_E_NAME_TOO_LONG) {
        EXPECT_NE(std::string::npos, raised.description.find("255"));
      }
      if (c.refusal == ZIO_E_NAME_CHARACTERS) {
        EXPECT_NE(std::string::npos, raised.description.find("«\\/:*?\"<>|»")) << raised.description;
      }
      EXPECT_TRUE(server_.Calls().empty());
    }
    ASSERT_HR(S_OK, ws_->Flush());
    size_t sent = 0;
    for (const auto& call : server_.Calls()) sent += RecordsIn(call, "CreateObjects");
    EXPECT_EQ(c.refusal == S_OK ? 1u : 0u, sent);
    EXPECT_EQ(c.refusal == S_OK ? 1u : 0u, ServerObjectsNamed(Utf16ToUtf8(c.name)));
  }
}

TEST_F(PendingTest, SettersRecordOnlyChangesAndSaveBuildsTheRecord) {
  ComPtr<IZObject> catalogue = Get(ws_.Get(), "dc.catalogo");
  ComPtr<IZUpdateObject> edit = Edit(catalogue.Get());
  ComPtr<IZPersistObject> persist;
  ASSERT_HR(S_OK, edit.As(&persist));
  EXPECT_HR(S_FALSE, persist->IsDirty());
  EXPECT_HR(S_FALSE, edit->SetName(Bstr(Utf8ToUtf16(NameOf(catalogue.Get()))).Get()));
  EXPECT_HR(S_FALSE, persist->IsDirty());
  ComPtr<IZObject> parent;
  ASSERT_HR(S_OK, catalogue->GetObject(ZMASK_PARENT, parent.Out()));
  EXPECT_HR(S_OK, edit->SetParent(parent.Get()));
  EXPECT_HR(S_FALSE, persist->IsDirty());
  EXPECT_HR(E_INVALIDARG, edit->SetClass(nullptr));
  EXPECT_HR(E_INVALIDARG, edit->SetParent(nullptr));

  // Saved records of the workspace's update objects live on its record heap; one made here on
  // the process heap shows the record Save builds.
  ComPtr<zelvo::zio::CZUpdateObject> own;
  ASSERT_HR(S_OK, zelvo::zio::CZUpdateObject::Make(&own));
  own->SetHeap(GetProcessHeap());
  ComPtr<IZObject> state;
  ASSERT_HR(S_OK, ws_->get_State(state.Out()));
  ASSERT_HR(S_OK, own->Init(state.Get(), catalogue.Get(), Bstr(u"ana").Get()));
  ASSERT_HR(S_OK, own->SetName(Bstr(u"Otro").Get()));
  PZPERSIST record = nullptr;
  ASSERT_HR(S_OK, own->Save(&record));
  EXPECT_EQ(static_cast<uint32_t>(ZMASK_ID | ZMASK_STATE | ZMASK_NAME | ZMASK_UPDATEDATE | ZMASK_UPDATEUSER),
            record->Mask);
  EXPECT_TRUE(InlineIsEqualZID(SampleId("dc.catalogo"), record->Id));
  EXPECT_TRUE(InlineIsEqualZID(kAdmin, record->State));
  EXPECT_EQ("Otro", Utf8(Bstr::Adopt(ZPersistGetNameText(record)).Get()));
  EXPECT_EQ("ana", Utf8(Bstr::Adopt(ZPersistGetPartText(record, ZPart::kUpdateUser)).Get()));
  EXPECT_EQ(0, ZPersistIsCorrupt(record));
  EXPECT_HR(S_OK, ZPersistFree(GetProcessHeap(), record));
  ASSERT_HR(S_OK, own->SetBeginDate(46000.0));
  ASSERT_HR(S_OK, own->SetEndDate(45000.0));
  record = nullptr;
  EXPECT_HR(ZIO_E_DATES, own->Save(&record));
  EXPECT_EQ(nullptr, record);
  ASSERT_HR(S_OK, own->Abort());

  BYTE security[] = {9};
  ASSERT_HR(S_OK, edit->SetSecurity(security, 1));
  EXPECT_HR(S_OK, persist->IsDirty());
  ASSERT_HR(S_OK, edit->Refresh());
  EXPECT_HR(S_FALSE, persist->IsDirty());

  // A new parent below the object would make it its own ancestor.
  ComPtr<IZObject> folder = Get(ws_.Get(), "carpeta.documentos");
  ComPtr<IZUpdateObject> move = Edit(folder.Get());
  EXPECT_HR(ZIO_E_OWN_ANCESTOR, move->SetParent(catalogue.Get()));
  EXPECT_HR(S_OK, move->SetFormat(nullptr));
  ASSERT_HR(S_OK, ws_->Abort());
}
}  // namespace

namespace {

TEST_F(PendingTest, AHistoryStateRefusesChangesUnlessEditedFromAHistoryProject) {
  ComPtr<IZWorkspace> history = Open("his.manual.2");
  ComPtr<IZObject> manual = Get(history.Get(), "dc.manual");
  ComPtr<IZObject> history_state;
  ASSERT_HR(S_OK, manual->GetObject(ZMASK_STATE, history_state.Out()));
  ASSERT_TRUE(zelvo::zio::ZIsHistoryState(history_state.Get()));

  ComPtr<IZUpdateObject> edit = Edit(manual.Get(), history.Get());
  ComPtr<IZObject> folder = Get(history.Get(), "carpeta.documentos");
  BYTE security[] = {1};
  struct Case {
    const char* what;
    HRESULT expected;
    std::function<HRESULT()> call;
  } cases[] = {
      {"SetName", ZIO_E_HISTORY_CHANGE, [&] { return edit->SetName(Bstr(u"Otro").Get()); }},
      {"SetDescription", ZIO_E_HISTORY_CHANGE, [&] { return edit->SetDescription(Bstr(u"x").Get()); }},
      {"SetKeywords", ZIO_E_HISTORY_CHANGE, [&] { return edit->SetKeywords(Bstr(u"x").Get()); }},
      {"SetAttributes", ZIO_E_HISTORY_CHANGE, [&] { return edit->SetAttributes(7); }},
      {"SetBeginDate", ZIO_E_HISTORY_CHANGE, [&] { return edit->SetBeginDate(40000); }},
      {"SetEndDate", ZIO_E_HISTORY_CHANGE, [&] { return edit->SetEndDate(50000); }},
      {"SetFormat", ZIO_E_HISTORY_CHANGE, [&] { return edit->SetFormat(nullptr); }},
      {"SetSecurity", ZIO_E_HISTORY_CHANGE, [&] { return edit->SetSecurity(security, 1); }},
      {"SetContent", ZIO_E_HISTORY_CHANGE, [&] { return edit->SetContent(nullptr); }},
      {"SetProperties", ZIO_E_HISTORY_CHANGE, [&] { return edit->SetProperties(nullptr); }},
      {"SetParent", ZIO_E_HISTORY_MOVE, [&] { return edit->SetParent(Get(history.Get(), "org").Get()); }},
      {"Delete", ZIO_E_HISTORY_DELETE, [&] { return edit->Delete(); }},
      {"Sort", ZIO_E_HISTORY_SORT, [&] { return edit->Sort(); }},
      {"CreateObject", ZIO_E_HISTORY_CREATE,
       [&] {
         ComPtr<IZObject> made;
         PZPERSIST record = ZPersistAlloc(GetProcessHeap(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
         const HRESULT hr = history->CreateObject(record, made.Out());
         ZPersistFree(GetProcessHeap(), record);
         return hr;
       }},
      {"DestroyObject", ZIO_E_HISTORY_DESTROY, [&] { return history->DestroyObject(folder.Get()); }},
      {"Flush", ZIO_E_HISTORY_FLUSH, [&] { return history->Flush(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_HR(c.expected, c.call());
    EXPECT_EQ(c.expected, TakeRaised().code);
  }
  ComPtr<IZPersistObject> persist;
  ASSERT_HR(S_OK, edit.As(&persist));
  EXPECT_HR(S_FALSE, persist->IsDirty());
  // Destroying a list is not refused: it is the flush that the history state refuses.
  ComPtr<IZObjects> all;
  ASSERT_HR(S_OK, history->ReadObjects(nullptr, nullptr, zlvReadDefault, all.Out()));
  EXPECT_HR(S_OK, history->DestroyObjects(all.Get()));

  // From a workspace whose state is a history project the same object takes the changes.
  ComPtr<IZWorkspace> project = Open("proy.versiones");
  ComPtr<IZObject> project_state;
  ASSERT_HR(S_OK, project->get_State(project_state.Out()));
  ASSERT_TRUE(zelvo::zio::ZIsHistoryProject(project_state.Get()));
  ComPtr<zelvo::zio::CZUpdateObject> own;
  ASSERT_HR(S_OK, zelvo::zio::CZUpdateObject::Make(&own));
  own->SetHeap(GetProcessHeap());
  ASSERT_HR(S_OK, own->Init(project_state.Get(), manual.Get(), nullptr));
  EXPECT_HR(S_OK, own->SetName(Bstr(u"Manual, revisión 2 corregida").Get()));
  EXPECT_HR(S_OK, own->Sort());
  EXPECT_HR(S_OK, own->Delete());
  ASSERT_HR(S_OK, own->Abort());
}

}  // namespace

namespace {

/// An object saved with IPersistStream: its class identifier, then "guardado".
class Saved final : public ComObject<Saved, IPersistStream> {
 public:
  static constexpr CLSID kClsid = MakeGuid("5A1E0C3B-7D2F-4E81-9C46-0B8D2A7F6E15");
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override { return *clsid = kClsid, S_OK; }
  HRESULT STDMETHODCALLTYPE IsDirty() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Load(IStream*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Save(IStream* stream, BOOL) override {
    return stream->Write("guardado", 8, nullptr);
  }
  HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER* size) override { return size->QuadPart = 8, S_OK; }
};

/// An object that can be saved only with IPersistStreamInit.
class SavedInit final : public ComObject<SavedInit, IPersistStreamInit> {
 public:
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override { return *clsid = Saved::kClsid, S_OK; }
  HRESULT STDMETHODCALLTYPE IsDirty() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Load(IStream*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Save(IStream*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE InitNew() override { return S_OK; }
};

TEST_F(PendingTest, ContentSavedFromAnObjectCarriesItsClassFirst) {
  ComPtr<IZObject> catalogue = Get(ws_.Get(), "dc.catalogo");
  ComPtr<IZUpdateObject> edit = Edit(catalogue.Get());
  ComPtr<Saved> saved;
  ComPtr<SavedInit> saved_init;
  ComPtr<Log> neither;
  ASSERT_HR(S_OK, Saved::Create(&saved));
  ASSERT_HR(S_OK, SavedInit::Create(&saved_init));
  ASSERT_HR(S_OK, Log::Create(&neither));
  EXPECT_HR(E_INVALIDARG, edit->SaveObjectToContent(nullptr));
  EXPECT_HR(E_NOTIMPL, edit->SaveObjectToContent(static_cast<IPersistStreamInit*>(saved_init.Get())));
  EXPECT_HR(E_NOINTERFACE, edit->SaveObjectToContent(static_cast<IZDebug*>(neither.Get())));
  ASSERT_HR(S_OK, edit->SaveObjectToContent(static_cast<IPersistStream*>(saved.Get())));
  ASSERT_HR(S_OK, ws_->Flush());
  const auto stored = server_.Find(SampleId("dc.catalogo"), kAdmin);
  ASSERT_TRUE(stored);
  const std::string& content = stored->Part(ZPart::kContent);
  ASSERT_EQ(24u, content.size());
  EXPECT_EQ(0, memcmp(content.data(), &Saved::kClsid, 16));
  EXPECT_EQ("guardado", content.substr(16));
}

TEST_F(PendingTest, DeleteRestoreLinksAndLayers) {
  // Delete, flushed, marks the object deleted; Restore takes it back.
  ComPtr<IZObject> tarifas = Get(ws_.Get(), "dc.tarifas");
  ASSERT_HR(S_OK, Edit(tarifas.Get())->Delete());
  ASSERT_HR(S_OK, ws_->Flush());
  EXPECT_HR(S_OK, tarifas->IsDeleted());
  ComPtr<IZUpdateObject> restore = Edit(tarifas.Get());
  ASSERT_HR(S_OK, restore->Restore());
  ComPtr<IZPersistObject> persist;
  ASSERT_HR(S_OK, restore.As(&persist));
  EXPECT_HR(S_OK, persist->IsDirty());
  ASSERT_HR(S_OK, ws_->Flush());
  EXPECT_HR(S_FALSE, tarifas->IsDeleted());
  // An object that is not deleted has nothing to restore.
  ComPtr<IZUpdateObject> again = Edit(tarifas.Get());
  EXPECT_HR(S_OK, again->Restore());
  ASSERT_HR(S_OK, again.As(&persist));
  EXPECT_HR(S_FALSE, persist->IsDirty());

  // An object cannot become its own child.
  EXPECT_HR(ZIO_E_OWN_ANCESTOR, again->SetChild(tarifas.Get()));
  EXPECT_HR(E_INVALIDARG, again->SetChild(nullptr));

  // CreateLayer in a project records the object's attributes, and the flush makes the object a
  // layer of the project's state.
  ComPtr<IZWorkspace> project = Open("proy.pedidos");
  ComPtr<IZObject> catalogue = Get(project.Get(), "dc.catalogo");
  ASSERT_HR(S_FALSE, catalogue->IsLayer());
  ComPtr<IZUpdateObject> layer = Edit(catalogue.Get(), project.Get());
  ASSERT_HR(S_OK, layer->CreateLayer());
  ASSERT_HR(S_OK, project->Flush());
  EXPECT_HR(S_OK, catalogue->IsLayer());
  ComPtr<IZObject> state;
  ASSERT_HR(S_OK, catalogue->GetObject(ZMASK_STATE, state.Out()));
  EXPECT_TRUE(InlineIsEqualZID(SampleId("proy.pedidos"), [&] {
    ZID id{};
    state->GetId(ZMASK_ID, &id);
    return id;
  }()));
  EXPECT_TRUE(server_.Find(SampleId("dc.catalogo"), SampleId("proy.pedidos")));
}

TEST_F(PendingTest, AnObjectWhoseFormatForbidsEditingIsRefusedAtTheFlush) {
  zelvo::kbserver::ObjectRecord record;
  record.mask = 0x47F;
  record.id = SampleId("dc.sin.edicion");
  record.state = kAdmin;
  record.parent = SampleId("carpeta.documentos");
  record.cls = ZIdKey(".dc");
  record.format = ZKEY_FLD;  // a class that is no editable format
  record.SetText(ZPart::kName, u"Sin edición");
  server_.Seed(record);
  ComPtr<IZObject> locked = Get(ws_.Get(), "dc.sin.edicion");
  ComPtr<zelvo::zio::CZUpdateObject> own;
  ASSERT_HR(S_OK, zelvo::zio::CZUpdateObject::Make(&own));
  own->SetHeap(GetProcessHeap());
  ComPtr<IZObject> state;
  ASSERT_HR(S_OK, ws_->get_State(state.Out()));
  ASSERT_HR(S_OK, own->Init(state.Get(), locked.Get(), nullptr));
  PZPERSIST saved = nullptr;
  EXPECT_HR(ZIO_E_FORMAT_NOT_EDITABLE, own->Save(&saved));  // whatever was changed
  EXPECT_EQ(nullptr, saved);
  own->Abort();

  ASSERT_HR(S_OK, Edit(locked.Get())->SetName(Bstr(u"Editado").Get()));
  server_.ClearCalls();
  EXPECT_HR(ZIO_E_CHANGES_KEPT, ws_->Flush());
  EXPECT_EQ(0u, CallsOf(server_, "Flush"));
  const auto raised = TakeRaised();
  EXPECT_EQ(ZIO_E_CHANGES_KEPT, raised.code);
  EXPECT_EQ("Sin edición", server_.Find(SampleId("dc.sin.edicion"), kAdmin)->Utf8(ZPart::kName));
  ASSERT_HR(S_OK, ws_->Abort());
  ASSERT_HR(S_OK, ws_->Flush());
}

}  // namespace

namespace {

TEST_F(PendingTest, AFlushThatTimedOutKeepsTheChangesAndTheServerCreatesOnce) {
  ASSERT_HR(S_OK, knowledge_base_->put_Timeout(1));
  ComPtr<IZWorkspace> ws = Open();
  CreateFolder(u"Sin respuesta", "carpeta.documentos", ws.Get());
  Fault slow = Fault::Of(FaultKind::kSlow, "Flush");
  slow.delay = std::chrono::milliseconds(2500);
  server_.InjectFault(slow);
  EXPECT_HR(ZIO_E_CHANGES_KEPT, ws->Flush());
  ASSERT_HR(S_OK, ws->Flush());
  EXPECT_EQ(1u, ServerObjectsNamed("Sin respuesta"));
}

}  // namespace
