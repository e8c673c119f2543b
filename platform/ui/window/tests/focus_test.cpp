// Focus and activation move when the window that has them is hidden, disabled or destroyed:
// a hidden child gives the focus to its parent, a disabled parent leaves its child the focus,
// and a top-level window that goes gives the activation to its owner or to the window active
// before it, so that typed keys still arrive.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/synthetic_input.h"
#include "platform/ui/testing/message_recorder.h"
#include "platform/ui/window.h"

namespace zelvo::ui::testing {
namespace {

using Names = std::vector<std::string>;

// Two top-level windows, "other" made first and "main" active over it, whose "panel" holds
// the focused "field"; with a popup, "popup" is owned by main, active, its "popup field"
// focused.
struct Scene {
  HWND other = nullptr;
  HWND main = nullptr;
  HWND panel = nullptr;
  HWND field = nullptr;
  HWND popup = nullptr;
  HWND popup_field = nullptr;

  std::string NameOf(HWND window) const {
    const std::map<HWND, std::string> names = {{other, "other"}, {main, "main"},   {panel, "panel"},
                                               {field, "field"}, {popup, "popup"}, {popup_field, "popup field"}};
    if (!window) return "none";
    auto found = names.find(window);
    return found == names.end() ? "?" : found->second;
  }
};

Scene MakeScene(Recorder& recorder, bool with_popup) {
  Scene s;
  s.other = recorder.CreateTop();
  s.main = recorder.CreateTop(300, 200);
  s.panel = recorder.CreateChild(s.main, 1, 10, 10, 200, 100);
  s.field = recorder.CreateChild(s.panel, 2, 10, 10, 80, 20);
  SetFocus(s.field);
  if (with_popup) {
    s.popup = CreateWindowExW(0, u"ZRecorder", u"popup", WS_POPUP | WS_CAPTION | WS_VISIBLE, 50, 50, 150, 80,
                              s.main, nullptr, nullptr, nullptr);
    s.popup_field = recorder.CreateChild(s.popup, 3, 5, 5, 60, 20);
    SetFocus(s.popup_field);
  }
  PumpUntilIdle();
  return s;
}

// The focus and activation messages as "window MESSAGE", WM_ACTIVATE with its state and the
// other window of the change.
Names Moves(const Recorder& recorder, const Scene& s) {
  Names moves;
  for (const Recorded& r : recorder.Messages()) {
    std::string line = s.NameOf(r.window) + " " + MessageName(r.message);
    if (r.message == WM_ACTIVATE)
      line += std::string(LOWORD(r.wparam) == WA_INACTIVE ? " inactive " : " active ") +
              s.NameOf(reinterpret_cast<HWND>(r.lparam));
    moves.push_back(line);
  }
  return moves;
}

TEST(FocusTest, FocusAndActivationMoveAsWindowsGo) {
  using Step = std::function<void(const Scene&)>;
  constexpr UINT kHideFlags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_HIDEWINDOW;
  struct Case {
    const char* what;
    bool popup;
    Step prepare;  // before the recording starts
    Step act;
    Names moves;
    const char* focus;
    const char* active;
  };
  const Step nothing = [](const Scene&) {};
  const Names popup_goes_to_main = {"popup WM_ACTIVATE inactive main", "popup field WM_KILLFOCUS",
                                    "main WM_ACTIVATE active popup", "field WM_SETFOCUS"};
  const Names main_goes_to_other = {"main WM_ACTIVATE inactive other", "field WM_KILLFOCUS",
                                    "other WM_ACTIVATE active main", "other WM_SETFOCUS"};
  const Case kCases[] = {
      {"hiding the focused child gives the focus to its parent", false, nothing,
       [](const Scene& s) { ShowWindow(s.field, SW_HIDE); }, Names{"field WM_KILLFOCUS", "panel WM_SETFOCUS"},
       "panel", "main"},
      {"SWP_HIDEWINDOW on the focused child does the same", false, nothing,
       [&](const Scene& s) { SetWindowPos(s.field, nullptr, 0, 0, 0, 0, kHideFlags); },
       Names{"field WM_KILLFOCUS", "panel WM_SETFOCUS"}, "panel", "main"},
      {"hiding the focused child's parent gives the focus to the parent's parent", false, nothing,
       [](const Scene& s) { ShowWindow(s.panel, SW_HIDE); }, Names{"field WM_KILLFOCUS", "main WM_SETFOCUS"},
       "main", "main"},
      {"destroying the focused child gives the focus to its parent", false, nothing,
       [](const Scene& s) { DestroyWindow(s.field); }, Names{"field WM_KILLFOCUS", "panel WM_SETFOCUS"}, "panel",
       "main"},
      {"hiding a child whose parent is disabled leaves no focus", false,
       [](const Scene& s) { EnableWindow(s.panel, FALSE); }, [](const Scene& s) { ShowWindow(s.field, SW_HIDE); },
       Names{"field WM_KILLFOCUS"}, "none", "main"},
      {"disabling the focused child's parent keeps the focus", false, nothing,
       [](const Scene& s) { EnableWindow(s.panel, FALSE); }, Names{}, "field", "main"},
      {"disabling the top-level window keeps its child the focus", false, nothing,
       [](const Scene& s) { EnableWindow(s.main, FALSE); }, Names{}, "field", "main"},
      {"disabling the focused window itself takes the focus away", false, nothing,
       [](const Scene& s) { EnableWindow(s.field, FALSE); }, Names{"field WM_KILLFOCUS"}, "none", "main"},
      {"destroying the active popup activates its owner", true, nothing,
       [](const Scene& s) { DestroyWindow(s.popup); }, popup_goes_to_main, "field", "main"},
      {"hiding the active popup activates its owner", true, nothing,
       [](const Scene& s) { ShowWindow(s.popup, SW_HIDE); }, popup_goes_to_main, "field", "main"},
      {"SWP_HIDEWINDOW|SWP_NOACTIVATE on the active popup activates its owner", true, nothing,
       [&](const Scene& s) { SetWindowPos(s.popup, nullptr, 0, 0, 0, 0, kHideFlags | SWP_NOACTIVATE); },
       popup_goes_to_main, "field", "main"},
      {"a popup whose owner is disabled activates the window active before", true,
       [](const Scene& s) { EnableWindow(s.main, FALSE); }, [](const Scene& s) { ShowWindow(s.popup, SW_HIDE); },
       Names{"popup WM_ACTIVATE inactive other", "popup field WM_KILLFOCUS", "other WM_ACTIVATE active popup",
             "other WM_SETFOCUS"},
       "other", "other"},
      {"destroying the active window activates the window active before", false, nothing,
       [](const Scene& s) { DestroyWindow(s.main); }, main_goes_to_other, "other", "other"},
      {"hiding the active window activates the window active before", false, nothing,
       [](const Scene& s) { ShowWindow(s.main, SW_HIDE); }, main_goes_to_other, "other", "other"},
      {"SWP_HIDEWINDOW|SWP_NOACTIVATE on the active window does the same", false, nothing,
       [&](const Scene& s) { SetWindowPos(s.main, nullptr, 0, 0, 0, 0, kHideFlags | SWP_NOACTIVATE); },
       main_goes_to_other, "other", "other"},
      {"a hidden window is passed over", false, [](const Scene& s) { ShowWindow(s.other, SW_HIDE); },
       [](const Scene& s) { ShowWindow(s.main, SW_HIDE); },
       Names{"main WM_ACTIVATE inactive none", "field WM_KILLFOCUS"}, "none", "none"},
      {"hiding the last window leaves nothing active", false, [](const Scene& s) { DestroyWindow(s.other); },
       [](const Scene& s) { ShowWindow(s.main, SW_HIDE); },
       Names{"main WM_ACTIVATE inactive none", "field WM_KILLFOCUS"}, "none", "none"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Recorder recorder;
    Scene s = MakeScene(recorder, c.popup);
    c.prepare(s);
    PumpUntilIdle();
    recorder.Keep({WM_ACTIVATE, WM_SETFOCUS, WM_KILLFOCUS});
    c.act(s);
    PumpUntilIdle();
    EXPECT_EQ(Moves(recorder, s), c.moves);
    EXPECT_EQ(s.NameOf(GetFocus()), c.focus);
    EXPECT_EQ(s.NameOf(GetActiveWindow()), c.active);
    // Once what was disabled is enabled again (a disabled window hears no keys), typed keys
    // reach the focus window, or the active window when none has the focus.
    for (HWND window : {s.main, s.panel, s.field})
      if (IsWindow(window)) EnableWindow(window, TRUE);
    EXPECT_EQ(s.NameOf(GetFocus()), c.focus) << "enabling moves no focus";
    recorder.Keep({WM_CHAR});
    SyntheticType(u"x");
    PumpUntilIdle();
    HWND expected = GetFocus() ? GetFocus() : GetActiveWindow();
    if (expected) {
      EXPECT_EQ(recorder.Names(expected), Names{"WM_CHAR"});
    } else {
      EXPECT_EQ(recorder.Names(), Names{});
    }
  }
}

// The layer refuses SetFocus on a hidden or disabled window (the caller's mistake is not turned
// into a focus no one sees), and the focus stays where it was.
TEST(FocusTest, SetFocusRefusesHiddenAndDisabledWindows) {
  Recorder recorder;
  Scene s = MakeScene(recorder, false);
  HWND hidden = recorder.CreateChild(s.panel, 4, 100, 10, 50, 20, WS_CHILD);
  HWND disabled = recorder.CreateChild(s.panel, 5, 100, 40, 50, 20, WS_CHILD | WS_VISIBLE | WS_DISABLED);
  for (HWND refused : {hidden, disabled}) {
    EXPECT_EQ(SetFocus(refused), nullptr);
    EXPECT_EQ(GetFocus(), s.field);
  }
}

}  // namespace
}  // namespace zelvo::ui::testing
