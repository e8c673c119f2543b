#include "dialogs/src/text_document.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/ui/gdi.h"
#include "platform/ui/rich_edit.h"

namespace zelvo::zcontrol {
namespace {

// Reads the whole stream, until Read gives nothing. Fails with a failing Read's code, or with
// E_OUTOFMEMORY once the bytes would pass the control's limit.
HRESULT ReadAll(IStream* stream, std::string* bytes) {
  bytes->clear();
  char buffer[65536];
  for (;;) {
    ULONG got = 0;
    HRESULT hr = stream->Read(buffer, sizeof buffer, &got);
    if (FAILED(hr)) return hr;
    got = std::min<ULONG>(got, sizeof buffer);
    if (got == 0) return S_OK;
    if (got > static_cast<size_t>(CZTextDocument::kMaxText) - bytes->size()) return E_OUTOFMEMORY;
    bytes->append(buffer, got);
  }
}

// Bytes handed to the edit's stream-in from memory.
struct MemorySource {
  std::string_view bytes;
  size_t at = 0;
};

DWORD ReadToEdit(DWORD_PTR cookie, BYTE* buffer, LONG size, LONG* done) {
  auto* source = reinterpret_cast<MemorySource*>(cookie);
  const size_t n = std::min(source->bytes.size() - source->at, static_cast<size_t>(std::max<LONG>(size, 0)));
  std::memcpy(buffer, source->bytes.data() + source->at, n);
  source->at += n;
  *done = static_cast<LONG>(n);
  return 0;
}

struct StreamOutState {
  IStream* stream;
  bool bare_line_feeds;
  HRESULT failure = S_OK;
};

// Writes what the edit hands out to the stream. The edit ends every line in "\r\n" and keeps no
// other carriage return, so dropping each one gives lines ended by "\n" alone.
DWORD WriteFromEdit(DWORD_PTR cookie, BYTE* buffer, LONG size, LONG* done) {
  auto* state = reinterpret_cast<StreamOutState*>(cookie);
  *done = 0;
  if (size <= 0) return 0;
  BYTE* end = buffer + size;
  if (state->bare_line_feeds) end = std::remove(buffer, end, '\r');
  const ULONG wanted = static_cast<ULONG>(end - buffer);
  ULONG written = 0;
  HRESULT hr = wanted ? state->stream->Write(buffer, wanted, &written) : S_OK;
  if (SUCCEEDED(hr) && written < wanted) hr = STG_E_MEDIUMFULL;
  if (FAILED(hr)) {
    state->failure = hr;
    return 1;
  }
  *done = size;
  return 0;
}

// The rich edit's own procedure, which every edit of the control hands its messages on to.
WNDPROC g_rich_edit_procedure = nullptr;

}  // namespace

CZTextDocument::~CZTextDocument() {
  // The window goes while this class still hears its WM_DESTROY; an edit that never got a
  // parent (loaded, never activated) goes by itself.
  InPlaceDeactivate();
  DestroyEdit();
}

HRESULT CZTextDocument::CreateEdit(HWND parent) {
  RECT place{};
  if (parent) GetClientRect(parent, &place);
  const DWORD style =
      WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | (parent ? WS_CHILD | WS_VISIBLE : WS_POPUP);
  HWND edit = CreateWindowExW(WS_EX_CLIENTEDGE, RICHEDIT_CLASSA, u"", style, 0, 0, place.right - place.left,
                              place.bottom - place.top, parent, nullptr, nullptr, nullptr);
  if (!edit) return E_FAIL;
  // Subclassed rather than superclassed: a window class would outlive this library when it is
  // unloaded, and the layer keeps a class over one of its controls for good.
  SetWindowLongPtrW(edit, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  g_rich_edit_procedure =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&EditProc)));
  edit_ = edit;
  SendMessageW(edit_, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
  return S_OK;
}

void CZTextDocument::DestroyEdit() {
  if (HWND edit = edit_) {
    edit_ = nullptr;
    SetWindowLongPtrW(edit, GWLP_USERDATA, 0);
    SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_rich_edit_procedure));
    DestroyWindow(edit);
  }
}

void CZTextDocument::AdoptEdit(HWND window) {
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(edit_, GWL_STYLE));
  SetWindowLongPtrW(edit_, GWL_STYLE, static_cast<LONG_PTR>((style & ~WS_POPUP) | WS_CHILD | WS_VISIBLE));
  SetParent(edit_, window);
  RECT client{};
  GetClientRect(window, &client);
  SetWindowPos(edit_, nullptr, 0, 0, client.right, client.bottom,
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

bool CZTextDocument::HoldsFocus(HWND window, HWND focus) const {
  return focus && (focus == window || IsChild(window, focus));
}

void CZTextDocument::UIActivate() {
  if (ui_active_ || !ClientSite()) return;
  ComPtr<IOleInPlaceSite> site;
  if (FAILED(ClientSite()->QueryInterface(IidOf<IOleInPlaceSite>(), site.OutVoid()))) return;
  ui_active_ = true;
  site->OnUIActivate();
}

void CZTextDocument::TellSiteOfFocus(bool got) {
  ComPtr<IOleControlSite> site;
  if (ClientSite() && SUCCEEDED(ClientSite()->QueryInterface(IidOf<IOleControlSite>(), site.OutVoid()))) {
    site->OnFocus(got ? TRUE : FALSE);
  }
}

void CZTextDocument::FocusArrived(HWND window, HWND from) {
  if (HoldsFocus(window, from)) return;
  UIActivate();
  TellSiteOfFocus(true);
}

void CZTextDocument::FocusLeft(HWND window, HWND to) {
  if (!InPlaceActive() || HoldsFocus(window, to)) return;
  TellSiteOfFocus(false);
}

LRESULT CZTextDocument::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      // A Load before activation made the edit as a pop-up: it becomes the child now.
      if (edit_) {
        AdoptEdit(window);
        return 0;
      }
      return SUCCEEDED(CreateEdit(window)) ? 0 : -1;
    case WM_DESTROY:
      DestroyEdit();
      ui_active_ = false;
      return 0;
    case WM_SETFOCUS:
      FocusArrived(window, reinterpret_cast<HWND>(wparam));
      // The focus belongs in the edit; the control's own window only passes it on.
      if (InPlaceActive() && edit_) {
        HWND focus = GetFocus();
        if (!focus || !IsChild(window, focus)) SetFocus(edit_);
      }
      return 0;
    case WM_KILLFOCUS:
      FocusLeft(window, reinterpret_cast<HWND>(wparam));
      return 0;
    case WM_ERASEBKGND:
      // The edit covers the whole window.
      return 0;
  }
  return Base::WindowProc(window, message, wparam, lparam);
}

LRESULT CZTextDocument::EditProc(HWND edit, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<CZTextDocument*>(GetWindowLongPtrW(edit, GWLP_USERDATA));
  // The focus normally sits in the edit, so it is from here that it reaches the control or
  // leaves it.
  if (self && self->InPlaceActive()) {
    if (message == WM_SETFOCUS) self->FocusArrived(self->ControlWindow(), reinterpret_cast<HWND>(wparam));
    if (message == WM_KILLFOCUS) self->FocusLeft(self->ControlWindow(), reinterpret_cast<HWND>(wparam));
  }
  if (message == WM_NCDESTROY) {
    // Destroyed with a window above it that the control did not hear of.
    SetWindowLongPtrW(edit, GWLP_USERDATA, 0);
    SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_rich_edit_procedure));
    if (self && self->edit_ == edit) self->edit_ = nullptr;
  }
  return CallWindowProcW(g_rich_edit_procedure, edit, message, wparam, lparam);
}

HRESULT CZTextDocument::IsDirty() {
  return edit_ && SendMessageW(edit_, EM_GETMODIFY, 0, 0) ? S_OK : S_FALSE;
}

HRESULT CZTextDocument::Load(IStream* stream) {
  if (!stream) return E_POINTER;
  if (!edit_) {
    HRESULT hr = CreateEdit(ControlWindow());
    if (FAILED(hr)) return hr;
  }
  // The whole stream is read before the edit takes any of it: a part of the text must not
  // pass for the object's.
  std::string bytes;
  HRESULT hr = ReadAll(stream, &bytes);
  if (FAILED(hr)) {
    SetWindowTextW(edit_, u"");
    bare_line_feeds_ = false;
  } else {
    // The edit would stop at 32,767 characters, and the next Save would cut the object's text.
    SendMessageW(edit_, EM_EXLIMITTEXT, 0, kMaxText);
    MemorySource source{bytes};
    EDITSTREAM transfer{reinterpret_cast<DWORD_PTR>(&source), 0, &ReadToEdit};
    SendMessageW(edit_, EM_STREAMIN, SF_TEXT, reinterpret_cast<LPARAM>(&transfer));
    bare_line_feeds_ = bytes.find('\n') != std::string::npos && bytes.find('\r') == std::string::npos;
  }
  SendMessageW(edit_, EM_SETMODIFY, FALSE, 0);
  FireViewChange();
  return hr;
}

HRESULT CZTextDocument::Save(IStream* stream, BOOL clear_dirty) {
  if (!stream) return E_POINTER;
  if (!edit_) return S_OK;
  StreamOutState state{stream, bare_line_feeds_};
  EDITSTREAM transfer{reinterpret_cast<DWORD_PTR>(&state), 0, &WriteFromEdit};
  SendMessageW(edit_, EM_STREAMOUT, SF_TEXT, reinterpret_cast<LPARAM>(&transfer));
  if (FAILED(state.failure)) return state.failure;
  if (clear_dirty) SendMessageW(edit_, EM_SETMODIFY, FALSE, 0);
  return S_OK;
}

HRESULT CZTextDocument::SetObjectRects(LPCRECT position, LPCRECT clip) {
  HRESULT hr = Base::SetObjectRects(position, clip);
  if (FAILED(hr)) return hr;
  if (edit_ && ControlWindow()) {
    MoveWindow(edit_, 0, 0, position->right - position->left, position->bottom - position->top, TRUE);
  }
  return S_OK;
}

HRESULT CreateTextDocument(IUnknown* outer, REFIID riid, void** out) {
  return CZTextDocument::CreateInstance(outer, riid, out);
}

}  // namespace zelvo::zcontrol
