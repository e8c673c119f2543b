// Views showing live diagrams of the stand-in server: the server lock a view holds while it
// shows a diagram and renews on its timer, diagrams without a lock, the settings a view stores
// per kind of diagram, and a view over an XML document, which stores none.
#include <fstream>

#include "interfaces/zdiagram/zdiagram_classes.h"
#include "interfaces/zio/zio.h"
#include "platform/registry/registry.h"
#include "frames/tests/standin_support.h"
#include "viewcontrols/src/diagram_view.h"
#include "viewcontrols/tests/view_test_support.h"

namespace zctldgm_test {
namespace {

using zelvo::zctldgm::CZDiagramView;

constexpr char16_t kHierarchicalSettings[] =
    u"Software\\ZELVO\\Diagram\\Zelvo HierProcess Diagram\\Zelvo Hierarchical Control";

size_t CallsOf(const zelvo::kbserver::KbServer& server, const std::string& action) {
  size_t n = 0;
  for (const auto& call : server.Calls()) n += call.action == action;
  return n;
}

// The view base of a control of the tests' own type (compiled into this program).
CZDiagramView* BaseOf(IZViewDiagram* view) { return static_cast<CZDiagramView*>(view); }

class ViewStandinTest : public zgraphic_test::LiveDiagramTestOf<ViewTest> {
 protected:
  /// A live diagram of the class made from the sample object key in workspace (ours by default).
  ComPtr<IZDiagram> Diagram(const CLSID& clsid, const char* key, IZWorkspace* workspace = nullptr) {
    ComPtr<IZDiagram> diagram;
    EXPECT_HR(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZDiagram>(), diagram.OutVoid()));
    if (!diagram) return diagram;
    if (!workspace) workspace = ws_.Get();
    ComPtr<IZObject> start;
    EXPECT_HR(S_OK, workspace->GetCachedObject(zelvo::kbserver::SampleId(key), start.Out()));
    EXPECT_HR(S_OK, diagram->putref_Workspace(workspace));
    EXPECT_HR(S_OK, diagram->CreateFromObject(start.Get(), nullptr, nullptr));
    return diagram;
  }
  static HWND WindowOf(IZViewDiagram* view) {
    ComPtr<IOleWindow> window;
    HWND handle = nullptr;
    if (SUCCEEDED(view->QueryInterface(IidOf<IOleWindow>(), window.OutVoid()))) window->GetWindow(&handle);
    return handle;
  }

};

TEST(RenewalPeriodTest, NineTenthsOfTheTimeoutLessOneAndNoneBelowAMillisecond) {
  struct Case {
    LONG timeout;
    UINT period;
  };
  const Case kCases[] = {{300000, 269998}, {1000, 898}, {2, 0}, {1, 0}, {0, 0}, {-5, 0}, {120000, 107998}};
  for (const Case& c : kCases) {
    EXPECT_EQ(c.period, zelvo::zctldgm::RenewalPeriod(c.timeout)) << c.timeout;
  }
}

// A view holds the server lock of the diagram it shows: another workspace cannot take it, the
// view's timer renews it with the same token, and the view lets it go once, when the diagram
// goes.
TEST_F(ViewStandinTest, AViewLocksItsDiagramRenewsTheLockAndUnlocksItOnce) {
  ComPtr<IZViewDiagram> view = Host(CLSID_TestGridView);
  ASSERT_TRUE(view);
  ASSERT_HR(S_OK, view->putref_Diagram(Diagram(CLSID_ZDgmHierProcess, "ciclo.comercial").Get()));
  CZDiagramView* base = BaseOf(view.Get());
  const LONG token = base->lock_token();
  EXPECT_NE(0, token);
  EXPECT_EQ(269998u, base->renewal_period());
  EXPECT_EQ(zelvo::zctldgm::kRenewalTimerId, base->renewal_timer());
  ASSERT_EQ(1u, CallsOf(server_, "ObjectLock"));
  EXPECT_EQ("-1", server_.LastCall().Text("Depth"));

  ComPtr<IZWorkspace> other;
  ASSERT_HR(S_OK, knowledge_base_->CreateWorkspace(nullptr, 0, nullptr, other.Out()));
  ComPtr<IZDiagram> elsewhere = Diagram(CLSID_ZDgmHierProcess, "ciclo.comercial", other.Get());
  LONG other_token = 0, timeout = 0;
  EXPECT_TRUE(FAILED(elsewhere->DiagramLock(-1, &other_token, &timeout)));

  SendMessageW(WindowOf(view.Get()), WM_TIMER, zelvo::zctldgm::kRenewalTimerId, 0);
  ASSERT_EQ(3u, CallsOf(server_, "ObjectLock"));
  EXPECT_EQ(std::to_string(token), server_.LastCall().Text("LockToken"));
  EXPECT_EQ(token, base->lock_token());
  EXPECT_EQ(zelvo::zctldgm::kRenewalTimerId, base->renewal_timer());

  ASSERT_HR(S_OK, view->putref_Diagram(nullptr));
  EXPECT_EQ(1u, CallsOf(server_, "ObjectUnlock"));
  EXPECT_EQ(std::to_string(token), server_.LastCall().Text("LockToken"));
  ASSERT_HR(S_OK, view->putref_Diagram(nullptr));
  sites_.back()->Close();
  sites_.pop_back();
  view.Reset();
  EXPECT_EQ(1u, CallsOf(server_, "ObjectUnlock"));
  // Now the other workspace may lock it.
  EXPECT_HR(S_OK, elsewhere->DiagramLock(-1, &other_token, &timeout));
  EXPECT_HR(S_OK, elsewhere->DiagramUnlock(other_token));
}

// A diagram attached before the view has a window is renewed once the window exists, and again
// from the next window after a deactivation; a view that goes away unlocks what it held.
TEST_F(ViewStandinTest, ALockTakenBeforeTheWindowIsRenewedFromItsCreation) {
  DiagramAtConstruction() = Diagram(CLSID_ZDgmHierProcess, "ciclo.comercial");
  ComPtr<IZViewDiagram> view = Host(CLSID_TestGridView);
  ASSERT_TRUE(view);
  CZDiagramView* base = BaseOf(view.Get());
  EXPECT_NE(0, base->lock_token());
  EXPECT_EQ(zelvo::zctldgm::kRenewalTimerId, base->renewal_timer());
  // The window's timer is there: killing it succeeds once.
  HWND window = WindowOf(view.Get());
  EXPECT_TRUE(KillTimer(window, zelvo::zctldgm::kRenewalTimerId));
  EXPECT_FALSE(KillTimer(window, zelvo::zctldgm::kRenewalTimerId));

  ComPtr<IOleInPlaceObject> in_place;
  ASSERT_HR(S_OK, view->QueryInterface(IidOf<IOleInPlaceObject>(), in_place.OutVoid()));
  ASSERT_HR(S_OK, in_place->InPlaceDeactivate());
  EXPECT_EQ(0u, base->renewal_timer());
  ComPtr<IOleObject> object;
  ASSERT_HR(S_OK, view->QueryInterface(IidOf<IOleObject>(), object.OutVoid()));
  ComPtr<IOleClientSite> site;
  ASSERT_HR(S_OK, object->GetClientSite(site.Out()));
  RECT place{0, 0, 200, 100};
  ASSERT_HR(S_OK, object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site.Get(), 0, hosts_.back(), &place));
  window = WindowOf(view.Get());
  ASSERT_TRUE(window);
  EXPECT_TRUE(KillTimer(window, zelvo::zctldgm::kRenewalTimerId));
  in_place.Reset();
  object.Reset();
  site.Reset();
  sites_.back()->Close();
  sites_.pop_back();
  view.Reset();
  EXPECT_EQ(1u, CallsOf(server_, "ObjectUnlock"));
}

// A diagram that closes tells the view through its connection point; the view fires Close and
// lets the diagram go, unless a sink vetoes or attaches another diagram meanwhile.
TEST_F(ViewStandinTest, ADiagramThatClosesIsLetGoUnlessASinkKeepsOrReplacesIt) {
  ComPtr<IZViewDiagram> view = Create(CLSID_ZViewDgmHierarchical);
  ComPtr<IZDiagram> replacement = Diagram(CLSID_ZDgmExplorer, "carpeta.documentos");
  enum class React { kNothing, kVeto, kReplace } react = React::kNothing;
  IZViewDiagram* target = view.Get();
  EventLog log(view.Get(), [&](DISPID id, LONG* status) {
    if (id != 1) return;
    if (react == React::kVeto) *status = zlvEventStatusCancel;
    if (react == React::kReplace) target->putref_Diagram(replacement.Get());
  });
  ComPtr<IZDiagram> attached;
  for (React r : {React::kVeto, React::kReplace, React::kNothing}) {
    react = r;
    ComPtr<IZDiagram> first = Diagram(CLSID_ZDgmHierProcess, "ciclo.comercial");
    ASSERT_HR(S_OK, view->putref_Diagram(first.Get()));
    ASSERT_HR(S_OK, first->Close());
    ASSERT_HR(S_OK, view->get_Diagram(attached.Out()));
    switch (r) {
      case React::kVeto: EXPECT_EQ(first.Get(), attached.Get()); break;
      case React::kReplace: EXPECT_EQ(replacement.Get(), attached.Get()); break;
      case React::kNothing: EXPECT_FALSE(attached); break;
    }
  }
  EXPECT_EQ(3, log.Count(1));
}

TEST_F(ViewStandinTest, ADiagramWithoutServerLockStartsNoTimerAndUnlocksNothing) {
  ComPtr<IZViewDiagram> view = Host(CLSID_TestGridView);
  ASSERT_HR(S_OK, view->putref_Diagram(Diagram(CLSID_ZDgmExplorer, "carpeta.documentos").Get()));
  CZDiagramView* base = BaseOf(view.Get());
  EXPECT_EQ(0, base->lock_token());
  EXPECT_EQ(0u, base->renewal_timer());
  EXPECT_EQ(0u, CallsOf(server_, "ObjectLock"));
  ASSERT_HR(S_OK, view->putref_Diagram(nullptr));
  EXPECT_EQ(0u, CallsOf(server_, "ObjectUnlock"));
}

// Preferences go under the key of the diagram's and the control's kinds: a plain put only
// while the container has not frozen events, a layout put always, nothing from a read-only
// view or one without diagram; the next diagram of the kind brings them back, but never an
// address.
TEST_F(ViewStandinTest, SettingsAreStoredPerKindOfDiagramAndControlAndComeBack) {
  ComPtr<IZViewDiagram> view = Create(CLSID_ZViewDgmHierarchical);
  ASSERT_HR(S_OK, view->put_Zoom(120));  // no diagram: nothing stored
  ASSERT_HR(S_OK, view->putref_Diagram(Diagram(CLSID_ZDgmHierProcess, "ciclo.comercial").Get()));
  DWORD stored = 0;
  EXPECT_NE(ERROR_SUCCESS, RegGetDword(HKEY_CURRENT_USER, kHierarchicalSettings, u"Zoom", &stored));

  ComPtr<IOleControl> control;
  ASSERT_HR(S_OK, view->QueryInterface(IidOf<IOleControl>(), control.OutVoid()));
  ASSERT_HR(S_OK, control->FreezeEvents(TRUE));
  ASSERT_HR(S_OK, view->put_BackColor(RGB(1, 2, 3)));   // plain: not while frozen
  ASSERT_HR(S_OK, view->put_HiddenLevel(2));           // layout: always
  ASSERT_HR(S_OK, control->FreezeEvents(FALSE));
  ASSERT_HR(S_OK, view->put_Zoom(150));
  ASSERT_HR(S_OK, view->put_Hypertext(VARIANT_TRUE));
  EXPECT_NE(ERROR_SUCCESS, RegGetDword(HKEY_CURRENT_USER, kHierarchicalSettings, u"BackColor", &stored));
  ASSERT_EQ(ERROR_SUCCESS, RegGetDword(HKEY_CURRENT_USER, kHierarchicalSettings, u"HiddenLevel", &stored));
  EXPECT_EQ(2u, stored);
  ASSERT_EQ(ERROR_SUCCESS, RegGetDword(HKEY_CURRENT_USER, kHierarchicalSettings, u"Zoom", &stored));
  EXPECT_EQ(150u, stored);
  ASSERT_HR(S_OK, view->put_ReadOnly(VARIANT_TRUE));
  ASSERT_HR(S_OK, view->put_Zoom(175));  // read-only: nothing stored
  ASSERT_EQ(ERROR_SUCCESS, RegGetDword(HKEY_CURRENT_USER, kHierarchicalSettings, u"Zoom", &stored));
  EXPECT_EQ(150u, stored);
  // A stored address is never replayed.
  ASSERT_EQ(ERROR_SUCCESS, RegSetString(HKEY_CURRENT_USER, kHierarchicalSettings, u"XmlUrl", u"/nonexistent.xml"));

  ComPtr<IZViewDiagram> next = Create(CLSID_ZViewDgmHierarchical);
  ASSERT_HR(S_OK, next->putref_Diagram(Diagram(CLSID_ZDgmHierProcess, "ciclo.comercial").Get()));
  LONG zoom = 0;
  SHORT hidden = 0;
  VARIANT_BOOL hypertext = VARIANT_FALSE;
  EXPECT_HR(S_OK, next->get_Zoom(&zoom));
  EXPECT_HR(S_OK, next->get_HiddenLevel(&hidden));
  EXPECT_HR(S_OK, next->get_Hypertext(&hypertext));
  EXPECT_EQ(150, zoom);
  EXPECT_EQ(2, hidden);
  EXPECT_EQ(VARIANT_TRUE, hypertext);
  Bstr url;
  EXPECT_HR(S_OK, next->get_XmlUrl(url.Out()));
  EXPECT_EQ(nullptr, url.Get());
  // Another kind of diagram in the same control has settings of its own.
  ComPtr<IZViewDiagram> explorer = Create(CLSID_ZViewDgmHierarchical);
  ASSERT_HR(S_OK, explorer->putref_Diagram(Diagram(CLSID_ZDgmExplorer, "carpeta.documentos").Get()));
  EXPECT_HR(S_OK, explorer->get_Zoom(&zoom));
  EXPECT_EQ(100, zoom);
}

// A diagram read from an XML document offers no events: the view is read-only and stores no
// settings.
TEST_F(ViewStandinTest, AViewOverAnXmlDocumentStoresNoSettings) {
  const std::string path = UiTestOutputDir() + "/view_document.xml";
  {
    std::ofstream file(path);
    file << "<?xml version='1.0'?><ZDiagram State='S1'><Name>Mapa</Name><ZObject Key='r'/>"
            "<Vision>.vis</Vision></ZDiagram>";
  }
  ComPtr<IZViewDiagram> view = Create(CLSID_ZViewDgmHierarchical);
  EXPECT_HR(E_INVALIDARG, view->put_XmlUrl(Bstr(u"").Get()));
  ASSERT_HR(S_OK, view->put_XmlUrl(Bstr(Utf8ToUtf16(path)).Get()));
  ComPtr<IZDiagram> diagram;
  ASSERT_HR(S_OK, view->get_Diagram(diagram.Out()));
  EXPECT_TRUE(diagram);
  Bstr vision, url;
  EXPECT_HR(S_OK, view->get_Vision(vision.Out()));
  EXPECT_EQ(".vis", Utf8(vision.Get()));
  EXPECT_HR(S_OK, view->get_XmlUrl(url.Out()));
  EXPECT_EQ(path, Utf8(url.Get()));
  ASSERT_HR(S_OK, view->put_Zoom(130));
  HKEY key = nullptr;
  EXPECT_NE(ERROR_SUCCESS, RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\ZELVO\\Diagram", 0, KEY_READ, &key));
  if (key) RegCloseKey(key);
  // A document that cannot be read leaves the diagram shown, keeping the address asked for.
  EXPECT_TRUE(FAILED(view->put_XmlUrl(Bstr(u"/nonexistent/d.xml").Get())));
  ComPtr<IZDiagram> still;
  ASSERT_HR(S_OK, view->get_Diagram(still.Out()));
  EXPECT_EQ(diagram.Get(), still.Get());
}

}  // namespace
}  // namespace zctldgm_test
