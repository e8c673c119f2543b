// The layer's top-level windows under a real window manager (Xvfb with openbox): what the
// manager and the user do to a window reaches it as messages and moves its place; titles,
// decorations, owners and the keyboard are the manager's as a desktop user expects; dialogs
// take the keyboard and answer Enter, Esc and the close box; popups open where they are asked
// after a move.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QString>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/menus.h"
#include "platform/ui/testing/message_recorder.h"
#include "platform/ui/testing/ui_test_env.h"
#include "platform/ui/testing/x11_support.h"
#include "platform/ui/window.h"

namespace zelvo::ui::testing {
namespace {

using Names = std::vector<std::string>;

// A deadline only: on a loaded machine the manager and the server may take long over a step.
constexpr int kWaitMs = 60000;

// The layer's loop while a tool runs or the test waits: the program answers the manager.
void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

std::string Xdotool(const std::string& arguments) {
  return x11::Run("xdotool " + arguments, Pump);
}

std::string Id(unsigned long window) {
  return std::to_string(window);
}

RECT WindowRect(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  return rect;
}

// The layer's place of a window agrees with the server's: its client origin and size.
void ExpectSamePlace(HWND window, unsigned long x_window) {
  x11::Geometry geometry;
  ASSERT_TRUE(x11::WindowGeometry(x_window, &geometry, Pump));
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  RECT client{};
  GetClientRect(window, &client);
  EXPECT_EQ(origin.x, geometry.x);
  EXPECT_EQ(origin.y, geometry.y);
  EXPECT_EQ(client.right, geometry.width);
  EXPECT_EQ(client.bottom, geometry.height);
  RECT rect = WindowRect(window);
  EXPECT_EQ(rect.left, geometry.x);
  EXPECT_EQ(rect.top, geometry.y);
}

// Waits until the layer's place of the window is the server's.
bool PlaceSettles(HWND window, unsigned long x_window) {
  return x11::WaitUntil(
      [&] {
        x11::Geometry g;
        if (!x11::WindowGeometry(x_window, &g, Pump)) return false;
        RECT rect = WindowRect(window);
        return rect.left == g.x && rect.top == g.y && rect.right - rect.left == g.width &&
               rect.bottom - rect.top == g.height;
      },
      kWaitMs, Pump);
}

// A dialog procedure that ends the dialog with the button pressed.
INT_PTR EndsOnButtons(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_COMMAND && (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL)) {
    EndDialog(dialog, LOWORD(wparam));
    return TRUE;
  }
  return FALSE;
}

class WindowManagerTest : public ::testing::Test {
 protected:
  void TearDown() override {
    ClearModalResponders();
    for (HWND window : made_)
      if (IsWindow(window)) DestroyWindow(window);
    Pump();
  }
  // A top-level window of the recorder with that title, shown and found on the display.
  HWND Top(const char16_t* title, DWORD style, int width, int height, unsigned long* x_window) {
    HWND window = recorder_.CreateTop(width, height, style);
    made_.push_back(window);
    SetWindowTextW(window, title);
    std::u16string text(title);
    std::string utf8 = QString::fromStdU16String(text).toStdString();
    *x_window = x11::FindWindow(utf8, Pump);
    Pump();
    return window;
  }
  // The WM_SIZE kinds and sizes the recorder kept for the window.
  std::vector<std::pair<WPARAM, LPARAM>> Sizes(HWND window) const {
    std::vector<std::pair<WPARAM, LPARAM>> sizes;
    for (const Recorded& r : recorder_.Messages())
      if (r.window == window && r.message == WM_SIZE) sizes.emplace_back(r.wparam, r.lparam);
    return sizes;
  }

  Recorder recorder_;
  std::vector<HWND> made_;
};

TEST_F(WindowManagerTest, TitleIsTheWindowTextForTheManager) {
  unsigned long x_window = 0;
  HWND window = Top(u"Ventana de prueba – año", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 200, &x_window);
  ASSERT_NE(x_window, 0u);
  EXPECT_NE(x11::Property(x_window, "_NET_WM_NAME").find("\"Ventana de prueba – año\""), std::string::npos);
  EXPECT_NE(x11::Property(x_window, "WM_NAME").find("Ventana de prueba"), std::string::npos);
  // Qt's own marks are text like any other.
  SetWindowTextW(window, u"Diagrama [*] 2");
  EXPECT_NE(x11::FindWindow("Diagrama [*] 2", Pump), 0u);
}

// A resize, a move, a maximise from the title bar, a minimise and a restore made on the
// display reach the window as the platform's messages, and its place stays the server's.
TEST_F(WindowManagerTest, MovesResizesAndStatesReachTheWindow) {
  unsigned long x_window = 0;
  HWND window = Top(u"Seguimiento", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 320, 200, &x_window);
  ASSERT_NE(x_window, 0u);
  ASSERT_TRUE(PlaceSettles(window, x_window));
  ExpectSamePlace(window, x_window);

  recorder_.Keep({WM_GETMINMAXINFO, WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_SIZE, WM_MOVE});
  Xdotool("windowsize " + Id(x_window) + " 500 300");
  ASSERT_TRUE(x11::WaitUntil([&] { return !Sizes(window).empty(); }, kWaitMs, Pump));
  EXPECT_EQ(recorder_.Names(window),
            (Names{"WM_GETMINMAXINFO", "WM_WINDOWPOSCHANGING", "WM_WINDOWPOSCHANGED", "WM_SIZE"}));
  EXPECT_EQ(Sizes(window).back(), std::make_pair(SIZE_RESTORED, MAKELPARAM(500, 300)));
  ExpectSamePlace(window, x_window);

  recorder_.Clear();
  Xdotool("windowmove " + Id(x_window) + " 260 180");
  ASSERT_TRUE(x11::WaitUntil(
      [&] {
        const auto& m = recorder_.Messages();
        return std::any_of(m.begin(), m.end(), [](const Recorded& r) { return r.message == WM_MOVE; });
      },
      kWaitMs, Pump));
  ASSERT_TRUE(PlaceSettles(window, x_window));
  Names moved = recorder_.Names(window);
  EXPECT_EQ(moved.back(), "WM_MOVE");
  EXPECT_TRUE(std::find(moved.begin(), moved.end(), "WM_WINDOWPOSCHANGED") != moved.end());
  ExpectSamePlace(window, x_window);
  RECT normal = WindowRect(window);

  // A double click on the title bar maximises it.
  int frame[4] = {};
  ASSERT_TRUE(x11::FrameExtents(x_window, frame, Pump));
  ASSERT_GT(frame[2], 0) << "no title bar";
  recorder_.Clear();
  Xdotool("mousemove " + std::to_string(normal.left + 100) + " " + std::to_string(normal.top - frame[2] / 2) +
          " click --repeat 2 --delay 80 1");
  ASSERT_TRUE(x11::WaitUntil([&] { return IsZoomed(window) && PlaceSettles(window, x_window); }, kWaitMs, Pump));
  ASSERT_FALSE(Sizes(window).empty());
  EXPECT_EQ(Sizes(window).back().first, SIZE_MAXIMIZED);
  ExpectSamePlace(window, x_window);
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  RECT zoomed = WindowRect(window);
  EXPECT_GT(zoomed.right - zoomed.left, (work.right - work.left) * 9 / 10);
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  ASSERT_TRUE(GetWindowPlacement(window, &placement));
  EXPECT_EQ(placement.showCmd, static_cast<UINT>(SW_SHOWMAXIMIZED));
  EXPECT_TRUE(EqualRect(&placement.rcNormalPosition, &normal));

  // The program restores it: the manager gives the normal place back.
  recorder_.Clear();
  ShowWindow(window, SW_RESTORE);
  ASSERT_TRUE(x11::WaitUntil([&] { return PlaceSettles(window, x_window) && !IsZoomed(window); }, kWaitMs, Pump));
  RECT restored = WindowRect(window);
  EXPECT_TRUE(EqualRect(&restored, &normal));
  EXPECT_TRUE(x11::Property(x_window, "_NET_WM_STATE").find("MAXIMIZED") == std::string::npos);

  // Minimised on the display, then activated again.
  recorder_.Clear();
  Xdotool("windowminimize " + Id(x_window));
  ASSERT_TRUE(x11::WaitUntil([&] { return IsIconic(window); }, kWaitMs, Pump));
  EXPECT_EQ(Sizes(window).back(), std::make_pair(SIZE_MINIMIZED, LPARAM{0}));
  recorder_.Clear();
  Xdotool("windowactivate " + Id(x_window));
  ASSERT_TRUE(x11::WaitUntil([&] { return !IsIconic(window); }, kWaitMs, Pump));
  EXPECT_EQ(Sizes(window).back().first, SIZE_RESTORED);
  ASSERT_TRUE(PlaceSettles(window, x_window));
  ExpectSamePlace(window, x_window);

  // ShowWindow(SW_MAXIMIZE) asks the manager; its answer is the window's size.
  recorder_.Clear();
  ShowWindow(window, SW_MAXIMIZE);
  EXPECT_TRUE(IsZoomed(window));
  ASSERT_TRUE(x11::WaitUntil(
      [&] {
        return x11::Property(x_window, "_NET_WM_STATE").find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos &&
               PlaceSettles(window, x_window);
      },
      kWaitMs, Pump));
  EXPECT_EQ(Sizes(window).back().first, SIZE_MAXIMIZED);
  zoomed = WindowRect(window);
  EXPECT_GT(zoomed.right - zoomed.left, (work.right - work.left) * 9 / 10);
}

// A modal dialog: a decorated dialog window with its caption, transient for and modal to its
// owner, centred on it; it has the keyboard once shown, so that Enter presses its default
// button, Esc cancels, and the manager's close (Alt+F4, the close box's action) cancels too.
TEST_F(WindowManagerTest, ModalDialogTakesTheKeyboard) {
  unsigned long owner_x = 0;
  HWND owner = Top(u"Dueño del diálogo", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 600, 400, &owner_x);
  ASSERT_NE(owner_x, 0u);
  ASSERT_TRUE(PlaceSettles(owner, owner_x));
  struct Case {
    const char* what;
    const char* keys;
    INT_PTR result;
  };
  const Case kCases[] = {
      {"Enter presses the default button", "Return", IDOK},
      {"Esc cancels", "Escape", IDCANCEL},
      {"the manager's close cancels", "alt+F4", IDCANCEL},
  };
  const DialogItem items[] = {
      {1000, u"Edit", u"texto", WS_BORDER | WS_TABSTOP, 10, 10, 120, 12},
      {IDOK, u"Button", u"Aceptar", BS_DEFPUSHBUTTON | WS_TABSTOP, 20, 40, 50, 14},
      {IDCANCEL, u"Button", u"Cancelar", BS_PUSHBUTTON | WS_TABSTOP, 80, 40, 50, 14},
  };
  const DialogTemplate dialog{WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, 0, 150, 64,
                              u"Propiedades del hipervínculo", items, 3};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    bool checked = false;
    RespondToCaption(u"Propiedades del hipervínculo", [&](HWND box) {
      unsigned long box_x = x11::FindWindow("Propiedades del hipervínculo", Pump);
      ASSERT_NE(box_x, 0u);
      char hex[32];
      std::snprintf(hex, sizeof hex, "0x%lx", owner_x);
      EXPECT_NE(x11::Property(box_x, "WM_TRANSIENT_FOR").find(hex), std::string::npos);
      EXPECT_NE(x11::Property(box_x, "_NET_WM_STATE").find("_NET_WM_STATE_MODAL"), std::string::npos);
      EXPECT_NE(x11::Property(box_x, "_NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_DIALOG"), std::string::npos);
      int frame[4] = {};
      EXPECT_TRUE(x11::WaitUntil([&] { return x11::FrameExtents(box_x, frame, Pump) && frame[2] > 0; }, kWaitMs, Pump))
          << "not decorated";
      // Centred on the owner.
      ASSERT_TRUE(PlaceSettles(box, box_x));
      RECT a = WindowRect(owner), b = WindowRect(box);
      EXPECT_NEAR((a.left + a.right) / 2, (b.left + b.right) / 2, 2);
      EXPECT_NEAR((a.top + a.bottom) / 2, (b.top + b.bottom) / 2, 2);
      // The keyboard is the dialog's, its first control's within it.
      EXPECT_TRUE(x11::WaitUntil([&] { return x11::ActiveWindow(Pump) == box_x; }, kWaitMs, Pump));
      EXPECT_EQ(GetFocus(), GetDlgItem(box, 1000));
      // The dialog's own loop is waiting under this responder: its messages go through the
      // dialog manager meanwhile, as in that loop.
      auto dialog_loop = [box] {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
          if (!IsDialogMessageW(box, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
          }
        }
      };
      x11::Run(std::string("xdotool key ") + c.keys, dialog_loop);
      if (!x11::WaitUntil([&] { return !IsWindowVisible(box); }, kWaitMs, dialog_loop)) {
        ADD_FAILURE() << "the key did not end the dialog";
        EndDialog(box, -2);
      }
      checked = true;
    });
    INT_PTR result = DialogBoxIndirectParamW(nullptr, &dialog, owner, &EndsOnButtons, 0);
    EXPECT_TRUE(checked);
    EXPECT_EQ(result, c.result);
    ClearModalResponders();
    // The owner has the keyboard again.
    EXPECT_TRUE(x11::WaitUntil([&] { return x11::ActiveWindow(Pump) == owner_x; }, kWaitMs, Pump));
    EXPECT_EQ(GetActiveWindow(), owner);
  }
}

// After the manager moved the window, a popup menu asked at a point of its client area opens
// there on the screen.
TEST_F(WindowManagerTest, PopupOpensWhereAskedAfterAMove) {
  unsigned long x_window = 0;
  HWND window = Top(u"Menú emergente", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 400, 300, &x_window);
  ASSERT_NE(x_window, 0u);
  Xdotool("windowmove " + Id(x_window) + " 333 222");
  ASSERT_TRUE(x11::WaitUntil(
      [&] {
        x11::Geometry g;
        return x11::WindowGeometry(x_window, &g, Pump) && g.x != 0 && PlaceSettles(window, x_window);
      },
      kWaitMs, Pump));
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, 1, u"&Abrir");
  AppendMenuW(menu, MF_STRING, 2, u"&Cerrar");
  POINT at{40, 30};
  ClientToScreen(window, &at);
  bool checked = false;
  RespondToMenu(0, [&](HWND popup) {
    RECT rect = WindowRect(popup);
    EXPECT_EQ(rect.left, at.x);
    EXPECT_EQ(rect.top, at.y);
    // The server shows a window of this program there, of the popup's size.
    std::istringstream ids(x11::Run("xdotool search --onlyvisible --pid " + std::to_string(getpid()), Pump));
    bool shown = false;
    for (unsigned long id; ids >> id;) {
      x11::Geometry g;
      if (x11::WindowGeometry(id, &g, Pump) && g.x == at.x && g.y == at.y && g.width == rect.right - rect.left &&
          g.height == rect.bottom - rect.top)
        shown = true;
    }
    EXPECT_TRUE(shown);
    checked = true;
    EndMenu();
  });
  TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RETURNCMD, at.x, at.y, 0, window, nullptr);
  EXPECT_TRUE(checked);
  DestroyMenu(menu);
}

}  // namespace
}  // namespace zelvo::ui::testing

int main(int argc, char** argv) {
  if (!zelvo::ui::x11::PinX11TestEnvironment()) return 1;
  // Every test acts on windows the manager handles: it must be running first.
  if (!zelvo::ui::x11::WaitForManager()) return 1;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
