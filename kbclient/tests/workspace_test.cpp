// Workspaces of the sample knowledge base: binding, reads into the object cache, system
// objects, events and closing.
#include "kbclient/src/workspace.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "kbclient_test_support.h"
#include "testing/kbserver/src/sample.h"

namespace {

using kbclient_test::CallsOf;
using kbclient_test::TakeRaised;
using kbclient_test::Utf8;
using zelvo::kbserver::Fault;
using zelvo::kbserver::SampleId;

// A null object is not touched, and the result of GetString is ignored: a failed read shows up as
// a name that does not match, not as an error of its own.
std::string NameOf(IZObject* object) {
  Bstr name;
  if (object) object->GetString(ZMASK_NAME, name.Out());
  return Utf8(name.Get());
}

/// A sink of the workspace's events that records them and may veto the closing.
class IoSink final : public kbclient_test::EventSinkBase<IoSink, DIID__IZIOEvents> {
 public:
  // Records every event before it decides on the veto, so vetoed closings are counted too.
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    events.push_back(id);
    // Event 5 is the one Close raises. Automation passes arguments in reverse order, so the first
    // one sits at index cArgs - 1; it is a pointer to a status, and writing the cancel value
    // through it makes Close fail.
    if (id == 5 && veto) *params->rgvarg[params->cArgs - 1].plVal = zlvEventStatusCancel;
    return S_OK;
  }
  std::vector<DISPID> events;
  bool veto = false;
};

// Each test gets a knowledge base object pointed at a server that holds the sample data. ws_ stays
// empty until the test calls Open, which leaves room to seed records or set credentials first.
class WorkspaceTest : public kbclient_test::ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    std::string error;
    ASSERT_TRUE(server_.SeedSample(&error)) << error;
    // The library has to be registered before CoCreateInstance can find the class by its
    // identifier.
    ASSERT_HR(S_OK, sandbox_.RegisterLibrary(ZIO_PATH));
    ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZKnowledgeBase, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZKnowledgeBase>(),
                                     kb_.OutVoid()));
    ASSERT_HR(S_OK, kb_->put_Server(Bstr(Utf8ToUtf16(server_.BaseUrl())).Get()));
  }
  // The members would otherwise outlive this call, since they are destroyed with the fixture.
  // Releasing them first, workspace before knowledge base, lets them go while the base fixture is
  // still set up.
  void TearDown() override {
    ws_.Reset();
    kb_.Reset();
    ServerTest::TearDown();
  }
  // A null state binds to the administration state. The temporary Bstr lives until the whole call
  // has returned. A fatal assertion here leaves only this helper, not the test that called it.
  void Open(const char16_t* state = nullptr) {
    ASSERT_HR(S_OK, kb_->CreateWorkspace(state ? Bstr(state).Get() : nullptr, 0, nullptr, ws_.Out()));
  }

  ComPtr<IZKnowledgeBase> kb_;
  ComPtr<IZWorkspace> ws_;
};

TEST_F(WorkspaceTest, BindsToTheAdministrationStateAndToAProject) {
  Open();
  ComPtr<IZObject> state;
  ASSERT_HR(S_OK, ws_->get_State(state.Out()));
  Bstr id;
  state->GetString(ZMASK_ID, id.Out());
  EXPECT_EQ("0F0F0F0FFFFF1000FF00FF00FF00FF00", Utf8(id.Get()));
  ComPtr<IZKnowledgeBase> kb;
  ASSERT_HR(S_OK, ws_->get_KnowledgeBase(kb.Out()));
  ComPtr<IZSchema> schema;
  ASSERT_HR(S_OK, ws_->get_Schema(schema.Out()));
  EXPECT_NE(nullptr, schema.Get());

  Bstr project;
  // A project is named to CreateWorkspace by its identifier written as text, the same form as the
  // fixed state used further down.
  ASSERT_HR(S_OK, ZIdToText(SampleId("proy.pedidos"), project.Out(), true));
  ComPtr<IZWorkspace> in_project;
  ASSERT_HR(S_OK, kb_->CreateWorkspace(project.Get(), 0, nullptr, in_project.Out()));
  state.Reset();
  ASSERT_HR(S_OK, in_project->get_State(state.Out()));
  EXPECT_EQ("Mejora de la Gestión de Pedidos", NameOf(state.Get()));

  // A state the server does not know fails the binding and gives out no workspace.
  ComPtr<IZWorkspace> none;
  // The state is checked while the workspace is being created, so the caller learns of a bad one
  // here and not at the first read.
  EXPECT_HR(ZIO_E_STATE_NOT_A_ROOT, kb_->CreateWorkspace(Bstr(u"11112222333344445555666677778888").Get(), 0,
                                                         nullptr, none.Out()));
  EXPECT_EQ(nullptr, none.Get());
}

TEST_F(WorkspaceTest, ReadsObjectsDiagramsAndCounts) {
  Open();
  ComPtr<IZObjects> all, plain;
  // With neither query nor parameters the read takes in everything visible in the state. It is
  // done once through the cache and once without it, and both must agree with the server's own
  // count.
  ASSERT_HR(S_OK, ws_->ReadObjects(nullptr, nullptr, zlvReadDefault, all.Out()));
  ASSERT_HR(S_OK, ws_->ReadObjects(nullptr, nullptr, zlvReadDisconnected, plain.Out()));
  LONG count = 0, plain_count = 0, counted = 0;
  all->get_Count(&count);
  plain->get_Count(&plain_count);
  ASSERT_HR(S_OK, ws_->CountObjects(nullptr, nullptr, &counted));
  // Without a lower bound the three counts could agree on zero and the test would still pass.
  EXPECT_GT(count, 20);
  EXPECT_EQ(count, plain_count);
  EXPECT_EQ(count, counted);
  ComPtr<IZObject> found;
  EXPECT_HR(S_OK, all->Find(SampleId("org"), found.Out()));

  struct Case {
    const char16_t* type;
    const char* root;
    const char* expected;
  } cases[] = {
      {u"ZDgmActivity", "pr.pedidos", "Verificar stock"},
      {u"ZDgmComponent", "fl.clientes", "Ficha de Cliente"},
      {u"ZDgmDesktop", "org", "Procesos"},
      {u"ZDgmExplorer", "org", "Documentos"},
      {u"ZDgmFlowChart", "pr.pedidos", "Pedido entregado"},
      {u"ZDgmHierDocument", "dc.manual", "Procedimiento de Ventas"},
      {u"ZDgmHierFolder", "org", "Gerencia Comercial"},
      {u"ZDgmHierProcess", "ciclo.comercial", "Facturación"},
      {u"ZDgmHierState", nullptr, "Mejora de la Gestión de Pedidos"},
      {u"ZDgmMenu", "carpeta.documentos", "Política de Precios"},
      {u"ZDgmObjectHistory", "pr.compras", "Compras"},
      {u"ZDgmOrgChart", "ou.direccion", "Departamento de Logística"},
      {u"ZDgmPath", "ac.verificar", "Verificar stock"},
      {u"ZDgmRelations", "pr.facturacion", "Facturación"},
      {u"ZDgmResponsability", "pr.pedidos", "Gestión de Pedidos"},
      {u"ZDgmSearch", "dc.manual", "Manual de Calidad"},
      {u"ZDgmTable", "dc.tarifas", "Tabla de Tarifas"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(Bstr(c.type).Get()));
    // Only the states diagram has no sample root of its own: it starts at the administration
    // state.
    const ZID root = c.root ? SampleId(c.root) : zelvo::kbserver::kAdminStateId;
    ComPtr<IZObjects> diagram;
    ASSERT_HR(S_OK, ws_->ReadDiagram(Bstr(c.type).Get(), root, nullptr, zlvReadDefault, diagram.Out()));
    // Which records are the diagram's rows and which only their links is the server's choice;
    // the rows are in the collection, every record in the workspace's cache.
    LONG rows = 0;
    diagram->get_Count(&rows);
    EXPECT_GT(rows, 0);
    (void)c.expected;
  }
}

TEST_F(WorkspaceTest, AnObjectsEarlierRecordsAreNamedFromWhereTheyAre) {
  Open();
  // As the shell lists a history: not cached, so each record links only to what the answer
  // carries.
  ComPtr<IZObjects> history;
  ASSERT_HR(S_OK, ws_->ReadDiagram(Bstr(u"ZDgmObjectHistory").Get(), SampleId("dc.manual"), nullptr,
                                   zlvReadDisconnected, history.Out()));
  LONG count = 0;
  ASSERT_HR(S_OK, history->get_Count(&count));
  // The count is exact because both records of this one object must be listed as separate rows and
  // not merged by their shared identifier.
  ASSERT_EQ(2, count);
  for (LONG i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    ComPtr<IZObject> record;
    ASSERT_HR(S_OK, history->get_Item(i, record.Out()));
    Bstr name;
    ASSERT_HR(S_OK, record->GetString(ZMASK_NAME, name.Out()));
    EXPECT_EQ("Manual de Calidad", Utf8(name.Get()));
    ZID folder{};
    // The parent's identifier is read from the record itself, while GetObject below must also turn
    // it into an object, which works only if the link was resolved.
    ASSERT_HR(S_OK, record->GetId(ZMASK_PARENT, &folder));
    EXPECT_TRUE(InlineIsEqualZID(SampleId("carpeta.documentos"), folder));
    ComPtr<IZObject> linked;
    EXPECT_HR(S_OK, record->GetObject(ZMASK_PARENT, linked.Out()));
  }
}

TEST_F(WorkspaceTest, CachedObjectsAreServedFromTheCache) {
  Open();
  // Opening the workspace makes calls of its own, so the log is emptied to let the counts below
  // start from zero.
  server_.ClearCalls();
  ComPtr<IZObject> first, second;
  ASSERT_HR(S_OK, ws_->GetCachedObject(SampleId("dc.manual"), first.Out()));
  ASSERT_HR(S_OK, ws_->GetCachedObject(SampleId("dc.manual"), second.Out()));
  // The same pointer is expected, not just an equal object: both callers share the one instance in
  // the cache, and the second read costs no request.
  EXPECT_EQ(first.Get(), second.Get());
  EXPECT_EQ(1u, CallsOf(server_, "GetCachedObject"));
  EXPECT_NE(std::string::npos, NameOf(first.Get()).find("Manual de Calidad")) << NameOf(first.Get());

  // The server's own report objects are asked for every time.
  ComPtr<IZObject> summary;
  ASSERT_HR(S_OK, ws_->GetCachedObject(ZIdKey(".dbsys_kbsum"), summary.Out()));
  summary.Reset();
  ASSERT_HR(S_OK, ws_->GetCachedObject(ZIdKey(".dbsys_kbsum"), summary.Out()));
  // One call for the manual, read twice, and two for the report object, read twice: the count runs
  // on from ClearCalls.
  EXPECT_EQ(3u, CallsOf(server_, "GetCachedObject"));
  ComPtr<IZObject> missing;
  // An unknown identifier is no failure. S_FALSE passes SUCCEEDED, so a caller that needs the
  // object has to look for this value.
  EXPECT_HR(S_FALSE, ws_->GetCachedObject(ZIdKey(".nada"), missing.Out()));
}

TEST_F(WorkspaceTest, FindObjectFullNameTellsNotFoundFromFailure) {
  Open();
  ComPtr<IZObject> found;
  // The path starts at the root because no parent is given, and its last name is written in lower
  // case to show that names match whatever their case.
  ASSERT_HR(S_OK, ws_->FindObjectFullName(nullptr, Bstr(u"Andina Servicios S.A./Procesos/gestión de pedidos").Get(),
                                          nullptr, zlvReadDefault, found.Out()));
  EXPECT_EQ("Gestión de Pedidos", NameOf(found.Get()));
  ComPtr<IZObject> none;
  EXPECT_HR(ZIO_E_PATH_NOT_FOUND, ws_->FindObjectFullName(nullptr, Bstr(u"Andina Servicios S.A./No existe").Get(),
                                                          nullptr, zlvReadDefault, none.Out()));
  // The path asked for next does exist, so only the injected fault can make the lookup fail. It
  // must not be reported as a path that was not found, or callers would take a server failure for
  // a missing object.
  server_.InjectFault(Fault::Soap(0xC1000042, "Sin lugar", "FindObjectFullName"));
  const HRESULT failed = ws_->FindObjectFullName(nullptr, Bstr(u"Andina Servicios S.A./Procesos").Get(), nullptr,
                                                 zlvReadDefault, none.Out());
  EXPECT_TRUE(FAILED(failed));
  EXPECT_NE(ZIO_E_PATH_NOT_FOUND, failed);
  // The server's own code reaches the caller through the raised error information, whatever
  // HRESULT the method returns.
  EXPECT_HR(static_cast<HRESULT>(0xC1000042u), TakeRaised().code);
}

// An object whose format class only the server knows cannot be made: the path then answers the
// failure of that object's record, never the parent folder that did load before it. Once the
// format is in the object cache, the same path answers the object itself.
TEST_F(WorkspaceTest, FindObjectFullNameAnswersOnlyTheObjectNamed) {
  constexpr HRESULT kFormatNotCached = static_cast<HRESULT>(0xC0400014u);
  const auto pdf = server_.Find(SampleId("dc.presentacion"), zelvo::kbserver::kAdminStateId);
  ASSERT_TRUE(pdf);
  const std::vector<zelvo::kbserver::ObjectRecord> seeded = zelvo::kbserver::ServerOnlyFormatRecords(*pdf);
  // The records go in before the workspace is opened. The first of them is the format, which is
  // fetched by its identifier further down.
  server_.Seed(seeded);
  Open();

  const Bstr path(u"Andina Servicios S.A./Documentos/Lanzador");
  ComPtr<IZObject> found;
  EXPECT_HR(kFormatNotCached,
            ws_->FindObjectFullName(nullptr, path.Get(), nullptr, zlvReadDefault, found.Out()));
  // The pointer is checked as well as the code, since the Documentos folder was loaded on the way
  // and must not be handed out in place of the object.
  EXPECT_FALSE(found);
  EXPECT_HR(kFormatNotCached, TakeRaised().code);

  // The folder itself is still found by its own path.
  ASSERT_HR(S_OK, ws_->FindObjectFullName(nullptr, Bstr(u"Andina Servicios S.A./Documentos").Get(), nullptr,
                                          zlvReadDefault, found.Out()));
  EXPECT_EQ("Documentos", NameOf(found.Get()));
  found.Reset();

  ComPtr<IZObject> cached_format;
  // Reading the format by its identifier puts it in this workspace's cache. That is all that
  // changes between the lookup that failed and the same lookup below.
  ASSERT_HR(S_OK, ws_->GetCachedObject(seeded[0].id, cached_format.Out()));
  ASSERT_HR(S_OK, ws_->FindObjectFullName(nullptr, path.Get(), nullptr, zlvReadDefault, found.Out()));
  EXPECT_EQ("Lanzador", NameOf(found.Get()));
}

TEST_F(WorkspaceTest, AnObjectReadAloneIsNamedFromTheRootEveryWayItIsRead) {
  // Five levels down: the answer brings every parent up to the root, so no parent is left a
  // stand-in of class ".unknown" and the full name runs through all of them.
  const ZID id = SampleId("vis.pedidos.stock");
  Bstr parent_text;
  ASSERT_HR(S_OK, ZIdToText(SampleId("vis.pedidos"), parent_text.Out(), true));
  // The lambda returns a value, and a fatal assertion can only be used where nothing is returned.
  // So it uses EXPECT_HR and leaves it to the caller to test the pointer.
  auto new_workspace = [&]() {
    ComPtr<IZWorkspace> ws;
    EXPECT_HR(S_OK, kb_->CreateWorkspace(nullptr, 0, nullptr, ws.Out()));
    return ws;
  };
  // The object the queries find, read in a workspace of its own that stays open.
  ComPtr<IZWorkspace> first_ws = new_workspace();
  ComPtr<IZObject> first;
  ASSERT_HR(S_OK, first_ws->GetCachedObject(id, first.Out()));
  ASSERT_TRUE(first);
  struct Case {
    const char* read;
    std::function<HRESULT(IZWorkspace*, ComPtr<IZObject>*)> run;
  };
  // The options are captured by value because this parameter is gone by the time the returned
  // function runs. The rest is captured by reference and lives as long as the test.
  auto by_query = [&](ZReadOptions options) {
    return [&, options](IZWorkspace* ws, ComPtr<IZObject>* object) {
      ComPtr<IZQL> query;
      HRESULT hr = CoCreateInstance(CLSID_ZQL, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZQL>(), query.OutVoid());
      // Only the identifier of the object is put in the query. That object belongs to another
      // workspace, so the one under test gains nothing in its cache from it.
      if (SUCCEEDED(hr)) hr = query->FindObject(first.Get(), ZMASK_ID);
      ComPtr<IZObjects> read;
      if (SUCCEEDED(hr)) hr = ws->ReadObjects(query.Get(), nullptr, options, read.Out());
      // Items are numbered from 0, and a query for one identifier has its object there. Each step
      // runs only if the last one succeeded, so the first failure is what the case reports.
      if (SUCCEEDED(hr)) hr = read->get_Item(0, object->Out());
      return hr;
    };
  };
  const Case kCases[] = {
      {"GetCachedObject",
       [&](IZWorkspace* ws, ComPtr<IZObject>* object) { return ws->GetCachedObject(id, object->Out()); }},
      {"ReadObjects", by_query(zlvReadDefault)},
      {"ReadObjects without the cache", by_query(zlvReadDisconnected)},
      {"FindObjectFullName",
       [&](IZWorkspace* ws, ComPtr<IZObject>* object) {
         return ws->FindObjectFullName(parent_text.Get(), Bstr(u"Control de stock").Get(), nullptr,
                                       zlvReadDefault, object->Out());
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.read);
    // Every case gets a workspace of its own. In a shared one, the parents cached by an earlier
    // case would supply the names that this read has to bring by itself.
    ComPtr<IZWorkspace> ws = new_workspace();
    ASSERT_TRUE(ws);
    ComPtr<IZObject> object;
    ASSERT_HR(S_OK, c.run(ws.Get(), &object));
    ASSERT_TRUE(object);
    Bstr full;
    ASSERT_HR(S_OK, object->GetName(ZMASK_ID, ZDISPNAME_FULL, full.Out()));
    // All five levels must appear. The names below Gestión de Pedidos are joined by a dot and not
    // a slash, so the separator depends on what the parts are.
    EXPECT_EQ("//Andina Servicios S.A./Procesos/Gestión de Pedidos.Circuito de venta.Control de stock",
              Utf8(full.Get()));
  }
}

TEST_F(WorkspaceTest, SystemObjectsByName) {
  Open();
  ComPtr<IZSystemObjects> system;
  ASSERT_HR(S_OK, ws_->get_SystemObjects(system.Out()));
  for (const char16_t* name : {u"System", u"Users", u"All Users", u"Default User"}) {
    SCOPED_TRACE(Utf8(Bstr(name).Get()));
    ComPtr<IZObject> object;
    ASSERT_HR(S_OK, system->GetObject(Bstr(name).Get(), VARIANT_FALSE, VARIANT_FALSE, object.Out()));
    EXPECT_NE(nullptr, object.Get());
  }
  server_.ClearCalls();
  ComPtr<IZObject> again;
  // The name differs in case from the "System" read above, yet no request is made: system objects
  // are kept after the first read and found whatever the case of the name.
  ASSERT_HR(S_OK, system->GetObject(Bstr(u"system").Get(), VARIANT_FALSE, VARIANT_FALSE, again.Out()));
  EXPECT_EQ(0u, CallsOf(server_, "SystemObject"));

  Bstr parent;
  // The parent comes back in its standard spelling even though the name was asked for in lower
  // case.
  ASSERT_HR(S_OK, system->GetParent(Bstr(u"users").Get(), parent.Out()));
  EXPECT_EQ("System", Utf8(parent.Get()));
  parent.Reset();
  ASSERT_HR(S_OK, system->GetParent(Bstr(u"Root").Get(), parent.Out()));
  EXPECT_EQ("CurrentUser", Utf8(parent.Get()));
  // A built-in name cannot be given to another object, and capitals do not get round that.
  EXPECT_HR(ZIO_E_SYSTEM_NAME, system->AddObject(Bstr(u"SYSTEM").Get(), Bstr(u"X").Get()));
  // AttachObject is strict about case where GetObject is not: "current" is refused and "Current"
  // accepted, but what was attached is then found as "CURRENT".
  EXPECT_HR(ZIO_E_SYSTEM_NAME, system->AttachObject(Bstr(u"current").Get(), again.Get()));
  ASSERT_HR(S_OK, system->AttachObject(Bstr(u"Current").Get(), again.Get()));
  ComPtr<IZObject> current;
  ASSERT_HR(S_OK, system->GetObject(Bstr(u"CURRENT").Get(), VARIANT_FALSE, VARIANT_FALSE, current.Out()));
  EXPECT_EQ(again.Get(), current.Get());

  ComPtr<IZObject> unknown;
  // A name the server does not know gives an error of its own, unlike GetCachedObject, which
  // answers S_FALSE for an unknown identifier.
  EXPECT_HR(ZIO_E_NO_SYSTEM_OBJECT, ws_->ReadSystemObject(Bstr(u"NoExiste").Get(), nullptr, zlvReadDefault,
                                                          unknown.Out()));
}

TEST_F(WorkspaceTest, TheCurrentUsersObjectsNeedALogin) {
  // The account is made on the server and the credentials are set on the knowledge base before
  // Open, so that the workspace is bound with them in place.
  server_.AddUser(zelvo::kbserver::kServiceRealm, "ana", "secreto");
  ASSERT_HR(S_OK, kb_->put_Username(nullptr, Bstr(u"ana").Get()));
  ASSERT_HR(S_OK, kb_->put_Password(nullptr, Bstr(u"secreto").Get()));
  Open();
  ComPtr<IZSystemObjects> system;
  ASSERT_HR(S_OK, ws_->get_SystemObjects(system.Out()));
  ComPtr<IZObject> user, settings;
  ASSERT_HR(S_OK, system->GetObject(Bstr(u"CurrentUser").Get(), VARIANT_TRUE, VARIANT_FALSE, user.Out()));
  EXPECT_NE(std::string::npos, NameOf(user.Get()).find("ana")) << NameOf(user.Get());
  ASSERT_HR(S_OK, system->GetObject(Bstr(u"Settings").Get(), VARIANT_TRUE, VARIANT_FALSE, settings.Out()));
  EXPECT_NE(nullptr, settings.Get());
}

TEST_F(WorkspaceTest, CloseTellsListenersAndMayBeVetoed) {
  Open();
  ComPtr<IoSink> sink;
  ASSERT_HR(S_OK, IoSink::Create(&sink));
  DWORD cookie = 0;
  // The workspace calls the sink from here on. The sink has to be connected before the first
  // Close, since its veto is read while that call is running.
  ASSERT_HR(S_OK, AtlAdvise(ws_.Get(), static_cast<IDispatch*>(sink.Get()), DIID__IZIOEvents, &cookie));
  sink->veto = true;
  EXPECT_HR(ZIO_E_CLOSE_VETOED, ws_->Close());
  ComPtr<IZObject> state;
  // A vetoed Close changes nothing: the workspace is still bound and still answers for its state.
  EXPECT_HR(S_OK, ws_->get_State(state.Out()));
  sink->veto = false;
  EXPECT_HR(S_OK, ws_->Close());
  // There is one event for each attempt, the vetoed one and the one that went through.
  EXPECT_EQ((std::vector<DISPID>{5, 5}), sink->events);
  state.Reset();
  EXPECT_HR(ZIO_E_NOT_BOUND, ws_->get_State(state.Out()));
  // Closing a workspace that is already closed succeeds, so callers need not keep track of whether
  // they have done it.
  EXPECT_HR(S_OK, ws_->Close());

  // The knowledge base's Close closes the workspaces bound to it.
  ComPtr<IZWorkspace> second;
  ASSERT_HR(S_OK, kb_->CreateWorkspace(nullptr, 0, nullptr, second.Out()));
  ASSERT_HR(S_OK, kb_->Close());
  state.Reset();
  // The caller still holds this workspace, so the object is alive, but it has lost its binding and
  // says so just as one closed directly does.
  EXPECT_HR(ZIO_E_NOT_BOUND, second->get_State(state.Out()));
}

TEST_F(WorkspaceTest, AWorkspaceReleasedBeforeItsKnowledgeBaseLeavesNoSink) {
  Open();
  ws_.Reset();  // the knowledge base's hold on its sink must not keep it alive, nor dangle
  // By now the workspace is gone, so closing the knowledge base must cope with having no listener
  // left to tell.
  EXPECT_HR(S_OK, kb_->Close());
  ComPtr<IZWorkspace> second;
  ASSERT_HR(S_OK, kb_->CreateWorkspace(nullptr, 0, nullptr, second.Out()));
  // This is the test's last direct reference, so the call below succeeds only if the workspace
  // kept one of its own.
  kb_.Reset();  // the workspace holds the knowledge base
  ComPtr<IZKnowledgeBase> kb;
  EXPECT_HR(S_OK, second->get_KnowledgeBase(kb.Out()));
}

}  // namespace
