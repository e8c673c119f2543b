// Live collections: reads with zlvReadConnected follow the flushed changes of their workspace
// (members added, updated, moved out of the query, re-sorted, destroyed), pass the events on,
// close with the workspace, and let go of it when released.
#include <gtest/gtest.h>

#include "interfaces/zio/zupdate_object.h"
#include "interfaces/zio/zworkspace.h"
#include "kbclient_test_support.h"
#include "sample_workspace.h"
#include "testing/kbserver/src/sample.h"

namespace {

using kbclient_test::CallsOf;
using kbclient_test::Log;
using kbclient_test::NameOf;
using kbclient_test::Recorder;
using kbclient_test::Seen;
using kbclient_test::Utf8;
using zelvo::kbserver::SampleId;

class LiveTest : public kbclient_test::ChangesTest {
 protected:
  /// A query [field op value].
  static ComPtr<IZQL> Query(const char16_t* field, ZQLOperator op, const Variant& value) {
    ComPtr<IZQL> query;
    EXPECT_HR(S_OK,
              CoCreateInstance(CLSID_ZQL, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZQL>(), query.OutVoid()));
    EXPECT_HR(S_OK, query->Condition(Bstr(field).Get(), static_cast<SHORT>(op), value));
    return query;
  }
  /// The children of a sample object, as a query.
  static ComPtr<IZQL> ChildrenOf(const char* key) {
    Bstr id;
    EXPECT_HR(S_OK, ZIdToText(SampleId(key), id.Out(), true));
    return Query(u"Parent", zqlOpEqual, Variant(id.Get()));
  }
  ComPtr<IZObjects> ReadLive(IZQL* query, IZWorkspace* ws = nullptr) {
    ComPtr<IZObjects> live;
    EXPECT_HR(S_OK, (ws ? ws : ws_.Get())->ReadObjects(query, nullptr, zlvReadConnected, live.Out()));
    return live;
  }
  static std::vector<std::string> Names(IZObjects* objects) {
    std::vector<std::string> names;
    LONG count = 0;
    objects->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IZObject> item;
      objects->get_Item(i, item.Out());
      names.push_back(NameOf(item.Get()));
    }
    return names;
  }
  static bool Has(IZObjects* objects, const std::string& name) {
    const auto names = Names(objects);
    return std::find(names.begin(), names.end(), name) != names.end();
  }
  ComPtr<Recorder> ListenTo(IZObjects* live, DWORD* cookie = nullptr) {
    ComPtr<Recorder> sink;
    EXPECT_HR(S_OK, Recorder::Create(&sink));
    DWORD own = 0;
    EXPECT_HR(S_OK,
              AtlAdvise(live, static_cast<IDispatch*>(sink.Get()), DIID__IZIOEvents, cookie ? cookie : &own));
    return sink;
  }
  static std::vector<DISPID> Ids(const Recorder& sink) {
    std::vector<DISPID> ids;
    for (const Seen& seen : sink.events) ids.push_back(seen.id);
    return ids;
  }
  /// The sinks the workspace's connection point holds.
  size_t WorkspaceSinks(IZWorkspace* ws) {
    ComPtr<IConnectionPointContainer> container;
    EXPECT_HR(S_OK, ws->QueryInterface(IidOf<IConnectionPointContainer>(), container.OutVoid()));
    ComPtr<IConnectionPoint> point;
    EXPECT_HR(S_OK, container->FindConnectionPoint(DIID__IZIOEvents, point.Out()));
    ComPtr<IEnumConnections> connections;
    EXPECT_HR(S_OK, point->EnumConnections(connections.Out()));
    size_t n = 0;
    CONNECTDATA data;
    ULONG fetched = 0;
    while (connections->Next(1, &data, &fetched) == S_OK && fetched == 1) {
      data.pUnk->Release();
      ++n;
    }
    return n;
  }
};

TEST_F(LiveTest, FollowsCreationsEditsMovesAndDestructionsOfItsWorkspace) {
  ComPtr<IZObjects> live = ReadLive(ChildrenOf("carpeta.documentos").Get());
  ASSERT_TRUE(live);
  ASSERT_TRUE(Has(live.Get(), "Tabla de Tarifas"));
  ComPtr<Recorder> sink = ListenTo(live.Get());
  LONG before = 0;
  live->get_Count(&before);

  // A new member joins at the flush, and the events are passed on with the collection as
  // sender.
  CreateFolder(u"Actas", "carpeta.documentos");
  ASSERT_HR(S_OK, ws_->Flush());
  EXPECT_TRUE(Has(live.Get(), "Actas"));
  EXPECT_EQ((std::vector<DISPID>{1, 2, 6}), Ids(*sink));

  // An object outside the query neither joins nor makes an event pass on.
  sink->events.clear();
  CreateFolder(u"Fuera", "org");
  ASSERT_HR(S_OK, ws_->Flush());
  EXPECT_FALSE(Has(live.Get(), "Fuera"));
  EXPECT_TRUE(sink->events.empty());

  // An edit of a member passes Update on.
  ComPtr<IZObject> tarifas = Get(ws_.Get(), "dc.tarifas");
  ASSERT_HR(S_OK, Edit(tarifas.Get())->SetName(Bstr(u"Tarifas 2025").Get()));
  ASSERT_HR(S_OK, ws_->Flush());
  EXPECT_TRUE(Has(live.Get(), "Tarifas 2025"));
  EXPECT_EQ((std::vector<DISPID>{2, 6}), Ids(*sink));

  // A member moved elsewhere leaves the collection.
  sink->events.clear();
  ComPtr<IZObject> catalogue = Get(ws_.Get(), "dc.catalogo");
  ASSERT_HR(S_OK, Edit(catalogue.Get())->SetParent(Get(ws_.Get(), "org").Get()));
  ASSERT_HR(S_OK, ws_->Flush());
  EXPECT_FALSE(Has(live.Get(), NameOf(catalogue.Get())));
  ASSERT_EQ(2u, sink->events.size());
  EXPECT_TRUE(sink->events.back().update_link);

  // A destroyed member that still matches leaves it too.
  sink->events.clear();
  ASSERT_HR(S_OK, ws_->DestroyObject(tarifas.Get()));
  ASSERT_HR(S_OK, ws_->Flush());
  EXPECT_FALSE(Has(live.Get(), "Tarifas 2025"));
  EXPECT_EQ((std::vector<DISPID>{4, 6}), Ids(*sink));
  LONG after = 0;
  live->get_Count(&after);
  EXPECT_EQ(before - 1, after);  // one joined, two left
}

TEST_F(LiveTest, ReSortedMembersFormOneBlockWhereTheFirstOfThemWas) {
  ComPtr<IZObjects> live = ReadLive(ChildrenOf("carpeta.documentos").Get());
  const std::vector<std::string> names = Names(live.Get());
  ASSERT_GE(names.size(), 5u);
  ComPtr<IZObject> b, d;
  live->get_Item(1, b.Out());
  live->get_Item(3, d.Out());
  ComPtr<IZUpdateObjects> order;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZObjects, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZUpdateObjects>(),
                                   order.OutVoid()));
  order->Add(d.Get());
  order->Add(b.Get());
  order->Add(Get(ws_.Get(), "org").Get());  // not a member: only ordered on the server
  ComPtr<IZObjects> order_objects;
  ASSERT_HR(S_OK, order.As(&order_objects));
  ComPtr<Recorder> sink = ListenTo(live.Get());
  ASSERT_HR(S_OK, ws_->SortObjects(order_objects.Get()));
  ASSERT_HR(S_OK, ws_->Flush());
  std::vector<std::string> expected = names;
  expected[1] = names[3];
  expected[2] = names[1];
  expected[3] = names[2];
  EXPECT_EQ(expected, Names(live.Get()));
  const std::vector<DISPID> ids = Ids(*sink);
  EXPECT_NE(ids.end(), std::find(ids.begin(), ids.end(), 3));
  EXPECT_EQ(6, ids.back());
}

TEST_F(LiveTest, AnotherWorkspacesCollectionFollowsItsOwnWorkspaceAfterItsRead) {
  CreateFolder(u"Primera", "carpeta.documentos");
  ComPtr<IZWorkspace> other = Open();
  ComPtr<IZObjects> other_live = ReadLive(ChildrenOf("carpeta.documentos").Get(), other.Get());
  ASSERT_HR(S_OK, ws_->Flush());
  EXPECT_FALSE(Has(other_live.Get(), "Primera"));  // made by another workspace

  ComPtr<IZObjects> reread = ReadLive(ChildrenOf("carpeta.documentos").Get(), other.Get());
  EXPECT_TRUE(Has(reread.Get(), "Primera"));
  CreateFolder(u"Segunda", "carpeta.documentos", other.Get());
  ASSERT_HR(S_OK, other->Flush());
  EXPECT_TRUE(Has(reread.Get(), "Segunda"));
  EXPECT_TRUE(Has(other_live.Get(), "Segunda"));
}

TEST_F(LiveTest, AnObjectIndexedOnlyAsAParentJoinsWhenItMatches) {
  ComPtr<IZObjects> live = ReadLive(Query(u"Name", zqlOpLike, Variant(u"Manual%")).Get());
  ASSERT_TRUE(Has(live.Get(), "Manual de Calidad"));
  ASSERT_FALSE(Has(live.Get(), "Manuales y documentos"));
  ComPtr<IZObject> folder = Get(ws_.Get(), "carpeta.documentos");  // the manual's parent
  ASSERT_HR(S_OK, Edit(folder.Get())->SetName(Bstr(u"Manuales y documentos").Get()));
  ASSERT_HR(S_OK, ws_->Flush());
  EXPECT_TRUE(Has(live.Get(), "Manuales y documentos"));
}

TEST_F(LiveTest, AQueryTheClientCannotTestIsAskedOfTheServer) {
  // [Class = .fld] AND NOT [Name LIKE "Borrador%"]: the client does not evaluate AND NOT.
  ComPtr<IZQL> query;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZQL, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZQL>(), query.OutVoid()));
  ComPtr<IZQLItem> folders, drafts, root;
  ASSERT_HR(S_OK, query->CreateItem(folders.Out()));
  ASSERT_HR(S_OK, folders->Create(Variant(u"Class"), zqlOpEqual, Variant(u".fld")));
  ASSERT_HR(S_OK, query->CreateItem(drafts.Out()));
  ASSERT_HR(S_OK, drafts->Create(Variant(u"Name"), zqlOpLike, Variant(u"Borrador%")));
  ASSERT_HR(S_OK, query->CreateItem(root.Out()));
  ASSERT_HR(S_OK, root->Create(Variant(static_cast<IUnknown*>(folders.Get())), zqlOpAndNot,
                               Variant(static_cast<IUnknown*>(drafts.Get()))));
  ASSERT_HR(S_OK, query->putref_Item(root.Get()));
  BOOL valid = 0;
  ASSERT_TRUE(
      FAILED(query->IsValid(Variant(static_cast<IUnknown*>(Get(ws_.Get(), "org").Get())), nullptr, &valid)));

  ComPtr<IZObjects> live = ReadLive(query.Get());
  ASSERT_TRUE(Has(live.Get(), "Documentos"));
  ComPtr<Log> log;
  ASSERT_HR(S_OK, Log::Create(&log));
  ComPtr<IZDebug> debug;
  ASSERT_HR(S_OK, ws_.As(&debug));
  ASSERT_HR(S_OK, debug->SetDebugLog(log.Get()));
  CreateFolder(u"Informes", "org");
  CreateFolder(u"Borrador de informe", "org");
  server_.ClearCalls();
  ASSERT_HR(S_OK, ws_->Flush());
  EXPECT_TRUE(Has(live.Get(), "Informes"));
  EXPECT_FALSE(Has(live.Get(), "Borrador de informe"));
  // Asked once for each event that carried the new objects (Insert, then Update).
  EXPECT_EQ(2u, CallsOf(server_, "ReadObjects"));
  bool traced = false;
  for (const std::string& line : log->lines) traced |= line.find("asked the server") != std::string::npos;
  EXPECT_TRUE(traced);

  // A member destroyed under such a query stays, since nobody can say whether it matched.
  ComPtr<IZObject> documents = Get(ws_.Get(), "carpeta.documentos");
  ASSERT_HR(S_OK, ws_->DestroyObject(documents.Get()));
  ASSERT_HR(S_OK, ws_->Flush());
  EXPECT_TRUE(Has(live.Get(), "Documentos"));
  debug->SetDebugLog(nullptr);
}

TEST_F(LiveTest, ClosesWithItsWorkspaceUnlessAListenerVetoes) {
  ComPtr<IZObjects> kept = ReadLive(ChildrenOf("carpeta.documentos").Get());
  ComPtr<IZObjects> emptied = ReadLive(ChildrenOf("carpeta.documentos").Get());
  ComPtr<Recorder> veto = ListenTo(kept.Get());
  Recorder* vetoing = veto.Get();  // the collection keeps the sink longer than this test's pointer
  veto->during = [vetoing](DISPID id) {
    if (id == 5) *vetoing->last_status = zlvEventStatusCancel;
  };
  ComPtr<Recorder> plain = ListenTo(emptied.Get());
  ASSERT_HR(S_OK, ws_->Close());
  LONG count = -1;
  ASSERT_HR(S_OK, emptied->get_Count(&count));
  EXPECT_EQ(0, count);
  EXPECT_EQ(std::vector<DISPID>{5}, Ids(*plain));
  ASSERT_HR(S_OK, kept->get_Count(&count));
  EXPECT_GT(count, 0);
}

TEST_F(LiveTest, ReleasingTheLastReferenceLeavesTheWorkspace) {
  const size_t sinks = WorkspaceSinks(ws_.Get());
  ComPtr<IZObjects> live = ReadLive(ChildrenOf("carpeta.documentos").Get());
  EXPECT_EQ(sinks + 1, WorkspaceSinks(ws_.Get()));
  ComPtr<Recorder> sink = ListenTo(live.Get());
  live.Reset();
  EXPECT_EQ(sinks, WorkspaceSinks(ws_.Get()));
  CreateFolder(u"Después", "carpeta.documentos");
  ASSERT_HR(S_OK, ws_->Flush());
  EXPECT_EQ(std::vector<DISPID>{5}, Ids(*sink));  // told of the closing, then nothing more

  // A collection that outlives its workspace answers as an empty one.
  ComPtr<IZObjects> orphan = ReadLive(ChildrenOf("carpeta.documentos").Get());
  ws_.Reset();
  LONG count = -1;
  EXPECT_HR(S_OK, orphan->get_Count(&count));
}

}  // namespace

namespace {

TEST_F(LiveTest, ADiagramReadConnectedFollowsItsMembers) {
  ComPtr<IZObjects> diagram;
  ASSERT_HR(S_OK, ws_->ReadDiagram(Bstr(u"ZDgmHierFolder").Get(), SampleId("org"), nullptr, zlvReadConnected,
                                   diagram.Out()));
  ComPtr<IConnectionPointContainer> points;
  EXPECT_HR(S_OK, diagram->QueryInterface(IidOf<IConnectionPointContainer>(), points.OutVoid()));
  ComPtr<IZRelations> relations;
  EXPECT_HR(S_OK, diagram->QueryInterface(IidOf<IZRelations>(), relations.OutVoid()));
  ASSERT_TRUE(Has(diagram.Get(), "Gerencia Comercial"));
  ComPtr<Recorder> sink = ListenTo(diagram.Get());
  ComPtr<IZObject> member;
  ASSERT_HR(S_OK, diagram->Find(SampleId("ou.comercial"), member.Out()));
  ASSERT_HR(S_OK, Edit(member.Get())->SetName(Bstr(u"Gerencia de Ventas").Get()));
  ASSERT_HR(S_OK, ws_->Flush());
  EXPECT_TRUE(Has(diagram.Get(), "Gerencia de Ventas"));
  EXPECT_EQ((std::vector<DISPID>{2, 6}), Ids(*sink));
}

}  // namespace

namespace {

// A diagram whose query walks the server's links level by level (its parameters are filled in
// by the server as it goes) cannot be tested on the client: the server says what belongs.
TEST_F(LiveTest, ARecursiveDiagramTakesInWhatTheServerWouldShowAndNothingElse) {
  struct Case {
    const OLECHAR* diagram;
    const char* root;
    const char* parent;  // where a new folder is made
    const OLECHAR* name;
    bool joins;
  } cases[] = {
      {u"ZDgmHierFolder", "org", "org", u"Arriba", true},
      {u"ZDgmHierFolder", "org", "carpeta.documentos", u"Abajo", true},
      {u"ZDgmHierFolder", "carpeta.documentos", "carpeta.procesos", u"Al lado", false},
      {u"ZDgmFlowChart", "pr.pedidos", "pr.pedidos", u"En el proceso", true},
      {u"ZDgmFlowChart", "pr.pedidos", "org", u"Fuera del proceso", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(Bstr(c.diagram).Get()) + " of " + c.root + ", a folder in " + c.parent);
    ComPtr<IZObjects> diagram;
    ASSERT_HR(S_OK, ws_->ReadDiagram(Bstr(c.diagram).Get(), SampleId(c.root), nullptr, zlvReadConnected,
                                     diagram.Out()));
    ComPtr<Recorder> sink = ListenTo(diagram.Get());
    CreateFolder(c.name, c.parent);
    ASSERT_HR(S_OK, ws_->Flush());
    EXPECT_EQ(c.joins, Has(diagram.Get(), Utf8(Bstr(c.name).Get())));
    const std::vector<DISPID> passed_on = c.joins ? std::vector<DISPID>{1, 2, 6} : std::vector<DISPID>{};
    EXPECT_EQ(passed_on, Ids(*sink));
  }

  // A member destroyed deep in the tree leaves the diagram.
  ComPtr<IZObjects> diagram;
  ASSERT_HR(S_OK, ws_->ReadDiagram(Bstr(u"ZDgmHierFolder").Get(), SampleId("org"), nullptr, zlvReadConnected,
                                   diagram.Out()));
  ASSERT_TRUE(Has(diagram.Get(), "Tabla de Tarifas"));
  ComPtr<Recorder> sink = ListenTo(diagram.Get());
  ASSERT_HR(S_OK, ws_->DestroyObject(Get(ws_.Get(), "dc.tarifas").Get()));
  ASSERT_HR(S_OK, ws_->Flush());
  EXPECT_FALSE(Has(diagram.Get(), "Tabla de Tarifas"));
  EXPECT_EQ((std::vector<DISPID>{4, 6}), Ids(*sink));
}

}  // namespace
