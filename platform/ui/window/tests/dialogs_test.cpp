// Dialogs: templates in dialog units, modal loops ended by a click, Esc and the close box,
// nested modal loops, the dialog manager's keys, the item helpers, message boxes and the
// template's font on its controls.
#include "platform/ui/dialogs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/combo_box.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/icons.h"
#include "platform/ui/resources.h"
#include "platform/ui/synthetic_input.h"
#include "platform/ui/testing/image_compare.h"
#include "platform/ui/testing/message_recorder.h"
#include "platform/ui/testing/ui_test_env.h"
#include "testing/scoped_ui_language.h"

namespace zelvo::ui::testing {
namespace {

// Commands the test dialogs heard (BN_CLICKED only), and what ended them.
std::vector<int> g_commands;

INT_PTR RecordingDialog(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message != WM_COMMAND || HIWORD(wparam) != BN_CLICKED) return FALSE;
  int id = LOWORD(wparam);
  g_commands.push_back(id);
  if (id == IDOK || id == IDCANCEL) EndDialog(dialog, id);
  return TRUE;
}

const DialogItem kOkCancelItems[] = {
    {100, u"Edit", u"", ES_AUTOHSCROLL | WS_TABSTOP | WS_GROUP, 7, 7, 120, 14, WS_EX_CLIENTEDGE},
    {IDOK, u"Button", u"OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 151, 7, 50, 14},
    {IDCANCEL, u"Button", u"Cancel", BS_PUSHBUTTON | WS_TABSTOP, 205, 7, 50, 14},
    {101, u"Static", u"&Name:", SS_LEFT, 7, 30, 60, 8},
};
const DialogTemplate kOkCancel{WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                               0,
                               0,
                               262,
                               68,
                               u"Prueba",
                               kOkCancelItems,
                               4,
                               8,
                               u"MS Shell Dlg",
                               0,
                               501};

TEST(DialogsTest, TemplateRectanglesInPixels) {
  EXPECT_EQ(GetDialogBaseUnits(), MAKELONG(6, 12));
  HWND dialog = CreateDialogIndirectParamW(nullptr, &kOkCancel, nullptr, &RecordingDialog, 0);
  ASSERT_NE(dialog, nullptr);
  RECT client;
  GetClientRect(dialog, &client);
  EXPECT_EQ(client.right, 393);
  EXPECT_EQ(client.bottom, 102);
  struct Case {
    int id;
    RECT pixels;
  };
  const Case kCases[] = {
      {100, {11, 11, 191, 32}},
      {IDOK, {227, 11, 302, 32}},
      {IDCANCEL, {308, 11, 383, 32}},
      {101, {11, 45, 101, 57}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.id);
    RECT rect;
    ASSERT_TRUE(GetWindowRect(GetDlgItem(dialog, c.id), &rect));
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    EXPECT_EQ(rect.left, c.pixels.left);
    EXPECT_EQ(rect.top, c.pixels.top);
    EXPECT_EQ(rect.right, c.pixels.right);
    EXPECT_EQ(rect.bottom, c.pixels.bottom);
  }
  RECT units{4, 8, 8, 16};
  MapDialogRect(dialog, &units);
  EXPECT_EQ(units.left, 6);
  EXPECT_EQ(units.bottom, 24);
  EXPECT_EQ(SendMessageW(dialog, DM_GETDEFID, 0, 0), MAKELONG(IDOK, DC_HASDEFID));
  DestroyWindow(dialog);
}

TEST(DialogsTest, ModalLoopEndsByClickEscAndCloseBox) {
  struct Case {
    const char* name;
    ModalResponder respond;
    INT_PTR result;
  };
  const Case kCases[] = {
      {"click on OK", [](HWND dialog) { SyntheticClick(GetDlgItem(dialog, IDOK), 5, 5); }, IDOK},
      {"Esc", [](HWND) { SyntheticKeyPress(VK_ESCAPE); }, IDCANCEL},
      {"close box", [](HWND dialog) { SyntheticCloseBox(dialog); }, IDCANCEL},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    HWND owner = recorder.CreateTop(600, 400);
    PumpUntilIdle();
    bool owner_disabled = false;
    int focus_at_start = -1;
    RespondToDialog(501, [&](HWND dialog) {
      owner_disabled = !IsWindowEnabled(owner);
      focus_at_start = GetDlgCtrlID(GetFocus());
      EXPECT_EQ(GetParent(dialog), owner);
      EXPECT_EQ(ModalDepth(), 1);
      c.respond(dialog);
    });
    g_commands.clear();
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, &kOkCancel, owner, &RecordingDialog, 0), c.result);
    ClearModalResponders();
    EXPECT_TRUE(owner_disabled);
    EXPECT_EQ(focus_at_start, 100);  // the first tab stop, the edit
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_EQ(GetActiveWindow(), owner);
    EXPECT_EQ(g_commands, std::vector<int>{static_cast<int>(c.result)});
    EXPECT_EQ(ModalDepth(), 0);
  }
}

INT_PTR NestingDialog(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COMMAND && LOWORD(wparam) == 100 && HIWORD(wparam) == 0x7777) {
    int answer = MessageBoxW(dialog, u"\u00bfSeguro?", u"Pregunta", MB_YESNO | MB_ICONQUESTION);
    EndDialog(dialog, answer);
    return TRUE;
  }
  return RecordingDialog(dialog, message, wparam, lparam);
}

TEST(DialogsTest, ModalLoopInsideAnothersProcedure) {
  Recorder recorder;
  HWND owner = recorder.CreateTop();
  int depth_inside = 0;
  HWND box_owner = nullptr;
  RespondToDialog(501, [](HWND dialog) { PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(100, 0x7777), 0); });
  RespondToCaption(u"Pregunta", [&](HWND box) {
    depth_inside = ModalDepth();
    box_owner = GetWindow(box, GW_OWNER);
    // Esc does nothing in a box without Cancel; the click on No answers.
    SyntheticKeyPress(VK_ESCAPE);
    SyntheticClick(GetDlgItem(box, IDNO), 3, 3);
  });
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, &kOkCancel, owner, &NestingDialog, 0), IDNO);
  ClearModalResponders();
  EXPECT_EQ(depth_inside, 2);
  EXPECT_NE(box_owner, nullptr);
  EXPECT_NE(box_owner, owner);  // the dialog owns the box
  EXPECT_TRUE(IsWindowEnabled(owner));
}

// A button whose click opens a box (the error of an apply) while it holds the mouse: the box's
// loop takes the keyboard and the mouse, so Enter, Esc or a click on its button close it.
INT_PTR ClickOpensABox(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COMMAND && LOWORD(wparam) == IDOK && HIWORD(wparam) == BN_CLICKED) {
    SetCapture(GetDlgItem(dialog, IDOK));
    EndDialog(dialog, MessageBoxW(dialog, u"No se pudo guardar.", u"Error", MB_OK | MB_ICONERROR));
    return TRUE;
  }
  return RecordingDialog(dialog, message, wparam, lparam);
}

TEST(DialogsTest, BoxOpenedByAClickTakesKeyboardAndMouse) {
  struct Case {
    const char* name;
    ModalResponder respond;
  };
  const Case kCases[] = {
      {"Enter", [](HWND) { SyntheticKeyPress(VK_RETURN); }},
      {"Esc", [](HWND) { SyntheticKeyPress(VK_ESCAPE); }},
      {"click on Aceptar", [](HWND box) { SyntheticClick(GetDlgItem(box, IDOK), 5, 5); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    HWND owner = recorder.CreateTop(600, 400);
    PumpUntilIdle();
    static HWND s_box = nullptr;
    static bool s_timed_out = false;
    s_box = nullptr;
    s_timed_out = false;
    HWND capture_in_box = reinterpret_cast<HWND>(1);
    RespondToDialog(501, [](HWND dialog) { SyntheticClick(GetDlgItem(dialog, IDOK), 5, 5); });
    RespondToCaption(u"Error", [&](HWND box) {
      s_box = box;
      capture_in_box = GetCapture();
      c.respond(box);
    });
    // The deadline: a box that takes no input is ended from outside, and the case fails.
    UINT_PTR deadline = SetTimer(nullptr, 0, 20000, [](HWND, UINT, UINT_PTR, DWORD) {
      if (!IsWindow(s_box)) return;
      s_timed_out = true;
      EndDialog(s_box, IDABORT);
    });
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, &kOkCancel, owner, &ClickOpensABox, 0), IDOK);
    KillTimer(nullptr, deadline);
    ClearModalResponders();
    EXPECT_NE(s_box, nullptr);
    EXPECT_FALSE(s_timed_out);
    EXPECT_EQ(capture_in_box, nullptr);
    EXPECT_EQ(ModalDepth(), 0);
  }
}

TEST(DialogsTest, MessageBoxAnswers) {
  struct Case {
    const char* name;
    UINT type;
    ModalResponder respond;
    int result;
  };
  const Case kCases[] = {
      {"OK alone, Esc", MB_OK, [](HWND) { SyntheticKeyPress(VK_ESCAPE); }, IDOK},
      {"Yes No Cancel, Esc", MB_YESNOCANCEL, [](HWND) { SyntheticKeyPress(VK_ESCAPE); }, IDCANCEL},
      {"second button default, Enter", MB_YESNO | MB_DEFBUTTON2, [](HWND) { SyntheticKeyPress(VK_RETURN); },
       IDNO},
      {"click", MB_OKCANCEL, [](HWND box) { SendMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0); }, IDOK},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RespondToCaption(u"Aviso", c.respond);
    EXPECT_EQ(MessageBoxA(nullptr, "Texto del aviso", "Aviso", c.type), c.result);
    ClearModalResponders();
  }
}

// What a box showed: its buttons' texts in order, and its icon.
struct BoxSeen {
  std::vector<std::u16string> buttons;
  HICON icon = nullptr;
  COLORREF icon_pixel = CLR_INVALID;  // a pixel of the icon's coloured ground
  bool text_right_of_icon = false;
};

BoxSeen LookAt(HWND box, const char* png) {
  BoxSeen seen;
  for (int id : {IDOK, IDYES, IDNO, IDABORT, IDRETRY, IDIGNORE, IDCANCEL, IDHELP}) {
    char16_t text[32] = {};
    if (GetDlgItemTextW(box, id, text, 32)) seen.buttons.emplace_back(text);
  }
  HWND icon = GetDlgItem(box, 0x14);
  if (icon) {
    seen.icon = reinterpret_cast<HICON>(SendMessageW(icon, STM_GETICON, 0, 0));
    // The ground of the mark: above the disc's mark, or inside the triangle beside it.
    const bool triangle = seen.icon == LoadIconW(nullptr, IDI_WARNING);
    seen.icon_pixel = GetWindowScreenPixel(icon, triangle ? 10 : 16, triangle ? 22 : 4);
    RECT icon_rect, text_rect;
    GetWindowRect(icon, &icon_rect);
    GetWindowRect(GetDlgItem(box, 0xFFFF), &text_rect);
    seen.text_right_of_icon = text_rect.left >= icon_rect.right && text_rect.top == icon_rect.top;
  }
  if (png) SaveWindowScreenPng(box, (UiTestOutputDir() + "/" + png).c_str());
  return seen;
}

bool Near(COLORREF a, COLORREF b) {
  auto close = [](int x, int y) { return std::abs(x - y) <= 40; };
  return close(GetRValue(a), GetRValue(b)) && close(GetGValue(a), GetGValue(b)) &&
         close(GetBValue(a), GetBValue(b));
}

TEST(DialogsTest, MessageBoxButtonsSpeakTheThreadsLanguageBesideTheStandardIcon) {
  struct Case {
    const char* name;
    LANGID language;  // 0: the user's (the tests run with LANG=en_US.UTF-8)
    UINT type;
    std::vector<std::u16string> buttons;  // in the order OK, Yes, No, Abort, Retry, Ignore, Cancel, Help
    LPCWSTR icon;
    COLORREF ground;
    const char* png;
  };
  const Case kCases[] = {
      {"Spanish question",
       0x0C0A,
       MB_YESNOCANCEL | MB_ICONQUESTION,
       {u"&Sí", u"&No", u"Cancelar"},
       IDI_QUESTION,
       RGB(0, 120, 215),
       "message_box_question_es.png"},
      {"Spanish error",
       0x2C0A,
       MB_OK | MB_ICONERROR,
       {u"Aceptar"},
       IDI_ERROR,
       RGB(232, 17, 35),
       "message_box_error_es.png"},
      {"Spanish warning",
       0x0C0A,
       MB_ABORTRETRYIGNORE | MB_ICONWARNING,
       {u"&Anular", u"&Reintentar", u"&Omitir"},
       IDI_WARNING,
       RGB(255, 185, 0),
       "message_box_warning_es.png"},
      {"Spanish information with help",
       0x0C0A,
       MB_OKCANCEL | MB_ICONINFORMATION | MB_HELP,
       {u"Aceptar", u"Cancelar", u"Ayuda"},
       IDI_INFORMATION,
       RGB(0, 120, 215),
       "message_box_information_es.png"},
      {"Spanish retry", 0x0C0A, MB_RETRYCANCEL, {u"&Reintentar", u"Cancelar"}, nullptr, 0, nullptr},
      {"English by the user's language",
       0,
       MB_YESNOCANCEL | MB_ICONQUESTION,
       {u"&Yes", u"&No", u"Cancel"},
       IDI_QUESTION,
       RGB(0, 120, 215),
       "message_box_question_en.png"},
      {"English retry",
       0x0409,
       MB_ABORTRETRYIGNORE | MB_HELP,
       {u"&Abort", u"&Retry", u"&Ignore", u"Help"},
       nullptr,
       0,
       nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    zelvo::testing::ScopedThreadLanguage language(c.language);
    BoxSeen seen;
    RespondToCaption(u"Aviso", [&](HWND box) {
      PumpDialogUntilIdle(box);
      seen = LookAt(box, c.png);
      // The first button ends every kind of box.
      const int first = IsWindow(GetDlgItem(box, IDOK))      ? IDOK
                        : IsWindow(GetDlgItem(box, IDYES))   ? IDYES
                        : IsWindow(GetDlgItem(box, IDABORT)) ? IDABORT
                                                             : IDRETRY;
      SendMessageW(GetDlgItem(box, first), BM_CLICK, 0, 0);
    });
    MessageBoxW(nullptr, u"La base de conocimiento cambió.\n¿Desea guardar los cambios?", u"Aviso", c.type);
    ClearModalResponders();
    EXPECT_EQ(seen.buttons, c.buttons);
    if (!c.icon) {
      EXPECT_EQ(seen.icon, nullptr);
      continue;
    }
    EXPECT_EQ(seen.icon, LoadIconW(nullptr, c.icon));
    EXPECT_TRUE(Near(seen.icon_pixel, c.ground)) << std::hex << seen.icon_pixel;
    EXPECT_TRUE(seen.text_right_of_icon);
  }
}

// A line longer than the box is wide wraps, and the box is tall enough for every row of it.
TEST(DialogsTest, MessageBoxShowsAllOfALongLine) {
  const std::u16string text =
      u"El proceso de importación/exportación de objetos finalizó con errores: 0 objetos no se transfirieron. "
      u"Vea el registro para más detalles. 6 objetos sin su texto 3 archivos omitidos\nY otra línea.";
  int needed = 0;
  int shown = 0;
  RespondToCaption(u"Largo", [&](HWND box) {
    PumpDialogUntilIdle(box);
    HWND label = GetDlgItem(box, 0xFFFF);
    RECT client{};
    GetClientRect(label, &client);
    HDC dc = GetDC(label);
    HGDIOBJ old_font = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(label, WM_GETFONT, 0, 0)));
    RECT measured = client;
    DrawTextW(dc, text.c_str(), -1, &measured, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, old_font);
    ReleaseDC(label, dc);
    needed = measured.bottom - measured.top;
    shown = client.bottom - client.top;
    SaveWindowScreenPng(box, (UiTestOutputDir() + "/message_box_long_line.png").c_str());
    SendMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
  });
  MessageBoxW(nullptr, text.c_str(), u"Largo", MB_OK | MB_ICONWARNING);
  ClearModalResponders();
  EXPECT_GT(needed, 0);
  EXPECT_GE(shown, needed);
}

TEST(DialogsTest, MessageBoxHelpAsksTheOwnerAndLeavesTheBoxOpen) {
  Recorder recorder;
  HWND owner = recorder.CreateTop();
  HELPINFO asked{};
  int helps = 0;
  recorder.On(WM_HELP, [&](HWND, UINT, WPARAM, LPARAM lparam) -> LRESULT {
    asked = *reinterpret_cast<const HELPINFO*>(lparam);
    ++helps;
    return TRUE;
  });
  HWND shown = nullptr;
  bool open_after_help = false;
  RespondToCaption(u"Aviso", [&](HWND box) {
    shown = box;
    SendMessageW(GetDlgItem(box, IDHELP), BM_CLICK, 0, 0);
    open_after_help = IsWindow(box) != FALSE;
    SendMessageW(GetDlgItem(box, IDNO), BM_CLICK, 0, 0);
  });
  EXPECT_EQ(MessageBoxW(owner, u"Texto", u"Aviso", MB_YESNO | MB_HELP | MB_DEFBUTTON3), IDNO);
  ClearModalResponders();
  EXPECT_TRUE(open_after_help);
  EXPECT_EQ(helps, 1);
  EXPECT_EQ(asked.cbSize, sizeof(HELPINFO));
  EXPECT_EQ(asked.iContextType, HELPINFO_WINDOW);
  EXPECT_EQ(asked.hItemHandle, shown);
  DestroyWindow(owner);
}

// A box's button is answered by the letter its text marks, typed alone (with or without Shift) or
// with Alt; a letter no button marks leaves the box open.
TEST(DialogsTest, MessageBoxButtonsAnswerTheirLetters) {
  zelvo::testing::ScopedThreadLanguage spanish(0x0C0A);
  constexpr int kUnanswered = -2;
  struct Case {
    const char* name;
    int key;
    WPARAM keys;
    int result;
  };
  const Case kCases[] = {
      {"s", 'S', 0, IDYES},         {"n", 'N', 0, IDNO},           {"S", 'S', MK_SHIFT, IDYES},
      {"Alt+N", 'N', MK_ALT, IDNO}, {"Alt+S", 'S', MK_ALT, IDYES}, {"c, no mark", 'C', 0, kUnanswered},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RespondToCaption(u"Aviso", [&](HWND box) {
      SyntheticKeyPress(c.key, c.keys);
      PumpDialogUntilIdle(box);
      // A modal dialog is hidden as it ends; one still shown did not take the key.
      if (IsWindowVisible(box)) EndDialog(box, kUnanswered);
    });
    EXPECT_EQ(
        MessageBoxW(nullptr, u"\u00bfDesea guardar los cambios?", u"Aviso", MB_YESNOCANCEL | MB_ICONQUESTION),
        c.result);
    ClearModalResponders();
  }
}

// A letter typed alone is a mnemonic unless the control with the focus takes characters (an edit
// types it); with Alt it is one from any control. A push button is clicked where it is, a check
// box takes the focus and toggles, and a label hands the focus to the control after it.
TEST(DialogsTest, MnemonicsTypedAloneOrWithAlt) {
  const DialogItem items[] = {
      {100, u"Edit", u"", ES_AUTOHSCROLL | WS_TABSTOP, 5, 5, 100, 14},
      {101, u"Static", u"&Nombre:", SS_LEFT, 5, 22, 40, 8},
      {102, u"Edit", u"I&D", ES_AUTOHSCROLL | WS_TABSTOP, 50, 22, 55, 14},
      {103, u"Button", u"&Recordar", BS_AUTOCHECKBOX | WS_TABSTOP, 5, 40, 60, 10},
      {104, u"Button", u"&Buscar", BS_PUSHBUTTON | WS_TABSTOP, 5, 54, 50, 14},
      {IDOK, u"Button", u"Aceptar", BS_DEFPUSHBUTTON | WS_TABSTOP, 60, 54, 50, 14},
  };
  const DialogTemplate page{WS_POPUP | WS_VISIBLE | WS_CAPTION, 0, 0, 120, 74, u"Letras", items, 6};
  struct Case {
    const char* name;
    int focus_id;
    int key;
    WPARAM keys;
    int focus_after;
    std::vector<int> commands;
    UINT checked;           // the check box's state after
    const char16_t* typed;  // what the first edit holds after
  };
  const Case kCases[] = {
      {"n in an edit types", 100, 'N', 0, 100, {}, BST_UNCHECKED, u"n"},
      {"r on a button toggles the check box", IDOK, 'R', 0, 103, {103}, BST_CHECKED, u""},
      {"B with Shift on the check box clicks Buscar", 103, 'B', MK_SHIFT, 103, {104}, BST_UNCHECKED, u""},
      {"n on a button focuses the label's edit", IDOK, 'N', 0, 102, {}, BST_UNCHECKED, u""},
      {"a letter no control marks does nothing", IDOK, 'X', 0, IDOK, {}, BST_UNCHECKED, u""},
      {"an edit's text marks no letter", IDOK, 'D', 0, IDOK, {}, BST_UNCHECKED, u""},
      {"Alt+B in an edit clicks Buscar", 100, 'B', MK_ALT, 100, {104}, BST_UNCHECKED, u""},
      {"Alt+R in an edit toggles the check box", 100, 'R', MK_ALT, 103, {103}, BST_CHECKED, u""},
      {"Alt+N in an edit focuses the label's edit", 100, 'N', MK_ALT, 102, {}, BST_UNCHECKED, u""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    HWND dialog = CreateDialogIndirectParamW(nullptr, &page, nullptr, &RecordingDialog, 0);
    ASSERT_NE(dialog, nullptr);
    PumpDialogUntilIdle(dialog);
    SetFocus(GetDlgItem(dialog, c.focus_id));
    g_commands.clear();
    SyntheticKeyPress(c.key, c.keys);
    PumpDialogUntilIdle(dialog);
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), c.focus_after);
    EXPECT_EQ(g_commands, c.commands);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 103), c.checked);
    char16_t text[16] = {};
    GetDlgItemTextW(dialog, 100, text, 16);
    EXPECT_EQ(std::u16string(text), c.typed);
    DestroyWindow(dialog);
  }
}

TEST(DialogsTest, EnterGoesToTheDefaultButtonUnlessTheControlWantsIt) {
  struct Case {
    const char* name;
    DWORD edit_style;
    DWORD button_style;
    int focus_id;
    std::vector<int> commands;
  };
  const Case kCases[] = {
      {"one-line edit", ES_AUTOHSCROLL, BS_DEFPUSHBUTTON, 100, {10}},
      {"multi-line edit without want-return", ES_MULTILINE, BS_DEFPUSHBUTTON, 100, {10}},
      {"multi-line edit with want-return", ES_MULTILINE | ES_WANTRETURN, BS_DEFPUSHBUTTON, 100, {}},
      {"a push button with the focus", ES_AUTOHSCROLL, BS_DEFPUSHBUTTON, 11, {11}},
      {"no default button", ES_AUTOHSCROLL, BS_PUSHBUTTON, 100, {IDOK}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const DialogItem items[] = {
        {100, u"Edit", u"", c.edit_style | WS_TABSTOP, 5, 5, 100, 30},
        {10, u"Button", u"Default", c.button_style | WS_TABSTOP, 5, 40, 50, 14},
        {11, u"Button", u"Other", BS_PUSHBUTTON | WS_TABSTOP, 60, 40, 50, 14},
    };
    const DialogTemplate page{WS_POPUP | WS_VISIBLE | WS_CAPTION, 0, 0, 200, 80, u"Enter", items, 3};
    HWND dialog = CreateDialogIndirectParamW(nullptr, &page, nullptr, &RecordingDialog, 0);
    ASSERT_NE(dialog, nullptr);
    PumpDialogUntilIdle(dialog);
    SetFocus(GetDlgItem(dialog, c.focus_id));
    g_commands.clear();
    SyntheticKeyPress(VK_RETURN);
    PumpDialogUntilIdle(dialog);
    // IDOK ends nothing here: a modeless dialog ends when it is destroyed.
    EXPECT_EQ(g_commands, c.commands);
    if (c.commands.empty()) {
      char16_t text[16];
      GetDlgItemTextW(dialog, 100, text, 16);
      EXPECT_EQ(std::u16string(text), u"\r\n");
    }
    DestroyWindow(dialog);
  }
}

TEST(DialogsTest, ArrowsMoveAndCheckInARadioGroupAndTabLeavesIt) {
  const DialogItem items[] = {
      {201, u"Button", u"Uno", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 5, 5, 60, 10},
      {202, u"Button", u"Dos", BS_AUTORADIOBUTTON, 5, 17, 60, 10},
      {203, u"Button", u"Tres", BS_AUTORADIOBUTTON, 5, 29, 60, 10},
      {204, u"Button", u"Aparte", BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP, 5, 41, 60, 10},
  };
  const DialogTemplate page{WS_POPUP | WS_VISIBLE | WS_CAPTION, 0, 0, 100, 60, u"Radios", items, 4};
  HWND dialog = CreateDialogIndirectParamW(nullptr, &page, nullptr, &RecordingDialog, 0);
  ASSERT_NE(dialog, nullptr);
  CheckRadioButton(dialog, 201, 203, 201);
  SetFocus(GetDlgItem(dialog, 201));
  auto checked = [dialog] {
    std::vector<UINT> states;
    for (int id = 201; id <= 203; ++id) states.push_back(IsDlgButtonChecked(dialog, id));
    return states;
  };
  struct Step {
    int key;
    WPARAM keys;
    int focus_id;
    std::vector<UINT> states;
  };
  const Step kSteps[] = {
      {VK_DOWN, 0, 202, {0, 1, 0}},       {VK_DOWN, 0, 203, {0, 0, 1}},
      {VK_DOWN, 0, 201, {1, 0, 0}},                                     // wraps within the group
      {VK_UP, 0, 203, {0, 0, 1}},         {VK_TAB, 0, 204, {0, 0, 1}},  // out of the group
      {VK_TAB, MK_SHIFT, 203, {0, 0, 1}},                               // back to the checked one
  };
  for (const Step& s : kSteps) {
    SCOPED_TRACE(::testing::Message() << "key " << s.key << " to " << s.focus_id);
    SyntheticKeyPress(s.key, s.keys);
    PumpDialogUntilIdle(dialog);
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), s.focus_id);
    EXPECT_EQ(checked(), s.states);
  }
  DestroyWindow(dialog);
}

// Once Tab has moved the focus, the button that has it shows the focus cue: it looks otherwise than
// the same button with the focus given by a click, before any key.
TEST(DialogsTest, TheKeyboardShowsWhichButtonHasTheFocus) {
  const DialogItem items[] = {
      {10, u"Button", u"Primero", BS_PUSHBUTTON | WS_TABSTOP, 5, 5, 50, 14},
      {11, u"Button", u"Segundo", BS_PUSHBUTTON | WS_TABSTOP, 60, 5, 50, 14},
  };
  const DialogTemplate page{WS_POPUP | WS_VISIBLE | WS_CAPTION, 0, 0, 120, 30, u"Foco", items, 2};
  HWND dialog = CreateDialogIndirectParamW(nullptr, &page, nullptr, &RecordingDialog, 0);
  ASSERT_NE(dialog, nullptr);
  HWND second = GetDlgItem(dialog, 11);
  SetFocus(second);
  PumpDialogUntilIdle(dialog);
  const std::vector<COLORREF> without_cue = WindowScreenPixels(second);
  SetFocus(GetDlgItem(dialog, 10));
  SyntheticKeyPress(VK_TAB);
  PumpDialogUntilIdle(dialog);
  ASSERT_EQ(GetFocus(), second);
  const std::vector<COLORREF> with_cue = WindowScreenPixels(second);
  EXPECT_NE(without_cue, with_cue);
  const std::string png = UiTestOutputDir() + "/dialog_focus_cue.png";
  EXPECT_TRUE(SaveWindowScreenPng(dialog, png.c_str())) << png;
  DestroyWindow(dialog);
}

// A walk with Tab through an edit and two push buttons: the dotted cue marks the button that has
// the keyboard, the default border goes with it while a push button has the focus and back to the
// dialog's default one when the edit has it; the dialog's default stays OK throughout, so Enter in
// the edit still means OK.
TEST(DialogsTest, TheDottedCueAndTheDefaultBorderFollowTheKeyboard) {
  HWND dialog = CreateDialogIndirectParamW(nullptr, &kOkCancel, nullptr, &RecordingDialog, 0);
  ASSERT_NE(dialog, nullptr);
  ShowWindow(dialog, SW_SHOW);
  HWND ok = GetDlgItem(dialog, IDOK), cancel = GetDlgItem(dialog, IDCANCEL);
  // A button's place in the dialog's picture.
  auto place = [dialog](HWND button) {
    RECT r{};
    GetClientRect(button, &r);
    MapWindowPoints(button, dialog, reinterpret_cast<POINT*>(&r), 2);
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
  };
  auto looks = [&] {
    const QImage picture = WindowScreenImage(dialog);
    return std::pair(LookOfPushButton(picture, place(ok)), LookOfPushButton(picture, place(cancel)));
  };
  PumpDialogUntilIdle(dialog);
  ASSERT_EQ(GetDlgCtrlID(GetFocus()), 100);
  EXPECT_EQ(looks(), std::pair(PushButtonLook{false, true}, PushButtonLook{false, false}));
  struct Step {
    WPARAM keys;
    int focus_id;
    PushButtonLook ok, cancel;
  };
  const Step kSteps[] = {
      {0, IDOK, {true, true}, {false, false}},
      {0, IDCANCEL, {false, false}, {true, true}},
      {0, 100, {false, true}, {false, false}},
      {MK_SHIFT, IDCANCEL, {false, false}, {true, true}},
      {MK_SHIFT, IDOK, {true, true}, {false, false}},
  };
  int shot = 0;
  for (const Step& s : kSteps) {
    SCOPED_TRACE(::testing::Message() << "Tab to " << s.focus_id);
    SyntheticKeyPress(VK_TAB, s.keys);
    PumpDialogUntilIdle(dialog);
    ASSERT_EQ(GetDlgCtrlID(GetFocus()), s.focus_id);
    EXPECT_EQ(looks(), std::pair(s.ok, s.cancel));
    EXPECT_EQ((GetWindowLongPtrW(ok, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON, s.ok.default_border);
    EXPECT_EQ(SendMessageW(dialog, DM_GETDEFID, 0, 0), MAKELONG(IDOK, DC_HASDEFID));
    const std::string png = UiTestOutputDir() + "/dialog_default_border_" + std::to_string(++shot) + ".png";
    EXPECT_TRUE(SaveWindowScreenPng(dialog, png.c_str())) << png;
  }
  DestroyWindow(dialog);
}

// The focus cues are a state of the top-level window: hidden until the keyboard moves the focus
// (here a control asks, as a list does after an arrow), then shown for all its windows, and only
// its own.
TEST(DialogsTest, FocusCuesAreShownOnceAControlAsksAndOnlyInItsWindow) {
  const DialogItem items[] = {{10, u"Button", u"Uno", BS_PUSHBUTTON | WS_TABSTOP, 5, 5, 50, 14}};
  const DialogTemplate page{WS_POPUP | WS_VISIBLE | WS_CAPTION, 0, 0, 120, 30, u"Cues", items, 1};
  HWND dialog = CreateDialogIndirectParamW(nullptr, &page, nullptr, &RecordingDialog, 0);
  HWND other = CreateDialogIndirectParamW(nullptr, &page, nullptr, &RecordingDialog, 0);
  ASSERT_NE(dialog, nullptr);
  ASSERT_NE(other, nullptr);
  HWND button = GetDlgItem(dialog, 10);
  for (HWND window : {dialog, button, other})
    EXPECT_EQ(SendMessageW(window, WM_QUERYUISTATE, 0, 0), UISF_HIDEFOCUS);
  // Setting the flag hides nothing more; clearing it shows the cues.
  SendMessageW(button, WM_CHANGEUISTATE, MAKEWPARAM(UIS_SET, UISF_HIDEFOCUS), 0);
  EXPECT_EQ(SendMessageW(dialog, WM_QUERYUISTATE, 0, 0), UISF_HIDEFOCUS);
  SendMessageW(button, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
  EXPECT_EQ(SendMessageW(dialog, WM_QUERYUISTATE, 0, 0), 0);
  EXPECT_EQ(SendMessageW(button, WM_QUERYUISTATE, 0, 0), 0);
  EXPECT_EQ(SendMessageW(other, WM_QUERYUISTATE, 0, 0), UISF_HIDEFOCUS);
  // Tab shows them in the other window.
  SetFocus(GetDlgItem(other, 10));
  SyntheticKeyPress(VK_TAB);
  PumpDialogUntilIdle(other);
  EXPECT_EQ(SendMessageW(other, WM_QUERYUISTATE, 0, 0), 0);
  DestroyWindow(other);
  DestroyWindow(dialog);
}

// An item whose own child holds the focus (the window of a control embedded in a host item):
// Tab and Shift+Tab go on from the item, to the items after and before it.
TEST(DialogsTest, TabGoesOnFromTheItemThatHoldsTheFocusedWindow) {
  const DialogItem items[] = {
      {10, u"Button", u"Antes", BS_PUSHBUTTON | WS_TABSTOP, 5, 5, 50, 14},
      {20, u"Static", u"", SS_LEFT | WS_TABSTOP, 5, 22, 100, 40},
      {11, u"Button", u"Después", BS_PUSHBUTTON | WS_TABSTOP, 5, 66, 50, 14},
      {12, u"Button", u"Último", BS_PUSHBUTTON | WS_TABSTOP, 60, 66, 50, 14},
  };
  const DialogTemplate page{WS_POPUP | WS_VISIBLE | WS_CAPTION, 0, 0, 120, 84, u"Anidado", items, 4};
  HWND dialog = CreateDialogIndirectParamW(nullptr, &page, nullptr, &RecordingDialog, 0);
  ASSERT_NE(dialog, nullptr);
  HWND inner = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE, 2, 2, 80, 20, GetDlgItem(dialog, 20),
                               reinterpret_cast<HMENU>(30), nullptr, nullptr);
  ASSERT_NE(inner, nullptr);
  struct Case {
    WPARAM keys;
    int focus_id;
  };
  for (const Case& c : {Case{0, 11}, Case{MK_SHIFT, 10}}) {
    SCOPED_TRACE(c.keys);
    SetFocus(inner);
    PumpDialogUntilIdle(dialog);
    SyntheticKeyPress(VK_TAB, c.keys);
    PumpDialogUntilIdle(dialog);
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), c.focus_id);
  }
  DestroyWindow(dialog);
}

TEST(DialogsTest, GetDlgItemIntSignedAndUnsigned) {
  const DialogItem items[] = {{100, u"Edit", u"", ES_AUTOHSCROLL, 0, 0, 50, 10}};
  const DialogTemplate page{WS_POPUP, 0, 0, 60, 20, u"", items, 1};
  HWND dialog = CreateDialogIndirectParamW(nullptr, &page, nullptr, &RecordingDialog, 0);
  struct Case {
    const char16_t* text;
    BOOL is_signed;
    UINT value;
    BOOL translated;
  };
  const Case kCases[] = {
      {u" 42 ", TRUE, 42, TRUE},
      {u"-7", TRUE, static_cast<UINT>(-7), TRUE},
      {u"-7", FALSE, 0, FALSE},
      {u"4294967295", FALSE, 4294967295u, TRUE},
      {u"4294967296", FALSE, 0, FALSE},
      {u"2147483648", TRUE, 0, FALSE},
      {u"-2147483648", TRUE, 0x80000000u, TRUE},
      {u"12a", TRUE, 0, FALSE},
      {u"", FALSE, 0, FALSE},
      {u"-", TRUE, 0, FALSE},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "signed " << c.is_signed);
    SetDlgItemTextW(dialog, 100, c.text);
    BOOL translated = 2;
    EXPECT_EQ(GetDlgItemInt(dialog, 100, &translated, c.is_signed), c.value);
    EXPECT_EQ(translated, c.translated);
  }
  SetDlgItemInt(dialog, 100, static_cast<UINT>(-15), TRUE);
  char text[16];
  GetDlgItemTextA(dialog, 100, text, 16);
  EXPECT_STREQ(text, "-15");
  EXPECT_EQ(GetDlgItemTextA(dialog, 999, text, 16), 0u);
  EXPECT_STREQ(text, "");
  DestroyWindow(dialog);
}

// Dialog units follow each template's font, however many dialogs were made before with others:
// the horizontal unit is half the average width of the letters in the font WM_GETFONT answers.
TEST(DialogsTest, BaseUnitsFollowEachTemplatesFont) {
  struct Case {
    const char16_t* face;
    WORD points;
  };
  const Case kCases[] = {
      {u"MS Shell Dlg", 8}, {u"MS Shell Dlg", 14}, {u"Courier New", 8},
      {u"Courier New", 14}, {u"MS Shell Dlg", 8},
  };
  std::vector<RECT> units;
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.points));
    DialogTemplate dialog_template = kOkCancel;
    dialog_template.font_face = c.face;
    dialog_template.point_size = c.points;
    HWND dialog = CreateDialogIndirectParamW(nullptr, &dialog_template, nullptr, &RecordingDialog, 0);
    ASSERT_NE(dialog, nullptr);
    RECT unit{0, 0, 4, 8};
    MapDialogRect(dialog, &unit);
    units.push_back(unit);
    HDC dc = GetDC(dialog);
    HGDIOBJ old =
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendDlgItemMessageW(dialog, IDOK, WM_GETFONT, 0, 0)));
    SIZE letters{};
    GetTextExtentPoint32W(dc, u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &letters);
    SelectObject(dc, old);
    ReleaseDC(dialog, dc);
    EXPECT_EQ(unit.right, (letters.cx / 26 + 1) / 2);
    DestroyWindow(dialog);
  }
  EXPECT_EQ(units[0].right, 6);
  EXPECT_EQ(units[0].bottom, 12);
  EXPECT_GT(units[1].bottom, units[0].bottom);
  EXPECT_GT(units[3].bottom, units[2].bottom);
  EXPECT_EQ(units[4].right, units[0].right);
  EXPECT_EQ(units[4].bottom, units[0].bottom);
}

TEST(DialogsTest, ContextHelpGivesTheDialogItsHelpButton) {
  DialogTemplate help = kOkCancel;
  help.style |= DS_CONTEXTHELP;
  for (const DialogTemplate* dialog_template : {&kOkCancel, static_cast<const DialogTemplate*>(&help)}) {
    HWND dialog = CreateDialogIndirectParamW(nullptr, dialog_template, nullptr, &RecordingDialog, 0);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ((GetWindowLongW(dialog, GWL_EXSTYLE) & WS_EX_CONTEXTHELP) != 0, dialog_template == &help);
    DestroyWindow(dialog);
  }
}

// What the screen shows of a window, pixel by pixel.
std::vector<COLORREF> Shown(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  std::vector<COLORREF> pixels;
  for (int y = 0; y < rect.bottom - rect.top; ++y)
    for (int x = 0; x < rect.right - rect.left; ++x) pixels.push_back(GetWindowScreenPixel(window, x, y));
  return pixels;
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The control of the template (kTemplateItem) and its twins, made in WM_INITDIALOG as a program
// makes controls of its own: one given the dialog's font by WM_SETFONT, one given none.
constexpr int kTemplateItem = 100;
constexpr int kTwinWithFont = 101;
constexpr int kTwinWithoutFont = 102;

struct FontCase {
  const char* name;
  const char16_t* class_name;
  DWORD style;
  const char16_t* text;
  short cy;  // dialog units; a combo box's counts its list
};
const FontCase kFontCases[] = {
    {"static", u"Static", SS_LEFT, u"Agj static", 10},
    {"edit", u"Edit", ES_AUTOHSCROLL, u"Agj edit", 14},
    {"push button", u"Button", BS_PUSHBUTTON, u"Agj", 14},
    {"check box", u"Button", BS_AUTOCHECKBOX, u"Agj check", 10},
    {"drop-down list", u"ComboBox", CBS_DROPDOWNLIST | WS_VSCROLL, u"", 60},
    {"drop-down combo box", u"ComboBox", CBS_DROPDOWN | WS_VSCROLL, u"", 60},
};
const FontCase* g_font_case = nullptr;

void FillCombo(HWND combo) {
  for (const char16_t* item : {u"Agj uno", u"dos", u"tres"})
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
  SendMessageW(combo, CB_SETCURSEL, 0, 0);
}

INT_PTR TwinsDialog(HWND dialog, UINT message, WPARAM, LPARAM) {
  if (message != WM_INITDIALOG) return FALSE;
  const FontCase& c = *g_font_case;
  HWND item = GetDlgItem(dialog, kTemplateItem);
  RECT place{7, 0, 7 + 90, c.cy};
  MapDialogRect(dialog, &place);
  for (int id : {kTwinWithFont, kTwinWithoutFont}) {
    int top = (id - kTemplateItem) * 40;
    HWND twin = CreateWindowExW(0, c.class_name, c.text, c.style | WS_CHILD | WS_VISIBLE, place.left, top,
                                place.right - place.left, place.bottom - place.top, dialog,
                                reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
    if (id == kTwinWithFont) SendMessageW(twin, WM_SETFONT, SendMessageW(item, WM_GETFONT, 0, 0), FALSE);
  }
  if (c.class_name == std::u16string_view(u"ComboBox"))
    for (int id : {kTemplateItem, kTwinWithFont, kTwinWithoutFont}) FillCombo(GetDlgItem(dialog, id));
  return FALSE;  // no item takes the focus: none shows a caret or a focus frame
}

LRESULT PlainHost(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(window, message, wparam, lparam);
}

TEST(DialogsTest, TemplateControlsShowTheDialogFontAsControlsGivenItLater) {
  WNDCLASSW host_class{};
  host_class.lpfnWndProc = &PlainHost;
  host_class.lpszClassName = u"DialogsTestFontHost";
  RegisterClassW(&host_class);
  // Windows that are no dialog: a control made in one without a font, and the place a template's
  // control moves to.
  HWND host = CreateWindowExW(0, u"DialogsTestFontHost", u"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 200, nullptr,
                              nullptr, nullptr, nullptr);
  ASSERT_NE(host, nullptr);
  HFONT big = CreateFontW(-20, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Arial");
  for (const FontCase& c : kFontCases) {
    SCOPED_TRACE(c.name);
    g_font_case = &c;
    const DialogItem items[] = {{kTemplateItem, c.class_name, c.text, c.style, 7, 7, 90, c.cy}};
    const DialogTemplate dialog_template{
        WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 110, 120, u"Fuentes", items, 1, 8, u"MS Shell Dlg", 0, 502};
    HWND dialog = CreateDialogIndirectParamW(nullptr, &dialog_template, nullptr, &TwinsDialog, 0);
    ASSERT_NE(dialog, nullptr);
    HWND item = GetDlgItem(dialog, kTemplateItem);
    HWND with_font = GetDlgItem(dialog, kTwinWithFont);
    HWND without_font = GetDlgItem(dialog, kTwinWithoutFont);
    PumpUntilIdle();

    // WM_GETFONT answers the template's font.
    auto font = reinterpret_cast<HFONT>(SendMessageW(item, WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    LOGFONTW logfont{};
    ASSERT_EQ(GetObjectW(font, sizeof logfont, &logfont), static_cast<int>(sizeof logfont));
    EXPECT_EQ(logfont.lfHeight, -11);
    EXPECT_EQ(std::u16string(logfont.lfFaceName), u"MS Shell Dlg");
    EXPECT_EQ(SendMessageW(without_font, WM_GETFONT, 0, 0), 0);

    // A control made later without a font keeps the application's, as one made outside any
    // dialog does.
    const std::vector<COLORREF> no_font = Shown(without_font);
    RECT place{};
    GetWindowRect(without_font, &place);
    HWND outside =
        CreateWindowExW(0, c.class_name, c.text, c.style | WS_CHILD | WS_VISIBLE, 0, 100,
                        place.right - place.left, place.bottom - place.top, host, nullptr, nullptr, nullptr);
    if (c.class_name == std::u16string_view(u"ComboBox")) FillCombo(outside);
    EXPECT_EQ(Shown(outside), no_font);
    DestroyWindow(outside);

    // The template's control looks as its twin given the font, to the pixel and in size (the
    // focus, which Qt gives the first control as the dialog shows, is put on neither).
    SetFocus(without_font);
    PumpUntilIdle();
    RECT item_rect{}, twin_rect{};
    GetWindowRect(item, &item_rect);
    GetWindowRect(with_font, &twin_rect);
    EXPECT_EQ(item_rect.bottom - item_rect.top, twin_rect.bottom - twin_rect.top);
    const std::vector<COLORREF> dialog_font = Shown(item);
    EXPECT_EQ(dialog_font, Shown(with_font));
    EXPECT_NE(dialog_font, no_font);

    if (c.class_name == std::u16string_view(u"ComboBox")) {
      // The open list shows the dialog's font too.
      std::string lists[2];
      for (HWND combo : {item, with_font}) {
        std::string& path = lists[combo == item ? 0 : 1];
        path =
            UiTestOutputDir() + "/dialog_font_" + c.name + (combo == item ? "_template" : "_twin") + ".png";
        SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
        PumpUntilIdle();
        ASSERT_TRUE(SaveComboListPng(combo, path.c_str()));
        SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
        PumpUntilIdle();
      }
      EXPECT_EQ(FileText(lists[0]), FileText(lists[1])) << "see " << lists[0] << " and " << lists[1];
    }

    // Moved out of its dialog, the template's control keeps the font.
    SetParent(item, host);
    SetWindowPos(item, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(Shown(item), dialog_font);
    EXPECT_EQ(SendMessageW(item, WM_GETFONT, 0, 0), reinterpret_cast<LRESULT>(font));

    // Another font given later shows, and the dialog's again after it.
    for (HFONT next : {big, font}) {
      for (HWND control : {item, with_font})
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(next), TRUE);
      PumpUntilIdle();
      EXPECT_EQ(SendMessageW(item, WM_GETFONT, 0, 0), reinterpret_cast<LRESULT>(next));
      const std::vector<COLORREF> shown = Shown(item);
      EXPECT_EQ(shown, Shown(with_font));
      EXPECT_EQ(shown == dialog_font, next == font);
    }
    const std::string path = UiTestOutputDir() + "/dialog_font_" + c.name + ".png";
    EXPECT_TRUE(SaveWindowScreenPng(dialog, path.c_str()));
    DestroyWindow(item);
    DestroyWindow(dialog);
  }
  DeleteObject(big);
  DestroyWindow(host);
}

}  // namespace
}  // namespace zelvo::ui::testing
