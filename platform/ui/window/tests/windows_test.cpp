// Windows: creation and destruction sequences, stale handles, subclassing, window longs, text
// and geometry.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "platform/sys/win_errors.h"
#include "platform/ui/testing/message_recorder.h"
#include "platform/ui/window.h"

namespace zelvo::ui::testing {
namespace {

using Names = std::vector<std::string>;

// The filter is set before the window exists because these messages are sent from inside the
// creation call, before the test has a handle to work with.
TEST(WindowsTest, CreationSendsMessagesInOrder) {
  Recorder recorder;
  recorder.Keep({WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW,
                 WM_ACTIVATE, WM_SETFOCUS, WM_PARENTNOTIFY});
  HWND top = recorder.CreateTop();
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(recorder.Names(top),
            (Names{"WM_GETMINMAXINFO", "WM_NCCREATE", "WM_NCCALCSIZE", "WM_CREATE", "WM_SIZE", "WM_MOVE",
                   "WM_SHOWWINDOW", "WM_ACTIVATE", "WM_SETFOCUS"}));
  // Cleared so that the lists below hold just what creating the child causes, both at the child
  // and at its parent.
  recorder.Clear();
  // A child's creation differs from a top-level one: it is not asked for WM_GETMINMAXINFO and
  // takes neither activation nor focus. The parent hears of it through WM_PARENTNOTIFY.
  HWND child = recorder.CreateChild(top, 7, 5, 6, 50, 40);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(recorder.Names(child),
            (Names{"WM_NCCREATE", "WM_NCCALCSIZE", "WM_CREATE", "WM_SIZE", "WM_MOVE", "WM_SHOWWINDOW"}));
  EXPECT_EQ(recorder.Names(top), (Names{"WM_PARENTNOTIFY"}));
  // WM_SIZE packs the client size, WM_MOVE the place.
  for (const Recorded& r : recorder.Messages()) {
    if (r.window == child && r.message == WM_SIZE) {
      EXPECT_EQ(r.lparam, MAKELPARAM(50, 40));
    }
    if (r.window == child && r.message == WM_MOVE) {
      EXPECT_EQ(r.lparam, MAKELPARAM(5, 6));
    }
  }
  // Creating a visible child must leave activation and focus with the top-level window.
  EXPECT_EQ(GetActiveWindow(), top);
  EXPECT_EQ(GetFocus(), top);
}

TEST(WindowsTest, CreationFailsWhenTheProcedureRefuses) {
  struct Case {
    UINT message;
    LRESULT answer;
  };
  // The two messages refuse with different answers: WM_NCCREATE with FALSE, WM_CREATE with -1. A 0
  // from WM_CREATE would let creation go on.
  const Case kCases[] = {{WM_NCCREATE, FALSE}, {WM_CREATE, -1}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(MessageName(c.message));
    Recorder recorder;
    recorder.Keep({WM_DESTROY, WM_NCDESTROY});
    recorder.On(c.message, [&c](HWND, UINT, WPARAM, LPARAM) { return c.answer; });
    // The count is compared around the call to show that a refused window leaves no entry behind,
    // since there is no handle left to ask about.
    int before = WindowCount();
    EXPECT_EQ(recorder.CreateTop(), nullptr);
    EXPECT_EQ(WindowCount(), before);
    // Names() is called without a window because CreateTop returned null. Both refusals are
    // expected to take the window down through the two destruction messages, even the one at
    // WM_NCCREATE.
    EXPECT_EQ(recorder.Names(), (Names{"WM_DESTROY", "WM_NCDESTROY"}));
  }
}

TEST(WindowsTest, UnknownClassAndOrphanChildFail) {
  EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
  Recorder recorder;
  // The class is known here, so what fails is WS_CHILD with a null parent. The clash in the
  // registration below rests on the same class already being registered.
  EXPECT_EQ(CreateWindowExW(0, u"ZRecorder", u"", WS_CHILD, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  WNDCLASSEXW again{};
  again.cbSize = sizeof again;
  again.lpfnWndProc = &Recorder::Procedure;
  again.lpszClassName = u"zrecorder";  // names compare without regard to case
  EXPECT_EQ(RegisterClassExW(&again), 0);
  EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
}

// WM_DESTROY walks down, each parent before its children and one subtree after the other: top, a,
// a1, b. WM_NCDESTROY then comes back from the leaves: a1, a, b, top. A procedure can therefore
// still reach its children in WM_DESTROY, but not in WM_NCDESTROY.
TEST(WindowsTest, DestructionGoesParentsFirstThenChildrenFirst) {
  Recorder recorder;
  HWND top = recorder.CreateTop();
  HWND a = recorder.CreateChild(top, 1, 0, 0, 10, 10);
  HWND b = recorder.CreateChild(top, 2, 10, 0, 10, 10);
  HWND a1 = recorder.CreateChild(a, 3, 0, 0, 5, 5);
  // The deepest window holds the capture, which fixes the moment it is lost: after the last
  // WM_DESTROY and just before a1's own WM_NCDESTROY.
  SetCapture(a1);
  recorder.Keep({WM_DESTROY, WM_NCDESTROY, WM_CAPTURECHANGED});
  recorder.Clear();
  ASSERT_TRUE(DestroyWindow(top));
  // Pairs of window and message keep the order across windows, which a list of names for one
  // window would lose.
  std::vector<std::pair<HWND, UINT>> got;
  for (const Recorded& r : recorder.Messages()) got.emplace_back(r.window, r.message);
  std::vector<std::pair<HWND, UINT>> expected = {
      {top, WM_DESTROY},  {a, WM_DESTROY},   {a1, WM_DESTROY},  {b, WM_DESTROY},    {a1, WM_CAPTURECHANGED},
      {a1, WM_NCDESTROY}, {a, WM_NCDESTROY}, {b, WM_NCDESTROY}, {top, WM_NCDESTROY}};
  EXPECT_EQ(got, expected);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(GetFocus(), nullptr);
  EXPECT_EQ(GetActiveWindow(), nullptr);
}

TEST(WindowsTest, StaleHandleFailsEverythingAndIsNeverReused) {
  Recorder recorder;
  HWND top = recorder.CreateTop();
  ASSERT_TRUE(DestroyWindow(top));
  EXPECT_FALSE(IsWindow(top));
  EXPECT_FALSE(DestroyWindow(top));
  EXPECT_EQ(SendMessageW(top, WM_GETTEXTLENGTH, 0, 0), 0);
  EXPECT_FALSE(PostMessageW(top, WM_USER, 0, 0));
  // 0 is also a valid user data value, so the last error alone tells a failed read from an empty
  // one. It is reset first so that an earlier failure cannot pass for this one.
  SetLastError(0);
  EXPECT_EQ(GetWindowLongPtrW(top, GWLP_USERDATA), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  RECT rect;
  EXPECT_FALSE(GetWindowRect(top, &rect));
  EXPECT_EQ(GetDC(top), nullptr);
  EXPECT_FALSE(InvalidateRect(top, nullptr, TRUE));
  // The slot is taken again by a new window under another handle.
  HWND next = recorder.CreateTop();
  // A handle kept after its window is gone must not come to mean a newer window, so the old value
  // stays invalid even while the new window lives.
  EXPECT_NE(next, top);
  EXPECT_FALSE(IsWindow(top));
  EXPECT_TRUE(IsWindow(next));
  // Handles are 32-bit values, as interfaces carry them.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(next) >> 32, 0u);
}

TEST(WindowsTest, ProcedureMayDestroyItsOwnWindow) {
  Recorder recorder;
  HWND top = recorder.CreateTop();
  // Starts at -1 so that the 0 expected at the end also proves that the handler ran.
  LONG_PTR seen = -1;
  recorder.On(WM_USER, [&](HWND window, UINT, WPARAM, LPARAM) -> LRESULT {
    DestroyWindow(window);
    // The handle is dead at once; the record stays until the procedure returns.
    seen = GetWindowLongPtrW(window, GWLP_USERDATA);
    // Calls the default procedure with a handle that is already dead, as a procedure does when it
    // destroys its window and then falls through to the default handling.
    return DefWindowProcW(window, WM_USER, 0, 0) + 5;
  });
  // A value other than 0 is stored so that reading 0 after DestroyWindow shows the handle is dead,
  // not that nothing was ever set.
  SetWindowLongPtrW(top, GWLP_USERDATA, 42);
  PostMessageW(top, WM_USER, 0, 0);
  PostMessageW(top, WM_USER + 1, 0, 0);  // dropped with the window
  recorder.Keep({WM_USER, WM_USER + 1, WM_NCDESTROY});
  PumpUntilIdle();
  EXPECT_EQ(seen, 0);
  EXPECT_FALSE(IsWindow(top));
  // WM_NCDESTROY is sent while WM_USER is still being handled, yet it is listed second: a message
  // is recorded on entry, before its handler runs. WM_USER+1 was already queued and must not
  // appear.
  EXPECT_EQ(recorder.Names(), (Names{"WM_USER", "WM_NCDESTROY"}));
}

// The procedure that Subclass hands messages on to. It is a global because a window procedure is a
// plain function pointer and cannot carry captured state.
LRESULT (*g_previous)(HWND, UINT, WPARAM, LPARAM) = nullptr;
// Messages in the order Subclass received them. As a global it outlives a test, so it has to be
// cleared before use.
std::vector<UINT> g_subclass_seen;

LRESULT Subclass(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Logged before the choice below, so the list holds handled and forwarded messages alike.
  g_subclass_seen.push_back(message);
  if (message == WM_USER) return 77;  // handled here, never reaches the class procedure
  return CallWindowProcW(g_previous, window, message, wparam, lparam);
}

TEST(WindowsTest, SubclassingChainsProcedures) {
  Recorder recorder;
  HWND top = recorder.CreateTop();
  // Setting GWLP_WNDPROC returns the procedure it replaces, which is the link to the rest of the
  // chain. Without it Subclass could not pass anything on.
  g_previous =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrW(top, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Subclass)));
  EXPECT_EQ(g_previous, &Recorder::Procedure);
  recorder.Keep({WM_USER, WM_USER + 1});
  recorder.Clear();
  g_subclass_seen.clear();
  EXPECT_EQ(SendMessageW(top, WM_USER, 0, 0), 77);
  SendMessageW(top, WM_USER + 1, 0, 0);
  EXPECT_EQ(g_subclass_seen, (std::vector<UINT>{WM_USER, WM_USER + 1}));
  // The recorder sits behind Subclass, so it misses WM_USER, answered there with 77, and sees just
  // the forwarded message.
  EXPECT_EQ(recorder.Names(), (Names{"WM_USER+1"}));
  // From here on messages go straight to Recorder::Procedure again and no longer reach the globals
  // above.
  SetWindowLongPtrW(top, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_previous));
}

TEST(WindowsTest, WindowLongs) {
  Recorder recorder;
  HWND top = recorder.CreateTop();
  HWND child = recorder.CreateChild(top, 12, 0, 0, 10, 10);
  struct Case {
    const char* name;
    HWND window;
    int index;
    LONG_PTR value;
    bool stored;
  };
  // An index from 0 up is a byte offset into the window's extra bytes. Values are 8 bytes wide, so
  // offsets 0 and 8 use up 16 bytes and offset 16 lies past the end. The first value needs more
  // than 32 bits, so a store cut to 32 bits would show.
  const Case kCases[] = {
      {"user data", top, GWLP_USERDATA, 0x123456789A, true},
      {"id", child, GWLP_ID, 99, true},
      {"extra bytes at 0", top, 0, -5, true},
      {"extra bytes at 8", top, 8, 0x1122334455667788, true},
      {"past the extra bytes", top, 16, 1, false},
      {"negative offset not a long", top, -100, 1, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A refused index reads back as 0, which could also be a stored value, so the error code is
    // checked as well and must not be left over from the previous row.
    SetLastError(0);
    SetWindowLongPtrW(c.window, c.index, c.value);
    EXPECT_EQ(GetWindowLongPtrW(c.window, c.index), c.stored ? c.value : 0);
    if (!c.stored) {
      EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
    }
  }
  // Relies on the "id" row above, which changed the child's id from 12 to 99. Lookup by id has to
  // follow the change.
  EXPECT_EQ(GetDlgItem(top, 99), child);
  EXPECT_EQ(GetDlgCtrlID(child), 99);
  EXPECT_EQ(GetWindowLongPtrW(child, GWLP_HWNDPARENT), reinterpret_cast<LONG_PTR>(top));

  recorder.Keep({WM_STYLECHANGING, WM_STYLECHANGED});
  recorder.Clear();
  LONG style = GetWindowLongW(child, GWL_STYLE);
  // The call replaces the whole style, so the new bit is added to the value just read. WS_VISIBLE
  // must still be there afterwards.
  SetWindowLongW(child, GWL_STYLE, style | WS_TABSTOP);
  EXPECT_EQ(recorder.Names(child), (Names{"WM_STYLECHANGING", "WM_STYLECHANGED"}));
  EXPECT_TRUE(GetWindowLongW(child, GWL_STYLE) & WS_TABSTOP);
  EXPECT_TRUE(GetWindowLongW(child, GWL_STYLE) & WS_VISIBLE);
}

TEST(WindowsTest, TextInTheAnsiCodePageIsCutAtTheBuffer) {
  Recorder recorder;
  HWND top = recorder.CreateTop();
  char16_t wide[16];
  GetWindowTextW(top, wide, 16);
  EXPECT_EQ(std::u16string(wide), u"top");
  // Byte 0x80 is what tells the code pages apart: Windows-1252 makes it U+20AC, while Latin-1
  // would give U+0080.
  ASSERT_TRUE(SetWindowTextA(top, "A\xF1o \x80"));  // "Año €" in Windows-1252
  ASSERT_EQ(GetWindowTextLengthW(top), 5);
  GetWindowTextW(top, wide, 16);
  EXPECT_EQ(std::u16string(wide), u"A\u00F1o \u20AC");
  char ansi[16];
  // The size counts the terminator: a buffer of 3 takes two characters and the zero, and the
  // result is the 2 copied, not the full length of 5.
  EXPECT_EQ(GetWindowTextA(top, ansi, 3), 2);
  EXPECT_STREQ(ansi, "A\xF1");
  EXPECT_EQ(GetWindowTextA(top, ansi, 16), 5);
  EXPECT_STREQ(ansi, "A\xF1o \x80");
  // Room for the terminator alone: nothing is copied, but the buffer is still ended, overwriting
  // the 'A' left from the read above.
  EXPECT_EQ(GetWindowTextW(top, wide, 1), 0);
  EXPECT_EQ(wide[0], 0);
}

TEST(WindowsTest, GeometryOfChildrenAndCentring) {
  Recorder recorder;
  HWND top = recorder.CreateTop(400, 300);  // at (10, 20)
  HWND child = recorder.CreateChild(top, 1, 30, 40, 100, 50);
  HWND grandchild = recorder.CreateChild(child, 2, 5, 5, 20, 20);
  RECT rect;
  ASSERT_TRUE(GetWindowRect(grandchild, &rect));
  EXPECT_EQ(rect.left, 10 + 30 + 5);
  EXPECT_EQ(rect.top, 20 + 40 + 5);
  EXPECT_EQ(rect.right, rect.left + 20);
  GetClientRect(child, &rect);
  EXPECT_EQ(rect.right, 100);
  EXPECT_EQ(rect.bottom, 50);
  POINT p{1, 2};
  // Each step up adds the window's place in its parent: 1 + 5 + 30 = 36 and 2 + 5 + 40 = 47.
  MapWindowPoints(grandchild, top, &p, 1);
  EXPECT_EQ(p.x, 36);
  EXPECT_EQ(p.y, 47);
  // The point is also the grandchild's top left corner, but this call looks at direct children
  // alone. WindowFromPoint below takes screen coordinates and goes down to the deepest window.
  EXPECT_EQ(ChildWindowFromPoint(top, POINT{35, 45}), child);
  EXPECT_EQ(WindowFromPoint(POINT{10 + 30 + 6, 20 + 40 + 6}), grandchild);
  EXPECT_TRUE(IsChild(top, grandchild));
  EXPECT_FALSE(IsChild(grandchild, top));
  EXPECT_EQ(GetAncestor(grandchild, GA_ROOT), top);

  // An owned popup centred over its owner.
  HWND popup =
      CreateWindowExW(0, u"ZRecorder", u"popup", WS_POPUP, 0, 0, 100, 50, top, nullptr, nullptr, nullptr);
  // For a popup GetParent gives the owner, although the popup is not a child of it.
  EXPECT_EQ(GetParent(popup), top);
  EXPECT_EQ(GetWindow(popup, GW_OWNER), top);
  ASSERT_TRUE(CenterWindow(popup, nullptr));
  GetWindowRect(popup, &rect);
  EXPECT_EQ(rect.left, 10 + (400 - 100) / 2);
  EXPECT_EQ(rect.top, 20 + (300 - 50) / 2);
  // Owned windows go with their owner.
  DestroyWindow(top);
  EXPECT_FALSE(IsWindow(popup));
}

// A top-level window centred without a shown owner (none, hidden or minimised) goes to the
// middle of the work area (1920 x 1040 offscreen); centred over an owner that is partly off the
// screen it stays inside the work area, its top left corner inside when it is larger.
TEST(WindowsTest, CentredTopLevelWindowsStayInsideTheWorkArea) {
  struct Case {
    const char* name;
    RECT owner;  // empty: none
    DWORD owner_style;
    SIZE size;
    POINT placed;
  };
  // Centred in the work area: (1920 - 200) / 2 = 860 and (1040 - 100) / 2 = 470. Over the owner
  // past the bottom right, whose middle is (1950, 1100), the box would start at (1850, 1050) and
  // is pulled back to 1920 - 200 = 1720 and 1040 - 100 = 940. The largest box would start at
  // (-290, -80) and is held at (0, 0).
  const Case kCases[] = {
      {"no owner", {}, 0, {200, 100}, {860, 470}},
      {"hidden owner", {0, 0, 300, 200}, 0, {200, 100}, {860, 470}},
      {"minimised owner", {0, 0, 300, 200}, WS_VISIBLE | WS_MINIMIZE, {200, 100}, {860, 470}},
      {"owner past the bottom right", {1800, 1000, 2100, 1200}, WS_VISIBLE, {200, 100}, {1720, 940}},
      {"owner past the top left", {-500, -300, -200, -100}, WS_VISIBLE, {200, 100}, {0, 0}},
      {"larger than the work area", {}, 0, {2500, 1200}, {0, 0}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    HWND owner = nullptr;
    if (c.owner.right > c.owner.left)
      owner = CreateWindowExW(0, u"ZRecorder", u"owner", WS_POPUP | c.owner_style, c.owner.left, c.owner.top,
                              c.owner.right - c.owner.left, c.owner.bottom - c.owner.top, nullptr, nullptr,
                              nullptr, nullptr);
    // Starts at (5, 5), which no row expects, so a call that moved nothing would fail.
    HWND box = CreateWindowExW(0, u"ZRecorder", u"box", WS_POPUP, 5, 5, c.size.cx, c.size.cy, owner, nullptr,
                               nullptr, nullptr);
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(CenterWindow(box, nullptr));
    RECT rect{};
    GetWindowRect(box, &rect);
    EXPECT_EQ(rect.left, c.placed.x);
    EXPECT_EQ(rect.top, c.placed.y);
    // The box goes first, because destroying the owner would take the box with it and leave its
    // handle stale.
    DestroyWindow(box);
    if (owner) DestroyWindow(owner);
  }
}

TEST(WindowsTest, ChildrenEnumerateDepthFirstInCreationOrder) {
  Recorder recorder;
  HWND top = recorder.CreateTop();
  HWND a = recorder.CreateChild(top, 1, 0, 0, 10, 10);
  HWND a1 = recorder.CreateChild(a, 2, 0, 0, 5, 5);
  HWND b = recorder.CreateChild(top, 3, 0, 0, 10, 10);
  std::vector<HWND> seen;
  EnumChildWindows(
      top,
      [](HWND window, LPARAM data) {
        // The callback is a plain function pointer and cannot capture, so the vector's address
        // travels in the LPARAM.
        reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
        // TRUE asks for the next window; FALSE would end the enumeration early.
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&seen));
  EXPECT_EQ(seen, (std::vector<HWND>{a, a1, b}));
  // Siblings are linked apart from descendants: after a comes b, not a1, which lies below a.
  EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
  EXPECT_EQ(GetWindow(top, GW_CHILD), a);
}

TEST(WindowsTest, SystemParametersTheCallersRead) {
  RECT work{};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_EQ(work.right, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(work.bottom, 1040);  // the screen less the task bar
  UINT lines = 0;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0));
  EXPECT_EQ(lines, 3u);
  LOGFONTW icon_font{};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof icon_font, &icon_font, 0));
  EXPECT_EQ(std::u16string(icon_font.lfFaceName), u"Tahoma");
  // A negative height gives the character height in pixels, without the internal leading that a
  // positive cell height includes.
  EXPECT_EQ(icon_font.lfHeight, -11);

  struct Case {
    const char* name;
    UINT size;
    bool ok;
  };
  // Two sizes are accepted: the full structure and the shorter form that ends before
  // iPaddedBorderWidth, used by callers built for the older layout.
  const Case kCases[] = {
      {"the whole structure", sizeof(NONCLIENTMETRICSW), true},
      {"without the padded border", offsetof(NONCLIENTMETRICSW, iPaddedBorderWidth), true},
      {"another size", 12, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = c.size;
    metrics.iPaddedBorderWidth = 77;  // past a short size: left alone
    EXPECT_EQ(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, c.size, &metrics, 0) != FALSE, c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(metrics.iScrollWidth, GetSystemMetrics(SM_CXVSCROLL));
    EXPECT_EQ(metrics.lfCaptionFont.lfWeight, 700);
    EXPECT_EQ(std::u16string(metrics.lfMessageFont.lfFaceName), u"Tahoma");
    // The full size has the field filled, so 0 replaces the 77. With the short size the field lies
    // beyond what the caller declared and must not be written.
    EXPECT_EQ(metrics.iPaddedBorderWidth, c.size == sizeof(NONCLIENTMETRICSW) ? 0 : 77);
  }
  EXPECT_FALSE(SystemParametersInfoW(0x1234, 0, &lines, 0));
  EXPECT_FALSE(SystemParametersInfoW(SPI_GETWORKAREA, 0, nullptr, 0));
}

TEST(WindowsTest, AWindowKeepsItsBigAndSmallIcons) {
  Recorder recorder;
  HWND top = recorder.CreateTop();
  // Made-up handle values are enough here, as the icons are just stored and handed back, not
  // drawn.
  HICON big = reinterpret_cast<HICON>(uintptr_t{0x1001});
  HICON small = reinterpret_cast<HICON>(uintptr_t{0x1002});
  EXPECT_EQ(SendMessageW(top, WM_GETICON, ICON_SMALL2, 0), 0);
  // WM_SETICON answers with the icon it replaces, hence 0 the first time and the old small icon
  // when it is taken away at the end.
  EXPECT_EQ(SendMessageW(top, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big)), 0);
  EXPECT_EQ(SendMessageW(top, WM_GETICON, ICON_SMALL2, 0), reinterpret_cast<LRESULT>(big));  // none small yet
  EXPECT_EQ(SendMessageW(top, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small)), 0);
  EXPECT_EQ(SendMessageW(top, WM_GETICON, ICON_SMALL, 0), reinterpret_cast<LRESULT>(small));
  EXPECT_EQ(SendMessageW(top, WM_GETICON, ICON_BIG, 0), reinterpret_cast<LRESULT>(big));
  EXPECT_EQ(SendMessageW(top, WM_GETICON, ICON_SMALL2, 0), reinterpret_cast<LRESULT>(small));
  EXPECT_EQ(SendMessageW(top, WM_SETICON, ICON_SMALL, 0), reinterpret_cast<LRESULT>(small));
  DestroyWindow(top);
}

}  // namespace
}  // namespace zelvo::ui::testing
