// The status bar window class's answers: part 0's text through WM_GETTEXT and WM_SETTEXT,
// clicks told to the parent with the part hit, where the parts lie, and control characters
// shown as blanks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/framework.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/testing/message_recorder.h"

namespace zelvo::ui::framework_testing {
namespace {

using zelvo::ui::testing::PumpUntilIdle;
using zelvo::ui::testing::Recorder;

// A status bar of id 77 with parts ending at 100, 200 and the right edge, in a recorder window
// that writes down the clicks it hears as "NM_CLICK 1".
struct AnsweringBar {
  // The window class must be registered before CreateWindowExW can find it, and the parts need the
  // bar's handle. The final pump runs messages still queued from the set-up before a test acts.
  AnsweringBar() {
    EXPECT_TRUE(AfxRegisterStatusBarClass());
    top = recorder.CreateTop(320, 120);
    bar = CreateWindowExW(0, STATUSCLASSNAME, u"", WS_CHILD | WS_VISIBLE, 0, 60, 300, 22, top,
                          reinterpret_cast<HMENU>(77), nullptr, nullptr);
    // The bar is 300 wide, so the -1 of the last part resolves to a right edge of 300.
    const int edges[] = {100, 200, -1};
    SendMessageW(bar, SB_SETPARTS, 3, reinterpret_cast<LPARAM>(edges));
    // The handler captures this, so the fixture must stay at the address where it was built;
    // copying or moving it would leave the handler writing to the old object.
    recorder.On(WM_NOTIFY, [this](HWND, UINT, WPARAM, LPARAM lparam) -> LRESULT {
      auto* notice = reinterpret_cast<const NMMOUSE*>(lparam);
      const char* name = notice->hdr.code == NM_CLICK    ? "NM_CLICK"
                         : notice->hdr.code == NM_DBLCLK ? "NM_DBLCLK"
                         : notice->hdr.code == NM_RCLICK ? "NM_RCLICK"
                         : notice->hdr.code == NM_RDBLCLK ? "NM_RDBLCLK"
                                                          : "?";
      // Notices from other senders are dropped. The signed cast matters because dwItemSpec is
      // unsigned: a hit on no part is then written as "-1" and not as a huge number.
      if (notice->hdr.hwndFrom == bar && notice->hdr.idFrom == 77)
        heard.push_back(std::string(name) + " " + std::to_string(static_cast<intptr_t>(notice->dwItemSpec)));
      return 0;
    });
    PumpUntilIdle();
  }

  // The rectangle starts zeroed, so a message that fills nothing yields 0, 0, 0, 0.
  RECT Part(int index) {
    RECT rect{};
    SendMessageW(bar, SB_GETRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&rect));
    return rect;
  }

  Recorder recorder;
  HWND top = nullptr;
  HWND bar = nullptr;
  std::vector<std::string> heard;
};

TEST(StatusBarAnswersTest, WindowTextIsPartZerosText) {
  AnsweringBar f;
  SendMessageW(f.bar, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(u"Listo"));
  SendMessageW(f.bar, SB_SETTEXTW, 1, reinterpret_cast<LPARAM>(u"otra parte"));
  EXPECT_EQ(GetWindowTextLengthW(f.bar), 5);
  char16_t text[16] = {};
  EXPECT_EQ(GetWindowTextW(f.bar, text, 16), 5);
  EXPECT_EQ(std::u16string(text), u"Listo");
  // Room for three units means two characters and the terminator, hence "Li" and an answer of 2.
  char16_t cut[3] = {};
  EXPECT_EQ(GetWindowTextW(f.bar, cut, 3), 2);
  EXPECT_EQ(std::u16string(cut), u"Li");
  // Setting the window text must replace part 0 alone, so part 1 is read back afterwards too.
  SetWindowTextW(f.bar, u"Guardando");
  char16_t part[16] = {};
  SendMessageW(f.bar, SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(part));
  EXPECT_EQ(std::u16string(part), u"Guardando");
  SendMessageW(f.bar, SB_GETTEXTW, 1, reinterpret_cast<LPARAM>(part));
  EXPECT_EQ(std::u16string(part), u"otra parte");
}

TEST(StatusBarAnswersTest, ClicksTellTheParentThePartHit) {
  struct Case {
    const char* what;
    int x;
    bool right;
    bool twice;
    std::vector<std::string> heard;
  };
  // With edges at 100, 200 and 300, x = 201 falls in the gap before part 2 starts at 202, so it
  // hits no part. A double click is heard as three notices: the first click, the double click,
  // then another click.
  const Case kCases[] = {
      {"a click on part 0", 50, false, false, {"NM_CLICK 0"}},
      {"a click on part 1", 150, false, false, {"NM_CLICK 1"}},
      {"a right click on the last part", 250, true, false, {"NM_RCLICK 2"}},
      {"a double click", 150, false, true, {"NM_CLICK 1", "NM_DBLCLK 1", "NM_CLICK 1"}},
      {"a right double click", 50, true, true, {"NM_RCLICK 0", "NM_RDBLCLK 0", "NM_RCLICK 0"}},
      {"between two parts", 201, false, false, {"NM_CLICK -1"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // A new bar for each case starts with an empty heard list.
    AnsweringBar f;
    const int button = c.right ? VK_RBUTTON : VK_LBUTTON;
    if (c.twice) {
      SyntheticDoubleClick(f.bar, c.x, 10, button);
    } else {
      SyntheticClick(f.bar, c.x, 10, button);
    }
    PumpUntilIdle();
    EXPECT_EQ(f.heard, c.heard);
  }
}

TEST(StatusBarAnswersTest, PartsStartAtTheLeftEdgeWithGapsBetween) {
  AnsweringBar f;
  EXPECT_EQ(f.Part(0).left, 0);
  EXPECT_EQ(f.Part(0).right, 100);
  EXPECT_EQ(f.Part(1).left, 102);
  EXPECT_EQ(f.Part(1).right, 200);
  EXPECT_EQ(f.Part(2).left, 202);
  EXPECT_EQ(f.Part(2).right, 300);
}

// A part's text with control characters is drawn as the same text with blanks.
TEST(StatusBarAnswersTest, ControlCharactersShowAsBlanks) {
  auto picture = [](const char16_t* text) {
    AnsweringBar f;
    SendMessageW(f.bar, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(text));
    // Paints what is pending now, so that the pixels read below show the new text.
    UpdateWindow(f.bar);
    std::vector<COLORREF> pixels;
    for (int y = 0; y < 22; ++y)
      for (int x = 0; x < 100; ++x) pixels.push_back(GetWindowPixel(f.bar, x, y));
    return pixels;
  };
  const std::vector<COLORREF> blanks = picture(u"Lista  de");
  // Each control character stands for one blank, so two of them match the two blanks in "Lista
  // de".
  EXPECT_EQ(picture(u"Lista\u0001\u001Fde"), blanks);
  // Guards against a comparison that passes for nothing, such as every picture coming out empty.
  EXPECT_NE(picture(u"Listade"), blanks) << "the pictures tell texts apart";
}

}  // namespace
}  // namespace zelvo::ui::framework_testing
