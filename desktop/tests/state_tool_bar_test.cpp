// "Principal", the workspace holder, against the stand-in server and its sample: one knowledge
// base and one workspace, the state combo by mode, switching states from the combo, and what
// a refusing workspace or a failing server does to a switch.
#include <algorithm>

#include "common/shared/zio_events.h"
#include "desktop/tests/bars_test_support.h"
#include "interfaces/zcommon/zobject.h"
#include "platform/com/connection_points.h"
#include "platform/ui/icons.h"
#include "platform/ui/window.h"
#include "testing/scoped_env.h"

namespace zelvo::desktop::bars_testing {
namespace {

constexpr uint8_t kBaseBytes[16] = {0x0F, 0x0F, 0x0F, 0x0F, 0xFF, 0xFF, 0x10, 0x00,
                                    0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00};
// The id that CurrentState() is compared with after an all-zero open, so it stands for the
// sample's default state in these tests.
constexpr ZID kBase = ZIdFromBytes(kBaseBytes);
constexpr ZID kAllZero{};

// The sample's states as the combo shows them: the full name ("text|image": 0 ".adm", 1 ".prj",
// 2 ".hprj", 3 ".his").
constexpr const char* kAdmin = "//Admin|0";
constexpr const char* kPedidos = "//Mejora de la Gestión de Pedidos|1";
constexpr const char* kCobro = "//Mejora de la Gestión de Pedidos.Cobro anticipado|1";
constexpr const char* kVersiones = "//Versiones del Manual de Calidad|2";
constexpr const char* kRevision2 = "//Versiones del Manual de Calidad.Manual de Calidad, revisión 2|3";
constexpr const char* kRevision1 = "//Versiones del Manual de Calidad.Manual de Calidad, revisión 1|3";

/// A listener of the workspace that refuses every Close while it is attached.
class VetoClose final : public IOEventTarget {
 public:
  // Subscribes in the constructor and keeps the cookie, which Detach needs to end the same
  // subscription. A failed advise is reported as a test failure, but the object still exists.
  explicit VetoClose(IZWorkspace* workspace) : workspace_(workspace) {
    sink_ = new IOEventSink(this);
    EXPECT_HR(S_OK, AdviseIOEvents(workspace, sink_.Get(), &cookie_));
  }
  ~VetoClose() { Detach(); }
  // May be called more than once: the first call resets sink_, and later ones, the destructor's
  // included, return at the null check. Tests call it early to let the workspace close, then leave
  // the rest to the destructor.
  void Detach() {
    if (!sink_) return;
    sink_->Detach();
    (void)UnadviseIOEvents(workspace_.Get(), cookie_);
    sink_.Reset();
  }
  // The refusal travels through the event's status argument, not through a return value. The veto
  // is counted before the status pointer is looked at, so vetoes tells how often the workspace
  // asked, even if an event came without a status.
  void OnIOEvent(DISPID id, const EventArgs& args) override {
    if (id != 5) return;
    ++vetoes;
    if (LONG* status = args.Status()) *status = zlvEventStatusCancel;
  }
  IUnknown* EventOwner() override { return workspace_.Get(); }
  int vetoes = 0;

 private:
  // Kept so that Detach can unsubscribe from the very workspace it subscribed to, whatever the
  // holder holds by then.
  ComPtr<IZWorkspace> workspace_;
  ComPtr<IOEventSink> sink_;
  DWORD cookie_ = 0;
};

/// A listener of the knowledge base that counts its Disconnect events.
class DisconnectCounter final : public ComObject<DisconnectCounter, IDispatch> {
 public:
  int disconnects = 0;
  // A sink has to answer for the event interface as well as for IDispatch. A dispinterface is
  // called through Invoke alone, so the IDispatch pointer serves for both, and the reference added
  // here belongs to the caller, as COM requires.
  HRESULT QueryInterfaceExtra(REFIID riid, void** out) {
    if (riid != DIID__IZKnowledgeBaseEvents) return E_NOINTERFACE;
    *out = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  // No type information and no name lookup: events arrive by number, so Invoke is the one method
  // that does any work.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  // Id 2 is counted; other events are accepted with S_OK and ignored, so the source sees no
  // failure from this listener.
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    if (id == 2) ++disconnects;
    return S_OK;
  }
};

class StateToolBarTest : public BarsTest {
 protected:
  CZStateToolBar& Bar() { return frame_->state_bar; }
  /// A knowledge base handed to the holder with the state (all-zero: the default).
  void Open(const ZID& state = kAllZero) {
    // Every call makes a new knowledge base and hands it to the same bar, which lets table-driven
    // tests call Open once per case. An ASSERT that fails in here leaves Open but not the calling
    // test.
    knowledge_base_ = NewKnowledgeBase();
    ASSERT_TRUE(knowledge_base_);
    ASSERT_HR(S_OK, Bar().SetKnowledgeBase(knowledge_base_.Get(), state));
  }
  // Having no workspace is not an error: GetWorkspace still returns S_OK and the pointer stays
  // null, which is what the EXPECT_FALSE(Workspace()) checks rely on.
  ComPtr<IZWorkspace> Workspace() {
    ComPtr<IZWorkspace> workspace;
    EXPECT_HR(S_OK, Bar().GetWorkspace(workspace.Out()));
    return workspace;
  }
  // Looks the name up in the list as it is now, so the list must be filled first; -1 means not
  // listed. After FillStates from the base state the list is Admin, Pedidos, Cobro, Versiones, and
  // kCobro gives 2.
  int IndexOf(const char* item) {
    const std::vector<std::string> items = StateItems();
    auto found = std::find(items.begin(), items.end(), item);
    return found == items.end() ? -1 : static_cast<int>(found - items.begin());
  }

  // The test's own pointer to what the bar was given, so that a listener can be attached to the
  // same object.
  ComPtr<IZKnowledgeBase> knowledge_base_;
};

TEST_F(StateToolBarTest, HoldsNothingUntilAKnowledgeBaseArrives) {
  HWND combo = Bar().StateCombo();
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(GetParent(combo), Bar().m_hWnd);
  EXPECT_EQ(GetDlgCtrlID(combo), 551);
  UINT id = 0, style = 0;
  int width = 0;
  // The combo sits on a toolbar separator with its own id. For a separator MFC keeps the width in
  // pixels where a button has its image index, hence the 380 in the third value.
  Bar().GetButtonInfo(0, &id, &style, &width);
  EXPECT_EQ(id, 551u);
  EXPECT_EQ(style, static_cast<UINT>(TBBS_SEPARATOR));
  EXPECT_EQ(width, 380);
  auto images = reinterpret_cast<HIMAGELIST>(SendMessageW(combo, CBEM_GETIMAGELIST, 0, 0));
  ASSERT_NE(images, nullptr);
  // One image for each of the numbers 0 to 3 that follow the bar in the state names.
  EXPECT_EQ(ImageList_GetImageCount(images), 4);

  EXPECT_TRUE(InlineIsEqualZID(Mode(), ZKEY_PRJ));
  EXPECT_FALSE(Workspace());
  EXPECT_HR(E_POINTER, Bar().GetWorkspace(nullptr));
  EXPECT_HR(E_POINTER, Bar().GetMode(nullptr));
  // Listing and selecting states need a knowledge base, while the mode can be set without one. The
  // history mode set here is left in place on purpose for Open below, which must replace it.
  EXPECT_HR(ZIO_E_NOT_BOUND, Bar().FillStates());
  EXPECT_HR(ZIO_E_NOT_BOUND, Bar().SelectState(kBase));
  EXPECT_HR(S_OK, Bar().SetMode(ZKEY_HIS));
  EXPECT_TRUE(InlineIsEqualZID(Mode(), ZKEY_HIS));
  // Without a knowledge base the holder opens nothing and closes nothing but the windows.
  EXPECT_HR(S_OK, Bar().CloseWorkspace());
  EXPECT_EQ(app_->close_all, 1);

  Open();
  EXPECT_TRUE(Workspace());
  EXPECT_TRUE(InlineIsEqualZID(CurrentState(), kBase));
  EXPECT_TRUE(InlineIsEqualZID(Mode(), ZKEY_PRJ)) << "the base state's class gives the projects mode";
  EXPECT_EQ(StateItems(), (std::vector<std::string>{kAdmin}));
  EXPECT_EQ(StateSelection(), 0);
  // The count was 1 after CloseWorkspace above, and handing over a knowledge base adds two
  // closings: 1 + 2 = 3.
  EXPECT_EQ(app_->close_all, 3) << "the holder closes, then the workspace opens after closing again";

  ComPtr<DisconnectCounter> counter(new DisconnectCounter);
  DWORD cookie = 0;
  ASSERT_HR(S_OK, AtlAdvise(knowledge_base_.Get(), counter.Get(), DIID__IZKnowledgeBaseEvents, &cookie));
  // Holds on to the workspace after the bar has let go of it, so that the last check can ask the
  // closed object for its state and see it fail.
  ComPtr<IZWorkspace> held = Workspace();
  EXPECT_HR(S_OK, Bar().SetKnowledgeBase(nullptr, kAllZero));
  EXPECT_FALSE(Workspace());
  EXPECT_TRUE(StateItems().empty());
  // Handing over null closes once and opens nothing, so the count goes from 3 to 4 and not to 5.
  EXPECT_EQ(app_->close_all, 4);
  EXPECT_EQ(counter->disconnects, 1) << "the held knowledge base is closed";
  ComPtr<IZObject> state;
  EXPECT_TRUE(FAILED(held->get_State(state.Out()))) << "the workspace is closed";
}

TEST_F(StateToolBarTest, TheStateListByMode) {
  struct Case {
    const char* name;
    ZID open;
    const ZID* mode;  // set after opening; null keeps the mode the state gave
    std::vector<std::string> items;
  };
  // Item 0 is the state that is open, and the others follow in the order they are listed. In the
  // last case revision 2 is open, so it leads, then comes the base state, then revision 1;
  // revision 2 does not appear a second time.
  const Case kCases[] = {
      // The server lists projects and history projects; the base state is not among them.
      {"projects from the base state", kAllZero, nullptr, {kAdmin, kPedidos, kCobro, kVersiones}},
      {"projects from a project", SampleState("proy.pedidos"), nullptr, {kPedidos, kCobro, kVersiones}},
      // History: the shortcuts under "IndexedVersions" stand for their states; the base state
      // comes once, as item 1; the discarded draft's shortcut is deleted.
      {"history from the base state", kAllZero, &ZKEY_HIS, {kAdmin, kRevision2, kRevision1}},
      {"history from a history state",
       SampleState("his.manual.2"),
       nullptr,
       {kRevision2, kAdmin, kRevision1}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The bar is the same one in all cases and still has the mode of the case before. A case with
    // a null mode therefore also checks that opening its state sets the mode that its list needs.
    Open(c.open);
    if (c.mode) {
      EXPECT_HR(S_OK, Bar().SetMode(*c.mode));
    }
    ASSERT_HR(S_OK, Bar().FillStates());
    EXPECT_EQ(StateItems(), c.items);
    EXPECT_EQ(StateSelection(), 0);
    // Filled again, nothing is listed twice.
    ASSERT_HR(S_OK, Bar().FillStates());
    EXPECT_EQ(StateItems(), c.items);
  }
}

TEST_F(StateToolBarTest, ChoosingAStateSwitchesTheWorkspaceAndTheMode) {
  Open();
  ASSERT_HR(S_OK, Bar().FillStates());
  ComPtr<IZWorkspace> before = Workspace();
  // Open has already closed windows, so the check below compares with this count and not with
  // zero.
  const int windows_closed = app_->close_all;
  ChooseState(IndexOf(kPedidos));
  EXPECT_TRUE(InlineIsEqualZID(CurrentState(), SampleState("proy.pedidos")));
  EXPECT_NE(Workspace().Get(), before.Get());
  EXPECT_GT(app_->close_all, windows_closed) << "every window closes before the switch";
  // A switch leaves just the new current state in the list; the others come back with the next
  // FillStates.
  EXPECT_EQ(StateItems(), (std::vector<std::string>{kPedidos}));
  EXPECT_EQ(StateSelection(), 0);

  // Each state's class gives the mode: ".adm" and ".hprj" give projects.
  struct Case {
    const char* key;  // null: the base state
    ZID state_class;
    ZID mode;
  };
  // The order matters. Starting from the projects mode that Pedidos gave, the first four cases
  // flip the mode each time: history, projects, history, projects. A mode left over from the case
  // before would fail at once.
  const Case kCases[] = {
      {"his.manual.1", ZKEY_HIS, ZKEY_HIS}, {nullptr, ZKEY_ADM, ZKEY_PRJ},
      {"his.manual.2", ZKEY_HIS, ZKEY_HIS}, {"proy.versiones", ZKEY_HPRJ, ZKEY_PRJ},
      {"proy.cobro", ZKEY_PRJ, ZKEY_PRJ},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.key ? c.key : "base state");
    // The base state is opened by its own id here. An all-zero id would lead to the same state,
    // but by the path that always reopens.
    ASSERT_HR(S_OK, Bar().OpenWorkspace(c.key ? SampleState(c.key) : kBase));
    EXPECT_TRUE(InlineIsEqualZID(CurrentStateClass(), c.state_class));
    EXPECT_TRUE(InlineIsEqualZID(Mode(), c.mode));
  }
}

TEST_F(StateToolBarTest, OpeningTheCurrentStateDoesNothingUnlessItIsAllZero) {
  Open(SampleState("proy.pedidos"));
  ComPtr<IZWorkspace> held = Workspace();
  const int windows_closed = app_->close_all;
  EXPECT_HR(S_OK, Bar().OpenWorkspace(SampleState("proy.pedidos")));
  // The list holds only the open state at this point, so item 0 is the current one and choosing it
  // must change nothing.
  ChooseState(0);
  EXPECT_EQ(Workspace().Get(), held.Get());
  EXPECT_EQ(app_->close_all, windows_closed);

  // All-zero always reopens: the knowledge base's default state, in a new workspace.
  EXPECT_HR(S_OK, Bar().OpenWorkspace(kAllZero));
  ComPtr<IZWorkspace> reopened = Workspace();
  EXPECT_NE(reopened.Get(), held.Get());
  EXPECT_TRUE(InlineIsEqualZID(CurrentState(), kBase));
  EXPECT_HR(S_OK, Bar().OpenWorkspace(kAllZero));
  EXPECT_NE(Workspace().Get(), reopened.Get());
  // The two all-zero openings close the windows once each; the two openings of the current state
  // before them add nothing.
  EXPECT_EQ(app_->close_all, windows_closed + 2);
}

TEST_F(StateToolBarTest, AFailedSwitchIsShownAndThePreviousStateReopened) {
  struct Case {
    const char* name;
    std::vector<uint32_t> faults;    // the next reads fail with these, in order (0: an
                                     // answer that is no XML)
    std::vector<std::string> shown;  // the codes the error dialogs showed
    const char* state_after;         // null: no workspace is left
  };
  // Faults are used up in order: the first meets the read for the new state, the second the read
  // that reopens the old one. With a single fault the reopening goes through and Pedidos is back;
  // with two, both fail and the bar ends without a workspace.
  const Case kCases[] = {
      {"the switch fails, the previous state reopens", {0xC1000042}, {"C1000042"}, "proy.pedidos"},
      {"the reopening fails the same way: shown once", {0xC1000042, 0xC1000042}, {"C1000042"}, nullptr},
      {"the reopening fails another way: shown too", {0xC1000042, 0}, {"C1000042", ""}, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Open(SampleState("proy.pedidos"));
    // Fills the list before the faults are queued, for two reasons: kCobro must be listed for
    // IndexOf to find it, and the faults must be left for the reads that the switch makes.
    ASSERT_HR(S_OK, Bar().FillStates());
    errors_shown_.clear();
    RecordErrorDialogs();
    for (uint32_t code : c.faults) {
      server_.InjectFault(
          code ? zelvo::kbserver::Fault::Soap(code, "Sin servicio", "ReadObjects")
               : zelvo::kbserver::Fault::Of(zelvo::kbserver::FaultKind::kBadXml, "ReadObjects"));
    }
    ChooseState(IndexOf(kCobro));
    // Responders and unused faults are dropped before the checks, so that nothing of this case
    // reaches the Open of the next one.
    ClearModalResponders();
    server_.ClearFaults();
    // Stops the test on a different number of dialogs, because the loop below reads both vectors
    // with the same index.
    ASSERT_EQ(errors_shown_.size(), c.shown.size());
    for (size_t i = 0; i < c.shown.size(); ++i) {
      // The expected codes are in capitals, so the text is raised to capitals first and the check
      // does not depend on how the dialog writes its hexadecimal digits.
      std::string upper = errors_shown_[i];
      std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
      EXPECT_NE(upper.find(c.shown[i]), std::string::npos) << errors_shown_[i];
    }
    if (c.state_after) {
      EXPECT_TRUE(InlineIsEqualZID(CurrentState(), SampleState(c.state_after)));
      EXPECT_EQ(StateItems(), (std::vector<std::string>{kPedidos}));
    } else {
      EXPECT_FALSE(Workspace());
    }
  }
}

TEST_F(StateToolBarTest, ARefusingWorkspaceStaysAndStopsWhatNeedsItClosed) {
  Open();
  ComPtr<IZWorkspace> held = Workspace();
  // An MFC frame window deletes itself when its window is destroyed, so the test creates the child
  // with new and never deletes it.
  auto* child = new CMDIChildWnd;
  ASSERT_TRUE(child->LoadFrame(IDR_MAINFRAME, WS_CHILD | WS_OVERLAPPEDWINDOW, frame_));
  child->InitialUpdateFrame(nullptr, TRUE);
  PumpUntilIdle();
  ASSERT_TRUE(frame_->MDIGetActive());

  VetoClose veto(held.Get());
  EXPECT_HR(ZIO_E_CLOSE_VETOED, Bar().CloseWorkspace());
  EXPECT_EQ(Workspace().Get(), held.Get());
  // Lets the closing of the child window finish before the frame is asked for its active child.
  PumpUntilIdle();
  EXPECT_FALSE(frame_->MDIGetActive()) << "the windows are closed before the workspace is asked";
  EXPECT_HR(ZIO_E_CLOSE_VETOED, Bar().OpenWorkspace(SampleState("proy.pedidos")));
  // A refused change leaves the old knowledge base in place as well: the workspace still answers
  // with the base state below.
  EXPECT_HR(ZIO_E_CLOSE_VETOED, Bar().SetKnowledgeBase(nullptr, kAllZero));
  EXPECT_EQ(Workspace().Get(), held.Get());
  EXPECT_TRUE(InlineIsEqualZID(CurrentState(), kBase));
  // One veto for each refused call: CloseWorkspace, OpenWorkspace and SetKnowledgeBase.
  EXPECT_EQ(veto.vetoes, 3);

  veto.Detach();
  EXPECT_HR(S_OK, Bar().CloseWorkspace());
  EXPECT_FALSE(Workspace());
}

// An apply whose reopening a listener refuses (it vetoes the workspace's Close) ends with the
// refusal; the holder keeps the workspace and the knowledge base, on which a state opens once
// the listener has gone.
TEST_F(StateToolBarTest, AnApplyWhoseReopeningIsRefusedKeepsTheKnowledgeBase) {
  const zelvo::testing::ScopedEnv no_apply_delay("ZELVO_APPLY_DELAY_MS", "0");
  // Presses OK in the dialog with id 288, so that a modal dialog does not leave the test waiting
  // for a user.
  RespondToDialog(288, [](HWND dialog) { SendMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0); });
  Open(SampleState("proy.pedidos"));
  ComPtr<IZWorkspace> held = Workspace();
  VetoClose veto(held.Get());
  EXPECT_HR(ZIO_E_CLOSE_VETOED, Bar().Apply());
  EXPECT_EQ(Workspace().Get(), held.Get());
  veto.Detach();
  // Opens a state other than the current one. Opening Pedidos again would return S_OK without
  // doing anything and would prove nothing about the knowledge base.
  EXPECT_HR(S_OK, Bar().OpenWorkspace(SampleState("proy.cobro")));
  EXPECT_TRUE(InlineIsEqualZID(CurrentState(), SampleState("proy.cobro")));
}

TEST_F(StateToolBarTest, SelectStateSwitchesOnceTheQueueRuns) {
  Open();
  // The revision is listed in history mode only, so the mode is set first; otherwise SelectState
  // would take the path for unlisted states that is tested further down.
  ASSERT_HR(S_OK, Bar().SetMode(ZKEY_HIS));
  ASSERT_HR(S_OK, Bar().SelectState(SampleState("his.manual.1")));
  EXPECT_TRUE(InlineIsEqualZID(CurrentState(), kBase)) << "the switch is posted";
  // The combo moves at once while the workspace still has the old state; the two agree again after
  // the queue has run.
  EXPECT_EQ(StateSelection(), IndexOf(kRevision1));
  PumpUntilIdle();
  EXPECT_TRUE(InlineIsEqualZID(CurrentState(), SampleState("his.manual.1")));
  EXPECT_TRUE(InlineIsEqualZID(Mode(), ZKEY_HIS));

  // A state the mode does not list comes from the workspace's cache as item 0.
  ASSERT_HR(S_OK, Bar().SelectState(SampleState("proy.cobro")));
  EXPECT_EQ(StateItems().front(), kCobro);
  EXPECT_EQ(StateSelection(), 0);
  PumpUntilIdle();
  EXPECT_TRUE(InlineIsEqualZID(CurrentState(), SampleState("proy.cobro")));
  // SelectState leaves the mode alone, and the switch that follows takes it from the new state's
  // class: history before, projects now.
  EXPECT_TRUE(InlineIsEqualZID(Mode(), ZKEY_PRJ));
}

TEST_F(StateToolBarTest, TheDropDownFillsTheListAndWidensItForTheLongestName) {
  // A project with a long name, so that the list needs more than the combo's width.
  zelvo::kbserver::ObjectRecord record =
      *server_.Find(SampleState("proy.cobro"), zelvo::kbserver::kAdminStateId);
  // The copy gets an id of its own, so that it stands beside the sample's project and does not
  // share its identity.
  record.id = zelvo::kbserver::IdFromName("proyecto.largo");
  record.SetUtf8(
      ZPart::kName,
      "Proyecto de reorganización integral de los circuitos administrativos, comerciales y logísticos");
  // Seeded before Open, so that the project is already on the server when the list is read.
  server_.Seed(record);
  Open();
  HWND combo = Bar().StateCombo();
  RECT combo_rect{};
  GetWindowRect(combo, &combo_rect);
  // Sends the bar the notification that a drop-down would cause, without opening the list, and the
  // handler does the filling and the widening.
  SendMessageW(Bar().m_hWnd, WM_COMMAND, MAKEWPARAM(CZStateToolBar::kStateComboId, CBN_DROPDOWN),
               reinterpret_cast<LPARAM>(combo));
  // The sample's four entries, with the base state first, and the project added above.
  EXPECT_EQ(StateItems().size(), 5u);
  HDC dc = GetDC(combo);
  // The text is measured in the combo's own font; a fresh device context has another font selected
  // and would give a different width.
  HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(combo, WM_GETFONT, 0, 0)));
  const std::u16string longest = Utf8ToUtf16(
      "Proyecto de reorganización integral de los circuitos administrativos, comerciales y logísticos");
  SIZE extent{};
  GetTextExtentPoint32W(dc, longest.c_str(), static_cast<int>(longest.size()), &extent);
  SelectObject(dc, previous);
  ReleaseDC(combo, dc);
  const auto dropped = static_cast<LONG>(SendMessageW(combo, CB_GETDROPPEDWIDTH, 0, 0));
  // Makes sure the name really is wider than the combo. Without this the next check could hold
  // even if the list were never widened.
  EXPECT_GT(extent.cx, combo_rect.right - combo_rect.left);
  // The list needs room for the text and for a vertical scroll bar beside it.
  EXPECT_GE(dropped, extent.cx + GetSystemMetrics(SM_CXVSCROLL));
}

TEST_F(StateToolBarTest, DestroyingTheBarClosesTheWorkspaceAndTheKnowledgeBase) {
  Open(SampleState("proy.pedidos"));
  ComPtr<IZWorkspace> held = Workspace();
  ComPtr<DisconnectCounter> counter(new DisconnectCounter);
  DWORD cookie = 0;
  ASSERT_HR(S_OK, AtlAdvise(knowledge_base_.Get(), counter.Get(), DIID__IZKnowledgeBaseEvents, &cookie));
  frame_->DestroyWindow();  // the frame deletes itself as its window goes
  // The frame object is gone after DestroyWindow, so both pointers to it are cleared before
  // anything, the fixture's clean-up included, can follow them.
  frame_ = nullptr;
  app_->m_pMainWnd = nullptr;
  PumpUntilIdle();
  ComPtr<IZObject> state;
  EXPECT_TRUE(FAILED(held->get_State(state.Out())));
  EXPECT_EQ(counter->disconnects, 1);
}

TEST_F(StateToolBarTest, PictureOfTheBarsWithTheStateListOpen) {
  Open(SampleState("his.manual.2"));
  HWND combo = Bar().StateCombo();
  // CB_SETCURSEL sends no selection notification, so this changes the item shown in the picture
  // and does not run the zoom handler.
  SendMessageW(frame_->zoom_bar.ZoomCombo(), CB_SETCURSEL, 3, 0);
  PumpUntilIdle();
  const std::string bars = UiTestOutputDir() + "/desktop_state_and_zoom_bars.png";
  ASSERT_TRUE(SaveWindowScreenPng(frame_->m_hWnd, bars.c_str()));
  // Opening the list makes the combo send its drop-down notification, which fills it; that is why
  // three states are expected without a call to FillStates.
  SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
  PumpUntilIdle();
  EXPECT_EQ(StateItems(), (std::vector<std::string>{kRevision2, kAdmin, kRevision1}));
  const std::string list = UiTestOutputDir() + "/desktop_state_list.png";
  // An EXPECT and not an ASSERT, so that the list is closed again even if the picture cannot be
  // saved.
  EXPECT_TRUE(SaveComboListPng(combo, list.c_str()));
  SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
  PumpUntilIdle();
}

}  // namespace
}  // namespace zelvo::desktop::bars_testing
