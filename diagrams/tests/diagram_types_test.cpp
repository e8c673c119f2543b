// The seventeen diagram classes as hosts reach them: created by class identifier from the
// registry, given a workspace over the stand-in server and created from its sample objects.
#include <filesystem>
#include <set>

#include "interfaces/zcommon/zql.h"
#include "interfaces/zdiagram/zdiagram_classes.h"
#include "node_test_support.h"
#include "platform/registry/registry.h"

namespace zdiagram_test {
namespace {

// Result of creating a relations diagram for an object whose class takes part in no relation
// class. The top bit is set, so FAILED() holds for it.
constexpr HRESULT kNoRelationClass = static_cast<HRESULT>(0xC1000022u);

using zelvo::testing::GuidText;

using zelvo::testing::ClassesRootText;

struct TypeCase {
  const CLSID* clsid;
  const char* name;
  // Default value of the class key and of both ProgID keys. It does not identify a type: ZDgmMenu
  // is registered with the text of ZDgmHierFolder.
  const char* registered_text;
  // Tells the answer of an empty diagram to DiagramLock: ZIO_E_NOT_BOUND with error info when
  // true, E_FAIL with zeroed results when false.
  bool locks;
  // Whether QueryInterface gives IZDgmListOrder, and with it an order that can be put and read.
  bool list_order;
  // Whether QueryInterface gives IZDgmSearch; only the search type has it, beside its list order.
  bool search;
};

// In the order the library registers them.
const TypeCase kTypes[] = {
    {&CLSID_ZDgmSearch, "ZDgmSearch", "Zelvo Search Diagram", false, true, true},
    {&CLSID_ZDgmDesktop, "ZDgmDesktop", "Zelvo Desktop Diagram", false, true, false},
    {&CLSID_ZDgmExplorer, "ZDgmExplorer", "Zelvo Explorer Diagram", false, true, false},
    {&CLSID_ZDgmComponent, "ZDgmComponent", "Zelvo Component Diagram", false, false, false},
    {&CLSID_ZDgmHierProcess, "ZDgmHierProcess", "Zelvo HierProcess Diagram", true, false, false},
    {&CLSID_ZDgmHierState, "ZDgmHierState", "Zelvo HierState Diagram", true, false, false},
    {&CLSID_ZDgmHierFolder, "ZDgmHierFolder", "Zelvo HierFolder Diagram", false, false, false},
    {&CLSID_ZDgmMenu, "ZDgmMenu", "Zelvo HierFolder Diagram", false, false, false},
    {&CLSID_ZDgmHierDocument, "ZDgmHierDocument", "Zelvo HierDocument Diagram", false, false, false},
    {&CLSID_ZDgmOrgChart, "ZDgmOrgChart", "Zelvo OrgChart Diagram", false, false, false},
    {&CLSID_ZDgmRelations, "ZDgmRelations", "Zelvo Relations Diagram", false, false, false},
    {&CLSID_ZDgmActivity, "ZDgmActivity", "Zelvo Activity Diagram", true, false, false},
    {&CLSID_ZDgmFlowChart, "ZDgmFlowChart", "Zelvo FlowChart Diagram", true, false, false},
    {&CLSID_ZDgmTable, "ZDgmTable", "Zelvo Table Diagram", true, false, false},
    {&CLSID_ZDgmObjectHistory, "ZDgmObjectHistory", "Zelvo Object History Diagram", false, false, false},
    {&CLSID_ZDgmResponsability, "ZDgmResponsability", "Zelvo Responsability Diagram", false, false, false},
    {&CLSID_ZDgmPath, "ZDgmPath", "Zelvo Path Diagram", false, false, false},
};

/// An object that aggregates nothing: only its identity is handed to the class factory.
class Outer final : public ComObject<Outer, IPersist> {
 public:
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID*) override { return E_NOTIMPL; }
};

class DiagramTypesTest : public DiagramTest {
 protected:
  // The library has to be registered before a test creates a class, because CoCreateInstance and
  // CLSIDFromProgID find the diagrams through the registry.
  void SetUp() override {
    DiagramTest::SetUp();
    ASSERT_HR(S_OK, sandbox_.RegisterLibrary(ZDIAGRAM_PATH));
  }

  /// A new diagram of the class, with ws_ as its workspace unless told otherwise.
  ComPtr<IZDiagram> Make(REFCLSID clsid, bool with_workspace = true) {
    // A failed creation is reported here and gives back an empty pointer, which is why the
    // workspace is only put when there is a diagram. Callers that go on to use the result check it
    // themselves where that matters.
    ComPtr<IZDiagram> diagram;
    EXPECT_HR(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZDiagram>(), diagram.OutVoid()));
    if (diagram && with_workspace) {
      EXPECT_HR(S_OK, diagram->putref_Workspace(ws_.Get()));
    }
    return diagram;
  }
  // Without keys the collection is left empty. Each Get goes through the workspace, so tests that
  // count server calls build their collections before ClearCalls.
  ComPtr<IZObjects> NewObjects(std::initializer_list<const char*> keys = {}) {
    ComPtr<IZObjects> objects;
    EXPECT_HR(S_OK,
              CoCreateInstance(CLSID_ZObjects, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZObjects>(), objects.OutVoid()));
    ComPtr<IZUpdateObjects> update;
    EXPECT_HR(S_OK, objects->QueryInterface(IidOf<IZUpdateObjects>(), update.OutVoid()));
    for (const char* key : keys) EXPECT_HR(S_OK, update->Add(Get(key).Get()));
    return objects;
  }
  // Builds a query with a single condition, field equals value; Query(u"Class", u".fld") asks for
  // the objects of class ".fld".
  static ComPtr<IZQL> Query(const char16_t* field, const char16_t* value) {
    ComPtr<IZQL> query;
    EXPECT_HR(S_OK, CoCreateInstance(CLSID_ZQL, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZQL>(), query.OutVoid()));
    EXPECT_HR(S_OK, query->Condition(Bstr(field).Get(), static_cast<SHORT>(zqlOpEqual), Variant(value)));
    return query;
  }
  /// Changes a sample object's name through ws_ and flushes.
  void Rename(const char* key, const char16_t* name) {
    // The edit alone stays in the workspace; the Flush after it is what diagrams and their
    // listeners are tested against.
    ASSERT_HR(S_OK, Edit(Get(key).Get())->SetName(Bstr(name).Get()));
    ASSERT_HR(S_OK, ws_->Flush());
  }
  // GetErrorInfo takes the error object off the thread, so a second call finds nothing. Tests
  // clear the slot with SetErrorInfo(0, nullptr) before the call they check, or an older error
  // would be taken for its own.
  static bool HasErrorInfo() {
    ComPtr<IErrorInfo> info;
    return GetErrorInfo(0, info.Out()) == S_OK && info;
  }
};

TEST_F(DiagramTypesTest, EachClassIsRegisteredAndCreatedByBothIdentifiers) {
  const std::u16string type_lib = GuidText(LIBID_ZXMLDGMLib);
  for (const TypeCase& c : kTypes) {
    SCOPED_TRACE(c.name);
    const std::u16string name = Utf8ToUtf16(c.name);
    // For ZDgmPath this gives "ZDIAGRAM.ZDgmPath.1", and the version independent name below is the
    // same without ".1". The CurVer key checked further down leads from the second to the first.
    const std::u16string prog_id = u"ZDIAGRAM." + name + u".1";
    const std::u16string independent = u"ZDIAGRAM." + name;
    const std::u16string key = u"CLSID\\" + GuidText(*c.clsid);
    EXPECT_EQ(c.registered_text, ClassesRootText(key));
    EXPECT_EQ(Utf16ToUtf8(prog_id), ClassesRootText(key + u"\\ProgID"));
    EXPECT_EQ(Utf16ToUtf8(independent), ClassesRootText(key + u"\\VersionIndependentProgID"));
    EXPECT_EQ("Apartment", ClassesRootText(key + u"\\InprocServer32", u"ThreadingModel"));
    // Compares the files and not the text, so another spelling of the same path is accepted.
    EXPECT_TRUE(std::filesystem::equivalent(ZDIAGRAM_PATH, ClassesRootText(key + u"\\InprocServer32")));
    EXPECT_EQ(Utf16ToUtf8(type_lib), ClassesRootText(key + u"\\TypeLib"));
    HKEY programmable = nullptr;
    EXPECT_EQ(ERROR_SUCCESS,
              RegOpenKeyEx(HKEY_CLASSES_ROOT, (key + u"\\Programmable").c_str(), 0, KEY_READ, &programmable));
    if (programmable) RegCloseKey(programmable);
    EXPECT_EQ(c.registered_text, ClassesRootText(prog_id));
    EXPECT_EQ(Utf16ToUtf8(GuidText(*c.clsid)), ClassesRootText(prog_id + u"\\CLSID"));
    EXPECT_EQ(c.registered_text, ClassesRootText(independent));
    EXPECT_EQ(Utf16ToUtf8(prog_id), ClassesRootText(independent + u"\\CurVer"));

    CLSID by_name{};
    ASSERT_HR(S_OK, CLSIDFromProgID(independent.c_str(), &by_name));
    EXPECT_EQ(*c.clsid, by_name);
    // Creates the class once by its known identifier and once by the one its name resolved to. The
    // cast gives both list elements one type, as by_name is not const.
    for (const CLSID* clsid : {c.clsid, static_cast<const CLSID*>(&by_name)}) {
      ComPtr<IZDiagram> diagram = Make(*clsid, false);
      ASSERT_TRUE(diagram);
      ComPtr<IPersist> persist;
      ASSERT_HR(S_OK, diagram->QueryInterface(IidOf<IPersist>(), persist.OutVoid()));
      CLSID reported{};
      EXPECT_HR(S_OK, persist->GetClassID(&reported));
      EXPECT_EQ(*c.clsid, reported);
    }

    // Aggregatable, and answering the private interfaces of its kind only.
    ComPtr<Outer> outer;
    ASSERT_HR(S_OK, Outer::Create(&outer));
    ComPtr<IUnknown> inner;
    // COM allows an aggregated object to be created only through IUnknown, so that is the
    // interface asked for. The outer object is declared before inner and therefore outlives it.
    EXPECT_HR(S_OK, CoCreateInstance(*c.clsid, static_cast<IPersist*>(outer.Get()), CLSCTX_INPROC_SERVER,
                                     IidOf<IUnknown>(), inner.OutVoid()));
    ComPtr<IZDiagram> diagram = Make(*c.clsid, false);
    ComPtr<IUnknown> order, search;
    // Both directions are checked: a type marked false in the table must refuse the interface, not
    // merely go unused.
    EXPECT_EQ(c.list_order, SUCCEEDED(diagram->QueryInterface(IidOf<IZDgmListOrder>(), order.OutVoid())));
    EXPECT_EQ(c.search, SUCCEEDED(diagram->QueryInterface(IidOf<IZDgmSearch>(), search.OutVoid())));

    // An empty diagram: the locking types ask for content, the others refuse and write zeros.
    LONG token = 7, timeout = 7;
    // Cleared for this class, so that HasErrorInfo cannot see an error left by an earlier step or
    // by the previous type.
    SetErrorInfo(0, nullptr);
    if (c.locks) {
      EXPECT_HR(ZIO_E_NOT_BOUND, diagram->DiagramLock(0, &token, &timeout));
      EXPECT_TRUE(HasErrorInfo());
    } else {
      EXPECT_HR(E_FAIL, diagram->DiagramLock(0, &token, &timeout));
      // Both started at 7, so a zero shows that the refusing call wrote them.
      EXPECT_EQ(0, token);
      EXPECT_EQ(0, timeout);
      EXPECT_HR(E_FAIL, diagram->DiagramUnlock(0));
    }
    ComPtr<IZDgmObject> root;
    EXPECT_HR(ZIO_E_NOT_BOUND, diagram->get_Root(root.Out()));
    EXPECT_FALSE(root);
  }
}

// Hosts find a diagram's events under the platform's connection point container identifier
// and the events' own identifier, both written out here so that a wrong constant cannot agree
// with itself. What answers _IZIOEvents is the diagram itself (one identity) and delivers the
// events to it.
TEST_F(DiagramTypesTest, EachClassIsAnEventSourceAndAnswersTheEvents) {
  constexpr IID kConnectionPointContainer = MakeGuid("B196B284-BAB4-101A-B69C-00AA00341D07");
  constexpr IID kIOEvents = MakeGuid("38576D8A-95D9-11D3-9D2C-00002148F361");
  for (const TypeCase& c : kTypes) {
    SCOPED_TRACE(c.name);
    ComPtr<IZDiagram> diagram = Make(*c.clsid, false);
    ASSERT_TRUE(diagram);
    ComPtr<IUnknown> identity;
    ASSERT_HR(S_OK, diagram->QueryInterface(IidOf<IUnknown>(), identity.OutVoid()));
    ComPtr<IConnectionPointContainer> container;
    ASSERT_HR(S_OK, diagram->QueryInterface(kConnectionPointContainer, container.OutVoid()));
    ComPtr<IConnectionPoint> point;
    EXPECT_HR(S_OK, container->FindConnectionPoint(kIOEvents, point.Out()));

    ComPtr<IDispatch> events;
    ASSERT_HR(S_OK, diagram->QueryInterface(kIOEvents, events.OutVoid()));
    ComPtr<IUnknown> events_identity;
    ASSERT_HR(S_OK, events->QueryInterface(IidOf<IUnknown>(), events_identity.OutVoid()));
    // COM compares identity by the IUnknown pointer alone. The events interface may have another
    // address than the diagram, so both are asked for IUnknown first.
    EXPECT_EQ(identity.Get(), events_identity.Get());
    ComPtr<IDispatch> again;
    EXPECT_HR(S_OK, events_identity->QueryInterface(kIOEvents, again.OutVoid()));
    // Going back from the identity must find the same events interface, not a new object made for
    // each request.
    EXPECT_EQ(events.Get(), again.Get());
    // GetIDsOfNames takes names that are not const, hence the cast. The name is given in lower
    // case, and the 6 it resolves to is the id invoked below and the one listeners record for a
    // flush.
    LPOLESTR names[] = {const_cast<LPOLESTR>(u"flush")};
    DISPID id = 0;
    EXPECT_HR(S_OK, events->GetIDsOfNames(IID_NULL, names, 1, 0, &id));
    EXPECT_EQ(6, id);

    // A Flush told to the diagram reaches its own listeners.
    ComPtr<Listener> listener = Listen(diagram.Get());
    LONG status = zlvEventStatusOK;
    // The status is passed by reference, so it has to live until the call returns; it does, being
    // declared in the same block.
    VARIANT args[4];
    args[0].vt = VT_I4 | VT_BYREF;
    args[0].plVal = &status;
    args[1].vt = VT_BOOL;
    args[1].boolVal = VARIANT_FALSE;
    args[2].vt = VT_BOOL;
    args[2].boolVal = VARIANT_TRUE;
    args[3].vt = VT_DISPATCH;
    args[3].pdispVal = nullptr;
    EXPECT_HR(S_OK, DispCall(events.Get(), 6, DISPATCH_METHOD, args, nullptr));
    // Exactly one event arrives. Its second member is true here, while the flush that follows a
    // creation is recorded as {6, false} in the other tests.
    EXPECT_EQ((std::vector<Heard>{{6, true}}), listener->heard_);
  }
}

TEST_F(DiagramTypesTest, CreateFromObjectChecksItsArguments) {
  struct ArgCase {
    const CLSID* clsid;
    bool workspace;
    bool object;
    bool objects;
    HRESULT expected;
    // Whether error info is left behind. In all the cases here ZIO_E_NOT_BOUND comes with it and
    // E_INVALIDARG does not, so a host can only ask for a description in the first case.
    bool raised;
  };
  std::vector<ArgCase> cases;
  // The types made from the table of types, and Activity and Path, want both a workspace and
  // a start object before anything else.
  for (const CLSID* clsid :
       {&CLSID_ZDgmDesktop, &CLSID_ZDgmExplorer, &CLSID_ZDgmComponent, &CLSID_ZDgmHierProcess, &CLSID_ZDgmHierState,
        &CLSID_ZDgmHierFolder, &CLSID_ZDgmMenu, &CLSID_ZDgmHierDocument, &CLSID_ZDgmOrgChart, &CLSID_ZDgmActivity,
        &CLSID_ZDgmTable, &CLSID_ZDgmResponsability, &CLSID_ZDgmPath}) {
    // A missing workspace is refused with or without given objects, and in the third row given
    // objects do not make up for a missing start object.
    cases.push_back({clsid, false, true, false, E_INVALIDARG, false});
    cases.push_back({clsid, false, true, true, E_INVALIDARG, false});
    cases.push_back({clsid, true, false, true, E_INVALIDARG, false});
  }
  // These types tell the two faults apart: a missing argument is E_INVALIDARG, a missing workspace
  // ZIO_E_NOT_BOUND. For Search the needed argument is the collection, so a start object alone is
  // refused; History, Relations and FlowChart need the start object, even when objects are given.
  const ArgCase own[] = {
      {&CLSID_ZDgmSearch, true, true, false, E_INVALIDARG, false},
      {&CLSID_ZDgmSearch, false, false, true, ZIO_E_NOT_BOUND, true},
      {&CLSID_ZDgmObjectHistory, true, false, true, E_INVALIDARG, false},
      {&CLSID_ZDgmObjectHistory, false, true, false, ZIO_E_NOT_BOUND, true},
      {&CLSID_ZDgmObjectHistory, false, true, true, ZIO_E_NOT_BOUND, true},
      {&CLSID_ZDgmRelations, true, false, true, E_INVALIDARG, false},
      {&CLSID_ZDgmRelations, false, true, false, ZIO_E_NOT_BOUND, true},
      {&CLSID_ZDgmRelations, false, true, true, ZIO_E_NOT_BOUND, true},
      {&CLSID_ZDgmFlowChart, true, false, true, E_INVALIDARG, false},
      {&CLSID_ZDgmFlowChart, false, true, false, ZIO_E_NOT_BOUND, true},
  };
  cases.insert(cases.end(), std::begin(own), std::end(own));

  // Collection and object are read once and before ClearCalls, so that the empty call list at the
  // end speaks only of the refused creations.
  ComPtr<IZObjects> objects = NewObjects({"dc.manual"});
  ComPtr<IZObject> object = Get("dc.manual");
  server_.ClearCalls();
  for (const ArgCase& c : cases) {
    SCOPED_TRACE(testing::Message() << Utf16ToUtf8(GuidText(*c.clsid)) << " workspace " << c.workspace << " object "
                                    << c.object << " objects " << c.objects);
    ComPtr<IZDiagram> diagram = Make(*c.clsid, c.workspace);
    ComPtr<Listener> listener = Listen(diagram.Get());
    SetErrorInfo(0, nullptr);
    // Every case gets a new diagram and listener, so a refusal cannot be the after-effect of the
    // case before it.
    EXPECT_HR(c.expected, diagram->CreateFromObject(c.object ? object.Get() : nullptr,
                                                    c.objects ? objects.Get() : nullptr, nullptr));
    EXPECT_EQ(c.raised, HasErrorInfo());
    EXPECT_TRUE(listener->heard_.empty());
    Bstr open;
    // A refused creation must leave the diagram as empty as it was, with no event sent.
    EXPECT_HR(ZIO_E_NOT_BOUND, diagram->get_Open(open.Out()));
  }
  // Checked once for the whole loop: arguments are judged before the server is asked, and putting
  // a workspace does not call it either.
  EXPECT_TRUE(server_.Calls().empty());
}

TEST_F(DiagramTypesTest, TableTypesReadTheirDiagramAndPassTheirNameWhenTheTableSays) {
  struct ReadCase {
    const CLSID* clsid;
    const char* start;
    const char* read;
    const char* open;  // null: the content has no type name
  };
  const ReadCase cases[] = {
      {&CLSID_ZDgmHierFolder, "org", "ZDgmHierFolder", "ZDgmHierFolder"},
      {&CLSID_ZDgmMenu, "carpeta.procesos", "ZDgmMenu", "ZDgmMenu"},
      {&CLSID_ZDgmHierProcess, "ciclo.comercial", "ZDgmHierProcess", "ZDgmHierProcess"},
      {&CLSID_ZDgmHierState, "proy.pedidos", "ZDgmHierState", "ZDgmHierState"},
      {&CLSID_ZDgmHierDocument, "dc.manual", "ZDgmHierDocument", "ZDgmHierDocument"},
      {&CLSID_ZDgmOrgChart, "ou.direccion", "ZDgmOrgChart", "ZDgmOrgChart"},
      {&CLSID_ZDgmComponent, "fl.clientes", "ZDgmComponent", nullptr},
      {&CLSID_ZDgmResponsability, "pr.pedidos", "ZDgmResponsability", nullptr},
      {&CLSID_ZDgmTable, "dc.tarifas", "ZDgmTable", nullptr},
      {&CLSID_ZDgmExplorer, "carpeta.documentos", "ZDgmExplorer", nullptr},
      {&CLSID_ZDgmDesktop, "org", "ZDgmDesktop", nullptr},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.read);
    ComPtr<IZDiagram> diagram = Make(*c.clsid);
    ComPtr<Listener> listener = Listen(diagram.Get());
    server_.ClearCalls();
    // Get runs after ClearCalls and may call the server itself, so the test looks at the last call
    // and not at the number of calls.
    ASSERT_HR(S_OK, diagram->CreateFromObject(Get(c.start).Get(), nullptr, nullptr));
    const auto read = server_.LastCall();
    EXPECT_EQ("ReadDiagram", read.action);
    EXPECT_EQ(c.read, read.Text("Diagram"));
    EXPECT_EQ(Utf16ToUtf8(IdText(SampleId(c.start))), read.Text("Id"));
    Bstr open;
    EXPECT_HR(S_OK, diagram->get_Open(open.Out()));
    if (c.open) {
      EXPECT_EQ(c.open, Utf8(open.Get()));
    } else {
      // Having no type name is not an error: get_Open still answers S_OK, with a null string.
      EXPECT_EQ(nullptr, open.Get());
    }
    EXPECT_EQ((std::vector<Heard>{{6, false}}), listener->heard_);
    // Reloading asks past the cache under the same name.
    server_.ClearCalls();
    ASSERT_HR(S_OK, diagram->ReLoad());
    // The suffix is how the server is told to skip its cached copy: a diagram read as "ZDgmMenu"
    // is reloaded as "ZDgmMenu_reload". Types without a type name in their content reload the same
    // way.
    EXPECT_EQ(std::string(c.read) + "_reload", server_.LastCall().Text("Diagram"));
  }
}

TEST_F(DiagramTypesTest, PuttingTheSameOrderAgainReversesIt) {
  struct Step {
    LONG put;
    LONG got;
  };
  // Bit 0x1000 marks the reversed order. From 0, putting 3 gives 3, putting 3 again gives 0x1003
  // and a third 3 gives 3. Putting 0x1003 then sets it, and repeating it takes the bit away,
  // leaving 3. Another order such as 7 starts unreversed, and 0 stays 0 however often it is put.
  const Step steps[] = {{3, 3}, {3, 0x1003}, {3, 3}, {0x1003, 0x1003}, {0x1003, 3}, {7, 7}, {0, 0}, {0, 0}};
  for (const CLSID* clsid : {&CLSID_ZDgmExplorer, &CLSID_ZDgmDesktop, &CLSID_ZDgmSearch}) {
    SCOPED_TRACE(Utf16ToUtf8(GuidText(*clsid)));
    ComPtr<IZDiagram> diagram = Make(*clsid);
    ComPtr<IZDgmListOrder> order;
    ASSERT_HR(S_OK, diagram->QueryInterface(IidOf<IZDgmListOrder>(), order.OutVoid()));
    // Starts at -1 so that the 0 of a new diagram must have been written by get_Order. No content
    // is needed: these diagrams have a workspace but were never created from anything.
    LONG value = -1;
    EXPECT_HR(S_OK, order->get_Order(&value));
    EXPECT_EQ(0, value);
    EXPECT_HR(E_POINTER, order->get_Order(nullptr));
    for (const Step& step : steps) {
      SCOPED_TRACE(step.put);
      EXPECT_HR(S_OK, order->put_Order(step.put));
      EXPECT_HR(S_OK, order->get_Order(&value));
      EXPECT_EQ(step.got, value);
    }
  }
}

TEST_F(DiagramTypesTest, SearchRunsItsQueryAgainOnReLoadAndKeepsItsHitsLive) {
  ComPtr<IZDiagram> diagram = Make(CLSID_ZDgmSearch);
  ComPtr<Listener> listener = Listen(diagram.Get());
  ComPtr<IZDgmSearch> search;
  ASSERT_HR(S_OK, diagram->QueryInterface(IidOf<IZDgmSearch>(), search.OutVoid()));
  // Refused before anything is read or announced; the listener's list compared below holds only
  // the flush of the creation that succeeds.
  EXPECT_HR(E_INVALIDARG, search->CreateFromQuery(nullptr, nullptr));

  const ComPtr<IZQL> folders = Query(u"Class", u".fld");
  server_.ClearCalls();
  ASSERT_HR(S_OK, search->CreateFromQuery(folders.Get(), nullptr));
  // The query costs one read of the server, and ReLoad further down costs exactly one again.
  EXPECT_EQ(1u, CallsOf(server_, "ReadObjects"));
  EXPECT_EQ((std::vector<Heard>{{6, false}}), listener->heard_);
  Bstr open;
  ASSERT_HR(S_OK, diagram->get_Open(open.Out()));
  EXPECT_EQ("ZDgmSearch", Utf8(open.Get()));

  // The hits were read live: a flushed change of one of them reaches the diagram.
  listener->heard_.clear();
  // This folder is one of the hits, since the query asks for class ".fld". Only the number of
  // events is checked, one for the one flush.
  Rename("carpeta.documentos", u"Documentación");
  EXPECT_EQ(1u, listener->heard_.size());

  listener->heard_.clear();
  server_.ClearCalls();
  ASSERT_HR(S_OK, diagram->ReLoad());
  EXPECT_EQ(1u, CallsOf(server_, "ReadObjects"));
  EXPECT_EQ((std::vector<Heard>{{6, false}}), listener->heard_);

  // A diagram made from a collection has no query to run again.
  ComPtr<IZDiagram> given = Make(CLSID_ZDgmSearch);
  ComPtr<Listener> given_listener = Listen(given.Get());
  // Search takes its content from the collection, so a null start object is accepted here.
  ASSERT_HR(S_OK, given->CreateFromObject(nullptr, NewObjects({"dc.manual", "org"}).Get(), nullptr));
  server_.ClearCalls();
  given_listener->heard_.clear();
  // With no query kept, ReLoad is a successful no-op: no server call and no event. The calls and
  // events of the creation were cleared just before, so both lists would show otherwise.
  EXPECT_HR(S_OK, given->ReLoad());
  EXPECT_TRUE(server_.Calls().empty());
  EXPECT_TRUE(given_listener->heard_.empty());

  // Without a workspace the query is not read.
  ComPtr<IZDiagram> unbound = Make(CLSID_ZDgmSearch, false);
  ComPtr<IZDgmSearch> unbound_search;
  ASSERT_HR(S_OK, unbound->QueryInterface(IidOf<IZDgmSearch>(), unbound_search.OutVoid()));
  // The query object itself is valid, as the first diagram has used it; only the workspace is
  // missing, and that gives ZIO_E_NOT_BOUND.
  EXPECT_HR(ZIO_E_NOT_BOUND, unbound_search->CreateFromQuery(folders.Get(), nullptr));
}

TEST_F(DiagramTypesTest, SearchWithoutStartObjectIsNamedByTheUsersRegistry) {
  ComPtr<IZDiagram> diagram = Make(CLSID_ZDgmSearch);
  ComPtr<IZDgmSearch> search;
  ASSERT_HR(S_OK, diagram->QueryInterface(IidOf<IZDgmSearch>(), search.OutVoid()));
  ASSERT_HR(S_OK, search->CreateFromQuery(Query(u"Class", u".fld").Get(), nullptr));

  Bstr name;
  EXPECT_HR(E_POINTER, diagram->get_Name(nullptr));
  // Before the value exists the registry's own error comes through as an HRESULT and no string is
  // handed out.
  EXPECT_HR(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), diagram->get_Name(name.Out()));
  EXPECT_EQ(nullptr, name.Get());

  // Read whole, whatever its length and characters.
  std::u16string text = u"Búsqueda guardada — ";
  while (text.size() < 700) text += u"carpetas y documentos ";
  // The text is padded past 700 characters and holds accents and a dash, so a fixed buffer or a
  // narrow conversion would show. It is written after the failed get_Name, which shows that the
  // failure was not remembered.
  ASSERT_EQ(ERROR_SUCCESS,
            RegSetString(HKEY_CURRENT_USER, u"Software\\ZELVO\\Diagram\\Zelvo Search Diagram", nullptr, text));
  ASSERT_HR(S_OK, diagram->get_Name(name.Out()));
  EXPECT_EQ(Utf16ToUtf8(text), Utf8(name.Get()));
  Bstr by_default;
  // The default property must give the same text as the name.
  ASSERT_HR(S_OK, diagram->get__Default(by_default.Out()));
  EXPECT_EQ(Utf16ToUtf8(text), Utf8(by_default.Get()));
}

TEST_F(DiagramTypesTest, DesktopIsNamedAfterTheUser) {
  server_.AddUser(zelvo::kbserver::kServiceRealm, "ana", "secreto", "Ana Gómez");
  // The credentials are set before CreateWorkspace, so that the new workspace belongs to this
  // user; ws_ of the fixture was made earlier and is not used here.
  ASSERT_HR(S_OK, knowledge_base_->put_Username(nullptr, Bstr(u"ana").Get()));
  ASSERT_HR(S_OK, knowledge_base_->put_Password(nullptr, Bstr(u"secreto").Get()));
  ComPtr<IZWorkspace> ws;
  ASSERT_HR(S_OK, knowledge_base_->CreateWorkspace(nullptr, 0, nullptr, ws.Out()));
  ComPtr<IZDiagram> diagram = Make(CLSID_ZDgmDesktop, false);
  Bstr name;
  SetErrorInfo(0, nullptr);
  // The name comes from the workspace's user, so without a workspace there is nothing to answer,
  // and error info is left.
  EXPECT_HR(ZIO_E_NOT_BOUND, diagram->get_Name(name.Out()));
  EXPECT_TRUE(HasErrorInfo());
  ASSERT_HR(S_OK, diagram->putref_Workspace(ws.Get()));
  // Two different start objects give the same name, which shows that the start object plays no
  // part in it.
  for (const char* start : {"org", "carpeta.documentos"}) {
    SCOPED_TRACE(start);
    ComPtr<IZObject> object;
    // The object is taken from ws and not with Get, so that diagram and start object share one
    // workspace.
    ASSERT_HR(S_OK, ws->GetCachedObject(SampleId(start), object.Out()));
    ASSERT_HR(S_OK, diagram->CreateFromObject(object.Get(), nullptr, nullptr));
    ASSERT_HR(S_OK, diagram->get_Name(name.Out()));
    EXPECT_EQ("Ana Gómez", Utf8(name.Get()));
  }
}

TEST_F(DiagramTypesTest, ObjectHistoryIsASnapshotThatOutlivesClose) {
  ComPtr<IZDiagram> diagram = Make(CLSID_ZDgmObjectHistory);
  ComPtr<Listener> listener = Listen(diagram.Get());
  server_.ClearCalls();
  ASSERT_HR(S_OK, diagram->CreateFromObject(Get("dc.manual").Get(), nullptr, nullptr));
  EXPECT_EQ("ZDgmObjectHistory", server_.LastCall().Text("Diagram"));
  EXPECT_EQ(Utf16ToUtf8(IdText(SampleId("dc.manual"))), server_.LastCall().Text("Id"));
  EXPECT_EQ((std::vector<Heard>{{6, false}}), listener->heard_);

  // A flushed change of the object itself is not heard, and nothing is read again.
  listener->heard_.clear();
  server_.ClearCalls();
  Rename("dc.manual", u"Manual de Calidad, revisión 4");
  EXPECT_TRUE(listener->heard_.empty());
  // The rename calls the server too, so only the diagram reads are counted instead of asking for
  // no calls at all.
  EXPECT_EQ(0u, CallsOf(server_, "ReadDiagram"));

  // A second creation reads the other object's history and replaces the first.
  ASSERT_HR(S_OK, diagram->CreateFromObject(Get("pr.pedidos").Get(), nullptr, nullptr));
  EXPECT_EQ(Utf16ToUtf8(IdText(SampleId("pr.pedidos"))), server_.LastCall().Text("Id"));
  // The list was cleared before the rename, which added nothing, so this single event belongs to
  // the second creation.
  EXPECT_EQ((std::vector<Heard>{{6, false}}), listener->heard_);

  // Closing lets go of the workspace and keeps the records.
  listener->heard_.clear();
  ASSERT_HR(S_OK, diagram->Close());
  // Event 5 has to be the last one heard; the test leaves open whether others come before it.
  EXPECT_EQ(5, listener->heard_.back().id);
  ComPtr<IZWorkspace> none;
  EXPECT_HR(S_OK, diagram->get_Workspace(none.Out()));
  EXPECT_FALSE(none);
  Bstr open;
  EXPECT_HR(S_OK, diagram->get_Open(open.Out()));
  // Had the content gone with the workspace, this would answer ZIO_E_NOT_BOUND, as an empty
  // diagram does.
  EXPECT_EQ("ZDgmObjectHistory", Utf8(open.Get()));
}

TEST_F(DiagramTypesTest, PathIsReadOnceAndHearsNoFlush) {
  ComPtr<IZDiagram> diagram = Make(CLSID_ZDgmPath);
  ComPtr<Listener> listener = Listen(diagram.Get());
  ASSERT_HR(S_OK, diagram->CreateFromObject(Get("ac.registrar").Get(), nullptr, nullptr));
  Bstr open;
  ASSERT_HR(S_OK, diagram->get_Open(open.Out()));
  EXPECT_EQ("ZDgmPath", Utf8(open.Get()));
  EXPECT_EQ((std::vector<Heard>{{6, false}}), listener->heard_);
  listener->heard_.clear();
  // "pr.pedidos" is the parent of the start object and so lies on the path that was read. A
  // diagram that kept its objects live would hear this change.
  Rename("pr.pedidos", u"Gestión de Pedidos de Clientes");
  EXPECT_TRUE(listener->heard_.empty());
}

TEST_F(DiagramTypesTest, RelationsReadTheDependenciesOrNameTheObjectWithoutAny) {
  ComPtr<IZDiagram> diagram = Make(CLSID_ZDgmRelations);
  ComPtr<Listener> listener = Listen(diagram.Get());
  server_.ClearCalls();
  ASSERT_HR(S_OK, diagram->CreateFromObject(Get("pr.pedidos").Get(), nullptr, nullptr));
  EXPECT_EQ("ReadObjects", server_.LastCall().action);
  Bstr open;
  ASSERT_HR(S_OK, diagram->get_Open(open.Out()));
  EXPECT_EQ("ZDgmRelations", Utf8(open.Get()));
  EXPECT_EQ((std::vector<Heard>{{6, false}}), listener->heard_);
  // The rules on ".object" hold for every class below it: their groups are there on both
  // sides, beside the rules of the process classes.
  ComPtr<IZDgmObject> root;
  ASSERT_HR(S_OK, diagram->get_Root(root.Out()));
  // Among the root's children, only keys that begin with "." are taken as groups; children without
  // a key or with another kind of key are passed over.
  std::set<std::string> groups;
  for (const auto& child : ChildrenOf(root.Get())) {
    Bstr key;
    if (SUCCEEDED(child->get_Key(key.Out())) && Utf8(key.Get()).starts_with("."))
      groups.insert(Utf8(key.Get()));
  }
  // A minimum, not the full list: other groups may be present without failing the test.
  for (const char* group : {".rinvoke", ".rreference", ".rinvokeINV", ".rreferenceINV", ".rinvoke_fc",
                            ".rresponsible", ".rcontainINV"}) {
    EXPECT_TRUE(groups.count(group)) << group;
  }
  // An external agent and a project take part in them too.
  for (const char* key : {"ea.cliente", "proy.pedidos"}) {
    SCOPED_TRACE(key);
    // The diagram is a temporary that lives to the end of the statement, long enough for the
    // creation, whose result is all that is checked.
    EXPECT_HR(S_OK, Make(CLSID_ZDgmRelations)->CreateFromObject(Get(key).Get(), nullptr, nullptr));
  }

  // A class that is the parent or child of no relation class: the error names the object.
  for (const char* key : {"his.manual.2"}) {
    SCOPED_TRACE(key);
    ComPtr<IZDiagram> none = Make(CLSID_ZDgmRelations);
    SetErrorInfo(0, nullptr);
    server_.ClearCalls();
    EXPECT_HR(kNoRelationClass, none->CreateFromObject(Get(key).Get(), nullptr, nullptr));
    // The missing relation classes are noticed before any object is read, so the refusal costs no
    // ReadObjects call.
    EXPECT_EQ(0u, CallsOf(server_, "ReadObjects"));
    ComPtr<IErrorInfo> info;
    // Taking the error info here also clears it from the thread, so it is read once and kept in
    // info.
    ASSERT_HR(S_OK, GetErrorInfo(0, info.Out()));
    Bstr description;
    ASSERT_HR(S_OK, info->GetDescription(description.Out()));
    Bstr name;
    // The name is asked of the object itself and then looked for in quotes, so the check holds
    // even if the sample is renamed. The description is compared in two parts, leaving the rest of
    // its wording free.
    ASSERT_HR(S_OK, Get(key)->GetName(ZMASK_ID, ZDISPNAME_NORMAL, name.Out()));
    const std::string text = Utf8(description.Get());
    EXPECT_NE(std::string::npos, text.find("\"" + Utf8(name.Get()) + "\"")) << text;
    EXPECT_NE(std::string::npos, text.find("ninguna clase de relación")) << text;
    EXPECT_HR(ZIO_E_NOT_BOUND, none->get_Open(open.Out()));
  }
}

}  // namespace
}  // namespace zdiagram_test
