// The knowledge base client as scripts and hosts reach it without its headers: members called
// by name through IDispatch (identifiers as text or 16 bytes, records as bytes), and the event
// sources found under the platform's own interface identifiers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/shared/zpersist.h"
#include "interfaces/zcommon/zproperties.h"
#include "interfaces/zio/zhtml_mapper.h"
#include "interfaces/zio/zupdate_object.h"
#include "interfaces/zio/zworkspace.h"
#include "platform/com/connection_points.h"
#include "platform/com/safearray.h"
#include "sample_workspace.h"

namespace {

using kbclient_test::NameOf;
using kbclient_test::Utf8;
using zelvo::kbserver::SampleId;

/// An array of bytes (VT_ARRAY | VT_UI1) holding n bytes of data.
Variant Bytes(const void* data, size_t n) {
  Variant bytes;
  bytes.parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(n));
  if (!bytes.parray) return bytes;
  bytes.vt = VT_ARRAY | VT_UI1;
  void* target = nullptr;
  if (SUCCEEDED(SafeArrayAccessData(bytes.parray, &target))) {
    if (n) std::memcpy(target, data, n);
    SafeArrayUnaccessData(bytes.parray);
  }
  return bytes;
}

Variant IdText(REFZID id) {
  Bstr text;
  EXPECT_HR(S_OK, ZIdToText(id, text.Out(), true));
  return Variant(text.Get());
}

/// The interface a dispatch result answers (null when it is not an object or lacks it).
template <class I>
ComPtr<I> ResultAs(const VARIANT& result) {
  ComPtr<I> object;
  if ((result.vt == VT_DISPATCH || result.vt == VT_UNKNOWN) && result.punkVal)
    result.punkVal->QueryInterface(IidOf<I>(), object.OutVoid());
  return object;
}

class AutomationTest : public kbclient_test::ChangesTest {
 protected:
  /// Calls the member name of target as a script does: its DISPID asked by name (it must be
  /// expected), then Invoke with the arguments in natural order.
  static HRESULT CallByName(IUnknown* target, const char16_t* name, DISPID expected, WORD flags,
                            const std::vector<const VARIANT*>& args, Variant* result = nullptr) {
    ComPtr<IDispatch> dispatch;
    HRESULT hr = target->QueryInterface(IidOf<IDispatch>(), dispatch.OutVoid());
    EXPECT_HR(S_OK, hr);
    if (FAILED(hr)) return hr;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = DISPID_UNKNOWN;
    hr = dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    EXPECT_HR(S_OK, hr) << Utf8(Bstr(name).Get());
    if (FAILED(hr)) return hr;
    EXPECT_EQ(expected, id) << Utf8(Bstr(name).Get());
    std::vector<VARIANT> raw;
    for (const VARIANT* arg : args) raw.push_back(*arg);  // borrowed: the caller owns them
    if (result) VariantClear(result);
    return DispCall(dispatch.Get(), id, flags, raw, result);
  }

  /// A sound folder record named name under parent_key, as its bytes.
  static std::vector<BYTE> FolderRecord(const char16_t* name, const char* parent_key) {
    const uint32_t name_bytes = static_cast<uint32_t>(std::char_traits<char16_t>::length(name) * 2);
    std::vector<BYTE> bytes(kZPersistFixedSize + name_bytes);
    PZPERSIST record = reinterpret_cast<PZPERSIST>(bytes.data());
    ZPersistInit(record, name_bytes, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    ZPersistSetName(record, name, name_bytes);
    record->Mask = ZMASK_PARENT | ZMASK_CLASS | ZMASK_NAME;
    record->Parent = SampleId(parent_key);
    record->Class = ZKEY_FLD;
    return bytes;
  }
};

TEST_F(AutomationTest, ScriptsCreateWorkspacesOfTheKnowledgeBase) {
  const Variant project = IdText(SampleId("proy.pedidos"));
  const Variant no_new_auth(false), no_unknown;
  Variant result;
  ASSERT_HR(S_OK, CallByName(knowledge_base_.Get(), u"CreateWorkspace", 16, DISPATCH_METHOD,
                             {&project, &no_new_auth, &no_unknown}, &result));
  EXPECT_EQ(VT_DISPATCH, result.vt);
  ComPtr<IZWorkspace> ws = ResultAs<IZWorkspace>(result);
  ASSERT_TRUE(ws);
  ComPtr<IZObject> state;
  ASSERT_HR(S_OK, ws->get_State(state.Out()));
  EXPECT_EQ("Mejora de la Gestión de Pedidos", NameOf(state.Get()));

  // A state the server does not know fails as the direct call does, with no workspace.
  const Variant unknown_state(u"11112222333344445555666677778888");
  Variant none;
  EXPECT_HR(ZIO_E_STATE_NOT_A_ROOT, CallByName(knowledge_base_.Get(), u"CreateWorkspace", 16, DISPATCH_METHOD,
                                               {&unknown_state, &no_new_auth, &no_unknown}, &none));
  EXPECT_EQ(VT_EMPTY, none.vt);
}

TEST_F(AutomationTest, ScriptsReadCachedObjectsAndDiagramsByIdentifierTextOrBytes) {
  const ZID manual_id = SampleId("dc.manual");
  ComPtr<IZObject> manual;
  ASSERT_HR(S_OK, ws_->GetCachedObject(manual_id, manual.Out()));
  const Variant as_text = IdText(manual_id);
  const Variant as_bytes = Bytes(&manual_id, sizeof manual_id);
  for (const VARIANT* id : {static_cast<const VARIANT*>(&as_text), static_cast<const VARIANT*>(&as_bytes)}) {
    SCOPED_TRACE(id->vt);
    Variant result;
    ASSERT_HR(S_OK, CallByName(ws_.Get(), u"GetCachedObject", 12, DISPATCH_METHOD, {id}, &result));
    ComPtr<IZObject> cached = ResultAs<IZObject>(result);
    EXPECT_EQ(manual.Get(), cached.Get());
  }
  // Fifteen bytes are no identifier.
  const Variant short_id = Bytes(&manual_id, sizeof manual_id - 1);
  Variant none;
  EXPECT_HR(DISP_E_TYPEMISMATCH, CallByName(ws_.Get(), u"GetCachedObject", 12, DISPATCH_METHOD, {&short_id}, &none));

  // A diagram read by name gives the rows of the direct read.
  ComPtr<IZObjects> direct;
  ASSERT_HR(S_OK, ws_->ReadDiagram(Bstr(u"ZDgmHierFolder").Get(), SampleId("org"), nullptr, zlvReadDefault,
                                   direct.Out()));
  const Variant type(u"ZDgmHierFolder"), org = IdText(SampleId("org")), no_filter;
  const Variant options(static_cast<LONG>(zlvReadDefault));
  Variant result;
  ASSERT_HR(S_OK, CallByName(ws_.Get(), u"ReadDiagram", 18, DISPATCH_METHOD, {&type, &org, &no_filter, &options},
                             &result));
  ComPtr<IZObjects> read = ResultAs<IZObjects>(result);
  ASSERT_TRUE(read);
  LONG direct_rows = 0, read_rows = 0;
  direct->get_Count(&direct_rows);
  read->get_Count(&read_rows);
  EXPECT_GT(read_rows, 0);
  EXPECT_EQ(direct_rows, read_rows);
}

TEST_F(AutomationTest, ScriptsGetTheHtmlMapperAndItsParent) {
  const ZID manual_id = SampleId("dc.manual");
  ComPtr<IZObject> manual;
  ASSERT_HR(S_OK, ws_->GetCachedObject(manual_id, manual.Out()));
  const Variant parent = IdText(manual_id);
  const Variant content(static_cast<IUnknown*>(manual.Get()));
  Variant result;
  ASSERT_HR(S_OK, CallByName(ws_.Get(), u"HtmlMapper", 11, DISPATCH_PROPERTYGET, {&parent, &content}, &result));
  ComPtr<IZHtmlMapper> mapper = ResultAs<IZHtmlMapper>(result);
  ASSERT_TRUE(mapper);
  Variant got_parent;
  ASSERT_HR(S_OK, CallByName(mapper.Get(), u"Parent", 1, DISPATCH_PROPERTYGET, {}, &got_parent));
  ASSERT_EQ(VT_BSTR, got_parent.vt);
  EXPECT_EQ(Utf8(parent.bstrVal), Utf8(got_parent.bstrVal));

  // A key comes back as its key text, which an identifier argument takes again.
  const Variant key(u".prj");
  ASSERT_HR(S_OK, CallByName(ws_.Get(), u"HtmlMapper", 11, DISPATCH_PROPERTYGET, {&key, &content}, &result));
  mapper = ResultAs<IZHtmlMapper>(result);
  ASSERT_TRUE(mapper);
  ASSERT_HR(S_OK, CallByName(mapper.Get(), u"Parent", 1, DISPATCH_PROPERTYGET, {}, &got_parent));
  EXPECT_EQ(".prj", Utf8(got_parent.bstrVal));

  // The null identifier is refused as the direct call refuses it.
  const Variant null_id(u"00000000000000000000000000000000");
  EXPECT_HR(E_INVALIDARG, CallByName(ws_.Get(), u"HtmlMapper", 11, DISPATCH_PROPERTYGET, {&null_id, &content},
                                     &result));
}

TEST_F(AutomationTest, ScriptsCreateObjectsFromRecordBytesAndEditThem) {
  const std::vector<BYTE> record = FolderRecord(u"Carpeta de guion", "org");
  const Variant bytes = Bytes(record.data(), record.size());
  Variant result;
  ASSERT_HR(S_OK, CallByName(ws_.Get(), u"CreateObject", 21, DISPATCH_METHOD, {&bytes}, &result));
  ComPtr<IZObject> made = ResultAs<IZObject>(result);
  ASSERT_TRUE(made);
  EXPECT_EQ("Carpeta de guion", NameOf(made.Get()));
  ASSERT_HR(S_OK, ws_->Flush());
  EXPECT_EQ(1u, ServerObjectsNamed("Carpeta de guion"));

  const Variant object(static_cast<IUnknown*>(made.Get()));
  Variant update;
  ASSERT_HR(S_OK, CallByName(ws_.Get(), u"UpdateObject", 22, DISPATCH_METHOD, {&object}, &update));
  EXPECT_EQ(VT_UNKNOWN, update.vt);
  EXPECT_TRUE(ResultAs<IZUpdateObject>(update));

  // Bytes that do not hold a whole sound record are refused before the workspace sees them.
  struct Damage {
    const char* what;
    size_t size;
    size_t offset;  // of a byte changed, or size when none
  };
  const Damage kDamages[] = {
      {"cut trailer", record.size() - 1, record.size() - 1},
      {"header only", kZPersistHeaderSize, kZPersistHeaderSize},
      {"no bytes", 0, 0},
      {"check sum", record.size(), offsetof(ZPERSIST, CheckSum)},
      {"name length", record.size(), offsetof(ZPERSIST, NameLen) + 2},
  };
  for (const Damage& d : kDamages) {
    SCOPED_TRACE(d.what);
    std::vector<BYTE> damaged(record.begin(), record.begin() + static_cast<ptrdiff_t>(d.size));
    if (d.offset < d.size) damaged[d.offset] ^= 0x40;
    const Variant damaged_bytes = Bytes(damaged.data(), damaged.size());
    Variant none;
    EXPECT_HR(ZE_RECORD_CORRUPT,
              CallByName(ws_.Get(), u"CreateObject", 21, DISPATCH_METHOD, {&damaged_bytes}, &none));
    EXPECT_EQ(VT_EMPTY, none.vt);
  }
  // No record at all is the direct call's null record.
  const Variant empty;
  Variant none;
  EXPECT_HR(E_INVALIDARG, CallByName(ws_.Get(), u"CreateObject", 21, DISPATCH_METHOD, {&empty}, &none));
}

// The bag of an object's typed properties: values that are identifier texts (32 digits or a
// key) become the objects, other texts stay.
TEST_F(AutomationTest, ScriptsLoadObjectTypesOfAPropertyBag) {
  ComPtr<IZObjectProperties> bag;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZObjectProperties, nullptr, CLSCTX_INPROC_SERVER,
                                   IidOf<IZObjectProperties>(), bag.OutVoid()));
  ComPtr<IZObjectProperty> type, word;
  ASSERT_HR(S_OK, bag->CreateProperty(Bstr(u"Tipo").Get(), type.Out()));
  ASSERT_HR(S_OK, type->put_Value(Variant(u".prj")));
  ASSERT_HR(S_OK, bag->CreateProperty(Bstr(u"Palabra").Get(), word.Out()));
  ASSERT_HR(S_OK, word->put_Value(Variant(u"palabra")));
  ComPtr<IZObjectProperty> by_id;
  ASSERT_HR(S_OK, bag->CreateProperty(Bstr(u"Documento").Get(), by_id.Out()));
  Bstr manual_text;
  ASSERT_HR(S_OK, ZIdToText(SampleId("dc.manual"), manual_text.Out(), false));
  ASSERT_HR(S_OK, by_id->put_Value(Variant(manual_text.Get())));

  const Variant properties(static_cast<IUnknown*>(bag.Get()));
  ASSERT_HR(S_OK, CallByName(ws_.Get(), u"LoadZObjectTypes", 30, DISPATCH_METHOD, {&properties}));
  Variant value;
  ASSERT_HR(S_OK, type->get_Value(&value));
  ComPtr<IZObject> project_class = ResultAs<IZObject>(value);
  ASSERT_TRUE(project_class);
  ZID id{};
  ASSERT_HR(S_OK, project_class->GetId(ZMASK_ID, &id));
  EXPECT_TRUE(InlineIsEqualZID(ZKEY_PRJ, id));
  VariantClear(&value);
  ASSERT_HR(S_OK, by_id->get_Value(&value));
  ComPtr<IZObject> manual = ResultAs<IZObject>(value);
  ASSERT_TRUE(manual);
  ASSERT_HR(S_OK, manual->GetId(ZMASK_ID, &id));
  EXPECT_TRUE(InlineIsEqualZID(SampleId("dc.manual"), id));
  VariantClear(&value);
  ASSERT_HR(S_OK, word->get_Value(&value));
  ASSERT_EQ(VT_BSTR, value.vt);
  EXPECT_EQ("palabra", Utf8(value.bstrVal));
}

// Every kind of event source answers the platform's connection point container identifier,
// written out here so that a wrong constant cannot agree with itself.
TEST_F(AutomationTest, EventSourcesAnswerTheConnectionPointContainerIdentifier) {
  constexpr IID kConnectionPointContainer = MakeGuid("B196B284-BAB4-101A-B69C-00AA00341D07");
  constexpr IID kIOEvents = MakeGuid("38576D8A-95D9-11D3-9D2C-00002148F361");
  constexpr IID kKnowledgeBaseEvents = MakeGuid("C49A2FDD-F730-11D2-9CA2-00002148F361");
  ComPtr<IZObjects> live;
  ASSERT_HR(S_OK, ws_->ReadObjects(nullptr, nullptr, zlvReadConnected, live.Out()));
  struct Source {
    const char* name;
    IUnknown* object;
    IID events;
  };
  const Source kSources[] = {
      {"knowledge base", knowledge_base_.Get(), kKnowledgeBaseEvents},
      {"workspace", ws_.Get(), kIOEvents},
      {"live collection", live.Get(), kIOEvents},
  };
  for (const Source& s : kSources) {
    SCOPED_TRACE(s.name);
    ComPtr<IConnectionPointContainer> container;
    ASSERT_HR(S_OK, s.object->QueryInterface(kConnectionPointContainer, container.OutVoid()));
    ComPtr<IConnectionPoint> point;
    ASSERT_HR(S_OK, container->FindConnectionPoint(s.events, point.Out()));
    ComPtr<IConnectionPointContainer> back;
    ASSERT_HR(S_OK, point->GetConnectionPointContainer(back.Out()));
    EXPECT_EQ(container.Get(), back.Get());
  }
}

}  // namespace
