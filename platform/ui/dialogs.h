// Dialogs: templates of our own (control id, class, text, style, rectangle in dialog units,
// dialog font), modal and modeless dialogs and child pages, the dialog manager's keyboard rules,
// the item helpers, message boxes, and responders that answer modal loops in tests.
//
// Dialog units come from the dialog font: a horizontal unit is a quarter of the font's average
// character width (of "A".."Z" and "a".."z"), a vertical unit an eighth of its height. The
// default font, 8 points of "MS Shell Dlg" (Liberation Sans at 11 pixels), gives 6 x 12.
//
// The dialog manager (IsDialogMessage, which every modal loop here calls): Tab and Shift+Tab
// move among WS_TABSTOP controls; arrow keys move within a group (a control with WS_GROUP starts
// one) and check the radio button they reach for BS_AUTORADIOBUTTON; Enter sends WM_COMMAND with
// the default button's id (IDOK when there is none) unless the focus control wants it
// (DLGC_WANTALLKEYS / DLGC_WANTMESSAGE, an ES_WANTRETURN edit); Esc and the close box send
// WM_COMMAND IDCANCEL. A mnemonic (the character after "&" in a control's text, in either case)
// acts on its control when typed with Alt from any control, or alone where the control with the
// focus takes no characters (neither DLGC_WANTCHARS nor DLGC_WANTALLKEYS: a button, not an edit):
// a push button is clicked, a check box or radio button takes the focus and is clicked, a static
// text or group box gives the focus to the next tab stop after it, another control takes the
// focus. A modal dialog ends only through EndDialog.
#pragma once

#include <functional>
#include <string>

#include "platform/ui/window.h"

using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

/// One control of a dialog template. class_name is a class name ("Button", "Edit", "Static",
/// "ComboBox", "SysListView32", ... or a registered class).
struct DialogItem {
  int id;
  const char16_t* class_name;
  const char16_t* text;
  DWORD style;         // WS_CHILD | WS_VISIBLE are added
  short x, y, cx, cy;  // dialog units
  DWORD ex_style = 0;
};

/// A dialog template. style DS_CONTROL makes a child page (a property page, a pane inside
/// another dialog). font_face null: "MS Shell Dlg" 8 points.
struct DialogTemplate {
  DWORD style;
  short x, y, cx, cy;  // dialog units
  const char16_t* caption;
  const DialogItem* items;
  int item_count;
  WORD point_size = 8;
  const char16_t* font_face = nullptr;
  DWORD ex_style = 0;
  /// The template's resource id (0 when none), which responders may match.
  int resource_id = 0;
};

// Dialog styles.
constexpr DWORD DS_ABSALIGN = 0x01;
constexpr DWORD DS_SETFONT = 0x40;
constexpr DWORD DS_MODALFRAME = 0x80;
constexpr DWORD DS_SETFOREGROUND = 0x200;
constexpr DWORD DS_3DLOOK = 0x0004;
constexpr DWORD DS_FIXEDSYS = 0x0008;
constexpr DWORD DS_CONTROL = 0x0400;
constexpr DWORD DS_CENTER = 0x0800;
/// The dialog gets WS_EX_CONTEXTHELP (the caption's help button).
constexpr DWORD DS_CONTEXTHELP = 0x2000;
constexpr DWORD DS_SHELLFONT = DS_SETFONT | DS_FIXEDSYS;

// Command ids.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr int IDCLOSE = 8;
constexpr int IDHELP = 9;

// Dialog window extra bytes.
constexpr int DWLP_MSGRESULT = 0;
constexpr int DWLP_DLGPROC = 8;
constexpr int DWLP_USER = 16;

// Dialog messages and codes.
constexpr UINT DM_GETDEFID = WM_USER + 0;
constexpr UINT DM_SETDEFID = WM_USER + 1;
constexpr UINT WM_NEXTDLGCTL = 0x0028;
constexpr WORD DC_HASDEFID = 0x534B;
constexpr LRESULT DLGC_WANTARROWS = 0x0001;
constexpr LRESULT DLGC_WANTTAB = 0x0002;
constexpr LRESULT DLGC_WANTALLKEYS = 0x0004;
constexpr LRESULT DLGC_WANTMESSAGE = 0x0004;
constexpr LRESULT DLGC_HASSETSEL = 0x0008;
constexpr LRESULT DLGC_DEFPUSHBUTTON = 0x0010;
constexpr LRESULT DLGC_UNDEFPUSHBUTTON = 0x0020;
constexpr LRESULT DLGC_RADIOBUTTON = 0x0040;
constexpr LRESULT DLGC_WANTCHARS = 0x0080;
constexpr LRESULT DLGC_STATIC = 0x0100;
constexpr LRESULT DLGC_BUTTON = 0x2000;
// The keyboard cues of a top-level window and its children. WM_CHANGEUISTATE with
// MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS) shows the focus cues once the keyboard has moved the
// focus (the dialog manager does so for Tab and the arrows); WM_QUERYUISTATE answers
// UISF_HIDEFOCUS while they are still hidden.
constexpr UINT WM_CHANGEUISTATE = 0x0127;
constexpr UINT WM_QUERYUISTATE = 0x0129;
constexpr WORD UIS_SET = 1;
constexpr WORD UIS_CLEAR = 2;
constexpr WORD UISF_HIDEFOCUS = 0x1;

/// Creates the dialog (its controls, then WM_SETFONT and WM_INITDIALOG with param; the focus goes
/// to the first tab stop when WM_INITDIALOG answers TRUE), disables the owner, shows the dialog
/// centred over the owner (with DS_ABSALIGN where WM_INITDIALOG placed it) and runs a loop until EndDialog;
/// answers EndDialog's result, -1 when the dialog could not be made. The owner is enabled again and
/// activated.
INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, const DialogTemplate* dialog, HWND owner,
                                DLGPROC procedure, LPARAM param);
/// Modeless: the dialog without the loop (visible when the template has WS_VISIBLE). With
/// DS_CONTROL | WS_CHILD, a page inside parent.
HWND CreateDialogIndirectParamW(HINSTANCE instance, const DialogTemplate* dialog, HWND parent,
                                DLGPROC procedure, LPARAM param);
/// Ends a modal dialog's loop with result (the dialog is hidden at once and destroyed when the
/// loop returns). FALSE for a window that is not a dialog.
BOOL EndDialog(HWND dialog, INT_PTR result);
/// Handles the dialog manager's keys and mouse for messages meant for the dialog or its
/// controls; TRUE when the message was taken (it was dispatched or acted on).
BOOL IsDialogMessageW(HWND dialog, MSG* msg);
inline BOOL IsDialogMessage(HWND dialog, MSG* msg) {
  return IsDialogMessageW(dialog, msg);
}
/// What a dialog's window procedure leaves to the dialog manager (the dialog class's procedure).
LRESULT DefDlgProcW(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR text, int size);
UINT GetDlgItemTextA(HWND dialog, int id, LPSTR text, int size);
/// signed_value: a leading "-" is allowed. translated (optional) is FALSE for text that is not a
/// number (blanks around it allowed) or does not fit; the answer is then 0.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL signed_value);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL signed_value);
LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wparam, LPARAM lparam);
inline LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wparam, LPARAM lparam) {
  return SendDlgItemMessageW(dialog, id, message, wparam, lparam);
}
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
/// Checks check and unchecks the other buttons with ids first .. last.
BOOL CheckRadioButton(HWND dialog, int first, int last, int check);
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);
/// Dialog units to pixels with the dialog's font.
BOOL MapDialogRect(HWND dialog, RECT* rect);
/// The base units of the default dialog font: MAKELONG(6, 12).
LONG GetDialogBaseUnits();

// Message boxes.
constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_RETRYCANCEL = 0x5;
constexpr UINT MB_ICONHAND = 0x10;
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONSTOP = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONEXCLAMATION = 0x30;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONINFORMATION = 0x40;
constexpr UINT MB_ICONASTERISK = 0x40;
/// A help button after the others: it leaves the box open and sends the owner WM_HELP (a
/// HELPINFO naming the box).
constexpr UINT MB_HELP = 0x4000;
constexpr UINT MB_DEFBUTTON1 = 0x000;
constexpr UINT MB_DEFBUTTON2 = 0x100;
constexpr UINT MB_DEFBUTTON3 = 0x200;
constexpr UINT MB_APPLMODAL = 0x0000;
constexpr UINT MB_SYSTEMMODAL = 0x1000;
constexpr UINT MB_TASKMODAL = 0x2000;
constexpr UINT MB_SETFOREGROUND = 0x10000;
constexpr UINT MB_TOPMOST = 0x40000;
/// A modal box with the text, the caption ("Error" when null) and the buttons of type; answers
/// the id of the button pressed (Esc and the close box give IDCANCEL when the box has a Cancel
/// button, or IDOK for MB_OK alone). The box's buttons have their ids (IDOK, IDYES, ...) and
/// their labels in the thread's interface language ("OK", "Cancel", "&Yes", ... or "Aceptar",
/// "Cancelar", "&Sí", "&No", "&Reintentar", "&Omitir", "&Anular", "Ayuda"); the text is control
/// 0xFFFF. MB_ICONERROR, MB_ICONQUESTION, MB_ICONWARNING and MB_ICONINFORMATION show the system's
/// icon (LoadIcon(nullptr, IDI_...)) left of the text, an SS_ICON static with id 0x14.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
inline int MessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  return MessageBoxW(owner, text, caption, type);
}
/// Counts the beeps (no sound here); MessageBeepCount tells how many there were.
BOOL MessageBeep(UINT type);
int MessageBeepCount();

// ---------------------------------------------------------------------------------------------
// Responders: a test answers the modal loops its code opens. A responder is called once per
// loop, when the dialog, box or menu is shown and before the loop takes its first message; it
// may act at once (EndDialog, a click sent as a message) or schedule synthetic input.
// A dialog matches by its template's resource id, a box or dialog by its caption; the newest
// matching responder answers. Responders live until ClearModalResponders.

using ModalResponder = std::function<void(HWND window)>;
void RespondToDialog(int resource_id, ModalResponder responder);
void RespondToCaption(std::u16string caption, ModalResponder responder);
void ClearModalResponders();
/// Calls the responder that matches a modal window being shown; false when none does.
bool AnswerModal(HWND window, int resource_id);

/// The depth of modal loops running now (0 outside any).
int ModalDepth();
