/*
 * Builds a live MDI frame with two docked toolbars for tests, then drives and reads it through
 * window messages. SetUp registers the libraries and seeds the server before it creates the frame,
 * since objects are created from those registrations and read that server. The helpers then work
 * on the frame's state bar, so they need a completed SetUp. Steps that cause posted messages end
 * by pumping until idle, so a test sees the settled result.
 */
#include "desktop/tests/bars_test_support.h"

#include "interfaces/zio/zio.h"
#include "platform/sys/module.h"
#include "platform/ui/list_view.h"

namespace zelvo::desktop::bars_testing {

namespace {
constexpr int kErrorDialog = 247;
constexpr int kErrorList = 263;
}  // namespace

BEGIN_MESSAGE_MAP(BarsApp, CWinApp)
ON_COMMAND(ID_CLOSE_ALL_WINDOWS, &BarsApp::OnCloseAllWindows)
END_MESSAGE_MAP()

void BarsApp::OnCloseAllWindows() {
  // Counted before the frame check, so the command registers even when the main window is no MDI
  // frame.
  ++close_all;
  auto* frame = dynamic_cast<CMDIFrameWnd*>(m_pMainWnd);
  if (!frame) return;
  while (CMDIChildWnd* child = frame->MDIGetActive()) child->MDIDestroy();
}

int BarsFrame::OnCreate(CREATESTRUCTW* create) {
  if (CMDIFrameWnd::OnCreate(create) == -1) return -1;
  EnableDocking(CBRS_ALIGN_ANY);
  // Returning -1 makes window creation fail, which SetUp sees as a failed LoadFrame.
  if (!state_bar.CreateBar(this, ID_TOOLBAR_MAIN, u"Principal")) return -1;
  if (!zoom_bar.CreateBar(this, ID_TOOLBAR_VIEW, u"Ver")) return -1;
  DockControlBar(&state_bar, CBRS_ALIGN_TOP);
  // Placed relative to the state bar, which therefore has to be docked first.
  DockControlBarBeside(&zoom_bar, &state_bar);
  return 0;
}

BOOL BarsFrame::PreTranslateMessage(MSG* msg) {
  if (zoom_bar.PreTranslateZoom(msg)) return TRUE;
  return CMDIFrameWnd::PreTranslateMessage(msg);
}

std::string Utf8(std::u16string_view text) {
  return Utf16ToUtf8(text);
}

ZID SampleState(const char* key) {
  return zelvo::kbserver::SampleId(key);
}

void BarsTest::SetUp() {
  CoInitialize(nullptr);
  for (const char* library : {ZERROR_PATH, ZCONTROL_PATH, ZCOMMON_PATH, ZIO_PATH}) {
    ASSERT_HR(S_OK, sandbox_.RegisterLibrary(library)) << library;
  }
  std::string error;
  ASSERT_TRUE(server_.SeedSample(&error)) << error;
  AfxSetResourceHandle(::GetModuleHandle(nullptr));
  app_ = new BarsApp;
  frame_ = new BarsFrame;
  ASSERT_TRUE(frame_->LoadFrame(IDR_MAINFRAME, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE));
  // OnCloseAllWindows reaches the frame through this pointer.
  app_->m_pMainWnd = frame_;
  frame_->MoveWindow(RECT{0, 0, 900, 400});
  frame_->ShowWindow(SW_SHOW);
  PumpUntilIdle();
}

void BarsTest::TearDown() {
  ClearModalResponders();
  // The check covers a SetUp that stopped before the frame or its window existed.
  if (frame_ && frame_->m_hWnd) frame_->DestroyWindow();
  PumpUntilIdle();
  delete app_;
  app_ = nullptr;
  SetErrorInfo(0, nullptr);
  CoUninitialize();
}

ComPtr<IZKnowledgeBase> BarsTest::NewKnowledgeBase() {
  ComPtr<IZKnowledgeBase> knowledge_base;
  EXPECT_HR(S_OK, CoCreateInstance(CLSID_ZKnowledgeBase, nullptr, CLSCTX_INPROC_SERVER,
                                   IidOf<IZKnowledgeBase>(), knowledge_base.OutVoid()));
  if (knowledge_base) {
    EXPECT_HR(S_OK, knowledge_base->put_Server(Bstr(Utf8ToUtf16(server_.BaseUrl())).Get()));
  }
  return knowledge_base;
}

ZID BarsTest::CurrentStateField(ULONG mask) {
  ComPtr<IZWorkspace> workspace;
  ComPtr<IZObject> state;
  ZID id{};
  EXPECT_HR(S_OK, frame_->state_bar.GetWorkspace(workspace.Out()));
  // Without a workspace or state the id stays zero-initialised, and that is the result.
  if (!workspace || FAILED(workspace->get_State(state.Out())) || !state) return id;
  EXPECT_HR(S_OK, state->GetId(mask, &id));
  return id;
}

ZID BarsTest::Mode() {
  ZID mode{};
  EXPECT_HR(S_OK, frame_->state_bar.GetMode(&mode));
  return mode;
}

std::vector<std::string> BarsTest::StateItems() {
  std::vector<std::string> items;
  HWND combo = frame_->state_bar.StateCombo();
  const auto count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    char16_t text[512] = {};
    COMBOBOXEXITEMW item{};
    item.mask = CBEIF_TEXT | CBEIF_IMAGE;
    item.iItem = i;
    item.pszText = text;
    item.cchTextMax = 512;
    EXPECT_TRUE(SendMessageW(combo, CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    // An item with text "Ventas" and image 3 becomes "Ventas|3".
    items.push_back(Utf8(text) + "|" + std::to_string(item.iImage));
  }
  return items;
}

int BarsTest::StateSelection() {
  return static_cast<int>(SendMessageW(frame_->state_bar.StateCombo(), CB_GETCURSEL, 0, 0));
}

void BarsTest::ChooseState(int index) {
  HWND combo = frame_->state_bar.StateCombo();
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  // CB_SETCURSEL sends no CBN_SELCHANGE, so the notification is sent by hand: control id in the
  // low word, code in the high word, combo handle in lParam.
  SendMessageW(frame_->state_bar.m_hWnd, WM_COMMAND, MAKEWPARAM(CZStateToolBar::kStateComboId, CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(combo));
  PumpUntilIdle();
}

void BarsTest::RecordErrorDialogs() {
  RespondToDialog(kErrorDialog, [this](HWND dialog) {
    HWND list = GetDlgItem(dialog, kErrorList);
    // Zeroed buffers make a dialog with an empty list record "|", so it still counts as one shown.
    char16_t code[64] = {}, text[512] = {};
    if (ListView_GetItemCount(list) > 0) {
      ListView_GetItemText(list, 0, 0, code, 64);
      ListView_GetItemText(list, 0, 1, text, 512);
    }
    errors_shown_.push_back(Utf8(code) + "|" + Utf8(text));
    // Ends the dialog only after its row was read, as the list goes with it.
    EndDialog(dialog, IDOK);
  });
}

}  // namespace zelvo::desktop::bars_testing
