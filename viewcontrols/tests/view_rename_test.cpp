// Renaming in place in the views over live diagrams of the stand-in server, as a user does it:
// a click selects, F2 opens the box, Enter writes. Every kind of diagram that can be renamed
// shows the new name, lays itself out again and keeps the renamed object selected, with the
// keyboard back in the view; an emptied box refuses once per attempt, keeps the keyboard and
// moves with what it edits; a cancelled rename leaves nothing selected.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frames/tests/recording_error_dialog.h"
#include "frames/tests/standin_support.h"
#include "interfaces/zdiagram/zdiagram_classes.h"
#include "interfaces/zio/zio.h"
#include "platform/ui/controls.h"
#include "viewcontrols/src/diagram_view.h"
#include "viewcontrols/src/view_helpers.h"
#include "viewcontrols/tests/view_test_support.h"

namespace zctldgm_test {
namespace {

using zelvo::zctldgm::CZDiagramView;
using zgraphic_test::ErrorDialogTakesFocus;
using zgraphic_test::RecordingErrorDialog;
using zgraphic_test::ShownError;
using zgraphic_test::ShownErrors;

const ShownError kEmptyName{E_INVALIDARG, "El nombre no puede estar vacío."};

HWND WindowOf(IUnknown* view) {
  ComPtr<IOleWindow> window;
  HWND handle = nullptr;
  if (SUCCEEDED(view->QueryInterface(IidOf<IOleWindow>(), window.OutVoid()))) window->GetWindow(&handle);
  return handle;
}

std::u16string WindowText(HWND window) {
  char16_t text[256] = {};
  GetWindowTextW(window, text, static_cast<int>(std::size(text)));
  return text;
}

class ViewRenameTest : public zgraphic_test::LiveDiagramTestOf<ViewTest> {
 protected:
  void SetUp() override {
    zgraphic_test::LiveDiagramTestOf<ViewTest>::SetUp();
    SetStandIn(CLSID_ZErrorDialog,
               [](REFIID riid, void** out) { return RecordingErrorDialog::Make(nullptr, riid, out); });
    ShownErrors().clear();
    // The error dialog takes the keyboard while it is shown, as a modal dialog does.
    ErrorDialogTakesFocus() = true;
  }
  void TearDown() override {
    ErrorDialogTakesFocus() = false;
    SetStandIn(CLSID_ZErrorDialog, nullptr);
    view_.Reset();
    zgraphic_test::LiveDiagramTestOf<ViewTest>::TearDown();
  }

  /// A control of the class showing the diagram of the class made from the sample object,
  /// laid out by its first paint.
  bool Show(const CLSID& control, const CLSID& diagram_class, const char* start,
            RECT place = {0, 0, 1200, 480}) {
    view_ = Host(control, place);
    if (!view_) return false;
    MoveWindow(hosts_.back(), 0, 0, place.right + 20, place.bottom + 40, TRUE);
    ComPtr<IZDiagram> diagram;
    EXPECT_HR(S_OK, CoCreateInstance(diagram_class, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZDiagram>(),
                                     diagram.OutVoid()));
    ComPtr<IZObject> object;
    EXPECT_HR(S_OK, ws_->GetCachedObject(zelvo::kbserver::SampleId(start), object.Out()));
    if (!diagram || !object) return false;
    EXPECT_HR(S_OK, diagram->putref_Workspace(ws_.Get()));
    EXPECT_HR(S_OK, diagram->CreateFromObject(object.Get(), nullptr, nullptr));
    EXPECT_HR(S_OK, view_->putref_Diagram(diagram.Get()));
    diagrams_.push_back(diagram);
    window_ = WindowOf(view_.Get());
    PumpUntilIdle();
    return window_ != nullptr;
  }
  CZDiagramView* View() { return static_cast<CZDiagramView*>(view_.Get()); }

  /// The graphic object of layer 1 (or of objects) that shows text, and its rectangle.
  ComPtr<IZGraphicObject> Shows(const std::string& text, RECT* rect = nullptr,
                                IZGraphicObjects* in = nullptr) {
    ComPtr<IZGraphicObjects> objects(in);
    if (!objects) {
      EXPECT_HR(S_OK, view_->GetFrame(IidOf<IZGraphicObjects>(), objects.OutVoid()));
    }
    LONG count = 0;
    if (!objects || FAILED(objects->get_Count(&count))) return nullptr;
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IZGraphicObject> object;
      ComPtr<IZDgmObject> dgm;
      Bstr shown;
      LONG flags = 0;
      if (objects->Item(i, object.Out()) != S_OK || FAILED(object->get_Flags(&flags)) || !(flags & 0x2) ||
          object->get_DgmObject(dgm.Out()) != S_OK || !dgm || FAILED(dgm->get_Text(shown.Out())) ||
          Utf8(shown.Get()) != text)
        continue;
      if (rect) object->GetRect(rect);
      return object;
    }
    return nullptr;
  }
  /// The column or row headings of a matrix view.
  ComPtr<IZGraphicObjects> Headings(bool columns) {
    ComPtr<IZMatrixFrame> matrix;
    ComPtr<IZFrame> header;
    EXPECT_HR(S_OK, view_->GetFrame(IidOf<IZMatrixFrame>(), matrix.OutVoid()));
    if (!matrix ||
        FAILED(columns ? matrix->get_ColumnHeader(header.Out()) : matrix->get_RowHeader(header.Out())) ||
        !header)
      return nullptr;
    return header.As<IZGraphicObjects>();
  }
  /// The texts of the selected objects.
  std::vector<std::string> Selected() {
    std::vector<std::string> texts;
    ComPtr<IZFrame> frame;
    ComPtr<IZGraphicObjects> selection;
    LONG count = 0;
    EXPECT_HR(S_OK, view_->GetFrame(IidOf<IZFrame>(), frame.OutVoid()));
    if (!frame || FAILED(frame->get_Selection(selection.Out())) || FAILED(selection->get_Count(&count)))
      return texts;
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IZGraphicObject> object;
      ComPtr<IZDgmObject> dgm;
      Bstr text;
      if (selection->Item(i, object.Out()) == S_OK && object->get_DgmObject(dgm.Out()) == S_OK && dgm)
        dgm->get_Text(text.Out());
      texts.push_back(Utf8(text.Get()));
    }
    return texts;
  }
  /// Clicks the object showing text (found again after each layout), in the view's window.
  bool ClickOn(const std::string& text) {
    RECT rect{};
    if (!Shows(text, &rect)) return false;
    // Near its top left corner: what flows between objects passes by their middles.
    POINT point{rect.left + std::min<LONG>(8, (rect.right - rect.left) / 2),
                rect.top + std::min<LONG>(8, (rect.bottom - rect.top) / 2)};
    ToWindow(&point);
    SyntheticClick(window_, point.x, point.y);
    PumpUntilIdle();
    return true;
  }
  /// A logical point of the view as a point of its window, as the view draws it (zoom and
  /// scroll position).
  void ToWindow(POINT* point) {
    HDC dc = GetDC(window_);
    View()->SetViewMapping(dc, false, nullptr, 0, 0, false);
    LPtoDP(dc, point, 1);
    ReleaseDC(window_, dc);
  }
  /// The edit box open in the view (where the keyboard is), or null.
  HWND Box() {
    HWND focus = GetFocus();
    return focus && IsChild(window_, focus) ? focus : nullptr;
  }
  // The edit box just opened, emptied by a Backspace over its selected name, so that Enter
  // would be refused and the box stays open (null when no box opened).
  HWND EmptiedBox() {
    PumpUntilIdle();
    HWND box = Box();
    if (!box) return nullptr;
    SyntheticType(u"\b");
    PumpUntilIdle();
    return box;
  }
  std::string NameOnServer(const char* key) {
    std::optional<zelvo::kbserver::ObjectRecord> record =
        server_.Find(zelvo::kbserver::SampleId(key), zelvo::kbserver::kAdminStateId);
    return record ? record->Utf8(ZPart::kName) : "<none>";
  }

  ComPtr<IZViewDiagram> view_;
  HWND window_ = nullptr;
};

// Each kind of view and diagram a user renames in: the object clicked, F2, the new name and
// Enter. The server has the name, the view shows it laid out anew (a new graphic object) and
// selected, the keyboard is the view's: F2 again opens the box on the renamed object, and Esc
// then leaves nothing selected, also after the next layout.
TEST_F(ViewRenameTest, EveryDiagramRenamedInPlaceShowsTheNameLaysOutAndKeepsItSelected) {
  struct Case {
    const char* name;
    const CLSID* control;
    const CLSID* diagram;
    const char* start;
    const char* shown;  // the object renamed, as it shows
    const char* key;    // its sample key
    LONG style;         // 0: as the control starts
  };
  const Case kCases[] = {
      {"explorer in the folder control", &CLSID_ZViewDgmFolder, &CLSID_ZDgmExplorer, "carpeta.documentos",
       "Política de Precios", "dc.politica.precios", 0},
      {"organisation chart", &CLSID_ZViewDgmHierarchical, &CLSID_ZDgmOrgChart, "ou.direccion",
       "Gerencia Comercial", "ou.comercial", 3},
      {"organisation chart as an outline", &CLSID_ZViewDgmHierarchical, &CLSID_ZDgmOrgChart, "ou.direccion",
       "Departamento de Ventas", "ou.ventas", 1},
      {"process hierarchy", &CLSID_ZViewDgmHierarchical, &CLSID_ZDgmHierProcess, "ciclo.comercial",
       "Facturación", "pr.facturacion", 3},
      {"document hierarchy", &CLSID_ZViewDgmHierarchical, &CLSID_ZDgmHierDocument, "dc.manual",
       "Formulario de Pedido", "frm.pedido", 3},
      {"components in the folder control", &CLSID_ZViewDgmFolder, &CLSID_ZDgmComponent, "fl.clientes",
       "Ficha de Cliente", "el.ficha", 0},
      {"flow chart", &CLSID_ZViewDgmFlowChart, &CLSID_ZDgmFlowChart, "pr.pedidos", "Registrar pedido",
       "ac.registrar", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ShownErrors().clear();
    ASSERT_TRUE(Show(*c.control, *c.diagram, c.start));
    if (c.style) {
      ASSERT_HR(S_OK, view_->put_Style(static_cast<ZViewStyles>(c.style)));
      PumpUntilIdle();
    }
    const std::string renamed = std::string(c.shown) + " (nuevo)";
    ComPtr<IZGraphicObject> before = Shows(c.shown);
    ASSERT_TRUE(before);
    ASSERT_TRUE(ClickOn(c.shown));
    EXPECT_EQ(std::vector<std::string>{c.shown}, Selected());
    SyntheticKeyPress(VK_F2);
    PumpUntilIdle();
    HWND box = Box();
    ASSERT_TRUE(box);
    EXPECT_EQ(Utf8ToUtf16(c.shown), WindowText(box));
    SendMessageW(box, EM_SETSEL, 0, -1);
    SyntheticType((Utf8ToUtf16(renamed) + u"\r").c_str());
    PumpUntilIdle();

    EXPECT_EQ(renamed, NameOnServer(c.key));
    EXPECT_TRUE(ShownErrors().empty());
    ComPtr<IZGraphicObject> after = Shows(renamed);
    ASSERT_TRUE(after) << "the new name is not shown";
    EXPECT_NE(before.Get(), after.Get()) << "the view did not lay itself out again";
    EXPECT_FALSE(Shows(c.shown));
    EXPECT_EQ(std::vector<std::string>{renamed}, Selected());
    EXPECT_EQ(after.Get(), View()->focus_object());
    EXPECT_EQ(window_, GetFocus());
    const std::string picture = UiTestOutputDir() + "/rename_" + c.name + ".png";
    EXPECT_TRUE(SaveWindowImagePng(window_, picture.c_str())) << picture;

    // The next key goes on from the renamed object.
    SyntheticKeyPress(VK_F2);
    PumpUntilIdle();
    box = Box();
    ASSERT_TRUE(box) << "F2 after the rename opened no box";
    EXPECT_EQ(Utf8ToUtf16(renamed), WindowText(box));
    SyntheticType(u"\x1b");
    PumpUntilIdle();
    EXPECT_EQ(window_, GetFocus());
    EXPECT_EQ(std::vector<std::string>{}, Selected());
    EXPECT_HR(S_OK, view_->Refresh());
    PumpUntilIdle();
    EXPECT_EQ(std::vector<std::string>{}, Selected()) << "the cancelled rename came back at the next layout";
    EXPECT_EQ(renamed, NameOnServer(c.key));
  }
}

// Enter on an unchanged name closes the box and writes nothing: the object is selected again
// and the keyboard is the view's, so Delete then acts on it.
TEST_F(ViewRenameTest, EnterOnAnUnchangedNameGivesTheViewTheKeyboardOnTheObject) {
  ASSERT_TRUE(Show(CLSID_ZViewDgmHierarchical, CLSID_ZDgmOrgChart, "ou.direccion"));
  ASSERT_TRUE(ClickOn("Gerencia Comercial"));
  SyntheticKeyPress(VK_F2);
  PumpUntilIdle();
  ASSERT_TRUE(Box());
  server_.ClearCalls();
  SyntheticType(u"\r");
  PumpUntilIdle();
  EXPECT_EQ(0u, server_.Calls().size());
  EXPECT_EQ(window_, GetFocus());
  EXPECT_EQ(std::vector<std::string>{"Gerencia Comercial"}, Selected());
  EXPECT_TRUE(ShownErrors().empty());
}

// The box emptied and still open: each way of leaving it shows the refusal once (Esc none), and
// after the message the keyboard is back in the box, which is still open over its object. A
// scroll moves the box with what it edits; a scroll that takes its object out of sight ends
// the edit.
TEST_F(ViewRenameTest, AnEmptiedBoxRefusesOncePerAttemptAndKeepsTheKeyboard) {
  enum class Leave { kClickElsewhere, kScroll, kWheel, kEnter, kEsc, kBlanksEnter };
  struct Case {
    const char* name;
    Leave leave;
    size_t messages;
    bool open_after;
  };
  const Case kCases[] = {
      {"click elsewhere", Leave::kClickElsewhere, 1, true},
      {"scroll a line down", Leave::kScroll, 1, true},
      {"wheel", Leave::kWheel, 1, true},
      {"Enter", Leave::kEnter, 1, true},
      {"blanks only, Enter", Leave::kBlanksEnter, 1, true},
      {"Esc", Leave::kEsc, 0, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A small view, so that it scrolls.
    ASSERT_TRUE(Show(CLSID_ZViewDgmHierarchical, CLSID_ZDgmOrgChart, "ou.direccion", RECT{0, 0, 300, 120}));
    ASSERT_HR(S_OK, view_->put_Style(zlvViewSmall));
    PumpUntilIdle();
    ASSERT_TRUE(ClickOn("Gerencia Comercial"));
    SyntheticKeyPress(VK_F2);
    PumpUntilIdle();
    HWND box = Box();
    ASSERT_TRUE(box);
    RECT placed{};
    GetWindowRect(GetParent(box), &placed);
    SyntheticType(c.leave == Leave::kBlanksEnter ? u"\b   " : u"\b");
    PumpUntilIdle();
    ShownErrors().clear();
    server_.ClearCalls();
    POINT scrolled{};
    switch (c.leave) {
      case Leave::kClickElsewhere:
        SyntheticClick(window_, 280, 110);
        break;
      case Leave::kScroll:
        SendMessageW(window_, WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), 0);
        break;
      case Leave::kWheel:
        // A quarter notch: the box stays in sight.
        SyntheticWheel(window_, 250, 100, -WHEEL_DELTA / 4);
        break;
      case Leave::kEnter:
      case Leave::kBlanksEnter:
        SyntheticType(u"\r");
        break;
      case Leave::kEsc:
        SyntheticType(u"\x1b");
        break;
    }
    PumpUntilIdle();
    View()->GetScrollPosition(&scrolled);
    EXPECT_EQ(c.messages, ShownErrors().size());
    if (!ShownErrors().empty()) {
      EXPECT_EQ(kEmptyName, ShownErrors()[0]);
    }
    EXPECT_EQ(c.open_after, IsWindow(box) != FALSE);
    EXPECT_EQ(0u, server_.Calls().size()) << "nothing is sent";
    EXPECT_EQ("Gerencia Comercial", NameOnServer("ou.comercial"));
    if (c.open_after) {
      EXPECT_EQ(box, GetFocus()) << "the keyboard is back in the box";
      RECT now{};
      GetWindowRect(GetParent(box), &now);
      // The box moved as far as the picture under it.
      EXPECT_EQ(placed.top - scrolled.y, now.top);
      EXPECT_EQ(placed.left - scrolled.x, now.left);
      // Esc still cancels it.
      SyntheticType(u"\x1b");
      PumpUntilIdle();
      EXPECT_FALSE(IsWindow(box));
    }
    EXPECT_EQ(window_, GetFocus());
    EXPECT_EQ(std::vector<std::string>{}, Selected());
    EXPECT_EQ(c.messages, ShownErrors().size()) << "a message after the first";
  }
}

// The host moves the picture (IZViewScroll::put_Position) or zooms it (put_Zoom) while a box is
// open: the edit ends as for a scroll step, so the typed name goes to the object being edited
// and no other; an emptied box refuses once and stays over its label, where the picture put it.
TEST_F(ViewRenameTest, AnOpenEditFollowsTheHostsPositionAndZoom) {
  enum class Put { kPosition, kZoom };
  struct Case {
    const char* name;
    Put put;
    const char16_t* typed;
  };
  // The second new name is the first one back.
  const Case kCases[] = {
      {"position, a new name", Put::kPosition, u"Gerencia de Ventas"},
      {"zoom, a new name", Put::kZoom, u"Gerencia Comercial"},
      {"position, emptied", Put::kPosition, u"\b"},
      {"zoom, emptied", Put::kZoom, u"\b"},
  };
  std::string name = "Gerencia Comercial";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Show(CLSID_ZViewDgmHierarchical, CLSID_ZDgmOrgChart, "ou.direccion", RECT{0, 0, 300, 120}));
    ASSERT_HR(S_OK, view_->put_Style(zlvViewSmall));
    // The view keeps the zoom of the last case as its setting.
    ASSERT_HR(S_OK, view_->put_Zoom(100));
    PumpUntilIdle();
    ASSERT_TRUE(ClickOn(name));
    SyntheticKeyPress(VK_F2);
    PumpUntilIdle();
    HWND box = Box();
    ASSERT_TRUE(box);
    // The box's place in the view's window.
    auto place = [&] {
      RECT r{};
      GetWindowRect(GetParent(box), &r);
      MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&r), 2);
      return POINT{r.left, r.top};
    };
    const POINT placed = place();
    SyntheticType(c.typed);
    PumpUntilIdle();
    ShownErrors().clear();
    POINT before{}, after{};
    View()->GetScrollPosition(&before);
    if (c.put == Put::kPosition) {
      ComPtr<IZViewScroll> scroll;
      ASSERT_HR(S_OK, view_->QueryInterface(IidOf<IZViewScroll>(), scroll.OutVoid()));
      POINT to{before.x, before.y + 20};
      ASSERT_HR(S_OK, scroll->put_Position(&to));
    } else {
      ASSERT_HR(S_OK, view_->put_Zoom(150));
    }
    PumpUntilIdle();
    View()->GetScrollPosition(&after);
    const bool emptied = std::u16string_view(c.typed) == u"\b";
    EXPECT_EQ("Dirección General", NameOnServer("ou.direccion")) << "no other object is renamed";
    if (!emptied) {
      EXPECT_FALSE(IsWindow(box));
      EXPECT_TRUE(ShownErrors().empty());
      name = Utf16ToUtf8(c.typed);
      EXPECT_EQ(name, NameOnServer("ou.comercial"));
      continue;
    }
    ASSERT_TRUE(IsWindow(box));
    EXPECT_EQ(1u, ShownErrors().size());
    EXPECT_EQ("Gerencia Comercial", NameOnServer("ou.comercial"));
    const POINT now = place();
    if (c.put == Put::kPosition) {
      EXPECT_EQ(placed.x - (after.x - before.x), now.x);
      EXPECT_EQ(placed.y - (after.y - before.y), now.y);
    } else {
      EXPECT_NEAR((placed.x + before.x) * 1.5 - after.x, now.x, 1);
      EXPECT_NEAR((placed.y + before.y) * 1.5 - after.y, now.y, 1);
    }
    SyntheticType(u"\x1b");
    PumpUntilIdle();
    EXPECT_FALSE(IsWindow(box));
    EXPECT_EQ("Gerencia Comercial", NameOnServer("ou.comercial"));
  }
}

// An emptied box stays on its label as the label is drawn when the host moves the picture and
// then zooms it, in every kind of view and from every zoom; a label the picture takes out of
// sight ends the edit. The matrix holds its position in logical units and moves by whole
// cells, the other views hold theirs in pixels. The matrix selects none of its headings: its
// box is opened on a heading through the frame, as a host may, and the view ends no edit of
// its own there, so it shows no refusal.
TEST_F(ViewRenameTest, AnEmptiedBoxStaysOnItsLabelAtEveryZoom) {
  struct Kind {
    const char* name;
    const CLSID* control;
    const CLSID* diagram;
    const char* start;
    LONG style;  // 0: as the control starts
    const char* label;
    LONG width, height;  // the window's at 100 per cent
    LONG by_x, by_y;     // the position put, from where it is, in logical units
    enum { kObject, kColumnHeading, kRowHeading } label_in;
  };
  // The matrix lays the children of the root out down the rows and along the columns: its
  // window shows two of three rows and two of three columns, so that it scrolls. The second
  // child's headings move by a cell when the first visible cell changes.
  const Kind kKinds[] = {
      {"organisation chart", &CLSID_ZViewDgmHierarchical, &CLSID_ZDgmOrgChart, "ou.direccion", zlvViewSmall,
       "Gerencia Comercial", 300, 120, 0, 20, Kind::kObject},
      {"explorer", &CLSID_ZViewDgmFolder, &CLSID_ZDgmExplorer, "carpeta.documentos", 0, "Política de Precios",
       300, 200, 0, 20, Kind::kObject},
      {"flow chart", &CLSID_ZViewDgmFlowChart, &CLSID_ZDgmFlowChart, "pr.pedidos", 0, "Registrar pedido", 300,
       200, 30, 20, Kind::kObject},
      {"matrix, row heading, down", &CLSID_ZViewDgmMatrix, &CLSID_ZDgmOrgChart, "ou.direccion", 0,
       "Gerencia de Operaciones", 440, 210, 0, 20, Kind::kRowHeading},
      {"matrix, row heading, across and down", &CLSID_ZViewDgmMatrix, &CLSID_ZDgmOrgChart, "ou.direccion", 0,
       "Gerencia de Operaciones", 440, 210, 20, 20, Kind::kRowHeading},
      {"matrix, column heading, across and down", &CLSID_ZViewDgmMatrix, &CLSID_ZDgmOrgChart, "ou.direccion",
       0, "Gerencia de Operaciones", 440, 210, 20, 20, Kind::kColumnHeading},
  };

  struct Zooms {
    LONG from, to;
  };
  const Zooms kZooms[] = {{50, 200}, {100, 50}, {200, 100}};
  for (const Kind& v : kKinds) {
    for (const Zooms& z : kZooms) {
      SCOPED_TRACE(std::string(v.name) + " at " + std::to_string(z.from) + "%, then " + std::to_string(z.to) +
                   "%");
      const bool matrix = v.label_in != Kind::kObject;
      // The window shows as much of the diagram at the first zoom whatever it is.
      ASSERT_TRUE(
          Show(*v.control, *v.diagram, v.start, RECT{0, 0, v.width * z.from / 100, v.height * z.from / 100}));
      if (v.style) {
        ASSERT_HR(S_OK, view_->put_Style(static_cast<ZViewStyles>(v.style)));
      }
      ASSERT_HR(S_OK, view_->put_Zoom(z.from));
      PumpUntilIdle();
      ComPtr<IZGraphicObjects> labels = matrix ? Headings(v.label_in == Kind::kColumnHeading) : nullptr;
      // Held as the view holds what it edits: the arrangement lets go of the headings.
      ComPtr<IZInPlaceEdit> heading;
      if (matrix) {
        heading = Shows(v.label, nullptr, labels.Get()).As<IZInPlaceEdit>();
        ASSERT_TRUE(heading);
        zelvo::zctldgm::CZViewDC dc(*View());
        ASSERT_HR(S_OK, heading->BeginEdit(dc.dc()));
      } else {
        ASSERT_TRUE(ClickOn(v.label));
        SyntheticKeyPress(VK_F2);
      }
      HWND box = EmptiedBox();
      ASSERT_TRUE(box);
      RECT box_rect{};
      GetWindowRect(GetParent(box), &box_rect);
      const SIZE box_size{box_rect.right - box_rect.left, box_rect.bottom - box_rect.top};
      auto box_corner = [&] {
        RECT r{};
        GetWindowRect(GetParent(box), &r);
        MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&r), 2);
        return POINT{r.left, r.top};
      };
      // The box's corner is its label's, or a fixed distance from it in the view's logical
      // units (an icon's width, a border), which the picture zooms.
      POINT beside = box_corner();
      {
        HDC dc = GetDC(window_);
        View()->SetViewMapping(dc, false, nullptr, 0, 0, false);
        DPtoLP(dc, &beside, 1);
        ReleaseDC(window_, dc);
      }
      RECT label{};
      ASSERT_TRUE(Shows(v.label, &label, labels.Get()));
      beside = POINT{beside.x - label.left, beside.y - label.top};
      ComPtr<IZViewScroll> scroll;
      ASSERT_HR(S_OK, view_->QueryInterface(IidOf<IZViewScroll>(), scroll.OutVoid()));
      POINT position{};
      ASSERT_HR(S_OK, scroll->get_Position(&position));
      // The matrix holds its position in logical units, the other views in pixels.
      const LONG scale = matrix ? 100 : z.from;
      POINT to{position.x + v.by_x * scale / 100, position.y + v.by_y * scale / 100};
      for (const char* put : {"position", "zoom"}) {
        SCOPED_TRACE(put);
        ShownErrors().clear();
        const bool zoom = std::string_view(put) == "zoom";
        if (zoom) {
          ASSERT_HR(S_OK, view_->put_Zoom(z.to));
        } else {
          ASSERT_HR(S_OK, scroll->put_Position(&to));
        }
        PumpUntilIdle();
        if (!zoom) {
          POINT now{};
          scroll->get_Position(&now);
          EXPECT_EQ(to.x, now.x) << "the view moved back";
          EXPECT_EQ(to.y, now.y) << "the view moved back";
        }
        // Where the label, laid out anew in the matrix, puts the box.
        if (matrix) labels = Headings(v.label_in == Kind::kColumnHeading);
        POINT expected{-1, -1};
        const bool shown = Shows(v.label, &label, labels.Get()) != nullptr;
        if (shown) {
          expected = POINT{label.left + beside.x, label.top + beside.y};
          ToWindow(&expected);
        }
        RECT client{}, common{};
        GetClientRect(window_, &client);
        const RECT expected_rect{expected.x, expected.y, expected.x + box_size.cx, expected.y + box_size.cy};
        if (!shown || !IntersectRect(&common, &expected_rect, &client)) {
          // Only a zoom in takes the label away: every position put keeps it in sight.
          EXPECT_TRUE(zoom && z.to > z.from) << "the label went out of sight";
          EXPECT_FALSE(IsWindow(box)) << "the box stayed open over a label out of sight";
          break;
        }
        ASSERT_TRUE(IsWindow(box)) << "the box went out of sight over a label in sight";
        EXPECT_EQ(matrix ? 0u : 1u, ShownErrors().size());
        const POINT now = box_corner();
        // A pixel for the box's own rounding, and the distance read back at the first zoom is
        // exact to half its pixel, which the second zoom enlarges.
        const double slack = 1 + std::ceil(50.0 / z.from) * (zoom ? z.to : z.from) / 100;
        EXPECT_NEAR(expected.x, now.x, slack);
        EXPECT_NEAR(expected.y, now.y, slack);
      }
      if (IsWindow(box)) {
        SyntheticType(u"\x1b");
        PumpUntilIdle();
        EXPECT_FALSE(IsWindow(box));
      }
    }
  }
  EXPECT_EQ("Gerencia de Operaciones", NameOnServer("ou.operaciones"));
  EXPECT_EQ("Gerencia Comercial", NameOnServer("ou.comercial"));
}

// A scroll that takes the edited object out of the view's sight ends the edit with nothing
// written; the keyboard is the view's.
TEST_F(ViewRenameTest, AnEmptiedBoxScrolledOutOfSightEndsTheEdit) {
  ASSERT_TRUE(Show(CLSID_ZViewDgmHierarchical, CLSID_ZDgmOrgChart, "ou.direccion", RECT{0, 0, 300, 120}));
  ASSERT_HR(S_OK, view_->put_Style(zlvViewSmall));
  PumpUntilIdle();
  ASSERT_TRUE(ClickOn("Dirección General"));
  SyntheticKeyPress(VK_F2);
  HWND box = EmptiedBox();
  ASSERT_TRUE(box);
  for (int i = 0; i < 8 && IsWindow(box); ++i) {
    SendMessageW(window_, WM_VSCROLL, MAKEWPARAM(SB_PAGEDOWN, 0), 0);
    PumpUntilIdle();
  }
  EXPECT_FALSE(IsWindow(box));
  EXPECT_EQ(window_, GetFocus());
  EXPECT_EQ("Dirección General", NameOnServer("ou.direccion"));
  EXPECT_EQ(std::vector<std::string>{}, Selected());
}

}  // namespace
}  // namespace zctldgm_test
