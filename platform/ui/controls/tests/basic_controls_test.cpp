// Buttons, edits and statics: the messages each answers and the notifications they cause.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <tuple>
#include <string>

#include "platform/sys/module.h"
#include "platform/ui/controls.h"
#include "platform/ui/icons.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/testing/message_recorder.h"
#include "platform/ui/testing/ui_test_env.h"

namespace zelvo::ui::testing {
namespace {

// The WM_COMMAND codes the parent heard from one control.
std::vector<WORD> Codes(const Recorder& recorder, HWND control) {
  std::vector<WORD> codes;
  // A control puts its handle in lparam and its code in the high word of wparam. Matching the
  // handle rather than the id also works for controls created without an id.
  for (const Recorded& r : recorder.Messages())
    if (r.message == WM_COMMAND && reinterpret_cast<HWND>(r.lparam) == control)
      codes.push_back(HIWORD(r.wparam));
  return codes;
}

HWND MakeControl(HWND parent, const char16_t* cls, DWORD style, int id = 50) {
  // For a child window the menu argument carries the control id, hence the cast from int by way of
  // intptr_t.
  return CreateWindowExW(0, cls, u"", WS_CHILD | WS_VISIBLE | style, 5, 5, 120, 40, parent,
                         reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
}

TEST(BasicControlsTest, EditNotifications) {
  struct Case {
    const char* name;
    DWORD style;
    std::vector<WORD> on_set_text;
    std::u16string typed_text;
  };
  // A multi-line edit sends no EN_UPDATE or EN_CHANGE for a text set by the program, while a
  // one-line edit sends both. Typing notifies in either style, so only on_set_text differs between
  // the cases.
  const Case kCases[] = {
      {"one line", ES_AUTOHSCROLL, {EN_UPDATE, EN_CHANGE}, u"xyab"},
      {"multi-line", ES_MULTILINE, {}, u"xyab"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    HWND top = recorder.CreateTop();
    HWND edit = MakeControl(top, u"Edit", c.style);
    ASSERT_NE(edit, nullptr);
    PumpUntilIdle();
    recorder.Keep({WM_COMMAND});
    SetWindowTextW(edit, u"xy");
    EXPECT_EQ(Codes(recorder, edit), c.on_set_text);
    // A text set by the program leaves the modified flag clear; the typing further down is what
    // sets it.
    EXPECT_EQ(SendMessageW(edit, EM_GETMODIFY, 0, 0), 0);
    SetFocus(edit);
    SendMessageW(edit, EM_SETSEL, 2, 2);
    // Keep is called again to start the record afresh. Otherwise the codes caused by
    // SetWindowTextW and SetFocus would stand before the four that the typing is expected to give.
    recorder.Keep({WM_COMMAND});
    SyntheticType(u"ab");
    PumpUntilIdle();
    // Each typed character gives its own pair, update before change, so two characters make four
    // codes.
    EXPECT_EQ(Codes(recorder, edit), (std::vector<WORD>{EN_UPDATE, EN_CHANGE, EN_UPDATE, EN_CHANGE}));
    char16_t text[16];
    GetWindowTextW(edit, text, 16);
    EXPECT_EQ(std::u16string(text), c.typed_text);
    EXPECT_NE(SendMessageW(edit, EM_GETMODIFY, 0, 0), 0);
    DWORD start = 0, end = 0;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    // The caret was put after "xy" at position 2, and two typed characters move it to 4. Equal
    // start and end mean that nothing is selected.
    EXPECT_EQ(start, 4u);
    EXPECT_EQ(end, 4u);
  }
}

// The typing limit bounds typing only: a text set by WM_SETTEXT (or SetDlgItemText) past it
// is kept whole, and typing then adds nothing until the text is back under the limit.
TEST(BasicControlsTest, TheTypingLimitBoundsTypingOnly) {
  struct Case {
    const char* name;
    WPARAM limit;  // 0: the edit's own limit
    size_t set;    // characters set
  };
  const Case kCases[] = {
      {"past EM_LIMITTEXT", 8, 12},
      {"past the default limit", 0, 40000},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    HWND top = recorder.CreateTop();
    HWND edit = MakeControl(top, u"Edit", ES_AUTOHSCROLL | ES_PASSWORD);
    ASSERT_NE(edit, nullptr);
    // A limit of 0 in the table sends no message at all, so the edit keeps the limit it was
    // created with.
    if (c.limit) SendMessageW(edit, EM_LIMITTEXT, c.limit, 0);
    const std::u16string text(c.set, u'k');
    SetWindowTextW(edit, text.c_str());
    EXPECT_EQ(GetWindowTextLengthW(edit), static_cast<int>(c.set));
    SetFocus(edit);
    // The caret goes to the end with nothing selected. Typing over a selection would replace
    // characters, and the unchanged length would then no longer show that the key was refused.
    SendMessageW(edit, EM_SETSEL, c.set, c.set);
    SyntheticType(u"z");
    PumpUntilIdle();
    EXPECT_EQ(GetWindowTextLengthW(edit), static_cast<int>(c.set)) << "typing past the limit adds nothing";
    // Removes one character, 12 to 11 in the first case. That is still not below the limit of 8,
    // so the "z" that follows is refused too and the length stays at 11.
    SyntheticKeyPress(VK_BACK);
    SyntheticType(u"z");
    PumpUntilIdle();
    EXPECT_EQ(GetWindowTextLengthW(edit), static_cast<int>(c.set) - 1) << "still past the limit";
    // A limit set below a longer text leaves the text as it is.
    SendMessageW(edit, EM_LIMITTEXT, 4, 0);
    EXPECT_EQ(GetWindowTextLengthW(edit), static_cast<int>(c.set) - 1);
    // Three characters under a limit of 4 leave room for one: of "xyz" only the "x" gets in,
    // giving "abcx".
    SetWindowTextW(edit, u"abc");
    SendMessageW(edit, EM_SETSEL, 3, 3);
    SyntheticType(u"xyz");
    PumpUntilIdle();
    char16_t typed[8] = {};
    GetWindowTextW(edit, typed, 8);
    EXPECT_EQ(std::u16string(typed), u"abcx");
  }
}

TEST(BasicControlsTest, ButtonClicksAndChecks) {
  struct Case {
    const char* name;
    DWORD style;
    UINT after_click;
  };
  // Only the automatic styles change their own state on a click. The plain check box just notifies
  // and stays unchecked until its parent sends BM_SETCHECK.
  const Case kCases[] = {
      {"push button", BS_PUSHBUTTON, BST_UNCHECKED},
      {"automatic check box", BS_AUTOCHECKBOX, BST_CHECKED},
      {"plain check box: the parent decides", BS_CHECKBOX, BST_UNCHECKED},
      {"automatic radio button", BS_AUTORADIOBUTTON, BST_CHECKED},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    HWND top = recorder.CreateTop();
    HWND button = MakeControl(top, u"Button", c.style);
    PumpUntilIdle();
    // Recording starts before BM_SETCHECK, so that the single BN_CLICKED expected below also
    // proves that setting the state by message notifies nobody.
    recorder.Keep({WM_COMMAND});
    SendMessageW(button, BM_SETCHECK, BST_UNCHECKED, 0);  // no notification
    SyntheticClick(button, 6, 20);                        // on a check box's indicator
    PumpUntilIdle();
    EXPECT_EQ(Codes(recorder, button), std::vector<WORD>{BN_CLICKED});
    EXPECT_EQ(SendMessageW(button, BM_GETCHECK, 0, 0), static_cast<LRESULT>(c.after_click));
  }
}

TEST(BasicControlsTest, GroupBoxIsAFrameThatIsNeverClicked) {
  Recorder recorder;
  HWND top = recorder.CreateTop();
  HWND group = MakeControl(top, u"Button", BS_GROUPBOX);
  ASSERT_NE(group, nullptr);
  SetWindowTextW(group, u"Print range");
  PumpUntilIdle();
  recorder.Keep({WM_COMMAND});
  SyntheticClick(group, 20, 20);
  PumpUntilIdle();
  EXPECT_TRUE(Codes(recorder, group).empty());
  char16_t text[32];
  GetWindowTextW(group, text, 32);
  EXPECT_EQ(std::u16string(text), u"Print range");
  // The window's class is Button, so the class name does not tell a group box from a push button.
  // The dialog code does: it answers as a static.
  EXPECT_EQ(SendMessageW(group, WM_GETDLGCODE, 0, 0), DLGC_STATIC);
}

TEST(BasicControlsTest, StaticHidesThePrefixMarkButKeepsItsText) {
  Recorder recorder;
  HWND top = recorder.CreateTop();
  HWND label = MakeControl(top, u"Static", SS_LEFT);
  // When drawn, a single & marks the next letter as the mnemonic and && stands for one ampersand.
  // WM_GETTEXT must return the string with its marks, or code that reads a label and sets it again
  // would lose them.
  SetWindowTextW(label, u"&Nombre && apellido");
  char16_t text[32];
  GetWindowTextW(label, text, 32);
  EXPECT_EQ(std::u16string(text), u"&Nombre && apellido");
  EXPECT_EQ(SendMessageW(label, WM_GETDLGCODE, 0, 0), DLGC_STATIC);
  INITCOMMONCONTROLSEX init{sizeof init, ICC_WIN95_CLASSES | ICC_DATE_CLASSES | ICC_USEREX_CLASSES};
  EXPECT_TRUE(InitCommonControlsEx(&init));
  // dwSize tells which structure the caller was built with; 4 covers only the size field itself
  // and not the class flags, so the call has to fail.
  init.dwSize = 4;
  EXPECT_FALSE(InitCommonControlsEx(&init));
  EXPECT_FALSE(InitCommonControlsEx(nullptr));
}

// Whether some pixel of what the screen shows of the window is near the colour.
bool Shows(HWND window, COLORREF colour) {
  // Works in window coordinates, so borders are searched as well as the client area.
  RECT r{};
  GetWindowRect(window, &r);
  for (int y = 0; y < r.bottom - r.top; ++y)
    for (int x = 0; x < r.right - r.left; ++x) {
      COLORREF c = GetWindowScreenPixel(window, x, y);
      // Text is smoothed towards its background, so an exact match could miss thin strokes. Each
      // channel may differ by up to 59: (200, 40, 40) counts as (220, 0, 0), while yellow (255,
      // 255, 0) does not because of its green.
      if (std::abs(GetRValue(c) - GetRValue(colour)) < 60 && std::abs(GetGValue(c) - GetGValue(colour)) < 60 &&
          std::abs(GetBValue(c) - GetBValue(colour)) < 60)
        return true;
    }
  return false;
}

TEST(BasicControlsTest, AStaticDrawsTheEdgesItsStylesAskFor) {
  struct Case {
    const char* name;
    DWORD style;
    DWORD ex_style;
    COLORREF corner;  // the top-left pixel
  };
  const Case kCases[] = {
      {"border", WS_BORDER, 0, RGB(0, 0, 0)},
      {"none", 0, 0, RGB(255, 255, 255)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    HWND top = recorder.CreateTop(300, 100);
    HWND label = CreateWindowExW(c.ex_style, u"Static", u"Total", WS_CHILD | WS_VISIBLE | c.style, 5, 5, 120, 40,
                                 top, nullptr, nullptr, nullptr);
    // The answer must be in place before PumpUntilIdle lets the label paint. The white brush gives
    // the borderless case a known ground to compare with, instead of the system's own colour.
    recorder.On(WM_CTLCOLORSTATIC, [](HWND, UINT, WPARAM, LPARAM) {
      return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
    });
    PumpUntilIdle();
    std::string name = std::string("static_edge_") + c.name + ".png";
    ASSERT_TRUE(SaveWindowScreenPng(label, (UiTestOutputDir() + "/" + name).c_str()));
    // The four points lie on the corner, the left edge, the right edge (x 119 of 120) and the
    // bottom edge (y 39 of 40). One expected colour therefore covers all four sides.
    EXPECT_EQ(GetWindowScreenPixel(label, 0, 0), c.corner);
    EXPECT_EQ(GetWindowScreenPixel(label, 0, 20), c.corner);
    EXPECT_EQ(GetWindowScreenPixel(label, 119, 20), c.corner);
    EXPECT_EQ(GetWindowScreenPixel(label, 60, 39), c.corner);
    DestroyWindow(top);
  }
}

// A built-in control's borders, client edge and window scroll bars lie outside its client
// area, as any window's: GetClientRect leaves them out, ClientToScreen starts inside them, and
// a click's point is a client point.
TEST(BasicControlsTest, TheClientAreaLeavesOutTheEdgesAndBars) {
  // Bar sizes come from the system metrics, so the expected sizes in the table follow the theme
  // instead of fixing a number.
  const int bar_x = GetSystemMetrics(SM_CXVSCROLL), bar_y = GetSystemMetrics(SM_CYHSCROLL);
  struct Case {
    const char* name;
    const char16_t* cls;
    DWORD style;
    DWORD ex_style;
    int left_top;  // the width of the left and top edges
    int width;
    int height;
  };
  // A border takes 1 pixel on each side and a client edge 2. With both, the client area starts at
  // 3 and measures 200 - 6 = 194 by 150 - 6 = 144. A bar takes its width from the right or its
  // height from the bottom and so leaves left_top alone.
  const Case kCases[] = {
      {"static with both bars", u"Static", WS_VSCROLL | WS_HSCROLL, 0, 0, 200 - bar_x, 150 - bar_y},
      {"static with a border", u"Static", WS_BORDER, 0, 1, 198, 148},
      {"static with a border and a client edge", u"Static", WS_BORDER, WS_EX_CLIENTEDGE, 3, 194, 144},
      {"plain static", u"Static", 0, 0, 0, 200, 150},
      {"multi-line edit with a client edge and a vertical bar", u"Edit", ES_MULTILINE | WS_VSCROLL,
       WS_EX_CLIENTEDGE, 2, 196 - bar_x, 146},
      {"multi-line edit with a horizontal bar", u"Edit", ES_MULTILINE | WS_HSCROLL, 0, 0, 200, 150 - bar_y},
      {"one-line edit with a border", u"Edit", ES_AUTOHSCROLL | WS_BORDER, 0, 1, 198, 148},
      {"button with a border", u"Button", BS_PUSHBUTTON | WS_BORDER, 0, 1, 198, 148},
      {"plain button", u"Button", BS_PUSHBUTTON, 0, 0, 200, 150},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    HWND top = recorder.CreateTop(300, 200);
    HWND control = CreateWindowExW(c.ex_style, c.cls, u"Texto", WS_CHILD | WS_VISIBLE | c.style, 10, 10, 200,
                                   150, top, nullptr, nullptr, nullptr);
    ASSERT_NE(control, nullptr);
    PumpUntilIdle();
    RECT client{}, window{};
    GetClientRect(control, &client);
    GetWindowRect(control, &window);
    EXPECT_EQ(client.right, c.width);
    EXPECT_EQ(client.bottom, c.height);
    EXPECT_EQ(window.right - window.left, 200) << "the window keeps its size";
    POINT origin{0, 0};
    // The client origin in screen coordinates, less the window's corner, is the width of the left
    // and top edges. Client rectangles themselves start at 0, 0 and could not show it.
    ClientToScreen(control, &origin);
    EXPECT_EQ(origin.x - window.left, c.left_top);
    EXPECT_EQ(origin.y - window.top, c.left_top);
    std::string png = std::string("client_area_") + c.name + ".png";
    std::replace(png.begin(), png.end(), ' ', '_');
    ASSERT_TRUE(SaveWindowScreenPng(control, (UiTestOutputDir() + "/" + png).c_str()));
    // A vertical bar is drawn where the client area ends: down the middle of the bar, most
    // pixels differ from the client area's ground (track, arrows); inside the client area, none.
    if (c.style & WS_VSCROLL) {
      // The sample for the ground lies in the middle of the client area and 40 pixels down, clear
      // of the short text at the top left.
      const COLORREF ground = GetWindowScreenPixel(control, c.left_top + c.width / 2, c.left_top + 40);
      int in_bar = 0, in_client = 0;
      for (int y = c.left_top; y < c.left_top + c.height; ++y) {
        // One column runs down the middle of the bar, the other 2 pixels inside the client area's
        // right end. Both are counted over the client height only, so the corner where two bars
        // meet does not enter.
        if (GetWindowScreenPixel(control, c.left_top + c.width + bar_x / 2, y) != ground) ++in_bar;
        if (GetWindowScreenPixel(control, c.left_top + c.width - 2, y) != ground) ++in_client;
      }
      // A third is enough, as parts of the bar may share the ground's colour. The client column
      // allows no exception: a single differing pixel would mean that the bar reaches into the
      // client area.
      EXPECT_GT(in_bar, c.height / 3);
      EXPECT_EQ(in_client, 0);
    }
    DestroyWindow(top);
  }
}

// The control's own handling meets the client area: a click is heard at its client point, and
// a click on a bordered button still presses it.
TEST(BasicControlsTest, ClicksInsideTheEdgesArriveAtTheirClientPoint) {
  Recorder recorder;
  HWND top = recorder.CreateTop(300, 200);
  HWND label =
      CreateWindowExW(WS_EX_CLIENTEDGE, u"Static", u"Total", WS_CHILD | WS_VISIBLE | SS_NOTIFY | WS_BORDER,
                      10, 10, 120, 40, top, nullptr, nullptr, nullptr);
  // These are static because a lambda that serves as a window procedure cannot capture. They
  // outlive the test, so heard is cleared before use in case the test runs again in the same
  // process.
  static std::vector<POINT> heard;
  static WNDPROC original = nullptr;
  heard.clear();
  // Replacing the procedure returns the former one, which goes on handling each message. Without
  // that hand-over the label would not turn the click into STN_CLICKED. The plus sign turns the
  // lambda into a function pointer that can be cast.
  original = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
      label, GWLP_WNDPROC,
      reinterpret_cast<LONG_PTR>(+[](HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == WM_LBUTTONDOWN) heard.push_back(POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
        return CallWindowProcW(original, window, message, wparam, lparam);
      })));
  HWND button =
      CreateWindowExW(0, u"Button", u"Aceptar", WS_CHILD | WS_VISIBLE | WS_BORDER | BS_PUSHBUTTON, 10, 60,
                      100, 30, top, reinterpret_cast<HMENU>(static_cast<intptr_t>(7)), nullptr, nullptr);
  PumpUntilIdle();
  recorder.Keep({WM_COMMAND});
  // The label's border and client edge together take 3 pixels, so client point (10, 7) is window
  // point (13, 10). Had the edges been counted in, heard would hold 13 and 10. SS_NOTIFY is what
  // makes a static report clicks.
  SyntheticClick(label, 10, 7);
  SyntheticClick(button, 50, 14);
  PumpUntilIdle();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].x, 10);
  EXPECT_EQ(heard[0].y, 7);
  EXPECT_EQ(Codes(recorder, label), std::vector<WORD>{STN_CLICKED});
  EXPECT_EQ(Codes(recorder, button), std::vector<WORD>{BN_CLICKED});
  DestroyWindow(top);
}

TEST(BasicControlsTest, AnEditDrawsTheBorderItsStyleAsksFor) {
  struct Case {
    const char* name;
    DWORD style;
    COLORREF edge;  // every pixel of the outermost ring sampled
  };
  // Read from the system so that the test holds under whatever frame colour is set.
  const COLORREF frame = GetSysColor(COLOR_WINDOWFRAME);
  const Case kCases[] = {
      {"one line with border", ES_AUTOHSCROLL | WS_BORDER, frame},
      {"one line without border", ES_AUTOHSCROLL, RGB(255, 255, 255)},
      {"multi-line with border", ES_MULTILINE | WS_BORDER, frame},
      {"multi-line without border", ES_MULTILINE, RGB(255, 255, 255)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    HWND top = recorder.CreateTop(300, 100);
    // The parent gives the text a colour of its own: the border keeps the frame colour.
    recorder.On(WM_CTLCOLOREDIT, [](HWND, UINT, WPARAM dc, LPARAM) {
      SetTextColor(reinterpret_cast<HDC>(dc), RGB(0, 0, 200));
      return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
    });
    HWND edit = MakeControl(top, u"Edit", c.style);
    SetWindowTextW(edit, u"Total");
    PumpUntilIdle();
    std::string name = std::string("edit_border_") + c.name + ".png";
    std::replace(name.begin(), name.end(), ' ', '_');
    ASSERT_TRUE(SaveWindowScreenPng(edit, (UiTestOutputDir() + "/" + name).c_str()));
    // The points lie in the outermost ring of the 120 by 40 window: top-left corner, left, right
    // and bottom.
    for (POINT at : {POINT{0, 0}, POINT{0, 20}, POINT{119, 20}, POINT{60, 39}}) {
      EXPECT_EQ(GetWindowScreenPixel(edit, at.x, at.y), c.edge) << at.x << "," << at.y;
    }
    DestroyWindow(top);
  }
}

// A bitmap of width x height, its left half one colour and its right half another.
HBITMAP TwoColourBitmap(int width, int height, COLORREF left, COLORREF right) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(nullptr, width, height);
  HGDIOBJ old = SelectObject(dc, bitmap);
  // Each tuple is a colour with the columns it covers, the end not included: a width of 40 gives 0
  // to 20 and 20 to 40. An odd width gives its extra column to the right half. The caller owns the
  // bitmap that is returned.
  for (auto [colour, from, to] : {std::tuple{left, 0, width / 2}, std::tuple{right, width / 2, width}}) {
    HBRUSH brush = CreateSolidBrush(colour);
    RECT r{from, 0, to, height};
    FillRect(dc, &r, brush);
    DeleteObject(brush);
  }
  SelectObject(dc, old);
  DeleteDC(dc);
  return bitmap;
}

SIZE BitmapSize(HANDLE bitmap) {
  BITMAP info{};
  GetObject(bitmap, sizeof info, &info);
  return SIZE{info.bmWidth, info.bmHeight};
}

TEST(BasicControlsTest, StaticsShowImagesFromTheModulesResources) {
  const COLORREF red = RGB(255, 0, 0), blue = RGB(0, 0, 255), green = RGB(0, 160, 0);
  // This test program is the module: bitmap 140 lies beside it.
  const std::string folder = ModuleFilePath(nullptr) + ".res/bitmaps";
  std::filesystem::create_directories(folder);
  HBITMAP source = TwoColourBitmap(40, 20, red, blue);
  ASSERT_TRUE(SaveBitmapPng(source, (folder + "/140.png").c_str()));
  DeleteObject(source);

  HBITMAP loaded = LoadBitmap(nullptr, MAKEINTRESOURCE(140));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(BitmapSize(loaded).cx, 40);
  EXPECT_EQ(BitmapSize(loaded).cy, 20);
  HANDLE scaled = LoadImage(nullptr, MAKEINTRESOURCE(140), IMAGE_BITMAP, 20, 10, 0);
  EXPECT_EQ(BitmapSize(scaled).cx, 20);
  EXPECT_EQ(BitmapSize(scaled).cy, 10);
  // Asked for as shared, the same resource answers one handle both times. Shared images belong to
  // the system, so this handle is not deleted here, unlike loaded and scaled.
  EXPECT_EQ(LoadImage(nullptr, MAKEINTRESOURCE(140), IMAGE_BITMAP, 0, 0, LR_SHARED),
            LoadImage(nullptr, MAKEINTRESOURCE(140), IMAGE_BITMAP, 0, 0, LR_SHARED));
  // An id without a file and a name that leads out of the folder both give null.
  EXPECT_EQ(LoadBitmap(nullptr, MAKEINTRESOURCE(141)), nullptr);
  EXPECT_EQ(LoadBitmap(nullptr, u"../140"), nullptr);
  // A bitmap is not held to an icon's size (a splash screen is wider), up to 2048 a side.
  struct Size {
    UINT id;
    int cx;
    bool loads;
  };
  // 500 is an ordinary wide picture; 2049 is one past the largest side, so its file is written but
  // does not load.
  for (const Size& s : {Size{142, 500, true}, Size{143, 2049, false}}) {
    SCOPED_TRACE(s.id);
    HBITMAP wide = TwoColourBitmap(s.cx, 4, red, blue);
    ASSERT_TRUE(SaveBitmapPng(wide, (folder + "/" + std::to_string(s.id) + ".png").c_str()));
    DeleteObject(wide);
    HBITMAP read = LoadBitmap(nullptr, MAKEINTRESOURCE(s.id));
    EXPECT_EQ(s.loads, read != nullptr);
    if (read) {
      EXPECT_EQ(BitmapSize(read).cx, s.cx);
      DeleteObject(read);
    }
  }
  DeleteObject(scaled);

  Recorder recorder;
  HWND top = recorder.CreateTop(300, 200);
  // The text of a bitmap static names its resource; it takes the bitmap's size.
  HWND picture = CreateWindowExW(0, u"Static", u"#140", WS_CHILD | WS_VISIBLE | SS_BITMAP, 5, 5, 100, 100, top,
                                 nullptr, nullptr, nullptr);
  RECT r{};
  GetClientRect(picture, &r);
  // The window was created 100 by 100, so 40 by 20 can only come from the bitmap.
  EXPECT_EQ(r.right, 40);
  EXPECT_EQ(r.bottom, 20);
  EXPECT_NE(SendMessageW(picture, STM_GETIMAGE, IMAGE_BITMAP, 0), 0);
  // One set by STM_SETIMAGE answers the one before.
  HWND placed = CreateWindowExW(0, u"Static", u"", WS_CHILD | WS_VISIBLE | SS_BITMAP | SS_CENTERIMAGE, 5, 40, 60, 40,
                                top, nullptr, nullptr, nullptr);
  // The answer is the image held before. The empty text named no resource, so there was none and
  // the answer is 0.
  EXPECT_EQ(SendMessageW(placed, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(loaded)), 0);
  GetClientRect(placed, &r);
  EXPECT_EQ(r.right, 60);  // centred in its own size

  HBITMAP colour = TwoColourBitmap(32, 32, green, green);
  HBITMAP mask = CreateBitmap(32, 32, 1, 1, nullptr);
  ICONINFO info{TRUE, 0, 0, mask, colour};
  HICON icon = CreateIconIndirect(&info);
  HWND symbol = CreateWindowExW(0, u"Static", u"", WS_CHILD | WS_VISIBLE | SS_ICON, 120, 5, 100, 100, top, nullptr,
                                nullptr, nullptr);
  // As with STM_SETIMAGE, 0 means that no icon was held before. The window then shrinks from 100
  // to the icon's 32 pixels, since this style does not ask for centring.
  EXPECT_EQ(SendMessageW(symbol, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0), 0);
  EXPECT_EQ(SendMessageW(symbol, STM_GETICON, 0, 0), reinterpret_cast<LRESULT>(icon));
  GetClientRect(symbol, &r);
  EXPECT_EQ(r.right, 32);
  PumpUntilIdle();
  ASSERT_TRUE(SaveWindowScreenPng(top, (UiTestOutputDir() + "/static_images.png").c_str()));
  // Columns 0 to 19 are the red half and 20 to 39 the blue one; 5 and 35 lie well inside each.
  EXPECT_EQ(GetWindowScreenPixel(picture, 5, 10), red);
  EXPECT_EQ(GetWindowScreenPixel(picture, 35, 10), blue);
  // Centring leaves (60 - 40) / 2 = 10 pixels at the left and (40 - 20) / 2 = 10 above. The red
  // half then covers x 10 to 29, and the point (15, 20) falls within it.
  EXPECT_EQ(GetWindowScreenPixel(placed, 15, 20), red);  // from x 10, y 10
  EXPECT_EQ(GetWindowScreenPixel(symbol, 16, 16), green);
  // The windows go first, because they still show the images deleted below. The icon was made from
  // copies of colour and mask, so those two remain for the test to delete.
  DestroyWindow(top);
  DestroyIcon(icon);
  DeleteObject(colour);
  DeleteObject(mask);
  DeleteObject(loaded);
  std::filesystem::remove(folder + "/140.png");
}

TEST(BasicControlsTest, StaticsDrawEtchedLinesAndElidedText) {
  Recorder recorder;
  HWND top = recorder.CreateTop(300, 200);
  auto make = [&](DWORD style, int x, int y, int width, int height, const char16_t* text = u"") {
    return CreateWindowExW(0, u"Static", text, WS_CHILD | WS_VISIBLE | style, x, y, width, height, top, nullptr,
                           nullptr, nullptr);
  };
  HWND line = make(SS_ETCHEDHORZ, 5, 5, 200, 2);
  HWND frame = make(SS_ETCHEDFRAME, 5, 20, 100, 50);
  const char16_t* kLong = u"Una descripción demasiado larga para el lugar que tiene";
  HWND elided = make(SS_LEFT | SS_ENDELLIPSIS, 5, 80, 150, 40, kLong);
  HWND wrapped = make(SS_LEFT, 5, 130, 150, 40, kLong);
  PumpUntilIdle();
  ASSERT_TRUE(SaveWindowScreenPng(top, (UiTestOutputDir() + "/static_etched_and_elided.png").c_str()));
  const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW), light = GetSysColor(COLOR_BTNHIGHLIGHT);
  // An etched line is a pair, shadow first and highlight one pixel further in. On the frame, 100
  // by 50, the pairs lie at x 0 and 1 on the left, at x 98 and 99 on the right and from y 48 at
  // the bottom.
  EXPECT_EQ(GetWindowScreenPixel(line, 50, 0), shadow);
  EXPECT_EQ(GetWindowScreenPixel(line, 50, 1), light);
  EXPECT_EQ(GetWindowScreenPixel(frame, 0, 25), shadow);
  EXPECT_EQ(GetWindowScreenPixel(frame, 1, 25), light);
  EXPECT_EQ(GetWindowScreenPixel(frame, 98, 25), shadow);
  EXPECT_EQ(GetWindowScreenPixel(frame, 99, 25), light);
  EXPECT_EQ(GetWindowScreenPixel(frame, 50, 48), shadow);
  // Elided, the text keeps to one line; wrapped, it takes a second.
  auto inked_below = [](HWND label, int from) {
    // Looks for dark ink from the given row to the bottom of a 150 by 40 label. From row 18 on,
    // ink belongs to a second line, as the first one ends above it.
    for (int y = from; y < 40; ++y)
      for (int x = 0; x < 150; ++x)
        if (GetRValue(GetWindowScreenPixel(label, x, y)) < 128) return true;
    return false;
  };
  EXPECT_FALSE(inked_below(elided, 18));
  EXPECT_TRUE(inked_below(wrapped, 18));
  char16_t text[80];
  GetWindowTextW(elided, text, 80);
  EXPECT_EQ(std::u16string(text), kLong);  // the text itself stays whole
  DestroyWindow(top);
}

TEST(BasicControlsTest, ControlsTakeTheirColoursFromTheParent) {
  struct Case {
    const char* name;
    const char16_t* cls;
    DWORD style;
    UINT message;
    bool coloured;  // the brush and the text colour show
  };
  const Case kCases[] = {
      {"edit", u"Edit", ES_AUTOHSCROLL, WM_CTLCOLOREDIT, true},
      {"multi-line edit", u"Edit", ES_MULTILINE, WM_CTLCOLOREDIT, true},
      {"read-only edit", u"Edit", ES_READONLY, WM_CTLCOLORSTATIC, true},
      {"static", u"Static", SS_LEFT, WM_CTLCOLORSTATIC, true},
      {"check box", u"Button", BS_AUTOCHECKBOX, WM_CTLCOLORSTATIC, true},
      // A push button keeps its face and its text.
      {"push button", u"Button", BS_PUSHBUTTON, WM_CTLCOLORBTN, false},
  };
  // The two colours differ by 255 in green, far more than Shows tolerates, so finding one cannot
  // be mistaken for finding the other.
  const COLORREF back = RGB(255, 255, 0), fore = RGB(220, 0, 0);
  HBRUSH brush = CreateSolidBrush(back);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    HWND top = recorder.CreateTop(300, 100);
    std::vector<std::pair<UINT, HWND>> asked;
    // Plays the parent's part: notes who asked, sets the text colour in the control's own device
    // context and returns the brush for the ground. Returning the brush lends it; the test deletes
    // it after the last case.
    auto answer = [&](HWND, UINT message, WPARAM wparam, LPARAM lparam) {
      asked.emplace_back(message, reinterpret_cast<HWND>(lparam));
      SetTextColor(reinterpret_cast<HDC>(wparam), fore);
      return reinterpret_cast<LRESULT>(brush);
    };
    // All three messages get the same answer, so a control that asks with the wrong one is still
    // recorded and fails on the message check instead of going unnoticed.
    for (UINT m : {WM_CTLCOLOREDIT, WM_CTLCOLORSTATIC, WM_CTLCOLORBTN}) recorder.On(m, answer);
    HWND control = MakeControl(top, c.cls, c.style);
    SetWindowTextW(control, u"MMMM WWWW");
    PumpUntilIdle();
    std::string name = std::string("ctlcolor_") + c.name + ".png";
    std::replace(name.begin(), name.end(), ' ', '_');
    ASSERT_TRUE(SaveWindowScreenPng(control, (UiTestOutputDir() + "/" + name).c_str()));
    ASSERT_FALSE(asked.empty());
    // A control may ask more than once while it is created and painted, so the last request is the
    // one compared.
    EXPECT_EQ(asked.back().first, c.message);
    EXPECT_EQ(asked.back().second, control);
    EXPECT_EQ(Shows(control, back), c.coloured);
    EXPECT_EQ(Shows(control, fore), c.coloured);
    // The window has to go while asked still exists, since the handler writes to it by reference
    // on each colour request.
    DestroyWindow(top);
  }
  DeleteObject(brush);
}

TEST(BasicControlsTest, AnOwnerDrawnButtonIsPaintedByItsParent) {
  Recorder recorder;
  HWND top = recorder.CreateTop(300, 100);
  std::vector<DRAWITEMSTRUCT> draws;
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  recorder.On(WM_DRAWITEM, [&](HWND, UINT, WPARAM wparam, LPARAM lparam) {
    auto* draw = reinterpret_cast<DRAWITEMSTRUCT*>(lparam);
    EXPECT_EQ(wparam, draw->CtlID);
    // The structure is kept by value, because the pointer is only good while the message is being
    // handled.
    draws.push_back(*draw);
    FillRect(draw->hDC, &draw->rcItem, blue);
    return LRESULT{TRUE};
  });
  HWND button = MakeControl(top, u"Button", BS_OWNERDRAW, 77);
  PumpUntilIdle();
  ASSERT_TRUE(SaveWindowScreenPng(button, (UiTestOutputDir() + "/owner_drawn_button.png").c_str()));
  ASSERT_FALSE(draws.empty());
  const DRAWITEMSTRUCT& last = draws.back();
  EXPECT_EQ(last.CtlType, ODT_BUTTON);
  EXPECT_EQ(last.CtlID, 77u);
  EXPECT_EQ(last.hwndItem, button);
  EXPECT_EQ(last.itemAction, ODA_DRAWENTIRE);
  EXPECT_EQ(last.rcItem.right, 120);
  EXPECT_EQ(last.rcItem.bottom, 40);
  EXPECT_EQ(GetWindowScreenPixel(button, 60, 20), RGB(0, 0, 255));
  // Focused and disabled, the parent hears of it.
  SetFocus(button);
  // Emptied after the focus change, so that the draws seen next come from the repaint that reading
  // the screen brings about, with no pumping in between.
  draws.clear();
  ASSERT_TRUE(SaveWindowScreenPng(button, (UiTestOutputDir() + "/owner_drawn_button_focus.png").c_str()));
  ASSERT_FALSE(draws.empty());
  // Masking with both flags checks two things at once: the focus flag is set and the disabled flag
  // is not.
  EXPECT_EQ(draws.back().itemState & (ODS_FOCUS | ODS_DISABLED), ODS_FOCUS);
  EnableWindow(button, FALSE);
  draws.clear();
  // The colour is of no interest here; the read is made for the repaint that it causes in the
  // disabled state.
  GetWindowScreenPixel(button, 1, 1);
  ASSERT_FALSE(draws.empty());
  EXPECT_EQ(draws.back().itemState & ODS_DISABLED, ODS_DISABLED);
  // It is still a button: a click is BN_CLICKED.
  EnableWindow(button, TRUE);
  recorder.Keep({WM_COMMAND});
  SyntheticClick(button, 60, 20);
  PumpUntilIdle();
  EXPECT_EQ(Codes(recorder, button), std::vector<WORD>{BN_CLICKED});
  DestroyWindow(top);
  DeleteObject(blue);
}

TEST(BasicControlsTest, EditLinesAndCharacters) {
  Recorder recorder;
  HWND top = recorder.CreateTop(300, 100);
  HWND edit = MakeControl(top, u"Edit", ES_MULTILINE);
  // The breaks count as two characters each: "ab" is at 0 and 1, its break at 2 and 3, "cde" at 4
  // to 6, its break at 7 and 8, the empty line's break at 9 and 10, and "f" at 11.
  SetWindowTextW(edit, u"ab\r\ncde\r\n\r\nf");  // lines start at 0, 4, 9 and 11
  struct Case {
    UINT message;
    intptr_t wparam;
    LRESULT expected;
  };
  const Case kCases[] = {
      {EM_LINEFROMCHAR, 0, 0},  {EM_LINEFROMCHAR, 2, 0},  {EM_LINEFROMCHAR, 3, 0},   // in the break
      {EM_LINEFROMCHAR, 4, 1},  {EM_LINEFROMCHAR, 8, 1},  {EM_LINEFROMCHAR, 9, 2},   // an empty line
      {EM_LINEFROMCHAR, 11, 3}, {EM_LINEFROMCHAR, 12, 3}, {EM_LINEFROMCHAR, 500, 3},  // past the end
      {EM_LINEINDEX, 0, 0},     {EM_LINEINDEX, 1, 4},     {EM_LINEINDEX, 2, 9},
      {EM_LINEINDEX, 3, 11},    {EM_LINEINDEX, 4, -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.message << std::dec << " " << c.wparam);
    EXPECT_EQ(SendMessageW(edit, c.message, static_cast<WPARAM>(c.wparam), 0), c.expected);
  }
  // -1 speaks of the selection, in the same positions as EM_SETSEL and EM_GETSEL.
  SendMessageW(edit, EM_SETSEL, 5, 9);
  DWORD start = 0, end = 0;
  SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 5u);
  EXPECT_EQ(end, 9u);
  EXPECT_EQ(SendMessageW(edit, EM_LINEFROMCHAR, static_cast<WPARAM>(-1), 0), 1);
  EXPECT_EQ(SendMessageW(edit, EM_LINEINDEX, static_cast<WPARAM>(-1), 0), 9);  // the caret's line
  SendMessageW(edit, EM_SETSEL, 11, 11);
  // With nothing selected, replacing inserts: the "X" lands at 11, just before the "f".
  SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(u"X"));
  char16_t text[32];
  GetWindowTextW(edit, text, 32);
  EXPECT_EQ(std::u16string(text), u"ab\r\ncde\r\n\r\nXf");

  HWND line = MakeControl(top, u"Edit", ES_AUTOHSCROLL, 51);
  SetWindowTextW(line, u"abc");
  EXPECT_EQ(SendMessageW(line, EM_LINEFROMCHAR, 2, 0), 0);
  EXPECT_EQ(SendMessageW(line, EM_LINEINDEX, 0, 0), 0);
  EXPECT_EQ(SendMessageW(line, EM_LINEINDEX, 1, 0), -1);
  DestroyWindow(top);
}

// A class over the layer's edit: its procedure sees every message first and hands it on.
WNDPROC g_edit_procedure = nullptr;
// Global, like the saved procedure, since a window procedure is a plain function with no place for
// state of its own.
int g_super_chars = 0;
LRESULT SuperEditProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CHAR) ++g_super_chars;
  return CallWindowProcW(g_edit_procedure, window, message, wparam, lparam);
}

TEST(BasicControlsTest, ASuperclassOfAControlIsThatControl) {
  WNDCLASSEXW edit{};
  edit.cbSize = sizeof edit;
  ASSERT_TRUE(GetClassInfoExW(nullptr, u"Edit", &edit));
  WNDCLASSW button{};
  ASSERT_TRUE(GetClassInfoW(nullptr, u"Button", &button));
  EXPECT_NE(edit.lpfnWndProc, button.lpfnWndProc);  // each control class has its own
  // The original procedure has to be saved before it is overwritten in the structure and before a
  // window of the new class exists. The rest of the class data is carried over unchanged, which
  // makes the new class behave as an edit.
  g_edit_procedure = edit.lpfnWndProc;
  edit.lpfnWndProc = &SuperEditProc;
  edit.lpszClassName = u"ZSuperEdit";
  ASSERT_TRUE(RegisterClassExW(&edit));

  Recorder recorder;
  HWND top = recorder.CreateTop(300, 100);
  HWND super = MakeControl(top, u"ZSuperEdit", ES_AUTOHSCROLL);
  ASSERT_NE(super, nullptr);
  PumpUntilIdle();
  recorder.Keep({WM_COMMAND});
  SetFocus(super);
  // Reset just before typing, so that the count is that of the four letters of "hola".
  g_super_chars = 0;
  SyntheticType(u"hola");
  PumpUntilIdle();
  EXPECT_EQ(g_super_chars, 4);
  char16_t text[16];
  GetWindowTextW(super, text, 16);
  EXPECT_EQ(std::u16string(text), u"hola");
  EXPECT_FALSE(Codes(recorder, super).empty());
  EXPECT_EQ(SendMessageW(super, WM_GETDLGCODE, 0, 0) & DLGC_WANTCHARS, DLGC_WANTCHARS);
  ASSERT_TRUE(SaveWindowScreenPng(super, (UiTestOutputDir() + "/superclassed_edit.png").c_str()));
  EXPECT_TRUE(Shows(super, RGB(0, 0, 0)));  // the text is drawn
  DestroyWindow(top);
  // A class can only be unregistered once its windows are gone, so this follows DestroyWindow.
  EXPECT_TRUE(UnregisterClassW(u"ZSuperEdit", nullptr));
}

// The rightmost column with dark ink in what the screen shows of the window; -1 for none.
int InkRight(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  // Columns are the outer loop and run from right to left, so the first dark pixel found is
  // already the rightmost.
  for (int x = r.right - r.left - 1; x >= 0; --x)
    for (int y = 0; y < r.bottom - r.top; ++y)
      if (GetRValue(GetWindowScreenPixel(window, x, y)) < 100) return x;
  return -1;
}

TEST(BasicControlsTest, ControlsWithoutAFontUseAProportionalFace) {
  Recorder recorder;
  HWND top = recorder.CreateTop(300, 100);
  HWND narrow = CreateWindowExW(0, u"Static", u"iiiiiiii", WS_CHILD | WS_VISIBLE | SS_LEFT, 5, 5, 200, 20, top,
                                nullptr, nullptr, nullptr);
  HWND wide = CreateWindowExW(0, u"Static", u"MMMMMMMM", WS_CHILD | WS_VISIBLE | SS_LEFT, 5, 30, 200, 20, top,
                              nullptr, nullptr, nullptr);
  PumpUntilIdle();
  ASSERT_TRUE(SaveWindowScreenPng(top, (UiTestOutputDir() + "/default_font.png").c_str()));
  int narrow_right = InkRight(narrow), wide_right = InkRight(wide);
  // Guards the comparison below: with no ink the function gives -1, and the test would then pass
  // without any text drawn.
  ASSERT_GT(narrow_right, 0);
  // In a face of one width for every letter the two would end together.
  EXPECT_LT(narrow_right * 2, wide_right);
  DestroyWindow(top);
}

// The rows of text a control shows: runs of pixel rows with dark ink between x and x + width.
int TextRows(HWND control, int x, int width, int height) {
  int rows = 0;
  bool inked_before = false;
  // A row of text is counted where ink starts after a blank pixel row. Pixel rows of blank, ink,
  // ink, blank, ink give 2. The flag starts as false, so ink in the very first pixel row counts as
  // well.
  for (int y = 0; y < height; ++y) {
    bool inked = false;
    for (int at = x; at < x + width && !inked; ++at) inked = GetRValue(GetWindowScreenPixel(control, at, y)) < 128;
    if (inked && !inked_before) ++rows;
    inked_before = inked;
  }
  return rows;
}

// One line far longer than the edit is wide is shown wrapped, and laid out again for what
// changes it: a larger font, most of the line cut away, a new text.
TEST(BasicControlsTest, ALongLineIsLaidOutAgainAfterEachChange) {
  Recorder recorder;
  HWND top = recorder.CreateTop(300, 160);
  HWND edit = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE, 5, 5, 240, 120,
                              top, nullptr, nullptr, nullptr);
  ASSERT_NE(edit, nullptr);
  std::u16string line;
  // The letters run on without a space, so wrapping has to break inside what is a single word.
  for (int i = 0; i < 20000; ++i) line += static_cast<char16_t>(u'a' + i % 26);
  auto rows = [edit](const char* png) {
    PumpUntilIdle();
    EXPECT_TRUE(SaveWindowScreenPng(edit, (UiTestOutputDir() + "/" + png).c_str()));
    // The strip from x 4 to 153 stays clear of the scroll bar at the right of the 240 pixel
    // window, whose pixels would otherwise join the text rows together.
    return TextRows(edit, 4, 150, 116);
  };
  SetWindowTextW(edit, line.c_str());
  const int small = rows("long_line.png");
  EXPECT_GE(small, 6) << "wrapped over every row";
  HFONT large = CreateFontW(-30, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"MS Shell Dlg");
  SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(large), TRUE);
  const int large_rows = rows("long_line_large_font.png");
  EXPECT_GE(large_rows, 2);
  // Taller letters leave fewer rows in the same height. An equal count would mean that the old
  // layout was kept.
  EXPECT_LT(large_rows, small);
  // Cuts away all but the first six characters, "abcdef", which fit in one row.
  SendMessageW(edit, EM_SETSEL, 6, 20000);
  SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(u""));
  EXPECT_EQ(rows("long_line_cut.png"), 1);
  SetWindowTextW(edit, (u"xyz\r\n" + line).c_str());
  // The short first line takes one row and the long line wraps over the rest, so the window is
  // filled as before. The same count also shows that the new text still uses the large font.
  EXPECT_EQ(rows("long_line_replaced.png"), large_rows);
  DestroyWindow(top);
  // WM_SETFONT does not hand over the font, so the test deletes it, and only after the window that
  // draws with it is gone.
  DeleteObject(large);
}

// Pages the process touched for the first time so far.
long MinorFaults() {
  // The counter runs from the start of the process, so only the difference between two readings
  // says anything.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// A line of a million characters takes its layout some 35 MB: shown again, it is laid out in
// the memory its first layout freed instead of in fresh pages faulted in from the system.
TEST(BasicControlsTest, ALongLineIsLaidOutAgainInTheMemoryOfItsLastLayout) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "there every block is the sanitizer's, which holds freed ones back";
#endif
  constexpr int kCharacters = 1 << 20;
  std::u16string line;
  line.reserve(kCharacters);
  for (int i = 0; i < kCharacters; ++i) line += static_cast<char16_t>(u'a' + i % 26);
  auto show = [&line] {
    HWND edit = CreateWindowExW(0, u"Edit", u"", WS_POPUP | WS_VSCROLL | ES_MULTILINE | ES_READONLY, 0, 0,
                                420, 160, nullptr, nullptr, nullptr, nullptr);
    SetWindowTextW(edit, line.c_str());
    ShowWindow(edit, SW_SHOWNA);
    // Paints at once, which forces the line to be laid out before the window is destroyed and its
    // layout freed.
    UpdateWindow(edit);
    DestroyWindow(edit);
  };
  // The first round is not measured: it pays for memory, fonts and code pages touched for the
  // first time.
  show();
  const long before = MinorFaults();
  show();
  const long faulted = MinorFaults() - before;
  // At 35 bytes a character and 4096 bytes a page, 1048576 characters come to 8960 pages. The
  // second round may fault in fewer than a quarter of that, 2240, which leaves room for unrelated
  // faults but not for a fresh layout.
  constexpr long kLayoutPages = 35L * kCharacters / 4096;
  EXPECT_LT(faulted, kLayoutPages / 4);
}

TEST(BasicControlsTest, AGroupBoxTitleSitsOnItsFrame) {
  Recorder recorder;
  HWND top = recorder.CreateTop(300, 120);
  HWND group = CreateWindowExW(0, u"Button", u"Print range", WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 10, 10, 200, 80,
                               top, nullptr, nullptr, nullptr);
  PumpUntilIdle();
  ASSERT_TRUE(SaveWindowScreenPng(group, (UiTestOutputDir() + "/group_box.png").c_str()));
  const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW), light = GetSysColor(COLOR_BTNHIGHLIGHT);
  // The frame's top line, as the left edge shows it: an etched pair.
  int line = -1;
  // Column 0 holds only the frame, so its first shadow pixel from the top is the top line. The
  // loop stops as soon as line is set.
  for (int y = 0; y < 40 && line < 0; ++y)
    if (GetWindowScreenPixel(group, 0, y) == shadow) line = y;
  // Rejects -1, for no frame found, and also 0: the title straddles the line, so the line must lie
  // below the window's top edge.
  ASSERT_GT(line, 0);
  EXPECT_EQ(GetWindowScreenPixel(group, 1, line + 1), light);
  EXPECT_EQ(GetWindowScreenPixel(group, 150, line), shadow);  // right of the title
  // The title's letters reach above and below that line.
  bool above = false, below = false;
  for (int x = 4; x < 80; ++x)
    for (int y = 0; y < 30; ++y)
      if (GetRValue(GetWindowScreenPixel(group, x, y)) < 100) (y < line ? above : below) = true;
  EXPECT_TRUE(above);
  EXPECT_TRUE(below);
  DestroyWindow(top);
}

}  // namespace
}  // namespace zelvo::ui::testing
