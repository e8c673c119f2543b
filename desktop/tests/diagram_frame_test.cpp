// CZDiagramFrame in the program's main frame, over the sample on the stand-in server: the
// commands routed to the view control, the zoom combo, the control's events, the visions, the
// titles, and closing.
#include "desktop/src/diagram_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "desktop/tests/app_fixture.h"
#include "frames/tests/fake_dgm_object.h"
#include "interfaces/tests/stub_view_diagram.h"
#include "interfaces/zdiagram/zdiagram_classes.h"
#include "platform/com/class_table.h"
#include "platform/com/stream.h"
#include "platform/sys/text.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/menus.h"
#include "platform/ui/ole_control.h"
#include "platform/ui/print.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/testing/message_recorder.h"
#include "platform/ui/testing/ui_test_env.h"
#include "testing/scoped_ui_language.h"

namespace zelvo::desktop::testing {
namespace {

using zelvo::ui::testing::PumpUntilIdle;

constexpr int kFormatDialog = 208;

/// The enabled and checked state the routed update handlers give a command.
struct CommandState {
  BOOL enabled = TRUE;
  int checked = 0;
};
class ProbeCmdUI : public CCmdUI {
 public:
  void Enable(BOOL on) override {
    state.enabled = on;
    m_bEnableChanged = TRUE;
  }
  void SetCheck(int check) override { state.checked = check; }
  void SetText(const char16_t*) override {}
  CommandState state;
};

std::string NameOf(IZObject* object) {
  Bstr name;
  if (!object || FAILED(object->GetName(ZMASK_ID, ZDISPNAME_NORMAL, name.Out()))) return "<none>";
  return Utf16ToUtf8(name.View());
}

std::string TextOf(IZDgmObject* object) {
  Bstr text;
  if (!object || FAILED(object->get_Text(text.Out()))) return "<none>";
  return Utf16ToUtf8(text.View());
}

/// A diagram that answers only its name and root: what the title is made of.
class TitledDiagram final : public ComObject<TitledDiagram, IZDiagram> {
 public:
  std::u16string name;
  ComPtr<IZDgmObject> root;
  HRESULT STDMETHODCALLTYPE get__Default(BSTR* value) override { return get_Name(value); }
  HRESULT STDMETHODCALLTYPE get_Workspace(IZWorkspace**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE putref_Workspace(IZWorkspace*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Open(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Name(BSTR* value) override {
    *value = Bstr(name).Detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_State(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Root(IZDgmObject** value) override {
    *value = nullptr;
    return root ? root.CopyTo(value) : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE CreateFromObject(IZObject*, IZObjects*, IZQLItem*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ReLoad() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clone(IZDiagram**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Close() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Flush() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Abort() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DiagramLock(LONG, LONG*, LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DiagramUnlock(LONG) override { return E_NOTIMPL; }
};

/// A view whose diagram is a test's; it shows and selects nothing.
class TitledView final : public zelvo::testing::StubViewDiagram<TitledView> {
 public:
  ComPtr<IZDiagram> diagram;
  HRESULT STDMETHODCALLTYPE get_Diagram(IZDiagram** value) override { return diagram.CopyTo(value); }
};

/// A view that refuses every diagram, with a description of why.
class RefusingView final : public zelvo::testing::StubViewDiagram<RefusingView> {
 public:
  HRESULT STDMETHODCALLTYPE putref_Diagram(IZDiagram*) override {
    ComPtr<ICreateErrorInfo> create;
    ComPtr<IErrorInfo> info;
    if (SUCCEEDED(CreateErrorInfo(create.Out())) &&
        SUCCEEDED(create->SetDescription(Bstr(u"Diagrama rechazado").Get())) && SUCCEEDED(create.As(&info)))
      SetErrorInfo(0, info.Get());
    return E_ACCESSDENIED;
  }
};

constexpr CLSID kRefusingViewClass = MakeGuid("5C1D7A40-2B9E-4F63-8D21-7E0A9B4C3D16");

/// A view control whose view (a RefusingView) fires the view events of the real controls.
class RefusingViewControl final : public ControlBase<RefusingViewControl> {
 public:
  static constexpr CLSID kClassId = kRefusingViewClass;
  static constexpr IID kEventsIid = DIID__IZViewDiagramEvents;
  static constexpr DWORD kStreamVersion = kControlStreamVersion;
  static std::span<const ControlProperty> Properties() { return {}; }
  void OnDraw(HDC, const RECT&, bool) {}
  HRESULT QueryInterfaceExtra(REFIID iid, void** out) {
    if (!IsEqualGUID(iid, IidOf<IZViewDiagram>())) return E_NOINTERFACE;
    return view_->QueryInterface(iid, out);
  }

 private:
  ComPtr<RefusingView> view_{new RefusingView};
};

HRESULT CreateRefusingViewControl(IUnknown* outer, REFIID riid, void** out) {
  return RefusingViewControl::CreateInstance(outer, riid, out);
}

class DiagramFrameTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    ASSERT_TRUE(StartApp({Shortcut("muestra"), "--exit-after-load"}));
    Frame()->ShowWindow(SW_SHOWNORMAL);
    Frame()->MoveWindow(RECT{0, 0, 900, 640});
    PumpUntilIdle();
  }

  /// Opens the sample object at path with kind through the dispatcher: the new active frame.
  CZDiagramFrame* Open(const char* path, const char16_t* kind) {
    ComPtr<IZObject> object = SampleObject(path);
    EXPECT_TRUE(object) << path;
    if (!object) return nullptr;
    ComPtr<IZWorkspace> workspace;
    EXPECT_HR(S_OK, Frame()->GetWorkspace(workspace.Out()));
    EXPECT_HR(S_OK, Frame()->OpenObject(object.Get(), nullptr, nullptr, kind, workspace.Get()));
    PumpUntilIdle();
    std::vector<CZDiagramFrame*> frames = DiagramFrames();
    return frames.empty() ? nullptr : frames[0];
  }

  /// Opens a flow chart zoomed to 150% and then the explorer over it, which is the active frame.
  void OpenZoomedFlowAndExplorer(CZDiagramFrame** flow, CZDiagramFrame** explorer) {
    *flow = Open("Andina Servicios S.A./Procesos/Gestión de Pedidos", u"ZDgmFlowChart");
    ASSERT_NE(*flow, nullptr);
    ASSERT_HR(S_OK, ViewOf(*flow)->put_Zoom(150));
    *explorer = Open("Andina Servicios S.A./Procesos", u"ZDgmExplorer");
    ASSERT_NE(*explorer, nullptr);
  }

  static ComPtr<IZViewDiagram> ViewOf(CZDiagramFrame* frame) {
    ComPtr<IZViewDiagram> view;
    if (frame) frame->GetView(view.Out());
    return view;
  }

  static ComPtr<IZDiagram> DiagramOf(CZDiagramFrame* frame) {
    ComPtr<IZDiagram> diagram;
    if (ComPtr<IZViewDiagram> view = ViewOf(frame)) view->get_Diagram(diagram.Out());
    return diagram;
  }

  static std::string RootName(CZDiagramFrame* frame) {
    ComPtr<IZDiagram> diagram = DiagramOf(frame);
    ComPtr<IZDgmObject> root;
    ComPtr<IZObject> object;
    if (!diagram || FAILED(diagram->get_Root(root.Out())) || !root ||
        FAILED(root->get_UserObject(object.Out())))
      return "<none>";
    return NameOf(object.Get());
  }

  /// The graphic object the frame's control shows for the text; null when none.
  static ComPtr<IZGraphicObject> Shown(CZDiagramFrame* frame, const char16_t* text) {
    ComPtr<IZViewDiagram> view = ViewOf(frame);
    ComPtr<IZGraphicObjects> shown;
    ComPtr<IZGraphicObject> found;
    if (!view || FAILED(view->GetFrame(IidOf<IZGraphicObjects>(), shown.OutVoid())) || !shown) return found;
    LONG count = 0;
    shown->get_Count(&count);
    for (LONG i = 0; i < count && !found; ++i) {
      ComPtr<IZGraphicObject> item;
      ComPtr<IZDgmObject> object;
      if (shown->Item(i, item.Out()) == S_OK && item && item->get_DgmObject(object.Out()) == S_OK &&
          TextOf(object.Get()) == Utf16ToUtf8(text))
        found = item;
    }
    return found;
  }

  /// Selects only the object of the text in the frame's control.
  static ComPtr<IZDgmObject> Select(CZDiagramFrame* frame, const char16_t* text) {
    ComPtr<IZGraphicObject> item = Shown(frame, text);
    ComPtr<IZGraphicObjects> shown;
    ComPtr<IZDgmObject> object;
    if (!item || FAILED(ViewOf(frame)->GetFrame(IidOf<IZGraphicObjects>(), shown.OutVoid()))) return object;
    shown->UnselectAll();
    item->put_Selected(VARIANT_TRUE);
    item->get_DgmObject(object.Out());
    return object;
  }

  CommandState Probe(UINT id) {
    ProbeCmdUI probe;
    probe.m_nID = id;
    probe.DoUpdate(Frame(), TRUE);
    return probe.state;
  }

  /// The program's own loop until the queue is empty: each message through the application's
  /// PreTranslateMessage, then an idle pass (the bars' update handlers), as between keys.
  void PumpAsTheProgram() {
    MSG msg{};
    for (int idle = 0; idle < 2;) {
      if (!::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ++idle;
        continue;
      }
      idle = 0;
      if (msg.message == WM_QUIT) continue;
      if (!app_->PreTranslateMessage(&msg)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
      }
      app_->OnIdle(0);
    }
  }

  HWND Combo() { return Frame()->ZoomBar().ZoomCombo(); }
  std::string ComboText() {
    char16_t text[128] = {};
    ::GetWindowTextW(Combo(), text, 128);
    return Utf16ToUtf8(text);
  }

  std::vector<std::string> Actions(size_t from = 0) {
    std::vector<std::string> actions;
    std::vector<zelvo::kbserver::RecordedCall> calls = server_.Calls();
    for (size_t i = from; i < calls.size(); ++i) actions.push_back(calls[i].action);
    return actions;
  }
  static bool Has(const std::vector<std::string>& actions, const char* action) {
    return std::find(actions.begin(), actions.end(), action) != actions.end();
  }
};

// Every routed command takes its state from the control's UpdateCommand, and runs the
// control's command: the style, stretch and grid switches show on the view.
TEST_F(DiagramFrameTest, RoutedCommandsFollowTheControl) {
  CZDiagramFrame* frame = Open("Andina Servicios S.A./Procesos", u"ZDgmExplorer");
  ASSERT_NE(frame, nullptr);
  ComPtr<IZViewCommand> commands;
  ASSERT_HR(S_OK, ViewOf(frame).As(&commands));
  for (const ViewCommandRoute& route : CZDiagramFrame::CommandRoutes()) {
    SCOPED_TRACE(route.id);
    LONG flags = 0;
    ASSERT_HR(S_OK, commands->UpdateCommand(route.command, &flags));
    CommandState state = Probe(route.id);
    EXPECT_EQ((flags & zlvUpdateCmdEnabled) != 0, state.enabled != FALSE);
    EXPECT_EQ((flags & zlvUpdateCmdLatched) != 0 ? 1 : 0, state.checked);
  }
  struct Case {
    UINT id;
    ZViewStyles style;
    VARIANT_BOOL stretch;
  };
  const Case kCases[] = {
      {32779, zlvViewLarge, VARIANT_FALSE}, {32781, zlvViewShape, VARIANT_FALSE},
      {32780, zlvViewSmall, VARIANT_FALSE}, {32777, zlvViewSmall, VARIANT_TRUE},
      {32777, zlvViewSmall, VARIANT_FALSE},
  };
  ComPtr<IZViewDiagram> view = ViewOf(frame);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.id);
    Frame()->SendMessage(WM_COMMAND, c.id);
    PumpUntilIdle();
    ZViewStyles style{};
    VARIANT_BOOL stretch = VARIANT_FALSE;
    ASSERT_HR(S_OK, view->get_Style(&style));
    ASSERT_HR(S_OK, view->get_Stretch(&stretch));
    EXPECT_EQ(c.style, style);
    EXPECT_EQ(c.stretch != VARIANT_FALSE, stretch != VARIANT_FALSE);
  }
  EXPECT_TRUE(errors_shown_.empty());
}

// Vista preliminar (57609) is enabled in a diagram window and shows the diagram's pages in the
// preview, in the program's language, until it is closed, with no error.
TEST_F(DiagramFrameTest, PrintPreviewShowsTheDiagramsPages) {
  zelvo::testing::ScopedThreadLanguage spanish(0x0C0A);
  CZDiagramFrame* frame = Open("Andina Servicios S.A./Procesos", u"ZDgmExplorer");
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(Probe(57609).enabled);
  std::u16string page;
  RespondToDialog(kPreviewDialogId, [&](HWND dialog) {
    char16_t text[64] = {};
    ::GetDlgItemTextW(dialog, kPreviewPageText, text, 64);
    page = text;
    ::SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  Frame()->SendMessage(WM_COMMAND, 57609);
  PumpUntilIdle();
  EXPECT_EQ(0u, page.find(u"Página 1 de ")) << Utf16ToUtf8(page);
  EXPECT_TRUE(errors_shown_.empty());
}

// A command the server refuses is shown first; then the diagram is read again, so that the
// view shows the server's state.
TEST_F(DiagramFrameTest, AFailedCommandIsShownThenTheDiagramReloaded) {
  CZDiagramFrame* frame = Open("Andina Servicios S.A./Procesos", u"ZDgmExplorer");
  ASSERT_NE(frame, nullptr);
  ASSERT_TRUE(Select(frame, u"Ciclo Comercial"));
  size_t shown_at = 0;
  std::vector<std::string> shown;
  RespondToDialog(kErrorDialog, [&](HWND dialog) {
    shown_at = server_.Calls().size();
    char16_t text[512] = {};
    ::GetWindowTextW(dialog, text, 512);
    shown.push_back(Utf16ToUtf8(text));
    ::SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  server_.InjectFault(zelvo::kbserver::Fault::Soap(0xC1000042, "Sin lugar", "Flush"));
  size_t before = server_.Calls().size();
  Frame()->SendMessage(WM_COMMAND, 32770);
  PumpUntilIdle();
  server_.ClearFaults();
  ASSERT_EQ(1u, shown.size());
  EXPECT_TRUE(Has(Actions(before), "Flush"));
  // Read again after the dialog was shown.
  std::vector<std::string> after = Actions(shown_at);
  EXPECT_TRUE(Has(after, "ReadObjects") || Has(after, "ReadDiagram")) << ::testing::PrintToString(after);
  EXPECT_EQ(1u, DiagramFrames().size());

  // After the control's Close the frame holds no view: the refused command is shown alone,
  // with nothing read again, and the frame closes.
  ASSERT_TRUE(Select(frame, u"Ciclo Comercial"));
  shown.clear();
  LONG status = zlvEventStatusOK;
  frame->OnViewClose(&status, nullptr);
  server_.InjectFault(zelvo::kbserver::Fault::Soap(0xC1000042, "Sin lugar", "Flush"));
  before = server_.Calls().size();
  Frame()->SendMessage(WM_COMMAND, 32770);
  server_.ClearFaults();
  EXPECT_EQ(1u, shown.size()) << ::testing::PrintToString(shown);
  after = Actions(before);
  EXPECT_FALSE(Has(after, "ReadObjects") || Has(after, "ReadDiagram")) << ::testing::PrintToString(after);
  PumpUntilIdle();
  EXPECT_TRUE(DiagramFrames().empty());
}

// The zoom combo follows the view: a preset selects its item and checks its command, a zoom
// without an item shows its text, stretching selects "Ajustar a la ventana"; choosing an item
// of the combo runs its command.
TEST_F(DiagramFrameTest, ZoomPresetsAndTheZoomCombo) {
  CZDiagramFrame* frame = Open("Andina Servicios S.A./Procesos/Gestión de Pedidos", u"ZDgmFlowChart");
  ASSERT_NE(frame, nullptr);
  ComPtr<IZViewDiagram> view = ViewOf(frame);
  auto choose = [&](int index) {
    ::SendMessageW(Combo(), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    ::SendMessageW(Frame()->ZoomBar().m_hWnd, WM_COMMAND, MAKEWPARAM(ID_ZOOM_COMBO, CBN_SELCHANGE),
                   reinterpret_cast<LPARAM>(Combo()));
  };
  // Typed in the combo and confirmed with Enter: the zoom bar applies it to the active frame's
  // view; the frame then brings the combo in step.
  auto typed = [&](const char16_t* text) {
    ::SetWindowTextW(Combo(), text);
    MSG enter{Combo(), WM_KEYDOWN, VK_RETURN, 1, 0, {}};
    EXPECT_TRUE(Frame()->ZoomBar().PreTranslateZoom(&enter));
    frame->UpdateZoomCombo();
  };
  struct Case {
    const char* what;
    std::function<void()> act;
    LONG zoom;
    bool stretch;
    std::string text;
    UINT checked;  // the preset command checked (0: none)
  };
  const Case kCases[] = {
      {"preset 75", [&] { Frame()->SendMessage(WM_COMMAND, 32773); }, 75, false, "75%", 32773},
      {"combo item 4", [&] { choose(4); }, 150, false, "150%", 32775},
      {"combo item 6 stretches", [&] { choose(6); }, 150, true, "Ajustar a la ventana", 32775},
      {"preset 25 ends the stretch", [&] { Frame()->SendMessage(WM_COMMAND, 32771); }, 25, false, "25%",
       32771},
      {"110 typed", [&] { typed(u"110"); }, 110, false, "110%", 0},
      {"200 typed is the preset's item", [&] { typed(u"200"); }, 200, false, "200%", 32776},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    c.act();
    PumpUntilIdle();
    LONG zoom = 0;
    VARIANT_BOOL stretch = VARIANT_FALSE;
    ASSERT_HR(S_OK, view->get_Zoom(&zoom));
    ASSERT_HR(S_OK, view->get_Stretch(&stretch));
    EXPECT_EQ(c.zoom, zoom);
    EXPECT_EQ(c.stretch, stretch != VARIANT_FALSE);
    EXPECT_EQ(c.text, ComboText());
    for (UINT id = ID_ZOOM_FIRST; id <= ID_ZOOM_LAST; ++id)
      EXPECT_EQ(id == c.checked ? 1 : 0, Probe(id).checked) << id;
    EXPECT_TRUE(Probe(ID_ZOOM_COMBO).enabled);
  }
  // Typed keys are followed by idle passes: what is typed stays until Enter applies it.
  ::SetWindowTextW(Combo(), u"");
  ::SetFocus(Combo());
  PumpAsTheProgram();
  ::SyntheticType(u"11");
  PumpAsTheProgram();
  EXPECT_EQ("11", ComboText());
  ::SyntheticType(u"0\r");
  PumpAsTheProgram();
  LONG typed_zoom = 0;
  ASSERT_HR(S_OK, view->get_Zoom(&typed_zoom));
  EXPECT_EQ(110, typed_zoom);
  EXPECT_EQ("110%", ComboText());
  // Once the focus has left the combo, the idle pass brings it in step again.
  ASSERT_HR(S_OK, view->put_Zoom(75));
  ::SetFocus(frame->m_hWnd);
  PumpAsTheProgram();
  EXPECT_EQ("75%", ComboText());

  // Without a view the combo is cleared and disabled.
  LONG status = zlvEventStatusOK;
  frame->OnViewClose(&status, view.Get());
  EXPECT_EQ(zlvEventStatusOK, status);
  frame->UpdateZoomCombo();
  EXPECT_EQ(CB_ERR, ::SendMessageW(Combo(), CB_GETCURSEL, 0, 0));
  EXPECT_FALSE(::IsWindowEnabled(Combo()));
  PumpUntilIdle();
  EXPECT_TRUE(DiagramFrames().empty());
}

// What the control's Open does: a relation object re-roots the relations diagram in the same
// window; an object of another diagram type opens a new frame; an object without format and
// diagram type runs the view's format command; an event another sink cancelled does nothing.
TEST_F(DiagramFrameTest, OpeningAnObjectOfTheView) {
  RecordErrorDialogs();
  // Relations of "Gestión de Pedidos": its related objects are shown; one becomes the root.
  CZDiagramFrame* relations = Open("Andina Servicios S.A./Procesos/Gestión de Pedidos", u"");
  ASSERT_NE(relations, nullptr);
  EXPECT_TRUE(IsEqualGUID(CLSID_ZViewDgmHierarchical, ViewClassOf(relations)));
  ComPtr<IZGraphicObject> item = Shown(relations, u"Ciclo Comercial");
  ASSERT_TRUE(item);
  ComPtr<IZDgmObject> child;
  ASSERT_HR(S_OK, item->get_DgmObject(child.Out()));
  LONG status = zlvEventStatusCancel;
  relations->OnViewOpen(&status, child.Get(), Bstr(u"zdgmrelations").Get(), ViewOf(relations).Get());
  EXPECT_EQ(zlvEventStatusCancel, status);
  EXPECT_EQ("Gestión de Pedidos", RootName(relations));
  status = zlvEventStatusOK;
  relations->OnViewOpen(&status, child.Get(), Bstr(u"zdgmrelations").Get(), ViewOf(relations).Get());
  PumpUntilIdle();
  EXPECT_EQ(zlvEventStatusOK, status);
  EXPECT_EQ("Ciclo Comercial", RootName(relations));
  EXPECT_EQ(1u, DiagramFrames().size());

  // A process shown in the explorer opens its flow chart in a new frame, as a double click
  // does.
  CZDiagramFrame* explorer = Open("Andina Servicios S.A./Procesos", u"ZDgmExplorer");
  ASSERT_NE(explorer, nullptr);
  ASSERT_HR(S_OK, explorer->OpenItem(u"Gestión de Pedidos"));
  PumpUntilIdle();
  std::vector<CZDiagramFrame*> frames = DiagramFrames();
  ASSERT_EQ(3u, frames.size());
  EXPECT_TRUE(IsEqualGUID(CLSID_ZViewDgmFlowChart, ViewClassOf(frames[0])));
  EXPECT_EQ("Gestión de Pedidos", RootName(frames[0]));
  EXPECT_HR(HRESULT_FROM_WIN32(ERROR_NOT_FOUND), explorer->OpenItem(u"No existe"));

  // An object without format, whose diagram object names no diagram type: the format dialog.
  CZDiagramFrame* flow = frames[0];
  ComPtr<IZDgmObject> selected = Select(flow, u"Preparar envío");
  ASSERT_TRUE(selected);
  ComPtr<IZObject> user;
  ASSERT_HR(S_OK, selected->get_UserObject(user.Out()));
  auto bare = ComPtr<zgraphic_test::FakeDgmObject>(new zgraphic_test::FakeDgmObject);
  int format_dialogs = 0;
  RespondToDialog(kFormatDialog, [&](HWND dialog) {
    ++format_dialogs;
    ::SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  // The fake answers no user object: nothing happens.
  status = zlvEventStatusOK;
  flow->OnViewOpen(&status, bare.Get(), nullptr, ViewOf(flow).Get());
  PumpUntilIdle();
  EXPECT_EQ(0, format_dialogs);
  Bstr format;
  ASSERT_HR(S_OK, user->GetString(ZMASK_FORMAT, format.Out()));
  ASSERT_TRUE(format.View().empty());
  Bstr open;
  ASSERT_TRUE(FAILED(selected->get_Open(open.Out())) || open.View().empty())
      << "the sample's diagram object names " << Utf16ToUtf8(open.View());
  flow->OnViewOpen(&status, selected.Get(), nullptr, ViewOf(flow).Get());
  PumpUntilIdle();
  EXPECT_EQ(1, format_dialogs);
  EXPECT_EQ(3u, DiagramFrames().size());
  EXPECT_TRUE(errors_shown_.empty()) << ::testing::PrintToString(errors_shown_);
}

// The title is the diagram's name, with string 550 in brackets when the root hides levels,
// cut to 259 characters.
TEST_F(DiagramFrameTest, TitlesFromTheDiagramsName) {
  CZDiagramFrame* frame = Open("Andina Servicios S.A./Procesos/Gestión de Pedidos", u"ZDgmFlowChart");
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(u"Gestión de Pedidos", frame->GetWindowText());
  const std::u16string long_name(300, u'x');
  const std::u16string almost(255, u'y');
  const std::u16string before_pair(258, u'x');
  struct Case {
    const char* what;
    std::u16string name;
    SHORT hidden;
    std::u16string title;
  };
  const Case kCases[] = {
      {"plain", u"Pedidos", 0, u"Pedidos"},
      {"hidden levels", u"Pedidos", 2, u"Pedidos (niveles ocultos)"},
      {"300 characters", long_name, 0, long_name.substr(0, 259)},
      {"259 characters stay", long_name.substr(0, 259), 0, long_name.substr(0, 259)},
      {"the note cut too", almost, 1, (almost + u" (niveles ocultos)").substr(0, 259)},
      {"a surrogate pair at the cut goes whole", before_pair + u"\U0001F600", 0, before_pair},
      {"a surrogate pair before the cut stays", before_pair.substr(1) + u"\U0001F600", 0,
       before_pair.substr(1) + u"\U0001F600"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    auto root = ComPtr<zgraphic_test::FakeDgmObject>(new zgraphic_test::FakeDgmObject);
    root->hidden_level = c.hidden;
    auto diagram = ComPtr<TitledDiagram>(new TitledDiagram);
    diagram->name = c.name;
    diagram->root = root;
    auto view = ComPtr<TitledView>(new TitledView);
    view->diagram = diagram;
    LONG status = zlvEventStatusOK;
    frame->OnViewRefresh(&status, view.Get());
    EXPECT_EQ(c.title, frame->GetWindowText());
    EXPECT_EQ(zlvEventStatusOK, status);
  }
}

// The sample's FlowChart of "Gestión de Pedidos" has the vision "Circuito de venta", and below
// it "Control de stock": the vision menu lists the current vision's children, vision up goes
// back to the parent.
TEST_F(DiagramFrameTest, TheSampleVisions) {
  RecordErrorDialogs();
  Frame()->ShowControlBar(Frame()->GetControlBar(ID_TOOLBAR_VISION), TRUE);
  CZDiagramFrame* frame = Open("Andina Servicios S.A./Procesos/Gestión de Pedidos", u"ZDgmFlowChart");
  ASSERT_NE(frame, nullptr);
  ComPtr<IZVision> visions;
  ASSERT_HR(S_OK, DiagramOf(frame).As(&visions));
  auto current = [&] {
    ComPtr<IZObject> vision;
    if (FAILED(visions->get_Vision(vision.Out())) || !vision) return std::string("<none>");
    return NameOf(vision.Get());
  };
  int menus = 0;
  RespondToMenu(0, [&](HWND popup) {
    if (++menus == 1) {
      std::string png = UiTestOutputDir() + "/desktop_diagram_vision_menu.png";
      EXPECT_TRUE(SaveWindowScreenPng(popup, png.c_str())) << png;
    }
    // Each vision has one child here: item 1, and no item 2.
    EXPECT_FALSE(ChooseMenuCommand(2));
    EXPECT_TRUE(ChooseMenuCommand(1));
  });
  struct Step {
    const char* what;
    UINT command;
    bool menu_enabled;  // before the command
    bool up_enabled;
    std::string vision;  // after it, as the menu names it
  };
  const Step kSteps[] = {
      {"the process's visions", ID_VISION_MENU, true, false, "Gestión de Pedidos.Circuito de venta"},
      {"below Circuito de venta", ID_VISION_MENU, true, true,
       "Gestión de Pedidos.Circuito de venta.Control de stock"},
      {"up from Control de stock", ID_VISION_UP, false, true, "Gestión de Pedidos.Circuito de venta"},
      // Up from the first level: the process itself, shown whole, with its visions again.
      {"up from Circuito de venta", ID_VISION_UP, true, true, "Gestión de Pedidos"},
      {"the process's visions again", ID_VISION_MENU, true, false, "Gestión de Pedidos.Circuito de venta"},
  };
  EXPECT_EQ("<none>", current());
  for (const Step& s : kSteps) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(s.menu_enabled, Probe(ID_VISION_MENU).enabled != FALSE);
    EXPECT_EQ(s.up_enabled, Probe(ID_VISION_UP).enabled != FALSE);
    Frame()->SendMessage(WM_COMMAND, s.command);
    PumpUntilIdle();
    EXPECT_EQ(s.vision, current());
  }
  EXPECT_EQ(3, menus);
  EXPECT_TRUE(errors_shown_.empty()) << ::testing::PrintToString(errors_shown_);
}

// A new diagram the control produces (a search) opens in a new frame with the search control;
// none is shown as a failure.
TEST_F(DiagramFrameTest, ANewDiagramOfTheControlOpensInANewFrame) {
  RecordErrorDialogs();
  CZDiagramFrame* frame = Open("Andina Servicios S.A./Procesos", u"ZDgmExplorer");
  ASSERT_NE(frame, nullptr);
  ComPtr<IZWorkspace> workspace;
  ASSERT_HR(S_OK, Frame()->GetWorkspace(workspace.Out()));
  ComPtr<IZObjects> objects;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZObjects, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZObjects>(),
                                   objects.OutVoid()));
  ComPtr<IZUpdateObjects> update;
  ASSERT_HR(S_OK, objects.As(&update));
  ASSERT_HR(S_OK, update->Add(SampleObject("Andina Servicios S.A./Procesos/Gestión de Pedidos").Get()));
  ComPtr<IZDiagram> search;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZDgmSearch, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZDiagram>(),
                                   search.OutVoid()));
  ASSERT_HR(S_OK, search->putref_Workspace(workspace.Get()));
  ASSERT_HR(S_OK, search->CreateFromObject(nullptr, objects.Get(), nullptr));
  LONG status = zlvEventStatusOK;
  frame->OnViewNewDiagram(&status, search.Get(), ViewOf(frame).Get());
  PumpUntilIdle();
  std::vector<CZDiagramFrame*> frames = DiagramFrames();
  ASSERT_EQ(2u, frames.size());
  EXPECT_TRUE(IsEqualGUID(CLSID_ZViewDgmSearch, ViewClassOf(frames[0])));
  EXPECT_TRUE(errors_shown_.empty());
  frame->OnViewNewDiagram(&status, nullptr, ViewOf(frame).Get());
  EXPECT_EQ(1u, errors_shown_.size());
  EXPECT_EQ(2u, DiagramFrames().size());
}

// Closing the frame (or the control's Close) lets go of the view: the control unlocks the
// diagram on the server, and the status bar shows no counts.
TEST_F(DiagramFrameTest, ClosingUnlocksTheDiagramOnTheServer) {
  struct Case {
    const char* what;
    std::function<void(CZDiagramFrame*)> close;
  };
  const Case kCases[] = {
      {"WM_CLOSE", [](CZDiagramFrame* frame) { frame->SendMessage(WM_CLOSE); }},
      {"File Close", [this](CZDiagramFrame*) { Frame()->SendMessage(WM_COMMAND, ID_FILE_CLOSE); }},
      {"the control's Close",
       [](CZDiagramFrame* frame) {
         LONG status = zlvEventStatusOK;
         frame->OnViewClose(&status, nullptr);
       }},
      // The diagram closed under the control: the control fires Close through the frame's
      // sink while its own call goes on.
      {"the diagram closed", [](CZDiagramFrame* frame) { DiagramOf(frame)->Close(); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    size_t before = server_.Calls().size();
    CZDiagramFrame* frame = Open("Andina Servicios S.A./Procesos/Gestión de Pedidos", u"ZDgmFlowChart");
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(Has(Actions(before), "ObjectLock"));
    EXPECT_NE(u"Objetos: 0", Frame()->StatusBar().GetPaneText(1));
    before = server_.Calls().size();
    c.close(frame);
    PumpUntilIdle();
    EXPECT_TRUE(DiagramFrames().empty());
    EXPECT_TRUE(Has(Actions(before), "ObjectUnlock")) << ::testing::PrintToString(Actions(before));
    EXPECT_EQ(u"Objetos: 0", Frame()->StatusBar().GetPaneText(1));
  }
}

// A view that refuses the diagram after its control was made and the frame listens to it: no
// frame is left, and the failure keeps its description for the caller.
TEST_F(DiagramFrameTest, AViewRefusingTheDiagramLeavesNoFrame) {
  static const bool registered = [] {
    static constexpr ClassEntry kClasses[] = {{.clsid = &kRefusingViewClass,
                                               .description = u"Refusing view",
                                               .create = &CreateRefusingViewControl,
                                               .registered = false,
                                               .extra_values = kControlRegistryValues}};
    RegisterBuiltinClasses(kClasses);
    return true;
  }();
  ASSERT_TRUE(registered);
  auto diagram = ComPtr<TitledDiagram>(new TitledDiagram);
  diagram->name = u"Pedidos";
  CZDiagramFrame* frame = nullptr;
  SetErrorInfo(0, nullptr);
  EXPECT_HR(E_ACCESSDENIED, Frame()->OpenDiagramFrame(kRefusingViewClass, diagram.Get(), &frame));
  EXPECT_EQ(nullptr, frame);
  ComPtr<IErrorInfo> info;
  ASSERT_HR(S_OK, GetErrorInfo(0, info.Out()));
  Bstr description;
  ASSERT_HR(S_OK, info->GetDescription(description.Out()));
  EXPECT_EQ(u"Diagrama rechazado", description.View());
  PumpUntilIdle();
  EXPECT_TRUE(DiagramFrames().empty());
}

// The main frame's commands on the active diagram frame: a second window on its diagram, and a
// new diagram of the objects selected in it.
TEST_F(DiagramFrameTest, MainFrameCommandsUseTheActiveDiagram) {
  RecordErrorDialogs();
  CZDiagramFrame* explorer = Open("Andina Servicios S.A./Procesos", u"ZDgmExplorer");
  ASSERT_NE(explorer, nullptr);
  EXPECT_TRUE(Probe(ID_WINDOW_NEW).enabled);
  Frame()->SendMessage(WM_COMMAND, ID_WINDOW_NEW);
  PumpUntilIdle();
  std::vector<CZDiagramFrame*> frames = DiagramFrames();
  ASSERT_EQ(2u, frames.size());
  EXPECT_TRUE(IsEqualGUID(CLSID_ZViewDgmFolder, ViewClassOf(frames[0])));
  EXPECT_EQ(RootName(explorer), RootName(frames[0]));
  EXPECT_NE(DiagramOf(explorer).Get(), DiagramOf(frames[0]).Get());

  // The process selected in the second window opens in a process diagram (command 404).
  ASSERT_TRUE(Select(frames[0], u"Gestión de Pedidos"));
  Frame()->SendMessage(WM_COMMAND, 404);
  PumpUntilIdle();
  frames = DiagramFrames();
  ASSERT_EQ(3u, frames.size());
  EXPECT_TRUE(IsEqualGUID(CLSID_ZViewDgmHierarchical, ViewClassOf(frames[0])));
  EXPECT_EQ("Gestión de Pedidos", RootName(frames[0]));
  EXPECT_TRUE(errors_shown_.empty()) << ::testing::PrintToString(errors_shown_);
}

// The frame that gets the focus hands it to its control and shows its view's counts and zoom.
TEST_F(DiagramFrameTest, TheFocusGoesToTheControl) {
  CZDiagramFrame *first = nullptr, *second = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenZoomedFlowAndExplorer(&first, &second));
  EXPECT_EQ("100%", ComboText());
  Frame()->UpdateStatusBar(nullptr);
  ::SetFocus(first->m_hWnd);
  PumpUntilIdle();
  HWND control = ::GetWindow(first->ControlSiteWindow(), GW_CHILD);
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(control, ::GetFocus());
  EXPECT_EQ("150%", ComboText());
  LONG objects = 0;
  Frame()->UpdateStatusBar(ViewOf(first).Get(), &objects);
  Frame()->UpdateStatusBar(nullptr);
  ::SetFocus(first->m_hWnd);
  EXPECT_EQ(u"Objetos: " + Utf8ToUtf16(std::to_string(objects)), Frame()->StatusBar().GetPaneText(1));
}

// A click into the view of a window behind another brings it forward with what the frame shows
// of it (the zoom, the counts), as the keyboard coming to it another way does.
TEST_F(DiagramFrameTest, AClickInTheViewOfAnotherWindowBringsItForward) {
  CZDiagramFrame *first = nullptr, *second = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenZoomedFlowAndExplorer(&first, &second));
  PumpUntilIdle();
  ASSERT_EQ(Frame()->MDIGetActive(), second);
  ASSERT_EQ("100%", ComboText());
  LONG objects = 0;
  Frame()->UpdateStatusBar(ViewOf(first).Get(), &objects);
  Frame()->UpdateStatusBar(ViewOf(second).Get());
  HWND control = ::GetWindow(first->ControlSiteWindow(), GW_CHILD);
  ASSERT_NE(control, nullptr);
  SyntheticClick(control, 3, 3);
  PumpUntilIdle();
  EXPECT_EQ(Frame()->MDIGetActive(), first);
  EXPECT_EQ(control, ::GetFocus());
  EXPECT_EQ("150%", ComboText());
  EXPECT_EQ(u"Objetos: " + Utf8ToUtf16(std::to_string(objects)), Frame()->StatusBar().GetPaneText(1));
}

// The status bar counts the objects of the window the user is in: after Ctrl+F6 and after the
// active window closes, without a click in the view.
TEST_F(DiagramFrameTest, TheStatusBarFollowsTheActiveWindow) {
  CZDiagramFrame* flow = Open("Andina Servicios S.A./Procesos/Gestión de Pedidos", u"ZDgmFlowChart");
  ASSERT_NE(flow, nullptr);
  CZDiagramFrame* explorer = Open("Andina Servicios S.A./Procesos", u"ZDgmExplorer");
  ASSERT_NE(explorer, nullptr);
  auto counted = [&](CZDiagramFrame* frame) {
    LONG objects = 0;
    Frame()->UpdateStatusBar(ViewOf(frame).Get(), &objects);
    return u"Objetos: " + Utf8ToUtf16(std::to_string(objects));
  };
  const std::u16string flow_count = counted(flow);
  const std::u16string explorer_count = counted(explorer);
  ASSERT_NE(flow_count, explorer_count);
  // Keys through the application's loop, as the program takes them (the frame's translation
  // first, where Ctrl+F6 is).
  auto run_loop = [&] {
    MSG msg;
    for (int i = 0; i < 1000 && PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE); ++i) app_->PumpMessage();
  };
  Frame()->UpdateStatusBar(nullptr);
  ::SetFocus(explorer->m_hWnd);
  run_loop();
  EXPECT_EQ(explorer_count, Frame()->StatusBar().GetPaneText(1));

  SyntheticKeyPress(VK_F6, MK_CONTROL);
  run_loop();
  ASSERT_EQ(Frame()->MDIGetActive(), flow);
  EXPECT_EQ(flow_count, Frame()->StatusBar().GetPaneText(1));
  EXPECT_EQ(::GetWindow(flow->ControlSiteWindow(), GW_CHILD), ::GetFocus());

  SyntheticKeyPress(VK_F6, MK_CONTROL);
  run_loop();
  ASSERT_EQ(Frame()->MDIGetActive(), explorer);
  EXPECT_EQ(explorer_count, Frame()->StatusBar().GetPaneText(1));

  explorer->SendMessage(WM_CLOSE);
  run_loop();
  ASSERT_EQ(Frame()->MDIGetActive(), flow);
  EXPECT_EQ(flow_count, Frame()->StatusBar().GetPaneText(1));
}

// The main window with a diagram frame open: the control fills the frame below its caption,
// the status bar counts the objects shown.
TEST_F(DiagramFrameTest, TheMainWindowWithADiagramFrame) {
  CZDiagramFrame* frame = Open("Andina Servicios S.A./Procesos/Gestión de Pedidos", u"ZDgmFlowChart");
  ASSERT_NE(frame, nullptr);
  PumpUntilIdle();
  RECT client{}, pane{};
  ::GetClientRect(frame->m_hWnd, &client);
  ::GetWindowRect(frame->ControlSiteWindow(), &pane);
  EXPECT_EQ(client.right - client.left, pane.right - pane.left);
  EXPECT_EQ(ID_DIAGRAM_PANE, static_cast<UINT>(::GetDlgCtrlID(frame->ControlSiteWindow())));
  LONG objects = 0;
  Frame()->UpdateStatusBar(ViewOf(frame).Get(), &objects);
  EXPECT_GT(objects, 0);
  EXPECT_EQ(u"Objetos: " + Utf8ToUtf16(std::to_string(objects)), Frame()->StatusBar().GetPaneText(1));
  std::string png = UiTestOutputDir() + "/desktop_diagram_frame.png";
  EXPECT_TRUE(SaveWindowScreenPng(Frame()->m_hWnd, png.c_str())) << png;
}

}  // namespace
}  // namespace zelvo::desktop::testing
