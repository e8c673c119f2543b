// "Ver" and its zoom combo: the seven items on button 7, and a value typed in the combo and
// confirmed with Enter, applied to the active diagram's view or refused.
#include "desktop/tests/bars_test_support.h"
#include "interfaces/tests/stub_view_diagram.h"
#include "platform/ui/synthetic_input.h"

namespace zelvo::desktop::bars_testing {
namespace {

/// The active diagram's view: Stretch and Zoom as they are put ("Stretch=0", "Zoom=150").
class RecordingView final : public zelvo::testing::StubViewDiagram<RecordingView> {
 public:
  std::vector<std::string> puts;
  HRESULT STDMETHODCALLTYPE put_Stretch(VARIANT_BOOL value) override {
    puts.push_back(std::string("Stretch=") + (value == VARIANT_FALSE ? "0" : "1"));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Zoom(LONG value) override {
    puts.push_back("Zoom=" + std::to_string(value));
    return S_OK;
  }
};

class ZoomToolBarTest : public BarsTest {
 protected:
  void SetUp() override {
    BarsTest::SetUp();
    view_ = ComPtr<RecordingView>(new RecordingView);
    frame_->zoom_bar.SetViewSource([this](IZViewDiagram** view) -> HRESULT {
      if (!with_view_) return E_FAIL;
      *view = ComPtr<IZViewDiagram>(view_.Get()).Detach();
      return S_OK;
    });
    RespondToCaption(u"ZELVO Darlix", [this](HWND box) {
      char16_t text[128] = {};
      GetWindowTextW(GetDlgItem(box, 0xFFFF), text, 128);
      boxes_.push_back(Utf8(text));
      SendMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
    });
  }
  HWND Combo() { return frame_->zoom_bar.ZoomCombo(); }
  std::string ComboText() {
    char16_t text[128] = {};
    GetWindowTextW(Combo(), text, 128);
    return Utf8(text);
  }
  /// Messages through the application's loop, as the program takes them (Enter goes to the
  /// frame's hook before translation).
  void RunLoop() {
    MSG msg;
    for (int i = 0; i < 1000 && PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE); ++i) app_->PumpMessage();
  }
  /// Types text into the combo's field, then Enter reaches the application's translation step
  /// as the loop hands it a key press.
  void TypeAndEnter(const char16_t* text) {
    SetActiveWindow(frame_->m_hWnd);
    SetFocus(Combo());
    SetWindowTextW(Combo(), u"");
    RunLoop();
    SyntheticType(text);
    RunLoop();
    MSG enter{Combo(), WM_KEYDOWN, VK_RETURN, 1, 0, {}};
    EXPECT_TRUE(app_->PreTranslateMessage(&enter)) << "Enter in the combo is taken before translation";
    RunLoop();
  }

  ComPtr<RecordingView> view_;
  bool with_view_ = true;
  std::vector<std::string> boxes_;
};

TEST_F(ZoomToolBarTest, TheComboSitsOnButtonSevenWithItsSevenItems) {
  HWND combo = Combo();
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(GetParent(combo), frame_->zoom_bar.m_hWnd);
  EXPECT_EQ(GetDlgCtrlID(combo), 552);
  UINT id = 0, style = 0;
  int width = 0;
  frame_->zoom_bar.GetButtonInfo(7, &id, &style, &width);
  EXPECT_EQ(id, 552u);
  EXPECT_EQ(style, static_cast<UINT>(TBBS_SEPARATOR));
  EXPECT_EQ(width, 100);
  std::vector<std::string> items;
  const auto count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    char16_t text[64] = {};
    SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    items.push_back(Utf8(text));
  }
  EXPECT_EQ(items,
            (std::vector<std::string>{"25%", "50%", "75%", "100%", "150%", "200%", "Ajustar a la ventana"}));
  EXPECT_EQ(frame_->zoom_bar.GetWindowText(), u"Ver");
  EXPECT_EQ(frame_->state_bar.GetWindowText(), u"Principal");
}

TEST_F(ZoomToolBarTest, ATypedZoomAppliesInRangeAndIsRefusedOtherwise) {
  struct Case {
    const char16_t* typed;
    int selected;  // the combo's selection before typing (-1: none)
    std::vector<std::string> puts;
    bool range_message;
    std::string text_after;
  };
  const Case kCases[] = {
      {u"150", 2, {"Stretch=0", "Zoom=150"}, false, "150%"},
      {u"150%", 2, {"Stretch=0", "Zoom=150"}, false, "150%"},
      {u"1", 2, {"Stretch=0", "Zoom=1"}, false, "1%"},
      {u"1000", 2, {"Stretch=0", "Zoom=1000"}, false, "1000%"},
      // Out of range: the message, then the previous selection again; the zoom stays.
      {u"0", 2, {}, true, "75%"},
      {u"1001", 2, {}, true, "75%"},
      {u"99999999999999999999", 2, {}, true, "75%"},
      // Not a number: refused without a message.
      {u"12a", 2, {}, false, "75%"},
      {u"%", 2, {}, false, "75%"},
      {u"15%%", 2, {}, false, "75%"},
      {u"-5", 2, {}, false, "75%"},
      // Nothing typed: 100%.
      {u"", 2, {}, false, "100%"},
      // Refused with no previous selection: the view goes back to 100%.
      {u"0", -1, {"Stretch=0", "Zoom=100"}, true, "100%"},
      {u"12a", -1, {"Stretch=0", "Zoom=100"}, false, "100%"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Utf8(c.typed) + " after " + std::to_string(c.selected));
    SendMessageW(Combo(), CB_SETCURSEL, static_cast<WPARAM>(c.selected), 0);
    view_->puts.clear();
    boxes_.clear();
    TypeAndEnter(c.typed);
    EXPECT_EQ(view_->puts, c.puts);
    EXPECT_EQ(boxes_, c.range_message ? std::vector<std::string>{"Rango permitido: 1..1000"}
                                      : std::vector<std::string>{});
    EXPECT_EQ(ComboText(), c.text_after);
  }
}

TEST_F(ZoomToolBarTest, WithoutADiagramFrameEnterSelectsOneHundredPercent) {
  with_view_ = false;
  SendMessageW(Combo(), CB_SETCURSEL, 0, 0);
  TypeAndEnter(u"150");
  EXPECT_EQ(ComboText(), "100%");
  EXPECT_EQ(SendMessageW(Combo(), CB_GETCURSEL, 0, 0), 3);
  EXPECT_TRUE(view_->puts.empty());
  EXPECT_TRUE(boxes_.empty());

  // The program's own frame answers E_FAIL while no diagram frame is active: the same.
  frame_->zoom_bar.SetViewSource(nullptr);
  SendMessageW(Combo(), CB_SETCURSEL, 0, 0);
  TypeAndEnter(u"0");
  EXPECT_EQ(ComboText(), "100%");
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(ZoomToolBarTest, OnlyAFirstEnterInTheComboIsTaken) {
  HWND combo = Combo();
  struct Case {
    const char* name;
    MSG msg;
    BOOL taken;
    std::vector<std::string> puts;
  };
  SendMessageW(combo, CB_SETCURSEL, 2, 0);
  SetWindowTextW(combo, u"150");
  const Case kCases[] = {
      {"a repeated Enter", {combo, WM_KEYDOWN, VK_RETURN, 0x40000001, 0, {}}, TRUE, {}},
      {"another key", {combo, WM_KEYDOWN, VK_TAB, 1, 0, {}}, FALSE, {}},
      {"Enter released", {combo, WM_KEYUP, VK_RETURN, static_cast<LPARAM>(0xC0000001), 0, {}}, FALSE, {}},
      {"Enter in another window",
       {frame_->state_bar.StateCombo(), WM_KEYDOWN, VK_RETURN, 1, 0, {}},
       FALSE,
       {}},
      {"Enter", {combo, WM_KEYDOWN, VK_RETURN, 1, 0, {}}, TRUE, {"Stretch=0", "Zoom=150"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    view_->puts.clear();
    MSG msg = c.msg;
    EXPECT_EQ(frame_->zoom_bar.PreTranslateZoom(&msg), c.taken);
    EXPECT_EQ(view_->puts, c.puts);
  }
  EXPECT_FALSE(frame_->zoom_bar.PreTranslateZoom(nullptr));
}

}  // namespace
}  // namespace zelvo::desktop::bars_testing
