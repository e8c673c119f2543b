// CZMainFrame: its bars, the window placement it keeps, the helpers the other windows use and
// the new-diagram commands.
#include <gtest/gtest.h>

#include "desktop/src/frame_helpers.h"
#include "desktop/tests/app_fixture.h"
#include "interfaces/zdiagram/zdiagram_classes.h"
#include "platform/com/oledate.h"
#include "platform/registry/registry.h"
#include "platform/sys/text.h"
#include "platform/ui/menus.h"
#include "platform/ui/testing/message_recorder.h"
#include "platform/ui/testing/ui_test_env.h"

namespace zelvo::desktop::testing {
namespace {

using zelvo::ui::testing::PumpUntilIdle;

TEST_F(DesktopTest, TheFrameCarriesTheStatusBarAndTheSixToolbars) {
  ASSERT_TRUE(StartApp({"--exit-after-load"}));
  CZMainFrame* frame = Frame();
  ASSERT_NE(frame, nullptr);
  struct Case {
    UINT id;
    const char16_t* name;
    bool visible;
  };
  const Case kCases[] = {{ID_TOOLBAR_MAIN, u"Principal", true}, {ID_TOOLBAR_VIEW, u"Ver", true},
                         {ID_TOOLBAR_DIAGRAMS, u"Diagramas", true}, {ID_TOOLBAR_TABLE, u"Tabla", false},
                         {ID_TOOLBAR_FLOWS, u"Flujos", false},      {ID_TOOLBAR_VISION, u"Visión", false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.id);
    CControlBar* bar = frame->GetControlBar(c.id);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(c.name, bar->GetWindowText());
    EXPECT_EQ(c.visible, static_cast<bool>(bar->IsVisible()));
    EXPECT_EQ(static_cast<DWORD>(CBRS_ALIGN_TOP), bar->DockSide());
  }
  // The shown bars share the first row in creation order.
  EXPECT_EQ(frame->GetControlBar(ID_TOOLBAR_MAIN)->Row(), frame->GetControlBar(ID_TOOLBAR_DIAGRAMS)->Row());
  EXPECT_LT(frame->GetControlBar(ID_TOOLBAR_MAIN)->Order(), frame->GetControlBar(ID_TOOLBAR_VIEW)->Order());
  EXPECT_LT(frame->GetControlBar(ID_TOOLBAR_VIEW)->Order(), frame->GetControlBar(ID_TOOLBAR_DIAGRAMS)->Order());

  CStatusBar& status = frame->StatusBar();
  ASSERT_EQ(5, status.GetCount());
  EXPECT_EQ(u"Objetos: 0", status.GetPaneText(1));
  EXPECT_EQ(u"Seleccionados: 0", status.GetPaneText(2));
  EXPECT_EQ(ID_INDICATOR_CAPS, status.GetItemID(3));
  EXPECT_EQ(ID_INDICATOR_NUM, status.GetItemID(4));

  // A bar toggles from its View menu entry.
  frame->OnCmdMsg(ID_TOOLBAR_TABLE, CN_COMMAND, nullptr, nullptr);
  EXPECT_TRUE(frame->GetControlBar(ID_TOOLBAR_TABLE)->IsVisible());
  frame->ShowWindow(SW_SHOWNORMAL);
  PumpUntilIdle();
  std::string png = UiTestOutputDir() + "/desktop_main_frame.png";
  EXPECT_TRUE(SaveWindowScreenPng(frame->m_hWnd, png.c_str())) << png;
}

// A right click on a bar (or a control on it) opens the bars' popup (menu 301) at the click;
// its command toggles the bar as the View menu does. A click elsewhere opens nothing.
TEST_F(DesktopTest, ARightClickOnABarOpensTheBarsPopup) {
  ASSERT_TRUE(StartApp({"--exit-after-load"}));
  CZMainFrame* frame = Frame();
  ASSERT_NE(frame, nullptr);
  frame->ShowWindow(SW_SHOWNORMAL);
  PumpUntilIdle();
  int opened = 0;
  RespondToMenu(IDR_TOOLBAR_POPUP, [&](HWND popup) {
    if (++opened == 1) {
      std::string png = UiTestOutputDir() + "/desktop_bars_popup.png";
      EXPECT_TRUE(SaveWindowScreenPng(popup, png.c_str())) << png;
    }
    EXPECT_TRUE(ChooseMenuCommand(ID_TOOLBAR_TABLE));
  });
  struct Case {
    const char* what;
    HWND target;
    int popups;        // popups opened by the click
    bool table_shown;  // the table bar afterwards
  };
  const Case kCases[] = {
      {"the main bar", frame->GetControlBar(ID_TOOLBAR_MAIN)->m_hWnd, 1, true},
      {"the state combo on the main bar", frame->StateBar().StateCombo(), 1, false},
      {"the workspace area", frame->m_hWndMDIClient, 0, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.target, nullptr);
    opened = 0;
    MSG click{c.target, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(4, 4), 0, {}};
    frame->PreTranslateMessage(&click);
    PumpUntilIdle();
    EXPECT_EQ(c.popups, opened);
    EXPECT_EQ(c.table_shown, static_cast<bool>(frame->GetControlBar(ID_TOOLBAR_TABLE)->IsVisible()));
  }
}

// "WindowPos" is applied only when it holds exactly ten numbers.
TEST_F(DesktopTest, TheWindowPlacementIsReadWhenWhole) {
  struct Case {
    const char* what;
    const char16_t* stored;
    bool applied;
  };
  const Case kCases[] = {
      {"ten numbers", u"0,1,-1,-1,-1,-1,40,30,640,470", true},
      {"nine numbers", u"0,1,-1,-1,-1,-1,40,30,640", false},
      {"not numbers", u"a,b,c,d,e,f,g,h,i,j", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    SetProfile(u"Settings", u"WindowPos", c.stored);
    ASSERT_TRUE(StartApp({"--exit-after-load"}));
    CWnd::Placement placement;
    ASSERT_TRUE(Frame()->GetWindowPlacement(&placement));
    RECT expected{40, 30, 640, 470};
    bool same = placement.normal.left == expected.left && placement.normal.top == expected.top &&
                placement.normal.right == expected.right && placement.normal.bottom == expected.bottom;
    EXPECT_EQ(c.applied, same);
    StopApp();
  }
}

// Closing writes the placement (with the maximised flag) and the bars; a minimised window
// writes neither.
TEST_F(DesktopTest, ClosingKeepsThePlacementUnlessMinimised) {
  struct Case {
    const char* what;
    int show;
    const char16_t* expected_prefix;  // null: nothing written
  };
  const Case kCases[] = {{"normal", SW_SHOWNORMAL, u"0,1,"},
                         {"maximised", SW_SHOWMAXIMIZED, u"2,3,"},
                         {"minimised", SW_SHOWMINIMIZED, nullptr}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    RegDeleteTree(HKEY_CURRENT_USER, kProfileKey);
    ASSERT_TRUE(StartApp({"--exit-after-load"}));
    CWnd::Placement placement;
    ASSERT_TRUE(Frame()->GetWindowPlacement(&placement));
    placement.show_command = static_cast<UINT>(c.show);
    ASSERT_TRUE(Frame()->SetWindowPlacement(placement));
    PumpUntilIdle();
    StopApp();
    std::u16string stored = Profile(u"Settings", u"WindowPos");
    DWORD bars = 0;
    bool bars_written = RegGetDword(HKEY_CURRENT_USER, (std::u16string(kProfileKey) + u"\\General-Summary").c_str(),
                                    u"Bars", &bars) == ERROR_SUCCESS;
    if (c.expected_prefix) {
      EXPECT_EQ(0u, stored.find(c.expected_prefix)) << Utf16ToUtf8(stored);
      EXPECT_TRUE(bars_written);
      EXPECT_EQ(7u, bars);  // the status bar and the six toolbars
    } else {
      EXPECT_EQ(u"<missing>", stored);
      EXPECT_FALSE(bars_written);
    }
  }
}

TEST(FormatDateTimeTest, DatesAsDayMonthYearAndTwentyFourHours) {
  struct Case {
    DATE date;
    const char16_t* expected;  // null: refused
  };
  const Case kCases[] = {
      {0.0, u"30/12/1899 00:00:00"},
      {45000.75, u"15/03/2023 18:00:00"},
      {-1.25, u"29/12/1899 06:00:00"},
      {2958465.999988426, u"31/12/9999 23:59:59"},
      {-700000.0, nullptr},
      {3000000.0, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.date);
    Bstr text(u"before");
    HRESULT hr = FormatDateTime(c.date, &text);
    if (c.expected) {
      EXPECT_HR(S_OK, hr);
      EXPECT_EQ(std::u16string(c.expected), text.Get());
    } else {
      EXPECT_HR(DISP_E_TYPEMISMATCH, hr);
      EXPECT_EQ(std::u16string(u"before"), text.Get());
    }
  }
  EXPECT_HR(E_POINTER, FormatDateTime(0.0, nullptr));
}

TEST(DiagramTablesTest, EveryTypeHasItsViewAndTheOthersNone) {
  struct Case {
    CLSID type;
    CLSID view;
  };
  const Case kCases[] = {{CLSID_ZDgmExplorer, CLSID_ZViewDgmFolder},
                         {CLSID_ZDgmRelations, CLSID_ZViewDgmHierarchical},
                         {CLSID_ZDgmFlowChart, CLSID_ZViewDgmFlowChart},
                         {CLSID_ZDgmActivity, CLSID_ZViewDgmActivity},
                         {CLSID_ZDgmTable, CLSID_ZViewDgmTable},
                         {CLSID_ZDgmSearch, CLSID_ZViewDgmSearch},
                         {CLSID_ZDgmMenu, GUID_NULL},
                         {CLSID_ZDgmPath, GUID_NULL}};
  for (const Case& c : kCases) EXPECT_TRUE(IsEqualGUID(c.view, ViewControlOf(c.type)));
  EXPECT_EQ(std::u16string(u"ZDgmExplorer"), DiagramCommand(414).type);
  EXPECT_EQ(std::u16string(u"Root"), DiagramCommand(414).system_object);
  EXPECT_EQ(std::u16string(u"RootState"), DiagramCommand(413).system_object);
  EXPECT_EQ(std::u16string(u""), DiagramCommand(403).type);
  EXPECT_EQ(nullptr, DiagramCommand(402).system_object);
}

}  // namespace
}  // namespace zelvo::desktop::testing

namespace zelvo::desktop::testing {
namespace {

/// The object a diagram frame's diagram stands on (its root's object); all-zero when none.
ZID RootOf(CZDiagramFrame* frame) {
  ZID id{};
  ComPtr<IZViewDiagram> view;
  ComPtr<IZDiagram> diagram;
  ComPtr<IZDgmObject> root;
  ComPtr<IZObject> object;
  if (frame && frame->GetView(view.Out()) == S_OK && SUCCEEDED(view->get_Diagram(diagram.Out())) && diagram &&
      SUCCEEDED(diagram->get_Root(root.Out())) && root && SUCCEEDED(root->get_UserObject(object.Out())) && object)
    object->GetId(ZMASK_ID, &id);
  return id;
}

// A new-diagram command with nothing selected opens the system object of its row in the
// diagram of its type, in a diagram frame with the view control of the table.
TEST_F(DesktopTest, ANewDiagramWithoutSelectionOpensTheSystemObject) {
  ASSERT_TRUE(StartApp({Shortcut("muestra"), "--exit-after-load"}));
  RecordErrorDialogs();
  Frame()->OnCmdMsg(414, CN_COMMAND, nullptr, nullptr);
  PumpUntilIdle();
  EXPECT_TRUE(errors_shown_.empty());
  std::vector<CZDiagramFrame*> frames = DiagramFrames();
  ASSERT_EQ(1u, frames.size());
  EXPECT_TRUE(IsEqualGUID(CLSID_ZViewDgmFolder, ViewClassOf(frames[0])));
  // The diagram stands on the workspace's system object "Root".
  ComPtr<IZWorkspace> workspace;
  ASSERT_HR(S_OK, Frame()->GetWorkspace(workspace.Out()));
  ComPtr<IZSystemObjects> system;
  ASSERT_HR(S_OK, workspace->get_SystemObjects(system.Out()));
  ComPtr<IZObject> root;
  ASSERT_HR(S_OK, system->GetObject(Bstr(u"Root").Get(), TRUE, FALSE, root.Out()));
  ZID root_id{};
  ASSERT_HR(S_OK, root->GetId(ZMASK_ID, &root_id));
  EXPECT_TRUE(IsEqualGUID(root_id, RootOf(frames[0])));
  // The active frame's view is the one the main frame answers.
  ComPtr<IZViewDiagram> active, held;
  ASSERT_HR(S_OK, Frame()->GetActiveDiagramView(active.Out()));
  ASSERT_HR(S_OK, frames[0]->GetView(held.Out()));
  EXPECT_EQ(active.Get(), held.Get());
}

// An object whose kind is empty opens in the relations diagram with the hierarchical view;
// an HTML kind opens the editor (on a folder, empty); a text kind opens a text frame and no
// diagram; no object at all is refused; a diagram type outside the table opens no window,
// without a failure.
TEST_F(DesktopTest, TheOpenObjectDispatcherByKind) {
  ASSERT_TRUE(StartApp({Shortcut("muestra"), "--exit-after-load"}));
  ComPtr<IZWorkspace> workspace;
  ASSERT_HR(S_OK, Frame()->GetWorkspace(workspace.Out()));
  ASSERT_TRUE(workspace);
  ComPtr<IZSystemObjects> system;
  ASSERT_HR(S_OK, workspace->get_SystemObjects(system.Out()));
  ComPtr<IZObject> root;
  ASSERT_HR(S_OK, system->GetObject(Bstr(u"Root").Get(), TRUE, FALSE, root.Out()));
  struct Case {
    const char16_t* kind;
    HRESULT expected;
    CLSID view;  // all-zero: no frame opened
  };
  const Case kCases[] = {
      {u"", S_OK, CLSID_ZViewDgmHierarchical},
      {u"ZDgmExplorer", S_OK, CLSID_ZViewDgmFolder},
      {u".htm", S_OK, GUID_NULL},
      {u".TXT", S_OK, GUID_NULL},
      {u".mht", S_OK, GUID_NULL},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Utf16ToUtf8(c.kind));
    size_t before = DiagramFrames().size();
    EXPECT_HR(c.expected, Frame()->OpenObject(root.Get(), nullptr, nullptr, c.kind, workspace.Get()));
    PumpUntilIdle();
    std::vector<CZDiagramFrame*> frames = DiagramFrames();
    if (IsEqualGUID(c.view, GUID_NULL)) {
      EXPECT_EQ(before, frames.size());
    } else {
      ASSERT_EQ(before + 1, frames.size());
      EXPECT_TRUE(IsEqualGUID(c.view, ViewClassOf(frames[0])));
    }
  }
  EXPECT_HR(E_INVALIDARG, Frame()->OpenObject(nullptr, nullptr, nullptr, u"", workspace.Get()));
  // A frame whose view control cannot be made is not kept.
  ComPtr<IZDiagram> diagram;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZDgmExplorer, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZDiagram>(),
                                   diagram.OutVoid()));
  ASSERT_HR(S_OK, diagram->putref_Workspace(workspace.Get()));
  ASSERT_HR(S_OK, diagram->CreateFromObject(root.Get(), nullptr, nullptr));
  size_t before = DiagramFrames().size();
  CZDiagramFrame* frame = nullptr;
  EXPECT_HR(E_FAIL, Frame()->OpenDiagramFrame(GUID_NULL, diagram.Get(), &frame));
  EXPECT_EQ(nullptr, frame);
  EXPECT_EQ(nullptr, Frame()->NewDiagramFrame(ViewControlOf(CLSID_ZDgmMenu), diagram.Get()));
  PumpUntilIdle();
  EXPECT_EQ(before, DiagramFrames().size());
}

// The filter keeps, in their order, the objects whose class names the diagram type, compared
// letter for letter; it works on the list it is given.
TEST_F(DesktopTest, FilterByDiagramTypeKeepsTheObjectsOfThatType) {
  ASSERT_TRUE(StartApp({Shortcut("muestra"), "--exit-after-load"}));
  ComPtr<IZWorkspace> workspace;
  ASSERT_HR(S_OK, Frame()->GetWorkspace(workspace.Out()));
  ASSERT_TRUE(workspace);
  // One sample object of each of these classes: .fld, .dc, .ou, .cy, .pr, .fl.
  const char* const kPaths[] = {
      "Andina Servicios S.A./Documentos",
      "Andina Servicios S.A./Documentos/Manual de Calidad",
      "Andina Servicios S.A./Estructura/Dirección General",
      "Andina Servicios S.A./Procesos/Ciclo Comercial",
      "Andina Servicios S.A./Procesos/Gestión de Pedidos",
      "Andina Servicios S.A./Sistemas y Archivos/Archivo de Clientes",
  };
  std::vector<ComPtr<IZObject>> objects;
  for (const char* path : kPaths) {
    ComPtr<IZObject> object;
    ASSERT_HR(S_OK, workspace->FindObjectFullName(Bstr(u"0F0F0F0FFFFF1100FF00FF00FF00FF00").Get(),
                                                  Bstr(Utf8ToUtf16(path).c_str()).Get(), nullptr, zlvReadDefault,
                                                  object.Out()))
        << path;
    ASSERT_TRUE(object) << path;
    objects.push_back(object);
  }
  struct Case {
    const char16_t* type;
    std::vector<std::string> kept;  // names, in list order
  };
  const Case kCases[] = {
      {u"ZDgmExplorer", {"Documentos"}},
      {u"ZDgmHierDocument", {"Manual de Calidad"}},
      {u"ZDgmOrgChart", {"Dirección General"}},
      {u"ZDgmHierProcess", {"Ciclo Comercial", "Gestión de Pedidos"}},
      {u"ZDgmComponent", {"Archivo de Clientes"}},
      {u"ZDgmFlowChart", {}},
      {u"zdgmexplorer", {}},
      {u"ZDgmExplorer ", {}},
      {u"", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Utf16ToUtf8(c.type));
    ComPtr<IZObjects> list;
    ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZObjects, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZObjects>(),
                                     list.OutVoid()));
    ComPtr<IZUpdateObjects> update;
    ASSERT_HR(S_OK, list.As(&update));
    for (const ComPtr<IZObject>& object : objects) ASSERT_HR(S_OK, update->Add(object.Get()));
    ASSERT_HR(S_OK, CZMainFrame::FilterByDiagramType(c.type, list.Get()));
    LONG count = 0;
    ASSERT_HR(S_OK, list->get_Count(&count));
    std::vector<std::string> kept;
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IZObject> item;
      ASSERT_HR(S_OK, list->get_Item(i, item.Out()));
      Bstr name;
      ASSERT_HR(S_OK, item->GetString(ZMASK_NAME, name.Out()));
      kept.push_back(Utf16ToUtf8(name.Get() ? name.Get() : u""));
    }
    EXPECT_EQ(c.kept, kept);
  }
  ComPtr<IZObjects> empty;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZObjects, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZObjects>(),
                                   empty.OutVoid()));
  EXPECT_HR(E_INVALIDARG, CZMainFrame::FilterByDiagramType(nullptr, empty.Get()));
  EXPECT_HR(E_INVALIDARG, CZMainFrame::FilterByDiagramType(u"ZDgmExplorer", nullptr));
}

}  // namespace
}  // namespace zelvo::desktop::testing
