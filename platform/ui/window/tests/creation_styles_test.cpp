// The styles a window has beyond those it was made or set with: a window that is not a plain
// child clips its siblings, an overlapped one has a caption, and a standing-out frame has the
// raised window edge.
#include <gtest/gtest.h>

#include "platform/ui/testing/message_recorder.h"
#include "platform/ui/window.h"

namespace zelvo::ui::testing {
namespace {

// Makes windows and reads both of their style words back, comparing each whole, so an unexpected
// extra bit fails a case just as a missing one does. Each test walks a table with a fresh window
// per row: the first checks the styles right after creation, the second after one word is replaced
// on the live window. One recorder and one parent window serve a whole table, and only the child
// rows use the parent.
DWORD StyleOf(HWND window) {
  // The cast keeps the low 32 bits, so WS_POPUP, the top bit, compares equal to the DWORD
  // constants even if the LONG_PTR came back negative.
  return static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
}
DWORD ExStyleOf(HWND window) {
  return static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
}

TEST(CreationStylesTest, StylesAddedAtCreation) {
  struct Case {
    const char* what;
    DWORD style;
    DWORD ex_style;
    DWORD expected_style;
    DWORD expected_ex_style;
  };
  // WS_OVERLAPPED is 0, so the first row starts with no bits and all it expects was added. A
  // static edge keeps the window edge off the popup with a sizing frame, but not off the
  // overlapped window.
  const Case kCases[] = {
      {"overlapped", WS_OVERLAPPED, 0, WS_CLIPSIBLINGS | WS_CAPTION, WS_EX_WINDOWEDGE},
      {"overlapped with a static edge", WS_OVERLAPPED, WS_EX_STATICEDGE, WS_CLIPSIBLINGS | WS_CAPTION,
       WS_EX_STATICEDGE | WS_EX_WINDOWEDGE},
      {"popup", WS_POPUP, 0, WS_POPUP | WS_CLIPSIBLINGS, 0},
      {"popup asking for the window edge without a frame", WS_POPUP, WS_EX_WINDOWEDGE, WS_POPUP | WS_CLIPSIBLINGS,
       0},
      {"popup with a dialog frame", WS_POPUP | WS_DLGFRAME, 0, WS_POPUP | WS_CLIPSIBLINGS | WS_DLGFRAME,
       WS_EX_WINDOWEDGE},
      {"popup with a sizing frame and a static edge", WS_POPUP | WS_THICKFRAME, WS_EX_STATICEDGE,
       WS_POPUP | WS_CLIPSIBLINGS | WS_THICKFRAME, WS_EX_STATICEDGE},
      {"modal frame", WS_POPUP, WS_EX_DLGMODALFRAME, WS_POPUP | WS_CLIPSIBLINGS,
       WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE},
      {"child", WS_CHILD, 0, WS_CHILD, 0},
      {"child asking for the window edge", WS_CHILD, WS_EX_WINDOWEDGE, WS_CHILD, 0},
      {"child with a sizing frame", WS_CHILD | WS_THICKFRAME, 0, WS_CHILD | WS_THICKFRAME, WS_EX_WINDOWEDGE},
      {"child with a client edge", WS_CHILD | WS_BORDER, WS_EX_CLIENTEDGE, WS_CHILD | WS_BORDER, WS_EX_CLIENTEDGE},
  };
  Recorder recorder;
  HWND parent = recorder.CreateTop();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // A child cannot be created without a parent.
    HWND window = CreateWindowExW(c.ex_style, u"ZRecorder", u"", c.style, 0, 0, 50, 50,
                                  (c.style & WS_CHILD) ? parent : nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(StyleOf(window), c.expected_style);
    EXPECT_EQ(ExStyleOf(window), c.expected_ex_style);
    DestroyWindow(window);
  }
}

TEST(CreationStylesTest, StylesAddedWhenSet) {
  struct Case {
    const char* what;
    DWORD made;  // the style it is made with
    // Picks the word that value replaces whole, GWL_STYLE or GWL_EXSTYLE.
    int index;
    DWORD value;
    DWORD expected_style;
    DWORD expected_ex_style;
  };
  // In the first row the dialog frame brings the window edge at creation; setting plain WS_POPUP
  // drops both, yet WS_CLIPSIBLINGS stays.
  const Case kCases[] = {
      {"a top-level window keeps clipping its siblings", WS_POPUP | WS_DLGFRAME, GWL_STYLE, WS_POPUP,
       WS_POPUP | WS_CLIPSIBLINGS, 0},
      {"a sizing frame set takes the window edge", WS_POPUP, GWL_STYLE, WS_POPUP | WS_THICKFRAME,
       WS_POPUP | WS_CLIPSIBLINGS | WS_THICKFRAME, WS_EX_WINDOWEDGE},
      {"a static edge set keeps the window edge off", WS_POPUP | WS_DLGFRAME, GWL_EXSTYLE, WS_EX_STATICEDGE,
       WS_POPUP | WS_CLIPSIBLINGS | WS_DLGFRAME, WS_EX_STATICEDGE},
      {"a child may stop clipping its siblings", WS_CHILD | WS_CLIPSIBLINGS, GWL_STYLE, WS_CHILD, WS_CHILD, 0},
  };
  Recorder recorder;
  HWND parent = recorder.CreateTop();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // The extended style starts at 0, so a window edge seen later was never asked for.
    HWND window = CreateWindowExW(0, u"ZRecorder", u"", c.made, 0, 0, 50, 50, (c.made & WS_CHILD) ? parent : nullptr,
                                  nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    SetWindowLongPtrW(window, c.index, static_cast<LONG_PTR>(c.value));
    EXPECT_EQ(StyleOf(window), c.expected_style);
    EXPECT_EQ(ExStyleOf(window), c.expected_ex_style);
    DestroyWindow(window);
  }
}

}  // namespace
}  // namespace zelvo::ui::testing
