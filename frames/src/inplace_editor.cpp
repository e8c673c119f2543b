// CZInPlaceEditor: the box in which a label is retyped, and the slot its element keeps it in.
#include "frames/src/inplace_editor.h"

#include <string>
#include <utility>

#include "common/shared/zerror_text.h"
#include "common/shared/znames.h"
#include "common/shared/zshared.h"
#include "frames/src/graphic_element.h"
#include "interfaces/zcontrol/zdialog.h"
#include "interfaces/zxmldgm/zdgm_node.h"
#include "platform/com/bstr.h"
#include "platform/com/com_runtime.h"
#include "platform/com/variant.h"
#include "platform/sys/locale.h"
#include "platform/ui/controls.h"
#include "platform/ui/resources.h"

namespace zelvo::zgraphic {

namespace {

constexpr const char16_t* kWindowClass = ZINPLACEEDIT_BOX_CLASS;
/// The message of an empty name refused (zgraphic.zrc).
constexpr UINT kEmptyNameString = 103;

// The option bits of an editor.
constexpr LONG kOptionBorder = 0x1;  // a border, and the box one unit larger on every side
constexpr LONG kOptionMultiline = 0x2;
constexpr LONG kOptionReadOnlyRegion = 0x4;
constexpr LONG kOptionCentre = 0x8;
constexpr LONG kOptionRight = 0x10;
constexpr LONG kOptionSelectAll = 0x20;
constexpr LONG kOptionCancelled = 0x40;
constexpr LONG kOptionsAtCreation = kOptionBorder | kOptionSelectAll;
/// The bits a new BeginEdit keeps; the others are taken again from the element and object.
constexpr LONG kOptionsKept = kOptionBorder | kOptionMultiline | kOptionSelectAll | 0x80;

/// The element flags that give option bits.
struct FlagOption {
  LONG flag;
  LONG option;
};
constexpr FlagOption kFlagOptions[] = {
    {kFlagEditRegion, kOptionReadOnlyRegion},
    {kFlagAlignCenter, kOptionCentre},
    {kFlagAlignRight, kOptionRight},
};

// The smallest box, in logical units.
constexpr LONG kMinimumWidth = 60;
constexpr LONG kMinimumMultilineWidth = 150;
constexpr LONG kMinimumMultilineHeight = 50;

/// The procedure of the EDIT class, which every subclassed edit box hands its messages to.
WNDPROC g_edit_procedure = nullptr;

/// Registers the editor's window class; a class of the same name left with another procedure
/// (by an earlier load of this library) is replaced.
bool EnsureWindowClass() {
  WNDCLASSW existing{};
  if (GetClassInfoW(nullptr, kWindowClass, &existing)) {
    if (existing.lpfnWndProc == &CZInPlaceEditor::WindowProc) return true;
    UnregisterClassW(kWindowClass, nullptr);
  }
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = &CZInPlaceEditor::WindowProc;
  window_class.lpszClassName = kWindowClass;
  return RegisterClassW(&window_class) != 0;
}

CZInPlaceEditor* EditorOf(HWND window) {
  return window ? reinterpret_cast<CZInPlaceEditor*>(GetWindowLongPtrW(window, GWLP_USERDATA)) : nullptr;
}

/// The text of an edit control; false when it cannot be read.
bool ReadText(HWND edit, Bstr* text) {
  if (!edit || !IsWindow(edit)) return false;
  const int length = GetWindowTextLengthW(edit);
  if (length < 0) return false;
  std::u16string buffer(static_cast<size_t>(length) + 1, u'\0');
  const int read = GetWindowTextW(edit, buffer.data(), length + 1);
  *text = Bstr(std::u16string_view(buffer.data(), static_cast<size_t>(read)));
  return true;
}

/// Abort of the workspace's pending changes, leaving the thread's error information as the
/// failure that caused it set it.
void AbortKeepingError(IZWorkspace* workspace) {
  ComPtr<IErrorInfo> info;
  GetErrorInfo(0, info.Out());
  workspace->Abort();
  SetErrorInfo(0, info.Get());
}

/// Sets the thread's error information to the refusal of an empty name and answers
/// E_INVALIDARG.
HRESULT RefuseEmptyName() {
  std::u16string message;
  LoadStringText(ZGetThisModule(), kEmptyNameString, &message);
  return ZRaiseText(E_INVALIDARG, std::move(message));
}

/// Shows a failure with the error dialog, modal over the active window, with the thread's
/// error information. Nothing is shown when the dialog cannot be made.
void ShowError(HRESULT code) {
  ComPtr<IErrorInfo> info;
  GetErrorInfo(0, info.Out());
  ComPtr<IZErrorDialog> dialog;
  HRESULT hr = CoCreateInstance(CLSID_ZErrorDialog, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZErrorDialog>(),
                                dialog.OutVoid());
  if (FAILED(hr)) return;
  hr = dialog->put_hResult(code);
  if (FAILED(hr)) return;
  hr = dialog->putref_ErrorInfo(info.Get());
  if (FAILED(hr)) return;
  dialog->Show(0, nullptr);
}

}  // namespace

CZInPlaceEditor::~CZInPlaceEditor() {
  if (brush_) DeleteObject(brush_);
}

void CZInPlaceEditor::Initialise(IZGraphicObject* graphic, IZDgmObject* object, bool active) {
  graphic_ = graphic;
  object_ = object;
  active_ = active;
  options_ = kOptionsAtCreation;
  if (active) options_ &= ~(kOptionBorder | kOptionSelectAll);
}

void CZInPlaceEditor::Close() {
  DestroyOpenWindow();
}

void CZInPlaceEditor::DestroyOpenWindow() {
  HWND window = std::exchange(window_, nullptr);
  if (window && IsWindow(window)) CloseBox(window);
}

HWND CZInPlaceEditor::CloseBox(HWND window) {
  HWND view = GetParent(window);
  // The keyboard goes back to the view, on what was edited, rather than to no window at all.
  HWND focus = GetFocus();
  if (view && focus && (focus == window || IsChild(window, focus))) SetFocus(view);
  if (IsWindow(window)) DestroyWindow(window);
  return view;
}

void CZInPlaceEditor::CloseBox(HWND window, WORD outcome) {
  Tell(CloseBox(window), window, outcome);
}

void CZInPlaceEditor::Tell(HWND view, HWND window, WORD outcome) {
  if (view && IsWindow(view))
    SendMessageW(view, WM_COMMAND, MAKEWPARAM(0, outcome), reinterpret_cast<LPARAM>(window));
}

HRESULT STDMETHODCALLTYPE CZInPlaceEditor::BeginEdit(HDC dc) {
  DestroyOpenWindow();
  // The graphic object is let go whatever happens: an element that hands itself over (an edit
  // region) must not be held by its own editor.
  ComPtr<IZGraphicObject> graphic = std::move(graphic_);
  if (!graphic || !object_) return S_FALSE;
  VARIANT_BOOL answer = VARIANT_FALSE;
  if (!(options_ & kOptionReadOnlyRegion) && object_->get_ReadOnly(&answer) == S_OK) return S_FALSE;
  HWND view = WindowFromDC(dc);
  if (!view) return S_FALSE;

  LONG flags = 0;
  HRESULT hr = graphic->get_Flags(&flags);
  if (FAILED(hr)) return hr;
  options_ &= kOptionsKept;
  for (const FlagOption& row : kFlagOptions) {
    if (flags & row.flag) options_ |= row.option;
  }
  if (object_->get_Multiline(&answer) == S_OK) options_ |= kOptionMultiline;

  hr = graphic->GetBackColor(dc, &back_colour_);
  if (FAILED(hr)) return hr;
  hr = graphic->GetTextColor(dc, &text_colour_);
  if (FAILED(hr)) return hr;
  font_.Reset();
  font_handle_ = nullptr;
  hr = graphic->GetFont(dc, font_.Out());
  if (FAILED(hr)) return hr;
  if (font_ && FAILED(font_->get_hFont(&font_handle_))) font_handle_ = nullptr;
  RECT rect{};
  hr = graphic->GetRect(&rect);
  if (FAILED(hr)) return hr;

  const bool multiline = (options_ & kOptionMultiline) != 0;
  const LONG minimum_width = multiline ? kMinimumMultilineWidth : kMinimumWidth;
  if (rect.right - rect.left < minimum_width) rect.right = rect.left + minimum_width;
  if (multiline && rect.bottom - rect.top < kMinimumMultilineHeight)
    rect.bottom = rect.top + kMinimumMultilineHeight;
  if (options_ & kOptionBorder) InflateRect(&rect, 1, 1);
  if (flags & kFlagVertical) {
    // Turned about its bottom-left corner, as the text is.
    const LONG width = rect.right - rect.left;
    const LONG height = rect.bottom - rect.top;
    rect.top = rect.bottom - width - 1;
    rect.right = rect.left + height;
  }
  POINT corners[2] = {{rect.left, rect.top}, {rect.right, rect.bottom}};
  LPtoDP(dc, corners, 2);

  if (!EnsureWindowClass()) return E_FAIL;
  HWND window =
      CreateWindowExW(0, kWindowClass, u"", WS_CHILD | WS_VISIBLE, corners[0].x, corners[0].y,
                      corners[1].x - corners[0].x, corners[1].y - corners[0].y, view, nullptr, nullptr, this);
  if (!window) return E_FAIL;
  window_ = window;

  if (!(options_ & kOptionReadOnlyRegion)) {
    Bstr text;
    hr = object_->get_Text(text.Out());
    if (FAILED(hr)) {
      // No box stays open over a text that could not be read.
      DestroyOpenWindow();
      return hr;
    }
    SetWindowTextW(edit_, text.Get() ? text.Get() : u"");
    if (options_ & kOptionSelectAll) {
      SendMessageW(edit_, EM_SETSEL, 0, -1);
    } else {
      const int length = GetWindowTextLengthW(edit_);
      SendMessageW(edit_, EM_SETSEL, static_cast<WPARAM>(length), length);
    }
  }
  SendMessageW(edit_, WM_SETFONT, reinterpret_cast<WPARAM>(font_handle_), TRUE);
  ShowWindow(edit_, SW_SHOW);
  SetFocus(edit_);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CZInPlaceEditor::EndEdit() {
  HWND window = std::exchange(window_, nullptr);
  ComPtr<IZDgmObject> object = object_;
  if (!window || !IsWindow(window)) return S_FALSE;
  refused_ = false;
  if (options_ & kOptionCancelled) {
    CloseBox(window, ZIPEN_CANCELLED);
    return S_OK;
  }
  ComPtr<IZDgmNode> node;
  if ((options_ & kOptionReadOnlyRegion) || !object ||
      FAILED(object->QueryInterface(IidOf<IZDgmNode>(), node.OutVoid()))) {
    CloseBox(window, ZIPEN_UNCHANGED);
    return S_OK;
  }
  Bstr text;
  if (!ReadText(edit_, &text)) {
    window_ = window;
    // No earlier error may stand for this one in the dialog.
    SetErrorInfo(0, nullptr);
    return E_FAIL;
  }
  if (ZIsBlankName(text.View())) {
    // An object keeps a name: the box stays open for the user to type one, or Esc. Whoever
    // shows the refusal takes the focus away for it, which must not refuse it again.
    window_ = window;
    refused_ = true;
    return RefuseEmptyName();
  }
  Bstr old_text;
  // A text that cannot be read compares as empty; its error is not this edit's.
  if (FAILED(object->get_Text(old_text.Out()))) SetErrorInfo(0, nullptr);
  if (VarBstrCmp(old_text.Get(), text.Get(), LOCALE_USER_DEFAULT, 0) == VARCMP_EQ) {
    CloseBox(window, ZIPEN_UNCHANGED);
    return S_OK;
  }
  return Write(window, node.Get(), text.Get());
}

HRESULT CZInPlaceEditor::Write(HWND window, IZDgmNode* node, BSTR text) {
  ComPtr<IZWorkspace> workspace;
  HRESULT hr = node->GetWorkspace(workspace.Out());
  if (FAILED(hr) || !workspace) {
    // Nothing can be written: the box stays open with the user's text.
    window_ = window;
    return FAILED(hr) ? hr : E_FAIL;
  }
  hr = object_->put_Text(text);
  if (FAILED(hr)) {
    AbortKeepingError(workspace.Get());
    window_ = window;
    return hr;
  }
  HWND view = CloseBox(window);
  hr = workspace->Flush();
  // A rename that failed to reach the server is not sent again by a later flush.
  if (FAILED(hr)) AbortKeepingError(workspace.Get());
  Tell(view, window, SUCCEEDED(hr) ? ZIPEN_WRITTEN : ZIPEN_UNCHANGED);
  return hr;
}

HRESULT STDMETHODCALLTYPE CZInPlaceEditor::get_Editing(VARIANT_BOOL* editing) {
  const bool open = window_ && IsWindow(window_);
  if (editing) *editing = open ? VARIANT_TRUE : VARIANT_FALSE;
  return open ? S_OK : S_FALSE;
}

void CZInPlaceEditor::EndFromUser() {
  HRESULT hr = EndEdit();
  if (SUCCEEDED(hr)) return;
  reporting_ = true;
  ShowError(hr);
  reporting_ = false;
  // A box that stays open waits for the user's text: the keyboard goes back to it, wherever the
  // focus went meanwhile.
  if (window_ && IsWindow(window_) && edit_ && GetFocus() != edit_) SetFocus(edit_);
}

void CZInPlaceEditor::OnMoved(HWND window) {
  if (window != window_) return;
  HWND view = GetParent(window);
  RECT box{}, client{}, common{};
  if (!view || !GetWindowRect(window, &box) || !GetClientRect(view, &client)) return;
  MapWindowPoints(nullptr, view, reinterpret_cast<POINT*>(&box), 2);
  // What it edits has gone out of sight: the edit ends there, with nothing written.
  if (IntersectRect(&common, &box, &client)) return;
  ComPtr<CZInPlaceEditor> keep(this);
  options_ |= kOptionCancelled;
  EndEdit();
}

void CZInPlaceEditor::OnCreate(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  DWORD style = WS_CHILD | WS_VISIBLE;
  if (options_ & kOptionBorder) style |= WS_BORDER;
  if (options_ & kOptionCentre) {
    style |= ES_CENTER;
  } else if (options_ & kOptionRight) {
    style |= ES_RIGHT;
  }
  style |= (options_ & kOptionMultiline) ? ES_MULTILINE | ES_AUTOVSCROLL : ES_AUTOHSCROLL;
  edit_ = CreateWindowExW(0, u"Edit", u"", style, 0, 0, client.right - client.left,
                          client.bottom - client.top, window, nullptr, nullptr, nullptr);
  if (!edit_) return;
  auto previous = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(edit_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CZInPlaceEditor::EditProc)));
  if (previous != &CZInPlaceEditor::EditProc) g_edit_procedure = previous;
}

HBRUSH CZInPlaceEditor::OnColour(HDC dc) {
  SetTextColor(dc, text_colour_);
  SetBkColor(dc, back_colour_);
  if (brush_) DeleteObject(brush_);
  brush_ = CreateSolidBrush(back_colour_);
  return brush_;
}

void CZInPlaceEditor::PassKeyToView(HWND edit, WPARAM key, LPARAM lparam) {
  const bool multiline = (options_ & kOptionMultiline) != 0;
  bool pass = false;
  if (key == VK_BACK) {
    pass = GetWindowTextLengthW(edit) == 0;
  } else if (key == VK_UP || key == VK_DOWN) {
    if (!multiline) {
      pass = true;
    } else {
      // The line of the caret, from the start of that line.
      const LRESULT line_start = SendMessageW(edit, EM_LINEINDEX, static_cast<WPARAM>(-1), 0);
      const LRESULT line = SendMessageW(edit, EM_LINEFROMCHAR, static_cast<WPARAM>(line_start), 0);
      const LRESULT last = SendMessageW(edit, EM_GETLINECOUNT, 0, 0) - 1;
      pass = key == VK_UP ? line == 0 : line >= last;
    }
  } else if (key == VK_RETURN || key == VK_SPACE) {
    pass = true;
  }
  HWND view = window_ ? GetParent(window_) : nullptr;
  if (pass && view) PostMessageW(view, WM_KEYDOWN, key, lparam);
}

LRESULT CZInPlaceEditor::OnEditMessage(HWND edit, UINT message, WPARAM wparam, LPARAM lparam) {
  // A key may close the box, and with it the window's reference to the editor.
  ComPtr<CZInPlaceEditor> keep(this);
  if (message == WM_CHAR) {
    refused_ = false;
    if (wparam == VK_RETURN) {
      EndFromUser();
      return 0;
    }
    if (wparam == VK_ESCAPE) {
      options_ |= kOptionCancelled;
      EndFromUser();
      return 0;
    }
    if (options_ & kOptionReadOnlyRegion) return 0;
  } else if (message == WM_KEYDOWN) {
    if (active_) PassKeyToView(edit, wparam, lparam);
  } else if (message == WM_KILLFOCUS) {
    const LRESULT result = CallWindowProcW(g_edit_procedure, edit, message, wparam, lparam);
    // Not while a refusal of this text is shown: showing it takes the focus away.
    if (!reporting_ && !refused_) EndFromUser();
    return result;
  } else if (message == WM_SETFOCUS) {
    refused_ = false;
  }
  return CallWindowProcW(g_edit_procedure, edit, message, wparam, lparam);
}

LRESULT CZInPlaceEditor::EditProc(HWND edit, UINT message, WPARAM wparam, LPARAM lparam) {
  CZInPlaceEditor* editor = EditorOf(GetParent(edit));
  if (!editor || editor->edit_ != edit)
    return CallWindowProcW(g_edit_procedure, edit, message, wparam, lparam);
  return editor->OnEditMessage(edit, message, wparam, lparam);
}

LRESULT CZInPlaceEditor::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_NCCREATE: {
      auto* editor = static_cast<CZInPlaceEditor*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
      // The open window keeps its editor alive; WM_NCDESTROY lets it go.
      editor->AddRef();
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(editor));
      break;
    }
    case WM_CREATE:
      if (CZInPlaceEditor* editor = EditorOf(window)) {
        editor->OnCreate(window);
        return editor->edit_ ? 0 : -1;
      }
      return -1;
    case WM_MOVE:
      if (CZInPlaceEditor* editor = EditorOf(window)) editor->OnMoved(window);
      break;
    case WM_CTLCOLOREDIT:
      if (CZInPlaceEditor* editor = EditorOf(window))
        return reinterpret_cast<LRESULT>(editor->OnColour(reinterpret_cast<HDC>(wparam)));
      break;
    case WM_NCDESTROY:
      if (CZInPlaceEditor* editor = EditorOf(window)) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        if (editor->window_ == window) editor->window_ = nullptr;
        editor->edit_ = nullptr;
        if (editor->brush_) {
          DeleteObject(editor->brush_);
          editor->brush_ = nullptr;
        }
        editor->Release();
      }
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

HRESULT InPlaceEditSlot::Begin(HDC dc, IZGraphicObject* graphic, IZDgmObject* object, bool active) {
  Drop();
  // The new editor is held here while it opens: taking the focus ends another box, whose
  // write, error dialog or view may reach back into this slot or release its element.
  ComPtr<CZInPlaceEditor> editor;
  HRESULT hr = CZInPlaceEditor::Create(&editor);
  if (FAILED(hr)) return hr;
  editor->Initialise(graphic, object, active);
  hr = editor->BeginEdit(dc);
  // An editor that opened nothing is not kept: EndEdit then has nothing to close.
  if (hr == S_OK) editor_ = editor;
  return hr;
}

HRESULT InPlaceEditSlot::End() {
  if (!editor_) return S_OK;
  ComPtr<CZInPlaceEditor> editor = editor_;
  HRESULT hr = editor->EndEdit();
  if (editor_.Get() == editor.Get() && editor->get_Editing(nullptr) != S_OK) editor_.Reset();
  // A box the user closed already (Enter, Esc, focus loss) leaves nothing open: S_OK.
  return hr == S_FALSE ? S_OK : hr;
}

HRESULT InPlaceEditSlot::Editing(VARIANT_BOOL* editing) {
  if (editor_) return editor_->get_Editing(editing);
  if (editing) *editing = VARIANT_FALSE;
  return S_FALSE;
}

void InPlaceEditSlot::Drop() {
  if (!editor_) return;
  ComPtr<CZInPlaceEditor> editor = std::move(editor_);
  editor->Close();
}

}  // namespace zelvo::zgraphic
