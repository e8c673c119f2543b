// The Flow page over live flows of the stand-in: the flows of "Gestión de Pedidos" (with their
// components) and a signature seeded beside them (flows without one). What the page shows and
// writes back, the owner-drawn lists as drawn, the line colour chosen, and a failed flush.
#include "dialogs/src/flow_page.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/src/property_sheet.h"
#include "dialogs/tests/property_page_test_support.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/gdi.h"

namespace zcontrol_test {
namespace {

using zelvo::kbserver::Fault;
using zelvo::kbserver::IdFromName;
using zelvo::kbserver::SampleId;
using zelvo::zcontrol::ZBuildSheet;
using P = zelvo::zcontrol::CZFlowPage;

// SetUp registers an answer for this dialog that adds one to errors_ and closes it, so a failing
// Apply neither blocks the test in a modal box nor goes unnoticed.
constexpr int kErrorDialog = 247;
// A COLORREF keeps red in its low byte, so this is 0x0000FF, the same value the first case of
// WhatAFlowShowsAndWritesBack gives as its line colour.
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);
// What the drawing tests fill their bitmaps with before the page draws: neither the line
// colour nor the frame's white.
constexpr COLORREF kBackground = RGB(0, 0, 160);

/// What a flow holds, as IZDgmFlow reads it.
struct FlowState {
  // UTF-8, converted to and from the flow's BSTR by StateOf and SetState; a null BSTR and an empty
  // one both read as "".
  std::string legend;
  bool alternate = false;
  bool alternate_text = false;
  // The enumerations of the interface are held as LONG so that they compare directly with a combo
  // box selection.
  LONG type = 0;
  LONG width = 1;
  // Kept as the flow gives it, untranslated: a system colour stays 0x80000000 plus its index and
  // does not compare equal to the RGB it is shown as.
  OLE_COLOR colour = 0;
  LONG begin = 0;
  LONG end = 0;
  // Comparing whole states lets one EXPECT_EQ check both that the edited field arrived and that
  // the other seven stayed as they were.
  bool operator==(const FlowState&) const = default;
};

// GoogleTest prints a failed comparison through this. The colour is in hexadecimal, which makes a
// system colour easy to recognise (COLOR_HIGHLIGHT shows as 8000000d); std::dec switches back so
// that the arrows come out in decimal.
std::ostream& operator<<(std::ostream& out, const FlowState& s) {
  return out << "{legend \"" << s.legend << "\", alternate " << s.alternate << ", alternate text "
             << s.alternate_text << ", type " << s.type << ", width " << s.width << ", colour " << std::hex
             << s.colour << std::dec << ", arrows " << s.begin << "/" << s.end << "}";
}

// A null object gives an empty pointer without a failure of its own, while an object that refuses
// the interface records one. Callers have to test the result in either case.
ComPtr<IZDgmFlow> AsFlow(IZDgmObject* object) {
  ComPtr<IZDgmFlow> flow;
  if (object) {
    EXPECT_HR(S_OK, object->QueryInterface(IidOf<IZDgmFlow>(), flow.OutVoid()));
  }
  return flow;
}

// Reads the flow through its interface, whichever workspace it belongs to. It returns a value, so
// it uses EXPECT and carries on after a failed getter; without a flow the default FlowState comes
// back, and the caller's comparison then usually shows the difference.
FlowState StateOf(IZDgmObject* object) {
  FlowState state;
  ComPtr<IZDgmFlow> flow = AsFlow(object);
  if (!flow) return state;
  Bstr legend;
  EXPECT_HR(S_OK, flow->get_Legend(legend.Out()));
  state.legend = legend.Get() ? Utf8(legend.Get()) : "";
  VARIANT_BOOL flag = VARIANT_FALSE;
  EXPECT_HR(S_OK, flow->get_Alternate(&flag));
  // VARIANT_TRUE is -1 and the comparison is exact, so a getter answering 1 would read as false
  // here.
  state.alternate = flag == VARIANT_TRUE;
  EXPECT_HR(S_OK, flow->get_AlternateText(&flag));
  state.alternate_text = flag == VARIANT_TRUE;
  ZDgmFlowTypeLine type{};
  ZDgmFlowWidthLine width{};
  // The getters take pointers to the enumeration types, so the values go through typed locals
  // before they are widened to LONG.
  ZDgmFlowArrow begin{}, end{};
  EXPECT_HR(S_OK, flow->get_TypeLine(&type));
  EXPECT_HR(S_OK, flow->get_WidthLine(&width));
  EXPECT_HR(S_OK, flow->get_ColorLine(&state.colour));
  EXPECT_HR(S_OK, flow->get_BeginArrow(&begin));
  EXPECT_HR(S_OK, flow->get_EndArrow(&end));
  state.type = type;
  state.width = width;
  state.begin = begin;
  state.end = end;
  return state;
}

// Puts the fields on the live flow in its workspace and does not flush. A test that later compares
// with the server flushes itself; the drawing test does not need to, since the page reads the same
// live object. A failed ASSERT leaves this helper, not the test that called it.
void SetState(IZDgmObject* object, const FlowState& state) {
  ComPtr<IZDgmFlow> flow = AsFlow(object);
  ASSERT_TRUE(flow);
  ASSERT_HR(S_OK, flow->put_Legend(Bstr(Utf8ToUtf16(state.legend)).Get()));
  ASSERT_HR(S_OK, flow->put_Alternate(state.alternate ? VARIANT_TRUE : VARIANT_FALSE));
  ASSERT_HR(S_OK, flow->put_AlternateText(state.alternate_text ? VARIANT_TRUE : VARIANT_FALSE));
  ASSERT_HR(S_OK, flow->put_TypeLine(static_cast<ZDgmFlowTypeLine>(state.type)));
  ASSERT_HR(S_OK, flow->put_WidthLine(static_cast<ZDgmFlowWidthLine>(state.width)));
  ASSERT_HR(S_OK, flow->put_ColorLine(state.colour));
  ASSERT_HR(S_OK, flow->put_BeginArrow(static_cast<ZDgmFlowArrow>(state.begin)));
  ASSERT_HR(S_OK, flow->put_EndArrow(static_cast<ZDgmFlowArrow>(state.end)));
}

// A control missing from the page counts as disabled, because IsWindowEnabled answers FALSE for a
// null window. A test expecting a disabled control therefore does not prove that the control
// exists.
bool Enabled(HWND page, int id) {
  return IsWindowEnabled(GetDlgItem(page, id)) != FALSE;
}
// IsWindowVisible also looks at the parents, so the answer means something only once Open has
// shown the page inside owner_.
bool Visible(HWND page, int id) {
  return IsWindowVisible(GetDlgItem(page, id)) != FALSE;
}
// The index of the selected entry, or CB_ERR (-1) for none. In the type and arrow lists the index
// equals the flow's value; in the width list it is one less, so width 3 is index 2.
LRESULT Selection(HWND page, int id) {
  return SendDlgItemMessageW(page, id, CB_GETCURSEL, 0, 0);
}

/// Where the flows come from: the flow chart of a sample process, or the signature seeded.
enum class Diagram { kOrders, kSignature };

// Keeps alive what a flow under test depends on: its diagram, the root holding its nodes and the
// workspace it was read from. A test usually gets a flow with FlowFrom, shows it with Open, edits
// through the page's window and then asks StateOnServer what arrived. The page sits in page_, so
// it is also taken down when an ASSERT ends the test early.
class FlowPageTest : public PropertyPageTest {
 protected:
  void SetUp() override {
    PropertyPageTest::SetUp();
    // The handler captures this and increments errors_, which tests compare with the number of
    // failures they expect.
    RespondToDialog(kErrorDialog, [this](HWND error) {
      ++errors_;
      EndDialog(error, IDOK);
    });
  }
  void TearDown() override {
    // Deactivate comes before the release so that the page's window goes first. This also runs
    // after tests that deactivated the page themselves, so its result is not checked.
    if (page_) page_->Deactivate();
    page_.Reset();
    // The roots go before the base class tears down what they were read from.
    roots_.clear();
    PropertyPageTest::TearDown();
  }

  /// A folder of two activities joined by a flow without a flow object below it: the
  /// folder's signature shows that connection itself as a flow without component.
  void SeedSignature() {
    // The folder comes first because the two activities name it as their parent by the identifier
    // derived from "fld.cobros".
    SeedLike("carpeta.competencias", "fld.cobros", "Cobros", SampleId("org"));
    SeedLike("ac.cobrar", "ac.cobro.aviso", "Enviar aviso", IdFromName("fld.cobros"));
    SeedLike("ac.cobrar", "ac.cobro.recibo", "Emitir recibo", IdFromName("fld.cobros"));
    // An existing sample flow serves as the pattern, so the new record differs from it just in its
    // identifier and its two ends. The record is copied before it is changed, which leaves the
    // sample flow itself stored as it was.
    auto like = server_.Find(SampleId("flujo.facturar"), zelvo::kbserver::kAdminStateId);
    ASSERT_TRUE(like);
    zelvo::kbserver::ObjectRecord record = *like;
    record.id = IdFromName("flujo.aviso");
    // The parent is the end the flow leaves and the child the end it reaches: this one runs from
    // "Enviar aviso" to "Emitir recibo", the source and target the page is expected to show.
    record.parent = IdFromName("ac.cobro.aviso");
    record.child = IdFromName("ac.cobro.recibo");
    server_.Seed(record);
  }

  /// The first flow leaving the node whose text is from, in the diagram's flow chart read in
  /// workspace ws (the fixture's by default).
  ComPtr<IZDgmObject> FlowFrom(Diagram which, const char* from, IZWorkspace* ws = nullptr) {
    // Passing a workspace decides where the flow's edits and cached values live; StateOnServer
    // relies on this to read past what ws_ remembers.
    if (!ws) ws = ws_.Get();
    const ZID start_id = which == Diagram::kOrders ? SampleId("pr.pedidos") : IdFromName("fld.cobros");
    ComPtr<IZDiagram> diagram;
    EXPECT_HR(S_OK, CoCreateInstance(CLSID_ZDgmFlowChart, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZDiagram>(),
                                     diagram.OutVoid()));
    if (!diagram) return {};
    // The diagram is kept beyond this call because the returned flow belongs to it.
    diagrams_.push_back(diagram);
    ComPtr<IZObject> start;
    // The start object is taken from the same workspace the diagram is given below, so both work
    // on the same cached objects.
    EXPECT_HR(S_OK, ws->GetCachedObject(start_id, start.Out()));
    EXPECT_HR(S_OK, diagram->putref_Workspace(ws));
    EXPECT_HR(S_OK, diagram->CreateFromObject(start.Get(), nullptr, nullptr));
    ComPtr<IZDgmObject> root;
    EXPECT_HR(S_OK, diagram->get_Root(root.Out()));
    // The grid's nodes are the flows' ends for as long as the root holds them.
    roots_.push_back(root);
    ComPtr<IZDgmBrowser> browser;
    ComPtr<IZDgmObjects> children;
    // The conditions are tested in order, so neither the browser nor the children are touched once
    // an earlier step has failed. Failures are recorded with ADD_FAILURE because ASSERT cannot be
    // used in a function returning a value.
    if (!root || FAILED(root->QueryInterface(IidOf<IZDgmBrowser>(), browser.OutVoid())) ||
        FAILED(browser->get_Children(children.Out())) || !children) {
      ADD_FAILURE() << "no grid";
      return {};
    }
    LONG count = 0;
    children->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IZDgmObject> node;
      Bstr text;
      // A node that cannot be read is passed over like one with another text; if no node matches,
      // the loop ends and the failure below lists the texts found.
      if (FAILED(children->get_Item(i, node.Out())) || FAILED(node->get_Text(text.Out())) ||
          Utf8(text.Get()) != from)
        continue;
      ComPtr<IZDgmFlows> flows;
      ComPtr<IZDgmObjects> outer;
      ComPtr<IZDgmObject> flow;
      EXPECT_HR(S_OK, node->QueryInterface(IidOf<IZDgmFlows>(), flows.OutVoid()));
      if (flows) {
        EXPECT_HR(S_OK, flows->get_OuterFlows(outer.Out()));
      }
      if (outer) {
        // Items count from 0, so this is the first outgoing flow; a node with several offers no
        // choice among them.
        EXPECT_HR(S_OK, outer->get_Item(0, flow.Out()));
      }
      // The first node with the text decides, even if its flow could not be had; the pointer is
      // then empty and callers ASSERT on it.
      return flow;
    }
    // A second pass just for the message: it gathers the texts of the grid's nodes, so that a
    // changed sample or a misspelt name can be told from an empty diagram.
    std::string seen;
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IZDgmObject> node;
      Bstr text;
      children->get_Item(i, node.Out());
      if (node) node->get_Text(text.Out());
      seen += "[" + Utf8(text.Get()) + "]";
    }
    ADD_FAILURE() << "no node " << from << " among " << seen;
    return {};
  }

  /// What a new workspace reads of the flow from the server.
  FlowState StateOnServer(Diagram which, const char* from) {
    // A workspace with caches of its own is needed here: ws_ would answer with the value just put
    // on its flow, even if the flush had not reached the server.
    ComPtr<IZWorkspace> fresh = FreshWorkspace();
    workspaces_.push_back(fresh);
    return StateOf(FlowFrom(which, from, fresh.Get()).Get());
  }

  /// The page made by class identifier over the property objects of objects, shown in owner_.
  HWND Open(std::initializer_list<IZDgmObject*> objects) {
    // Goes through the steps a property frame takes with a page: SetObjects, Activate, Show. The
    // page is created by its class identifier, so the list of pages ZBuildSheet returns is left
    // unused and other pages of the sheet play no part.
    ComPtr<IZDgmObjects> collection = Collection(objects);
    std::vector<ComPtr<IUnknown>> properties;
    std::vector<CLSID> pages;
    EXPECT_HR(S_OK, ZBuildSheet(collection.Get(), static_cast<LONG>(objects.size()), &properties, &pages));
    page_ = Create<IPropertyPage>(CLSID_ZFlowPage);
    if (!page_) return nullptr;
    // Borrowed pointers: properties owns the objects until Open returns. From then on the page
    // lives on the references SetObjects took, as IPropertyPage requires.
    std::vector<IUnknown*> raw;
    for (auto& property : properties) raw.push_back(property.Get());
    EXPECT_HR(S_OK, page_->SetObjects(static_cast<ULONG>(raw.size()), raw.data()));
    RECT area{0, 0, 345, 350};
    EXPECT_HR(S_OK, page_->Activate(owner_, &area, TRUE));
    EXPECT_HR(S_OK, page_->Show(SW_SHOWNORMAL));
    // Lets pending messages such as painting run, since several tests read pixels or save pictures
    // right after Open.
    PumpUntilIdle();
    // The page's window is found by a control it contains. Two pages under owner_ would make that
    // ambiguous, which is why loops deactivate one page before opening the next.
    return PageHolding(owner_, P::kText);
  }

  /// Answers the colour dialog with colour (once).
  void ChooseInDialog(COLORREF colour) {
    // Has to be called before the button is pressed: the colour dialog is modal, so Press returns
    // only after the dialog has been answered. The colour is captured by value because the handler
    // runs after this function has returned.
    RespondToDialog(kChooseColorDialogId, [colour](HWND dialog) {
      // The components are typed as decimal text, as a user would: RGB(0, 128, 0) becomes "0",
      // "128" and "0".
      SetDlgItemTextW(dialog, kColorRedEdit, Utf8ToUtf16(std::to_string(GetRValue(colour))).c_str());
      SetDlgItemTextW(dialog, kColorGreenEdit, Utf8ToUtf16(std::to_string(GetGValue(colour))).c_str());
      SetDlgItemTextW(dialog, kColorBlueEdit, Utf8ToUtf16(std::to_string(GetBValue(colour))).c_str());
      SendMessageW(dialog, WM_COMMAND, IDOK, 0);
    });
  }

  ComPtr<IPropertyPage> page_;
  std::vector<ComPtr<IZDgmObject>> roots_;
  // The workspaces made for single reads or cases, held so that flows read from them stay usable
  // until the test ends.
  std::vector<ComPtr<IZWorkspace>> workspaces_;
  // How many times the error dialog was shown during the test.
  int errors_ = 0;
};

// Runs one round trip for both kinds of flow: set a known state, open the page, compare the
// controls, change one box, apply, and read the flow back through a new workspace. The component
// flag stands for the controls that differ between the two kinds.
TEST_F(FlowPageTest, WhatAFlowShowsAndWritesBack) {
  SeedSignature();
  struct Case {
    const char* name;
    Diagram diagram;
    const char* from;
    FlowState given;
    const char* source;
    const char* target;
    bool component;  // its line shown, the legend and "&Texto Alterno" editable
  };
  const Case kCases[] = {
      {"a flow with its component",
       Diagram::kOrders,
       "Registrar pedido",
       {"Urgente Ω→", true, true, zlvDgmFlowTypeDash, 3, 0x0000FF, zlvDgmFlowArrowCircle,
        zlvDgmFlowArrowRombo},
       "Registrar pedido",
       "Verificar stock",
       true},
      {"a flow without component",
       Diagram::kSignature,
       "Enviar aviso",
       {"", false, false, zlvDgmFlowTypeDot, 3, 0x008000, zlvDgmFlowArrowNothing, zlvDgmFlowArrowBold},
       "Enviar aviso",
       "Emitir recibo",
       false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ComPtr<IZDgmObject> flow = FlowFrom(c.diagram, c.from);
    ASSERT_TRUE(flow);
    SetState(flow.Get(), c.given);
    // The given state is on the server before the page opens, so what the comparison after Apply
    // adds to it comes from the page.
    ASSERT_HR(S_OK, ws_->Flush());

    HWND page = Open({flow.Get()});
    ASSERT_TRUE(page);
    EXPECT_TRUE(SaveWindowScreenPng(
        page,
        (UiTestOutputDir() + "/flow_page_" + (c.component ? "component" : "no_component") + ".png").c_str()));
    Bstr text;
    ASSERT_HR(S_OK, flow->get_Text(text.Out()));
    EXPECT_EQ(Utf8(text.Get()), ItemText(page, P::kText));
    EXPECT_EQ(c.source, ItemText(page, P::kSource));
    EXPECT_EQ(c.target, ItemText(page, P::kTarget));
    EXPECT_NE(0, SendDlgItemMessageW(page, P::kIcon, STM_GETICON, 0, 0)) << "the flow's class icon";
    EXPECT_NE(0, SendDlgItemMessageW(page, P::kSourceIcon, STM_GETICON, 0, 0));
    EXPECT_EQ(c.given.legend, ItemText(page, P::kLegend));
    // The box is compared as a bool, so an indeterminate mark would count as unchecked.
    EXPECT_EQ(c.given.alternate, IsDlgButtonChecked(page, P::kAlternate) == BST_CHECKED);
    EXPECT_EQ(c.given.alternate_text, IsDlgButtonChecked(page, P::kAlternateText) == BST_CHECKED);
    EXPECT_EQ(c.component, Visible(page, P::kComponent));
    EXPECT_EQ(c.component, Visible(page, P::kComponentIcon));
    EXPECT_EQ(c.component, Enabled(page, P::kLegend));
    EXPECT_EQ(c.component, Enabled(page, P::kAlternateText));
    EXPECT_TRUE(Enabled(page, P::kAlternate));
    ComPtr<IZDgmObject> component;
    if (c.component) {
      // The expected text comes from the flow's own component, so the page is compared with the
      // live object; the check for position 0 below then pins the beginning of that text to the
      // sample's form.
      ASSERT_HR(S_OK, AsFlow(flow.Get())->get_Component(component.Out()));
      Bstr component_text;
      ASSERT_HR(S_OK, component->get_Text(component_text.Out()));
      EXPECT_EQ(Utf8(component_text.Get()), ItemText(page, P::kComponent));
      EXPECT_EQ(0u, Utf8(component_text.Get()).find("Formulario de Pedido"));
      EXPECT_NE(0, SendDlgItemMessageW(page, P::kComponentIcon, STM_GETICON, 0, 0));
    }
    // The lists hold the values themselves and show the flow's.
    EXPECT_EQ(c.given.type, Selection(page, P::kTypeLine));
    EXPECT_EQ(2, Selection(page, P::kWidthLine)) << "width 3 is the third entry";
    // The width itself is the entry's item data, as index and value differ in this list: index 2
    // carries 3.
    EXPECT_EQ(3, SendDlgItemMessageW(page, P::kWidthLine, CB_GETITEMDATA, 2, 0));
    EXPECT_EQ(c.given.begin, Selection(page, P::kBeginArrow));
    EXPECT_EQ(c.given.end, Selection(page, P::kEndArrow));
    // IsPageDirty answers S_OK for dirty and S_FALSE for clean. Filling the controls can raise the
    // same notifications as a user's edit, and those must not count as one.
    EXPECT_HR(S_FALSE, page_->IsPageDirty()) << "filling marks nothing";

    // One change; everything else, the width too, is written back as it was shown.
    CheckDlgButton(page, P::kAlternate, c.given.alternate ? BST_UNCHECKED : BST_CHECKED);
    // CheckDlgButton changes the mark silently; Press is what tells the page that the user
    // clicked. The mark is not flipped again by it, as the expected state below is the opposite of
    // the given one.
    Press(page, P::kAlternate);
    EXPECT_HR(S_OK, page_->IsPageDirty());
    EXPECT_HR(S_OK, page_->Apply());
    EXPECT_HR(S_FALSE, page_->IsPageDirty());
    FlowState written = c.given;
    written.alternate = !c.given.alternate;
    EXPECT_EQ(written, StateOnServer(c.diagram, c.from));
    // This page has to be gone before the next case opens its own under the same owner_, or
    // PageHolding could return the old window.
    page_->Deactivate();
    page_.Reset();
  }
  EXPECT_EQ(0, errors_);
}

// Only the fields the user edits are written. On the stand-in, a flow whose legend lies outside
// Windows-1252 and whose line and arrows were never set keeps them as they were whatever else
// is edited (the legend byte for byte, the others still absent); on a flow of the test's own
// exactly the edited field is put.
TEST_F(FlowPageTest, OnlyTheFieldsTheUserEditedAreWritten) {
  // Every case runs twice, once on a stored flow and once on a fake. The stored document shows
  // what survived the write byte for byte; the fake records which setters were called, including a
  // put that would have left the document unchanged.
  enum class Edit { kLegend, kAlternate, kAlternateText, kTypeLine, kWidthLine, kBeginArrow, kEndArrow, kColour };
  struct Case {
    const char* name;
    Edit edit;
    const char* field;  // the attribute of the stored flow, and the put on the test's own
  };
  const Case kCases[] = {
      {"the legend", Edit::kLegend, "Legend"},
      {"Flujo Alterno", Edit::kAlternate, "Alternate"},
      {"Texto Alterno", Edit::kAlternateText, "AlternateText"},
      {"the line type", Edit::kTypeLine, "TypeLine"},
      {"the width", Edit::kWidthLine, "WidthLine"},
      {"the start arrow", Edit::kBeginArrow, "BeginArrow"},
      {"the end arrow", Edit::kEndArrow, "EndArrow"},
      {"the colour", Edit::kColour, "ColorLine"},
  };
  // The names are looked up for every case, not just the edited one, so a field written without
  // being edited appears as an extra name.
  const char* const kFields[] = {"Legend",    "Alternate",  "AlternateText", "TypeLine",
                                 "WidthLine", "BeginArrow", "EndArrow",      "ColorLine"};
  const std::string kLegend = "Łódź Ωmega 漢字";
  // Also has characters beyond Windows-1252, so a lossy conversion on the way from the edit field
  // to the server would alter the stored bytes.
  const std::string kTyped = "Ţext ∑ 東京";
  // One function for both flows, so the stored one and the fake get exactly the same user action.
  auto edit = [&](HWND page, Edit what) {
    auto choose = [page](int list, int index) {
      // CB_SETCURSEL does not notify the parent, so the CBN_SELCHANGE a user's choice would cause
      // is sent by hand; without it the page would not learn of the edit.
      SendDlgItemMessageW(page, list, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
      SendMessageW(page, WM_COMMAND, MAKEWPARAM(list, CBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(page, list)));
    };
    auto toggle = [page](int id) {
      // Flips whatever is shown, since the starting mark is not set by this test: the attribute is
      // absent in the stored flow and unreadable in the fake.
      CheckDlgButton(page, id, IsDlgButtonChecked(page, id) == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
      Press(page, id);
    };
    switch (what) {
      case Edit::kLegend:
        SetDlgItemTextW(page, P::kLegend, Utf8ToUtf16(kTyped).c_str());
        SendMessageW(page, WM_COMMAND, MAKEWPARAM(P::kLegend, EN_CHANGE),
                     reinterpret_cast<LPARAM>(GetDlgItem(page, P::kLegend)));
        break;
      case Edit::kAlternate: toggle(P::kAlternate); break;
      case Edit::kAlternateText: toggle(P::kAlternateText); break;
      case Edit::kTypeLine: choose(P::kTypeLine, 2); break;
      // Index 3 is the entry for width 4.
      case Edit::kWidthLine: choose(P::kWidthLine, 3); break;
      case Edit::kBeginArrow: choose(P::kBeginArrow, 4); break;
      case Edit::kEndArrow: choose(P::kEndArrow, 5); break;
      case Edit::kColour:
        ChooseInDialog(RGB(0, 128, 0));
        Press(page, P::kChooseColor);
        break;
    }
  };
  // The attributes of the stored flow's element, by name, with their values as stored.
  auto stored_fields = [&](const std::string& content) {
    std::map<std::string, std::string> fields;
    for (const char* field : kFields) {
      // The space before the name and the =" after it make the match exact: the key for Alternate
      // does not match inside AlternateText, because there "Text" follows instead of the equals
      // sign.
      const std::string key = std::string(" ") + field + "=\"";
      const size_t at = content.find(key);
      // An absent attribute gets no entry at all, which keeps "not stored" distinct from "stored
      // as empty".
      if (at == std::string::npos) continue;
      const size_t start = at + key.size();
      // Takes the characters up to the closing quote as they are, without resolving XML entities,
      // so the comparison is on stored bytes.
      fields[field] = content.substr(start, content.find('"', start) - start);
    }
    return fields;
  };

  const ZID state = zelvo::kbserver::kAdminStateId;
  // Just the legend is given; the other seven attributes are absent, so one appearing after Apply
  // must have been written by the page.
  const std::string seed = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ZFlow Legend=\"" + kLegend + "\"/>";
  // Each case starts again from the seed in a workspace of its own, so the field edited in one
  // case is not still stored in the next.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The flow's document as seeded, written through the client so that its caches hold it too.
    ComPtr<IZWorkspace> ws = FreshWorkspace();
    workspaces_.push_back(ws);
    ComPtr<IZDgmObject> seeded = FlowFrom(Diagram::kOrders, "Registrar pedido", ws.Get());
    ASSERT_TRUE(seeded);
    ComPtr<IZObject> relation;
    // The object behind the diagram's flow is the one whose document is replaced; its identifier
    // is also the key for reading the record from the server.
    ASSERT_HR(S_OK, seeded->get_UserObject(relation.Out()));
    ZID id{};
    ASSERT_HR(S_OK, relation->GetId(ZMASK_ID, &id));
    ComPtr<IZUpdateObject> update;
    ASSERT_HR(S_OK, ws->UpdateObject(relation.Get(), update.Out()));
    ComPtr<IStream> stream;
    ASSERT_HR(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, stream.Out()));
    ASSERT_HR(S_OK, stream->Write(seed.data(), static_cast<ULONG>(seed.size()), nullptr));
    // Writing leaves the position behind the last byte, so without going back to the start a
    // reader would find nothing.
    ASSERT_HR(S_OK, stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr));
    ASSERT_HR(S_OK, update->SetContent(stream.Get()));
    ASSERT_HR(S_OK, ws->Flush());
    // Makes sure the seed arrived unchanged; otherwise the comparisons after Apply could blame the
    // page for a difference made earlier.
    ASSERT_EQ(seed, server_.Find(id, state)->Part(ZPart::kContent));
    // Fetched again through a new chart, because the first one was built before the document was
    // replaced.
    ComPtr<IZDgmObject> flow = FlowFrom(Diagram::kOrders, "Registrar pedido", ws.Get());
    ASSERT_TRUE(flow);
    HWND page = Open({flow.Get()});
    ASSERT_TRUE(page);
    EXPECT_EQ(kLegend, ItemText(page, P::kLegend));
    edit(page, c.edit);
    EXPECT_HR(S_OK, page_->IsPageDirty());
    EXPECT_HR(S_OK, page_->Apply());
    page_->Deactivate();
    page_.Reset();
    std::optional<zelvo::kbserver::ObjectRecord> after = server_.Find(id, state);
    ASSERT_TRUE(after);
    const std::map<std::string, std::string> fields = stored_fields(after->Part(ZPart::kContent));
    std::vector<std::string> names;
    // The map hands out its names in alphabetical order, so the expected names are sorted to
    // match. Editing the alternate mark, for example, must give "Alternate" and then "Legend".
    for (const auto& [name, value] : fields) names.push_back(name);
    std::vector<std::string> expected_names = {"Legend"};
    // The legend is expected in every case since the seed has it; the check keeps it from being
    // listed twice when it is also the edited field.
    if (std::string(c.field) != "Legend") expected_names.push_back(c.field);
    std::sort(expected_names.begin(), expected_names.end());
    EXPECT_EQ(expected_names, names) << after->Part(ZPart::kContent);
    // The count test turns a lost legend into an ordinary mismatch with "", where at() alone would
    // throw.
    EXPECT_EQ(c.edit == Edit::kLegend ? kTyped : kLegend, fields.count("Legend") ? fields.at("Legend") : "")
        << "the legend as stored";

    // The fake lists the successful puts by field name, so a single entry proves that one setter
    // was called, and called once.
    ComPtr<FakeDgmObject> fake;
    ASSERT_HR(S_OK, FakeDgmObject::Create(&fake));
    fake->is_flow = true;
    fake->flow_puts = S_OK;
    HWND fake_page = Open({fake.Get()});
    ASSERT_TRUE(fake_page);
    edit(fake_page, c.edit);
    EXPECT_HR(S_OK, page_->Apply());
    EXPECT_EQ(std::vector<std::string>{c.field}, fake->flow_written);
    page_->Deactivate();
    page_.Reset();
  }
  EXPECT_EQ(0, errors_);
}

// With two flows there is no single value to show. The six controls naming the ends and the
// component must be hidden as well as disabled; for the other eight, just the disabled state is
// checked.
TEST_F(FlowPageTest, SeveralFlowsDisableEverythingAndApplyNothing) {
  ComPtr<IZDgmObject> first = FlowFrom(Diagram::kOrders, "Registrar pedido");
  ComPtr<IZDgmObject> second = FlowFrom(Diagram::kOrders, "Verificar stock");
  ASSERT_TRUE(first && second);
  HWND page = Open({first.Get(), second.Get()});
  ASSERT_TRUE(page);
  EXPECT_TRUE(SaveWindowScreenPng(page, (UiTestOutputDir() + "/flow_page_several.png").c_str()));
  for (int id : {P::kSource, P::kSourceIcon, P::kTarget, P::kTargetIcon, P::kComponent, P::kComponentIcon,
                 P::kLegend, P::kAlternate, P::kAlternateText, P::kTypeLine, P::kWidthLine, P::kBeginArrow,
                 P::kEndArrow, P::kChooseColor}) {
    EXPECT_FALSE(Enabled(page, id)) << id;
  }
  for (int id : {P::kSource, P::kSourceIcon, P::kTarget, P::kTargetIcon, P::kComponent, P::kComponentIcon}) {
    EXPECT_FALSE(Visible(page, id)) << id;
  }
  // Even a dirty page writes nothing over several flows.
  SendMessageW(page, WM_COMMAND, MAKEWPARAM(P::kTypeLine, CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(GetDlgItem(page, P::kTypeLine)));
  // The list is disabled, so the notification is sent by hand to get a dirty page at all. This
  // separates "nothing was edited" from "several flows are not written".
  EXPECT_HR(S_OK, page_->IsPageDirty());
  // Forgets the calls made while the flows were read, so the loop below looks at what Apply itself
  // caused.
  server_.ClearCalls();
  EXPECT_HR(S_OK, page_->Apply());
  EXPECT_HR(S_FALSE, page_->IsPageDirty());
  for (const auto& call : server_.Calls()) EXPECT_NE("Flush", call.action);
}

// Checks the owner-drawn lists at three levels: the open lists on screen, every item drawn into a
// bitmap through WM_DRAWITEM, and DrawListItem called directly for the frame. The line is red on a
// dark blue ground, so line, frame and untouched pixels can be told apart by exact colour.
TEST_F(FlowPageTest, ListItemsAreMeasuredAndDrawnInTheLineColour) {
  ComPtr<IZDgmObject> flow = FlowFrom(Diagram::kOrders, "Registrar pedido");
  ASSERT_TRUE(flow);
  FlowState red = StateOf(flow.Get());
  red.colour = kRed;
  SetState(flow.Get(), red);
  HWND page = Open({flow.Get()});
  ASSERT_TRUE(page);
  for (int list : {P::kTypeLine, P::kWidthLine, P::kBeginArrow, P::kEndArrow}) {
    EXPECT_EQ(15, SendDlgItemMessageW(page, list, CB_GETITEMHEIGHT, 0, 0)) << list;
    // Index -1 asks for the height of the closed box's own field, which is kept apart from the
    // height of the list's items.
    EXPECT_EQ(15, SendDlgItemMessageW(page, list, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0)) << list;
  }
  // Each list opened, as the user sees it.
  struct Opened {
    int list;
    const char* file;
  };
  const Opened kOpened[] = {{P::kTypeLine, "flow_page_types_open.png"},
                            {P::kWidthLine, "flow_page_widths_open.png"},
                            {P::kBeginArrow, "flow_page_begin_arrows_open.png"},
                            {P::kEndArrow, "flow_page_end_arrows_open.png"}};
  for (const Opened& o : kOpened) {
    SCOPED_TRACE(o.file);
    HWND combo = GetDlgItem(page, o.list);
    SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
    PumpUntilIdle();
    EXPECT_EQ(TRUE, SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_TRUE(SaveComboListPng(combo, (UiTestOutputDir() + "/" + o.file).c_str()));
    SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
    PumpUntilIdle();
    EXPECT_EQ(FALSE, SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
  }

  // Every item of a list drawn by the page into a column of 60-pixel-wide items.
  constexpr int kWidth = 60;
  // Matches the item height asserted above, so the bitmaps are drawn at the size the lists really
  // use.
  constexpr int kHeight = 15;
  struct Drawn {
    HDC dc;
    HBITMAP bitmap;
  };
  // Plays the part of the combo box: it sends the page one WM_DRAWITEM per item, with a memory
  // bitmap as the target. The caller owns the returned DC and bitmap and hands them to release.
  auto draw_list = [&](int list, const char* file) {
    const LRESULT count = SendDlgItemMessageW(page, list, CB_GETCOUNT, 0, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, kWidth, kHeight * static_cast<int>(count));
    SelectObject(dc, bitmap);
    const RECT all{0, 0, kWidth, kHeight * static_cast<int>(count)};
    // The ground is filled first, so a pixel still in this colour afterwards is known not to have
    // been drawn on.
    HBRUSH background = CreateSolidBrush(kBackground);
    FillRect(dc, &all, background);
    DeleteObject(background);
    for (LRESULT i = 0; i < count; ++i) {
      // The zeroed structure leaves itemState without the selected flag, so the items get the
      // white frame and not the focus rectangle.
      DRAWITEMSTRUCT item{};
      item.CtlType = ODT_COMBOBOX;
      item.CtlID = static_cast<UINT>(list);
      item.itemID = static_cast<UINT>(i);
      item.itemAction = ODA_DRAWENTIRE;
      item.hwndItem = GetDlgItem(page, list);
      item.hDC = dc;
      // The items are stacked: item 2 takes rows 30 to 44, as the bottom of a RECT is exclusive.
      item.rcItem = RECT{0, static_cast<LONG>(i) * kHeight, kWidth, static_cast<LONG>(i + 1) * kHeight};
      item.itemData = static_cast<ULONG_PTR>(SendDlgItemMessageW(page, list, CB_GETITEMDATA, i, 0));
      EXPECT_EQ(TRUE,
                SendMessageW(page, WM_DRAWITEM, static_cast<WPARAM>(list), reinterpret_cast<LPARAM>(&item)));
    }
    EXPECT_TRUE(SaveBitmapPng(bitmap, (UiTestOutputDir() + "/" + file).c_str()));
    return Drawn{dc, bitmap};
  };
  auto release = [](Drawn drawn) {
    // The DC goes first because the bitmap is still selected into it, and GDI does not delete a
    // bitmap while it is selected.
    DeleteDC(drawn.dc);
    DeleteObject(drawn.bitmap);
  };
  const int x = kWidth / 2;
  // The middle row of an item: for index 2 it is 30 + 7 = 37.
  auto mid = [](int index) { return index * kHeight + kHeight / 2; };

  // Line types: the runs of the line through the middle, starting at the left edge.
  {
    Drawn types = draw_list(P::kTypeLine, "flow_page_types.png");
    // The pens' patterns from the line's start; its first pixel lies under the item's frame.
    const std::vector<int> kRuns[] = {
        {kWidth - 1}, {18, 6, 18, 6}, {3, 3, 3, 3}, {9, 6, 3, 6}, {9, 3, 3, 3, 3, 3}};
    for (int type = 0; type < 5; ++type) {
      SCOPED_TRACE(type);
      std::vector<int> runs;
      // The scan expects to begin on the line. If the first pixel is not red, a run of length 0 is
      // recorded and the comparison fails.
      bool on = true;
      int run = 0;
      // Inside the item's white frame.
      for (int px = 1; px < kWidth - 1; ++px) {
        const bool red_here = GetPixel(types.dc, px, mid(type)) == kRed;
        if (red_here == on) {
          ++run;
          continue;
        }
        runs.push_back(run);
        on = red_here;
        run = 1;
      }
      runs.push_back(run);
      // There must be at least one full pattern. The runs are then cut to the pattern's length,
      // because it repeats and the last run is broken off by the frame.
      ASSERT_GE(runs.size(), kRuns[type].size());
      runs.resize(kRuns[type].size());
      std::vector<int> expected = kRuns[type];
      // The pattern starts at column 0, which the frame covers: a dash of 18 shows as 17, at
      // columns 1 to 17, followed by its gap of 6.
      expected[0] -= 1;
      EXPECT_EQ(expected, runs);
      EXPECT_NE(kRed, GetPixel(types.dc, x, mid(type) - 1)) << "one pixel thick";
      EXPECT_EQ(kWhite, GetPixel(types.dc, 0, type * kHeight)) << "the white frame";
    }
    release(types);
  }
  // Widths: the line's thickness at the middle column is the width.
  {
    Drawn widths = draw_list(P::kWidthLine, "flow_page_widths.png");
    for (int width = 1; width <= 5; ++width) {
      SCOPED_TRACE(width);
      int thick = 0;
      // Counts the red pixels of the item's rows at column 30. For width 3 these are rows 30 to
      // 44, and exactly three of them must be red.
      for (int py = (width - 1) * kHeight; py < width * kHeight; ++py)
        thick += GetPixel(widths.dc, x, py) == kRed;
      EXPECT_EQ(width, thick);
    }
    release(widths);
  }
  // Arrow heads: points inside each head (red) and just outside it (left as it was), around the
  // tip (x, y).
  struct Point {
    // Offsets from the tip, with negative dx to its left and negative dy above it. In the second
    // item the offset (-5, -4) is pixel (25, 18), since x is 30 and the middle row is 22.
    int dx, dy;
  };
  struct Head {
    const char* name;
    std::vector<Point> red;
    std::vector<Point> clear;
  };
  // In the order of the lists' entries, as the index is used for both. Every head has (1, 0) among
  // its clear points, so nothing may be drawn to the right of the tip on the middle row.
  const Head kHeads[] = {
      {"nothing", {{-13, 0}, {-1, 0}}, {{-4, -3}, {-4, 3}, {1, 0}}},
      {"filled", {{-5, -4}, {-5, 4}, {-3, 0}, {-13, 0}}, {{-8, -4}, {-2, -4}, {1, 0}}},
      {"open", {{-2, -2}, {-3, 3}, {-5, -5}, {-13, 0}}, {{-4, -2}, {-4, 2}, {1, 0}}},
      {"bold", {{-6, -2}, {-6, 2}, {-3, 0}, {-9, 4}}, {{-9, -1}, {-9, 1}, {1, 0}}},
      {"rhombus", {{-4, -3}, {-4, 3}, {-6, 0}, {0, 0}}, {{-7, -3}, {-1, -3}, {1, 0}}},
      {"rectangle", {{-7, -3}, {-1, 3}, {-8, -4}, {0, 4}}, {{-7, -6}, {-9, -3}, {1, 0}}},
      {"circle", {{-4, 3}, {-4, -3}, {-7, 0}, {-1, 1}}, {{-8, -4}, {0, -4}, {-1, 5}, {1, 0}}},
  };
  // One table serves both lists, so the heads for the start of a line must be drawn just like
  // those for its end, with the tip on the same side.
  for (int list : {P::kBeginArrow, P::kEndArrow}) {
    Drawn arrows =
        draw_list(list, list == P::kBeginArrow ? "flow_page_begin_arrows.png" : "flow_page_end_arrows.png");
    for (int arrow = 0; arrow < 7; ++arrow) {
      SCOPED_TRACE(kHeads[arrow].name);
      for (const Point& p : kHeads[arrow].red) {
        EXPECT_EQ(kRed, GetPixel(arrows.dc, x + p.dx, mid(arrow) + p.dy)) << p.dx << "," << p.dy;
      }
      for (const Point& p : kHeads[arrow].clear) {
        EXPECT_EQ(kBackground, GetPixel(arrows.dc, x + p.dx, mid(arrow) + p.dy)) << p.dx << "," << p.dy;
      }
      EXPECT_EQ(kWhite, GetPixel(arrows.dc, 0, arrow * kHeight)) << "the white frame";
    }
    release(arrows);
  }

  // The frame: a focus rectangle for the selected item, a white frame otherwise; no value draws
  // nothing else.
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, kWidth, kHeight);
  SelectObject(dc, bitmap);
  // Starting from black shows both things at once: where the white frame is drawn, and that the
  // middle stays untouched when the value is -1.
  PatBlt(dc, 0, 0, kWidth, kHeight, BLACKNESS);
  const RECT rect{0, 0, kWidth, kHeight};
  P::DrawListItem(dc, P::kTypeLine, -1, rect, false, kRed);
  EXPECT_EQ(kWhite, GetPixel(dc, 0, 0));
  // The right and bottom of the rectangle are exclusive, so the frame's last corner is one pixel
  // inside them, at (59, 14).
  EXPECT_EQ(kWhite, GetPixel(dc, kWidth - 1, kHeight - 1));
  EXPECT_EQ(RGB(0, 0, 0), GetPixel(dc, x, kHeight / 2)) << "no line for no value";
  // Blackened again, or the white frame of the first call would still be there and hide what the
  // selected item draws.
  PatBlt(dc, 0, 0, kWidth, kHeight, BLACKNESS);
  P::DrawListItem(dc, P::kTypeLine, -1, rect, true, kRed);
  EXPECT_NE(kWhite, GetPixel(dc, 1, 0)) << "a dotted focus rectangle, no white frame";
  EXPECT_NE(RGB(0, 0, 0), GetPixel(dc, 0, 0)) << "the focus rectangle's first dot inverts the black";
  DeleteDC(dc);
  DeleteObject(bitmap);
}

// Follows the colour through four steps on one open page: a system colour shown, an unrelated
// edit, the same colour chosen again, and a new colour chosen. The order matters, as each dirty
// check relies on the Apply or the clean state before it.
TEST_F(FlowPageTest, TheLineColourIsChosenWithTheColourDialog) {
  ComPtr<IZDgmObject> flow = FlowFrom(Diagram::kOrders, "Verificar stock");
  ASSERT_TRUE(flow);
  FlowState given = StateOf(flow.Get());
  // A system colour is shown (and written back) as the colour it stands for.
  given.colour = 0x80000000 | COLOR_HIGHLIGHT;
  SetState(flow.Get(), given);
  ASSERT_HR(S_OK, ws_->Flush());
  // What the system colour stands for at the moment, asked from the system because it depends on
  // the settings in force.
  const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
  HWND page = Open({flow.Get()});
  ASSERT_TRUE(page);
  HWND swatch = GetDlgItem(page, P::kColorSwatch);
  RECT area{};
  GetClientRect(swatch, &area);
  EXPECT_EQ(highlight, GetWindowScreenPixel(swatch, area.right / 2, area.bottom / 2));

  // An edit that leaves the colour writes the system colour back, not what it stands for.
  CheckDlgButton(page, P::kAlternate, given.alternate ? BST_UNCHECKED : BST_CHECKED);
  Press(page, P::kAlternate);
  EXPECT_HR(S_OK, page_->Apply());
  given.alternate = !given.alternate;
  // The swatch showed the translated RGB, yet the flow must still hold 0x80000000 plus the index,
  // or it would stop following the system's colours.
  EXPECT_EQ(given, StateOnServer(Diagram::kOrders, "Verificar stock"));

  // The same colour again: nothing changes.
  ChooseInDialog(highlight);
  Press(page, P::kChooseColor);
  // The dialog returned the colour already shown, so the page stays clean and the system colour is
  // not replaced by its RGB value.
  EXPECT_HR(S_FALSE, page_->IsPageDirty());

  ChooseInDialog(RGB(0, 128, 0));
  Press(page, P::kChooseColor);
  // The swatch and the lists repaint through messages, so these have to run before the screen is
  // read.
  PumpUntilIdle();
  EXPECT_HR(S_OK, page_->IsPageDirty());
  EXPECT_EQ(RGB(0, 128, 0), GetWindowScreenPixel(swatch, area.right / 2, area.bottom / 2));
  // The lists are drawn again in the new colour.
  for (int list : {P::kTypeLine, P::kWidthLine, P::kBeginArrow, P::kEndArrow}) {
    HWND combo = GetDlgItem(page, list);
    RECT field{};
    GetClientRect(combo, &field);
    int green = 0;
    for (int y = 0; y < field.bottom; ++y) {
      // Counts over the whole closed box, since where the green falls depends on the line type,
      // width and arrow the sample flow has. More than five pixels is enough to tell a line from
      // none.
      for (int x = 0; x < field.right; ++x) green += GetWindowScreenPixel(combo, x, y) == RGB(0, 128, 0);
    }
    EXPECT_GT(green, 5) << list;
  }
  EXPECT_TRUE(SaveWindowScreenPng(page, (UiTestOutputDir() + "/flow_page_colour.png").c_str()));
  EXPECT_HR(S_OK, page_->Apply());
  FlowState written = given;
  written.colour = RGB(0, 128, 0);
  EXPECT_EQ(written, StateOnServer(Diagram::kOrders, "Verificar stock"));
  EXPECT_EQ(0, errors_);
}

// Runs the page in the real property frame, because keeping the sheet open and Apply enabled is
// the work of frame and page together. The handler records what it sees in locals, which are
// checked after ShowSheet has returned.
TEST_F(FlowPageTest, AFailedFlushKeepsThePageDirtyAndASecondOkWritesTheFlow) {
  ComPtr<IZDgmObject> flow = FlowFrom(Diagram::kOrders, "Registrar pedido");
  ASSERT_TRUE(flow);
  const FlowState before = StateOf(flow.Get());
  ComPtr<IZDgmObjects> collection = Collection({flow.Get()});
  bool open_after_ok = false, apply_enabled = false, closed = true;
  EXPECT_HR(S_OK, ShowSheet(collection.Get(), [&](HWND frame) {
              PumpUntilIdle();
              ASSERT_TRUE(SelectTabTitled(frame, "Flujo"));
              PumpUntilIdle();
              HWND page = PageHolding(frame, P::kTypeLine);
              ASSERT_TRUE(page);
              EXPECT_TRUE(SaveWindowScreenPng(frame, (UiTestOutputDir() + "/flow_page_sheet.png").c_str()));
              // Index 4 is the entry for width 5, the value expected on the server at the end.
              SendDlgItemMessageW(page, P::kWidthLine, CB_SETCURSEL, 4, 0);
              SendMessageW(page, WM_COMMAND, MAKEWPARAM(P::kWidthLine, CBN_SELCHANGE),
                           reinterpret_cast<LPARAM>(GetDlgItem(page, P::kWidthLine)));
              // The fault is tied to the Flush action, so the edit is put on the flow as usual and
              // fails on its way to the server.
              server_.InjectFault(Fault::Soap(0xC1000042, "Sin lugar", "Flush"));
              Press(frame, IDOK);
              // The frame may destroy or merely hide its window when it closes, so both are
              // tested, here and after the second OK.
              open_after_ok = IsWindow(frame) && IsWindowVisible(frame);
              apply_enabled = IsWindowEnabled(GetDlgItem(frame, kPropertyFrameApplyId)) != FALSE;
              server_.ClearFaults();
              // Nothing is edited in between: the second OK writes the flow because the failed one
              // left the page dirty.
              Press(frame, IDOK);
              closed = !IsWindow(frame) || !IsWindowVisible(frame);
              // Closes a sheet that wrongly stayed open, so that ShowSheet can return and the
              // failure is reported instead of the test hanging.
              if (!closed) Press(frame, IDCANCEL);
            }));
  EXPECT_EQ(1, errors_);
  EXPECT_TRUE(open_after_ok);
  EXPECT_TRUE(apply_enabled) << "the page stays dirty";
  EXPECT_TRUE(closed);
  FlowState written = before;
  written.width = 5;
  EXPECT_EQ(written, StateOnServer(Diagram::kOrders, "Registrar pedido"));
}

// Applies twice per colour: first after a legend edit, which must leave the colour value alone,
// then after choosing black, which must replace it.
TEST_F(FlowPageTest, ColoursNotChosenAreWrittenBackAsTheyWereRead) {
  // A system colour, and a value no colour translation knows (shown black): an edit of
  // something else writes either back unchanged.
  const OLE_COLOR kColours[] = {0x80000000 | COLOR_HIGHLIGHT, 0x05000000, 0x80000000 | 0x00FFFFFF};
  for (OLE_COLOR colour : kColours) {
    SCOPED_TRACE(colour);
    // The rounds share ws_, so from the second colour on the legend already reads "Revisado" and
    // the text typed equals the one shown. The EN_CHANGE alone still has to make the page dirty.
    ComPtr<IZDgmObject> flow = FlowFrom(Diagram::kOrders, "Registrar pedido");
    ASSERT_TRUE(flow);
    FlowState given = StateOf(flow.Get());
    given.colour = colour;
    SetState(flow.Get(), given);
    ASSERT_HR(S_OK, ws_->Flush());
    HWND page = Open({flow.Get()});
    ASSERT_TRUE(page);
    SetDlgItemTextW(page, P::kLegend, u"Revisado");
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(P::kLegend, EN_CHANGE),
                 reinterpret_cast<LPARAM>(GetDlgItem(page, P::kLegend)));
    EXPECT_HR(S_OK, page_->IsPageDirty());
    EXPECT_HR(S_OK, page_->Apply());
    given.legend = "Revisado";
    EXPECT_EQ(given, StateOnServer(Diagram::kOrders, "Registrar pedido"));

    // Black chosen is a change, also over a colour shown black in its place.
    ChooseInDialog(RGB(0, 0, 0));
    // For 0x05000000 the page already shows black, so comparing shown colours would find no
    // difference; the value put must still become 0.
    Press(page, P::kChooseColor);
    EXPECT_HR(S_OK, page_->IsPageDirty());
    EXPECT_HR(S_OK, page_->Apply());
    given.colour = RGB(0, 0, 0);
    EXPECT_EQ(given, StateOnServer(Diagram::kOrders, "Registrar pedido"));
    page_->Deactivate();
    page_.Reset();
  }
  EXPECT_EQ(0, errors_);
}

// Deactivating destroys the controls that hold the edited values, while the dirty mark remains.
// Apply then has nothing to read from, so it has to fail and leave both the flow and the mark as
// they are.
TEST_F(FlowPageTest, ADirtyPageWithoutItsWindowWritesNothing) {
  ComPtr<IZDgmObject> flow = FlowFrom(Diagram::kOrders, "Registrar pedido");
  ASSERT_TRUE(flow);
  const FlowState before = StateOf(flow.Get());
  HWND page = Open({flow.Get()});
  ASSERT_TRUE(page);
  CheckDlgButton(page, P::kAlternate, before.alternate ? BST_UNCHECKED : BST_CHECKED);
  Press(page, P::kAlternate);
  ASSERT_HR(S_OK, page_->IsPageDirty());
  ASSERT_HR(S_OK, page_->Deactivate());
  // From here on only the calls made by Apply are recorded, and no flush may be among them.
  server_.ClearCalls();
  EXPECT_HR(E_UNEXPECTED, page_->Apply());
  EXPECT_HR(S_OK, page_->IsPageDirty());
  for (const auto& call : server_.Calls()) EXPECT_NE("Flush", call.action);
  // Looks at the live flow as well as the server, since a put without a flush would show up here
  // and not there.
  EXPECT_EQ(before, StateOf(flow.Get())) << "nothing put on the flow";
  EXPECT_EQ(before, StateOnServer(Diagram::kOrders, "Registrar pedido"));
  EXPECT_EQ(1, errors_) << "the failure is shown";
}

// With no getter succeeding, the page shows defaults it did not read. The test makes sure these
// are not taken for edits and written, and that the absent workspace does not turn Apply into a
// failure.
TEST_F(FlowPageTest, AFlowWithoutNodeIsWrittenWithoutFlushOrAnUnreadColour) {
  // A flow of the test's own: nothing of it can be read, every put succeeds, and it has no node
  // and so no workspace to flush.
  ComPtr<FakeDgmObject> fake;
  ASSERT_HR(S_OK, FakeDgmObject::Create(&fake));
  fake->is_flow = true;
  fake->flow_puts = S_OK;
  HWND page = Open({fake.Get()});
  ASSERT_TRUE(page);
  // The box is not changed beforehand: the click alone counts as an edit of this field, whatever
  // its mark.
  Press(page, P::kAlternate);
  ASSERT_HR(S_OK, page_->IsPageDirty());
  EXPECT_HR(S_OK, page_->Apply());
  EXPECT_HR(S_FALSE, page_->IsPageDirty());
  const std::vector<std::string> written = {"Alternate"};
  EXPECT_EQ(written, fake->flow_written) << "only the field edited, and no colour";
  EXPECT_EQ(0, errors_);
}

// SetObjects accepts an array holding a null entry and the failure comes with Activate, while a
// null array is refused at once with E_POINTER. The page is a local because it does not stay
// active for TearDown to deactivate.
TEST_F(FlowPageTest, ANullObjectFailsTheActivation) {
  ComPtr<IPropertyPage> page = Create<IPropertyPage>(CLSID_ZFlowPage);
  ASSERT_TRUE(page);
  IUnknown* objects[] = {nullptr};
  ASSERT_HR(S_OK, page->SetObjects(1, objects));
  RECT area{0, 0, 345, 350};
  EXPECT_HR(E_UNEXPECTED, page->Activate(owner_, &area, TRUE));
  // The window made for the failed fill is gone again.
  int pages = 0;
  // EnumChildWindows also visits nested windows, so a page left behind at any depth below owner_
  // would be counted by its text control.
  EnumChildWindows(
      owner_,
      [](HWND window, LPARAM data) -> BOOL {
        if (GetDlgItem(window, P::kText)) ++*reinterpret_cast<int*>(data);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&pages));
  EXPECT_EQ(0, pages);
  // Must succeed even though no activation did, so a caller can clean up without keeping track of
  // how far it got.
  EXPECT_HR(S_OK, page->Deactivate());
  EXPECT_HR(E_POINTER, page->SetObjects(1, nullptr));
}

TEST_F(FlowPageTest, PageInformationNamesTheTitleAndTemplate) {
  ComPtr<IPropertyPage> page = Create<IPropertyPage>(CLSID_ZFlowPage);
  ASSERT_TRUE(page);
  PROPPAGEINFO info{};
  // The caller states the size of the structure before the call, as the interface asks.
  info.cb = sizeof(info);
  ASSERT_HR(S_OK, page->GetPageInfo(&info));
  EXPECT_EQ("Flujo", Utf16ToUtf8(info.pszTitle));
  EXPECT_EQ(0u, info.dwHelpContext);
  // Dialog units are quarters of the base width and eighths of the base height, held in the low
  // and high word. With a base of 8 by 16 pixels, 230 by 215 units give 460 by 430 pixels.
  const LONG units = GetDialogBaseUnits();
  EXPECT_EQ(230 * LOWORD(units) / 4, info.size.cx);
  EXPECT_EQ(215 * HIWORD(units) / 8, info.size.cy);
  // The strings of PROPPAGEINFO belong to the caller; CoTaskMemFree accepts null, so the help file
  // needs no check.
  CoTaskMemFree(info.pszTitle);
  CoTaskMemFree(info.pszHelpFile);
}

}  // namespace
}  // namespace zcontrol_test
