// Dialogs from templates, the dialog manager, the item helpers, message boxes and the
// responders that answer modal loops.
#include "platform/ui/dialogs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sys/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/draw/src/gdi_internal.h"
#include "platform/ui/icons.h"
#include "platform/ui/menus.h"
#include "platform/ui/window/src/ui_texts.h"
#include "platform/ui/window/src/window_input.h"
#include "platform/ui/window/src/window_internal.h"

namespace zelvo::ui {
namespace {

constexpr char16_t kDialogClass[] = u"#32770";

struct DialogData final : WindowExtension {
  HFONT font = nullptr;
  int base_x = 6;
  int base_y = 12;
  int default_id = 0;  // 0: none set (Enter gives IDOK)
  bool modal = false;
  bool ended = false;
  INT_PTR result = 0;
  int resource_id = 0;
  ~DialogData() override {
    if (font) DeleteObject(font);
  }
};

DialogData* DataOf(HWND dialog) {
  Window* window = LookupWindow(dialog);
  return window ? dynamic_cast<DialogData*>(window->extension.get()) : nullptr;
}

struct Responder {
  int resource_id;
  std::u16string caption;
  ModalResponder answer;
};
std::vector<Responder>& Responders() {
  static auto* responders = new std::vector<Responder>();
  return *responders;
}

int& Beeps() {
  static int beeps = 0;
  return beeps;
}

// The base units of the fonts dialogs were made with: each face and size is measured once.
struct BaseUnits {
  std::u16string face;
  int height;
  int x;
  int y;
};
constexpr size_t kKnownBaseUnits = 64;
std::vector<BaseUnits>& KnownBaseUnits() {
  static auto* known = new std::vector<BaseUnits>();
  return *known;
}

// The font of a template and its base units (the average width of the letters and the height).
HFONT MakeDialogFont(const DialogTemplate& dialog, int* base_x, int* base_y) {
  int height = -MulDiv(dialog.point_size ? dialog.point_size : 8, 96, 72);
  const char16_t* face_name = dialog.font_face ? dialog.font_face : u"MS Shell Dlg";
  HFONT font = CreateFontW(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, face_name);
  for (const BaseUnits& known : KnownBaseUnits()) {
    if (known.height == height && known.face == face_name) {
      *base_x = known.x;
      *base_y = known.y;
      return font;
    }
  }
  HDC screen = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
  HGDIOBJ old = SelectObject(screen, font);
  SIZE size{};
  static constexpr char16_t kLetters[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  GetTextExtentPoint32W(screen, kLetters, 52, &size);
  SelectObject(screen, old);
  DeleteDC(screen);
  *base_x = std::max(1, static_cast<int>((size.cx / 26 + 1) / 2));
  // The vertical unit is the font's line height as designed (ascent plus descent, rounded once),
  // not the cell of whole pixels the text metrics give.
  QFont face(MapFaceName(QString::fromUtf16(face_name)));
  face.setPixelSize(-height);
  *base_y = std::max(1, static_cast<int>(std::lround(QFontMetricsF(face).height())));
  // Templates name few fonts; a file of many is measured each time past the first ones.
  if (KnownBaseUnits().size() < kKnownBaseUnits)
    KnownBaseUnits().push_back(BaseUnits{face_name, height, *base_x, *base_y});
  return font;
}

QRect ToPixels(int x, int y, int cx, int cy, int base_x, int base_y) {
  return QRect(MulDiv(x, base_x, 4), MulDiv(y, base_y, 8), MulDiv(cx, base_x, 4), MulDiv(cy, base_y, 8));
}

// The controls a dialog's keyboard moves among: its children and the children of pages inside it
// (DS_CONTROL or WS_EX_CONTROLPARENT), in creation order.
void Navigable(HWND parent, std::vector<HWND>* out) {
  for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(child, GWL_EXSTYLE));
    if (ex_style & WS_EX_CONTROLPARENT) {
      Navigable(child, out);
    } else {
      out->push_back(child);
    }
  }
}

bool Usable(HWND control) {
  return IsWindowVisible(control) && IsWindowEnabled(control);
}

DWORD StyleOf(HWND window) {
  return static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
}

// The item of the dialog that holds the focus: the focused control, or the item that contains it
// (the host of an embedded control whose own window has the focus).
HWND FocusItemOf(HWND dialog) {
  HWND focus = GetFocus();
  if (!IsChild(dialog, focus)) return nullptr;
  std::vector<HWND> items;
  Navigable(dialog, &items);
  for (HWND window = focus; window && window != dialog; window = GetParent(window))
    if (std::find(items.begin(), items.end(), window) != items.end()) return window;
  return focus;
}

void SendCommand(HWND dialog, int id) {
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// Gives a push button the default border (BS_DEFPUSHBUTTON) or takes it away. Other controls,
// owner-drawn buttons among them (their type would be lost), are left as they are.
void SetDefaultLook(HWND button, bool on) {
  if (!button || !IsWindow(button)) return;
  const LRESULT code = SendMessageW(button, WM_GETDLGCODE, 0, 0);
  if (!on) {
    if (code & DLGC_DEFPUSHBUTTON) SendMessageW(button, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
  } else if ((code & DLGC_UNDEFPUSHBUTTON) && (StyleOf(button) & BS_TYPEMASK) == BS_PUSHBUTTON) {
    SendMessageW(button, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
  }
}

// The default border follows the keyboard: a push button that takes the focus shows it while it
// has the focus, and any other control gives it back to the dialog's default button (DM_GETDEFID,
// which the move leaves alone, so that Enter from an edit still means that button).
void MoveDefaultBorder(HWND dialog, HWND focus) {
  const DWORD type = StyleOf(focus) & BS_TYPEMASK;
  HWND target = nullptr;
  if ((SendMessageW(focus, WM_GETDLGCODE, 0, 0) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) &&
      (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON)) {
    target = focus;
  } else if (LRESULT def = SendMessageW(dialog, DM_GETDEFID, 0, 0); HIWORD(def) == DC_HASDEFID) {
    target = GetDlgItem(dialog, LOWORD(def));
  }
  std::vector<HWND> items;
  Navigable(dialog, &items);
  for (HWND item : items)
    if (item != target) SetDefaultLook(item, false);
  SetDefaultLook(target, true);
}

// Sets the focus to a control the keyboard reached; an edit's text is selected whole, and the
// default border moves with the focus.
void FocusItem(HWND dialog, HWND control) {
  SetFocus(control);
  if (!IsWindow(control)) return;
  if (SendMessageW(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) SendMessageW(control, EM_SETSEL, 0, -1);
  if (IsWindow(dialog) && GetFocus() == control) MoveDefaultBorder(dialog, control);
}

// The checked radio button of the group a control starts, else the control.
HWND CheckedOfGroup(HWND dialog, HWND control) {
  if (!(SendMessageW(control, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON)) return control;
  for (HWND item = control;;) {
    if (SendMessageW(item, BM_GETCHECK, 0, 0) == BST_CHECKED && Usable(item)) return item;
    item = GetNextDlgGroupItem(dialog, item, FALSE);
    if (!item || item == control) return control;
  }
}

// The button, static text or group box whose text marks c with "&" (in either case), looked for
// from the item after the focus round to it, so that a second press reaches the next one with the
// same letter. An edit's or a list's text is what the user typed or chose, not a label, and is
// passed over, as are hidden and disabled controls and a static text that shows its "&"
// (SS_NOPREFIX, a message box's text).
HWND ControlOfMnemonic(HWND dialog, char16_t c) {
  std::vector<HWND> items;
  Navigable(dialog, &items);
  const size_t n = items.size();
  auto at = std::find(items.begin(), items.end(), FocusItemOf(dialog));
  const size_t start = at == items.end() ? n - 1 : static_cast<size_t>(at - items.begin());
  for (size_t step = 1; step <= n; ++step) {
    HWND item = items[(start + step) % n];
    if (!Usable(item) || !(SendMessageW(item, WM_GETDLGCODE, 0, 0) & (DLGC_BUTTON | DLGC_STATIC))) continue;
    char16_t class_name[16] = {};
    GetClassNameW(item, class_name, 16);
    if (std::u16string_view(class_name) == u"Static" && (StyleOf(item) & SS_NOPREFIX)) continue;
    std::u16string text(static_cast<size_t>(GetWindowTextLengthW(item)) + 1, u'\0');
    GetWindowTextW(item, text.data(), static_cast<int>(text.size()));
    if (IsMenuMnemonic(text.c_str(), c)) return item;
  }
  return nullptr;
}

// A mnemonic acts on its control as a click or the keyboard would: a push button is clicked where
// it is, a check box or radio button takes the focus and is clicked (toggled, chosen), and a
// static text or group box hands the focus to the next control in the tab order.
void PressMnemonic(HWND dialog, HWND control) {
  const LRESULT code = SendMessageW(control, WM_GETDLGCODE, 0, 0);
  if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
    SendMessageW(control, BM_CLICK, 0, 0);
    return;
  }
  ShowFocusCues(dialog);
  if (code & DLGC_STATIC) {
    HWND next = GetNextDlgTabItem(dialog, control, FALSE);
    if (next && next != control) FocusItem(dialog, CheckedOfGroup(dialog, next));
    return;
  }
  FocusItem(dialog, control);
  if (IsWindow(control)) SendMessageW(control, BM_CLICK, 0, 0);
}

HWND MakeDialog(HINSTANCE instance, const DialogTemplate* dialog, HWND parent, DLGPROC procedure,
                LPARAM param, bool modal) {
  if (!dialog || dialog->item_count < 0 || (dialog->item_count > 0 && !dialog->items)) return nullptr;
  EnsureDialogClass();
  int base_x = 6, base_y = 12;
  HFONT font = MakeDialogFont(*dialog, &base_x, &base_y);
  QRect rect = ToPixels(dialog->x, dialog->y, dialog->cx, dialog->cy, base_x, base_y);
  DWORD style = dialog->style & ~WS_VISIBLE;
  bool child = (style & WS_CHILD) != 0;
  if (!child && !(style & WS_POPUP)) style |= WS_POPUP;
  if (!child && parent) {
    // A top-level dialog's place is relative to its owner's client area.
    POINT origin{0, 0};
    ClientToScreen(GetAncestor(parent, GA_ROOT), &origin);
    rect.translate(origin.x, origin.y);
  }
  DWORD ex_style = dialog->ex_style | ((dialog->style & DS_CONTROL) ? WS_EX_CONTROLPARENT : 0) |
                   ((dialog->style & DS_CONTEXTHELP) ? WS_EX_CONTEXTHELP : 0);
  HWND handle =
      CreateWindowExW(ex_style, kDialogClass, dialog->caption ? dialog->caption : u"", style, rect.x(),
                      rect.y(), rect.width(), rect.height(), parent, nullptr, instance, nullptr);
  if (!handle) {
    DeleteObject(font);
    return nullptr;
  }
  auto data = std::make_unique<DialogData>();
  data->font = font;
  data->base_x = base_x;
  data->base_y = base_y;
  data->modal = modal;
  data->resource_id = dialog->resource_id;
  Window* window = LookupWindow(handle);
  window->extension = std::move(data);
  SetWindowLongPtrW(handle, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(procedure));
  // The template's controls take the dialog's font from its widget as they are made; the
  // WM_SETFONT each then gets finds it in place.
  if (auto* object = Lookup<FontObject>(font, OBJ_FONT); object && window->widget) {
    window->widget->setFont(object->WidgetFont());
    window->lends_font = true;
  }

  for (int i = 0; i < dialog->item_count; ++i) {
    const DialogItem& item = dialog->items[i];
    QRect place = ToPixels(item.x, item.y, item.cx, item.cy, base_x, base_y);
    if (Window* made = LookupWindow(handle)) made->item_next = true;
    HWND control = CreateWindowExW(
        item.ex_style, item.class_name, item.text ? item.text : u"", item.style | WS_CHILD | WS_VISIBLE,
        place.x(), place.y(), place.width(), place.height(), handle,
        reinterpret_cast<HMENU>(static_cast<intptr_t>(item.id)), instance, nullptr);
    if (!control) {
      DestroyWindow(handle);
      return nullptr;
    }
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (SendMessageW(control, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON) {
      if (DialogData* d = DataOf(handle); d && !d->default_id) d->default_id = item.id;
    }
  }
  if (Window* made = LookupWindow(handle)) made->item_next = false;
  HWND first = GetNextDlgTabItem(handle, nullptr, FALSE);
  if (SendMessageW(handle, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param) && first &&
      IsWindow(handle))
    SetFocus(first);
  if (!IsWindow(handle)) return nullptr;
  if (!child && (dialog->style & DS_CENTER)) CenterWindow(handle, nullptr);
  if (dialog->style & WS_VISIBLE) ShowWindow(handle, SW_SHOW);
  return handle;
}

// The id of a message box's icon.
constexpr int kMessageBoxIconId = 0x14;

INT_PTR MessageBoxProc(HWND box, UINT message, WPARAM wparam, LPARAM) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message != WM_COMMAND) return FALSE;
  int id = LOWORD(wparam);
  if (id == IDHELP) {
    // The help button leaves the box open and asks its owner for help.
    HELPINFO help{sizeof(HELPINFO), HELPINFO_WINDOW, 0, box, 0, {}};
    GetCursorPos(&help.MousePos);
    if (HWND owner = GetWindow(box, GW_OWNER))
      SendMessageW(owner, WM_HELP, 0, reinterpret_cast<LPARAM>(&help));
    return TRUE;
  }
  if (id == IDCANCEL && !GetDlgItem(box, IDCANCEL)) {
    // Esc and the close box: a box with one OK button ends with it; others need Cancel.
    if (GetDlgItem(box, IDOK) && !GetDlgItem(box, IDNO) && !GetDlgItem(box, IDRETRY)) EndDialog(box, IDOK);
    return TRUE;
  }
  if (GetDlgItem(box, id)) EndDialog(box, id);
  return TRUE;
}

}  // namespace

int& Depth() {
  static int depth = 0;
  return depth;
}

void EnsureDialogClass() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterBuiltinClass(kDialogClass, CS_DBLCLKS | CS_SAVEBITS, &DefDlgProcW,
                       reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_BTNFACE + 1)), nullptr);
  FindClass(kDialogClass)->wnd_extra = 32;  // DWLP_MSGRESULT, DWLP_DLGPROC, DWLP_USER
}

}  // namespace zelvo::ui

using namespace zelvo::ui;

LRESULT DefDlgProcW(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  auto procedure = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(dialog, DWLP_DLGPROC));
  if (procedure) {
    SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
    INT_PTR answer = procedure(dialog, message, wparam, lparam);
    if (!IsWindow(dialog)) return answer;
    if (answer) {
      switch (message) {
        case WM_INITDIALOG:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSTATIC:
          return answer;
      }
      return GetWindowLongPtrW(dialog, DWLP_MSGRESULT);
    }
  }
  DialogData* data = DataOf(dialog);
  switch (message) {
    case WM_INITDIALOG:
      return procedure ? FALSE : TRUE;
    case WM_CLOSE:
      SendCommand(dialog, IDCANCEL);
      return 0;
    case DM_GETDEFID:
      return data && data->default_id ? MAKELONG(static_cast<WORD>(data->default_id), DC_HASDEFID) : 0;
    case DM_SETDEFID: {
      if (!data) return FALSE;
      // The old default button becomes a plain one and the new one the default.
      SetDefaultLook(GetDlgItem(dialog, data->default_id), false);
      data->default_id = static_cast<int>(wparam);
      SetDefaultLook(GetDlgItem(dialog, data->default_id), true);
      return TRUE;
    }
    case WM_NEXTDLGCTL: {
      HWND target = LOWORD(static_cast<uintptr_t>(lparam))
                        ? reinterpret_cast<HWND>(wparam)
                        : GetNextDlgTabItem(dialog, FocusItemOf(dialog), wparam != 0);
      if (target) FocusItem(dialog, target);
      return 0;
    }
    case WM_ACTIVATE:
      if (LOWORD(wparam) != WA_INACTIVE) {
        Window* window = LookupWindow(dialog);
        if (window && !IsChild(dialog, window->saved_focus))
          window->saved_focus = CheckedOfGroup(dialog, GetNextDlgTabItem(dialog, nullptr, FALSE));
      }
      break;
    case WM_GETDLGCODE:
      return 0;
  }
  return DefWindowProcW(dialog, message, wparam, lparam);
}

INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, const DialogTemplate* dialog, HWND owner,
                                DLGPROC procedure, LPARAM param) {
  if (owner) {
    if (!IsWindow(owner)) return -1;
    owner = GetAncestor(owner, GA_ROOT);
  }
  DialogTemplate modal = dialog ? *dialog : DialogTemplate{};
  modal.style &= ~(WS_VISIBLE | WS_CHILD);
  HWND box = MakeDialog(instance, dialog ? &modal : nullptr, owner, procedure, param, true);
  if (!box) return -1;
  bool owner_enabled = owner && IsWindowEnabled(owner);
  if (owner_enabled) EnableWindow(owner, FALSE);
  DialogData* data = DataOf(box);
  if (!data->ended) {
    // DS_ABSALIGN: the dialog keeps the place its WM_INITDIALOG gave it.
    if (!(modal.style & DS_ABSALIGN)) CenterWindow(box, owner);
    ShowWindow(box, SW_SHOW);
  }
  ++Depth();
  ModalInput modal_input;
  AnswerModal(box, data->resource_id);
  MSG msg;
  while (IsWindow(box) && !DataOf(box)->ended) {
    if (!GetMessageW(&msg, nullptr, 0, 0)) {
      PostQuitMessage(static_cast<int>(msg.wParam));  // the outer loop sees it too
      break;
    }
    if (!IsDialogMessageW(box, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  --Depth();
  INT_PTR result = IsWindow(box) && DataOf(box)->ended ? DataOf(box)->result : -1;
  if (owner_enabled && IsWindow(owner)) EnableWindow(owner, TRUE);
  if (owner && IsWindow(owner) && IsWindowVisible(owner)) SetActiveWindow(owner);
  if (IsWindow(box)) DestroyWindow(box);
  return result;
}

HWND CreateDialogIndirectParamW(HINSTANCE instance, const DialogTemplate* dialog, HWND parent,
                                DLGPROC procedure, LPARAM param) {
  return MakeDialog(instance, dialog, parent, procedure, param, false);
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
  DialogData* data = DataOf(dialog);
  if (!data) return FALSE;
  data->ended = true;
  data->result = result;
  if (data->modal) {
    // The owner comes back before the dialog goes, so that it takes the activation.
    HWND owner = GetWindow(dialog, GW_OWNER);
    if (owner) EnableWindow(owner, TRUE);
    ShowWindow(dialog, SW_HIDE);
  }
  return TRUE;
}

BOOL IsDialogMessageW(HWND dialog, MSG* msg) {
  if (!msg || !IsWindow(dialog)) return FALSE;
  if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;
  if (msg->message == WM_KEYDOWN) {
    LRESULT code = SendMessageW(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
    HWND focus = FocusItemOf(dialog);
    bool all = (code & DLGC_WANTALLKEYS) != 0;
    switch (msg->wParam) {
      case VK_TAB:
        if (all || (code & DLGC_WANTTAB)) break;
        ShowFocusCues(dialog);
        if (HWND next = GetNextDlgTabItem(dialog, focus, GetKeyState(VK_SHIFT) < 0))
          FocusItem(dialog, CheckedOfGroup(dialog, next));
        return TRUE;
      case VK_LEFT:
      case VK_UP:
      case VK_RIGHT:
      case VK_DOWN: {
        if (all || (code & DLGC_WANTARROWS) || !focus) break;
        bool back = msg->wParam == VK_LEFT || msg->wParam == VK_UP;
        HWND next = GetNextDlgGroupItem(dialog, focus, back);
        ShowFocusCues(dialog);
        if (next && next != focus) {
          FocusItem(dialog, next);
          if ((StyleOf(next) & BS_TYPEMASK) == BS_AUTORADIOBUTTON &&
              (SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON))
            SendMessageW(next, BM_CLICK, 0, 0);
        }
        return TRUE;
      }
      case VK_RETURN: {
        if (all) break;
        int id = IDOK;
        LRESULT focus_code = focus ? SendMessageW(focus, WM_GETDLGCODE, 0, 0) : 0;
        if (focus_code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
          id = GetDlgCtrlID(focus);
        } else if (LRESULT def = SendMessageW(dialog, DM_GETDEFID, 0, 0); HIWORD(def) == DC_HASDEFID) {
          id = LOWORD(def);
        }
        HWND button = GetDlgItem(dialog, id);
        if (button && !IsWindowEnabled(button)) {
          MessageBeep(0);
        } else {
          SendCommand(dialog, id);
        }
        return TRUE;
      }
      case VK_ESCAPE:
        if (all) break;
        SendCommand(dialog, IDCANCEL);
        return TRUE;
    }
  }
  if ((msg->message == WM_SYSCHAR || msg->message == WM_CHAR) && msg->wParam > u' ') {
    // With Alt a character is a mnemonic whatever has the focus; typed alone, only where the
    // control with the focus takes no characters (a button or a check box, never an edit).
    bool mnemonic = msg->message == WM_SYSCHAR;
    if (!mnemonic) {
      LRESULT code = SendMessageW(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
      mnemonic = !(code & (DLGC_WANTCHARS | DLGC_WANTALLKEYS));
    }
    if (HWND control = mnemonic ? ControlOfMnemonic(dialog, static_cast<char16_t>(msg->wParam)) : nullptr) {
      PressMnemonic(dialog, control);
      return TRUE;
    }
  }
  TranslateMessage(msg);
  DispatchMessageW(msg);
  return TRUE;
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
  if (!IsWindow(dialog)) return nullptr;
  std::vector<HWND> items;
  Navigable(dialog, &items);
  if (items.empty()) return nullptr;
  auto at = std::find(items.begin(), items.end(), control);
  int n = static_cast<int>(items.size());
  int start = at == items.end() ? (previous ? 0 : n - 1) : static_cast<int>(at - items.begin());
  for (int step = 1; step <= n; ++step) {
    HWND item = items[((start + (previous ? -step : step)) % n + n) % n];
    if ((StyleOf(item) & WS_TABSTOP) && Usable(item)) return item;
  }
  return control;
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
  if (!IsWindow(dialog)) return nullptr;
  std::vector<HWND> items;
  Navigable(dialog, &items);
  auto at = std::find(items.begin(), items.end(), control);
  if (at == items.end()) return GetNextDlgTabItem(dialog, nullptr, previous);
  // The group: from the last WS_GROUP at or before the control to the next WS_GROUP.
  auto first = at;
  while (first != items.begin() && !(StyleOf(*first) & WS_GROUP)) --first;
  auto last = at + 1;
  while (last != items.end() && !(StyleOf(*last) & WS_GROUP)) ++last;
  std::vector<HWND> group(first, last);
  int n = static_cast<int>(group.size());
  int start = static_cast<int>(at - first);
  for (int step = 1; step < n; ++step) {
    HWND item = group[((start + (previous ? -step : step)) % n + n) % n];
    if (Usable(item)) return item;
  }
  return control;
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
  return SetWindowTextW(GetDlgItem(dialog, id), text);
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
  return SetWindowTextA(GetDlgItem(dialog, id), text);
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR text, int size) {
  HWND item = GetDlgItem(dialog, id);
  if (!item) {
    if (text && size > 0) text[0] = 0;
    return 0;
  }
  return static_cast<UINT>(GetWindowTextW(item, text, size));
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR text, int size) {
  HWND item = GetDlgItem(dialog, id);
  if (!item) {
    if (text && size > 0) text[0] = 0;
    return 0;
  }
  return static_cast<UINT>(GetWindowTextA(item, text, size));
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL signed_value) {
  if (translated) *translated = FALSE;
  HWND item = GetDlgItem(dialog, id);
  if (!item) return 0;
  char16_t buffer[64];
  GetWindowTextW(item, buffer, 64);
  std::u16string_view text(buffer);
  while (!text.empty() && (text.front() == u' ' || text.front() == u'\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == u' ' || text.back() == u'\t')) text.remove_suffix(1);
  bool negative = false;
  if (signed_value && !text.empty() && text.front() == u'-') {
    negative = true;
    text.remove_prefix(1);
  } else if (!text.empty() && text.front() == u'+') {
    text.remove_prefix(1);
  }
  if (text.empty()) return 0;
  uint64_t value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return 0;
    value = value * 10 + static_cast<uint64_t>(c - u'0');
    if (value > 0xFFFFFFFFull) return 0;
  }
  if (signed_value) {
    if (value > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return 0;
    if (translated) *translated = TRUE;
    return static_cast<UINT>(negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value));
  }
  if (translated) *translated = TRUE;
  return static_cast<UINT>(value);
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL signed_value) {
  std::string text = signed_value ? std::to_string(static_cast<int>(value)) : std::to_string(value);
  return SetDlgItemTextA(dialog, id, text.c_str());
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wparam, LPARAM lparam) {
  HWND item = GetDlgItem(dialog, id);
  return item ? SendMessageW(item, message, wparam, lparam) : 0;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND item = GetDlgItem(dialog, id);
  if (!item) return FALSE;
  SendMessageW(item, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  return static_cast<UINT>(SendDlgItemMessageW(dialog, id, BM_GETCHECK, 0, 0));
}

BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
  if (!IsWindow(dialog)) return FALSE;
  for (int id = first; id <= last; ++id)
    if (HWND item = GetDlgItem(dialog, id))
      SendMessageW(item, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
  return TRUE;
}

BOOL MapDialogRect(HWND dialog, RECT* rect) {
  DialogData* data = DataOf(dialog);
  if (!data || !rect) return FALSE;
  rect->left = MulDiv(rect->left, data->base_x, 4);
  rect->right = MulDiv(rect->right, data->base_x, 4);
  rect->top = MulDiv(rect->top, data->base_y, 8);
  rect->bottom = MulDiv(rect->bottom, data->base_y, 8);
  return TRUE;
}

LONG GetDialogBaseUnits() {
  static LONG units = [] {
    EnsureGuiApplication();
    DialogTemplate plain{};
    int x = 6, y = 12;
    DeleteObject(MakeDialogFont(plain, &x, &y));
    return MAKELONG(static_cast<WORD>(x), static_cast<WORD>(y));
  }();
  return units;
}

// ---------------------------------------------------------------------------------------------
// Message boxes.

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  struct ButtonSet {
    int ids[3];
    const UiText* labels[3];
  };
  static const ButtonSet kSets[] = {
      {{IDOK, 0, 0}, {&texts::kOk, nullptr, nullptr}},
      {{IDOK, IDCANCEL, 0}, {&texts::kOk, &texts::kCancel, nullptr}},
      {{IDABORT, IDRETRY, IDIGNORE}, {&texts::kAbort, &texts::kRetry, &texts::kIgnore}},
      {{IDYES, IDNO, IDCANCEL}, {&texts::kYes, &texts::kNo, &texts::kCancel}},
      {{IDYES, IDNO, 0}, {&texts::kYes, &texts::kNo, nullptr}},
      {{IDRETRY, IDCANCEL, 0}, {&texts::kRetry, &texts::kCancel, nullptr}},
  };
  UINT kind = type & 0xF;
  const ButtonSet& set = kSets[kind < std::size(kSets) ? kind : 0];
  struct Button {
    int id;
    const char16_t* label;
  };
  std::vector<Button> buttons;
  for (int i = 0; i < 3 && set.ids[i]; ++i) buttons.push_back({set.ids[i], set.labels[i]->Get()});
  const int default_index =
      std::min(static_cast<int>((type >> 8) & 0xF), static_cast<int>(buttons.size()) - 1);
  // The help button comes last and is never the default one.
  if (type & MB_HELP) buttons.push_back({IDHELP, texts::kHelp.Get()});
  const int count = static_cast<int>(buttons.size());

  LPCWSTR icon_name = nullptr;
  switch (type & 0xF0) {
    case MB_ICONERROR:
      icon_name = IDI_ERROR;
      break;
    case MB_ICONQUESTION:
      icon_name = IDI_QUESTION;
      break;
    case MB_ICONWARNING:
      icon_name = IDI_WARNING;
      break;
    case MB_ICONINFORMATION:
      icon_name = IDI_INFORMATION;
      break;
  }
  HICON icon = icon_name ? LoadIconW(nullptr, icon_name) : nullptr;

  // The text's lines measured in dialog units (6 x 12 pixels of the default font).
  std::u16string body = text ? text : u"";
  int lines = 1, longest = 0, current = 0;
  for (char16_t c : body) {
    if (c == u'\n') {
      ++lines;
      current = 0;
    } else {
      longest = std::max(longest, ++current);
    }
  }
  // The icon (32 pixels: 22 dialog units) stands left of the text, which starts level with it.
  constexpr short kIconSize = 22;
  const auto text_x = static_cast<short>(icon ? 10 + kIconSize + 8 : 10);
  auto text_cx = static_cast<short>(std::clamp(longest * 4 + 8, 60, 400));
  // A line wider than the text's width wraps: it takes the rows its characters fill, and one
  // more for what breaking between words leaves unused at the end of each.
  current = 0;
  for (size_t i = 0; i <= body.size(); ++i) {
    if (i < body.size() && body[i] != u'\n') {
      ++current;
      continue;
    }
    const int rows = (current * 4 + 8 + text_cx - 1) / text_cx;
    if (rows > 1) lines += rows;
    current = 0;
  }
  auto text_cy = static_cast<short>(std::clamp(lines * 8, 8, 400));
  auto buttons_cx = static_cast<short>(count * 56 - 6);
  auto cx = static_cast<short>(std::max<int>(text_x + text_cx + 10, buttons_cx + 20));
  std::vector<DialogItem> items;
  if (icon)
    items.push_back(DialogItem{kMessageBoxIconId, u"Static", u"", SS_ICON, 10, 10, kIconSize, kIconSize});
  items.push_back(
      DialogItem{0xFFFF, u"Static", body.c_str(), SS_LEFT | SS_NOPREFIX, text_x, 10, text_cx, text_cy});
  auto button_y = static_cast<short>(10 + std::max<short>(text_cy, icon ? kIconSize : 0) + 10);
  auto button_x = static_cast<short>((cx - buttons_cx) / 2);
  for (int i = 0; i < count; ++i) {
    DWORD style =
        (i == default_index ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP | (i == 0 ? WS_GROUP : 0);
    const Button& button = buttons[static_cast<size_t>(i)];
    items.push_back(DialogItem{button.id, u"Button", button.label, style,
                               static_cast<short>(button_x + i * 56), button_y, 50, 14});
  }
  DialogTemplate box{WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER,
                     0,
                     0,
                     cx,
                     static_cast<short>(button_y + 14 + 8),
                     caption ? caption : u"Error",
                     items.data(),
                     static_cast<int>(items.size())};
  // The default button takes the focus first.
  struct Start {
    static INT_PTR Proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
      if (message == WM_INITDIALOG) {
        if (lparam)
          SendDlgItemMessageW(dialog, kMessageBoxIconId, STM_SETICON, static_cast<WPARAM>(lparam), 0);
        LRESULT def = SendMessageW(dialog, DM_GETDEFID, 0, 0);
        if (HIWORD(def) == DC_HASDEFID) SetFocus(GetDlgItem(dialog, LOWORD(def)));
        return FALSE;
      }
      return MessageBoxProc(dialog, message, wparam, lparam);
    }
  };
  return static_cast<int>(
      DialogBoxIndirectParamW(nullptr, &box, owner, &Start::Proc, reinterpret_cast<LPARAM>(icon)));
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  std::u16string wide_text = AnsiToUtf16(text ? text : "");
  std::u16string wide_caption = caption ? AnsiToUtf16(caption) : u"";
  return MessageBoxW(owner, wide_text.c_str(), caption ? wide_caption.c_str() : nullptr, type);
}

BOOL MessageBeep(UINT) {
  ++Beeps();
  return TRUE;
}

int MessageBeepCount() {
  return Beeps();
}

// ---------------------------------------------------------------------------------------------
// Responders.

void RespondToDialog(int resource_id, ModalResponder responder) {
  Responders().push_back(Responder{resource_id, u"", std::move(responder)});
}

void RespondToCaption(std::u16string caption, ModalResponder responder) {
  Responders().push_back(Responder{0, std::move(caption), std::move(responder)});
}

void ClearModalResponders() {
  Responders().clear();
  ClearMenuResponders();
}

bool AnswerModal(HWND window, int resource_id) {
  char16_t caption[256];
  GetWindowTextW(window, caption, 256);
  auto& responders = Responders();
  for (auto it = responders.rbegin(); it != responders.rend(); ++it) {
    bool matches = resource_id && it->resource_id == resource_id;
    matches = matches || (!it->resource_id && it->caption == caption);
    if (!matches) continue;
    ModalResponder answer = it->answer;  // the responder may add or clear responders
    answer(window);
    return true;
  }
  return false;
}

int ModalDepth() {
  return Depth();
}
