/*
 * Builds the tooltip text, prepares and restores device contexts, and keeps a reusable off-screen
 * bitmap, with two free functions for help paths and printed page text. The tooltip needs Create
 * first; mouse messages then reach it through TrackPoint or RelayEvent, while ShowFor changes the
 * described object and rebuilds its text through GetTipText. CZDrawContext saves what it replaces
 * in Begin and restores it in End, and CZViewDC wraps one around a window's context and adds the
 * view's mapping. The teardown methods clear their handles, so running them again is harmless.
 */
#include "viewcontrols/src/view_helpers.h"

#include "common/shared/zshared.h"
#include "platform/com/bstr.h"
#include "platform/com/color.h"
#include "platform/ui/controls.h"
#include "platform/ui/tooltip.h"
#include "viewcontrols/src/diagram_view.h"

namespace zelvo::zctldgm {

namespace {

constexpr DWORD kToolTipStyle = WS_POPUP | TTS_ALWAYSTIP | TTS_BALLOON | TTS_CLOSE;
static_assert(kToolTipStyle == 0x800000C1);
constexpr int kTipWidth = 300;
constexpr HRESULT ZCTL_E_NO_DGM_OBJECT = static_cast<HRESULT>(0xC0400038);

// The tooltip finds a tool by its window and id together, so each message about the tool must
// carry the same pair that Create registered.
TOOLINFOW ToolOf(HWND owner) {
  TOOLINFOW tool{};
  tool.cbSize = sizeof(tool);
  tool.hwnd = owner;
  tool.uId = 0;
  return tool;
}

// One line of the tip: "name class: name" when the class is known, else the name alone.
void AddNamedLine(std::u16string* text, const std::u16string& kind, const std::u16string& name) {
  if (name.empty()) return;
  *text += u"\r\n";
  if (!kind.empty()) *text += kind + u": ";
  *text += name;
}

COLORREF Translated(OLE_COLOR colour) {
  COLORREF rgb = 0;
  OleTranslateColor(colour, nullptr, &rgb);
  return rgb;
}

}  // namespace

bool CZToolTip::Create(HWND owner) {
  Destroy();
  owner_ = owner;
  InitCommonControls();
  window_ = CreateWindowExW(0, TOOLTIPS_CLASS, nullptr, kToolTipStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
  if (!window_) return false;
  SetWindowPos(window_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOREDRAW | SWP_NOACTIVATE);
  TOOLINFOW tool = ToolOf(owner_);
  SendMessageW(window_, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&tool));
  SendMessageW(window_, TTM_SETMAXTIPWIDTH, 0, kTipWidth);
  SendMessageW(window_, TTM_SETDELAYTIME, TTDT_AUTOMATIC, 0xFFFF);
  return true;
}

void CZToolTip::Destroy() {
  // Released before the window test, so the object is let go even when no window was made.
  current_ = nullptr;
  if (!window_) return;
  DestroyWindow(window_);
  window_ = nullptr;
}

void CZToolTip::RelayEvent(UINT message, WPARAM wparam, LPARAM lparam) {
  if (!window_) return;
  MSG msg{owner_, message, wparam, lparam, 0, POINT{LOWORD(lparam), HIWORD(lparam)}};
  SendMessageW(window_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&msg));
}

void CZToolTip::TrackPoint(UINT message, WPARAM wparam, LPARAM lparam) {
  if (!window_) return;
  TOOLINFOW tool = ToolOf(owner_);
  const LONG x = LOWORD(lparam);
  const LONG y = HIWORD(lparam);
  // The right and bottom edges are exclusive: a point at (40, 25) gives 40, 25, 41, 26. The square
  // moves before the message is relayed, so the tooltip tests the mouse against the new place.
  tool.rect = RECT{x, y, x + 1, y + 1};
  SendMessageW(window_, TTM_NEWTOOLRECT, 0, reinterpret_cast<LPARAM>(&tool));
  RelayEvent(message, wparam, lparam);
}

void CZToolTip::Hide() {
  if (!window_) return;
  current_ = nullptr;
  SendMessageW(window_, TTM_ACTIVATE, FALSE, 0);
}

void CZToolTip::ShowFor(IZGraphicObject* object) {
  if (!window_) return;
  // COM promises one IUnknown pointer per object, so comparing these recognises the same object
  // behind different interface pointers. Two nulls also match, and the call then changes nothing.
  ComPtr<IUnknown> shown;
  ComPtr<IUnknown> asked;
  if (current_) current_->QueryInterface(IidOf<IUnknown>(), shown.OutVoid());
  if (object) object->QueryInterface(IidOf<IUnknown>(), asked.OutVoid());
  if (shown.Get() == asked.Get()) return;
  // Must precede GetTipText, which reads the object from current_.
  current_ = object;
  std::u16string text;
  if (FAILED(GetTipText(&text))) return;
  TOOLINFOW tool = ToolOf(owner_);
  tool.lpszText = text.data();
  SendMessageW(window_, TTM_UPDATETIPTEXT, 0, reinterpret_cast<LPARAM>(&tool));
  SendMessageW(window_, TTM_ACTIVATE, TRUE, 0);
}

HRESULT CZToolTip::GetTipText(std::u16string* text) {
  if (!text) return E_POINTER;
  text->clear();
  ComPtr<IZDgmObject> object;
  if (current_) current_->get_DgmObject(object.Out());
  // Covers both no current object and a graphic object that yields no diagram object.
  if (!object) {
    CreateZError(ZGetThisModule(), ZCTL_E_NO_DGM_OBJECT, nullptr, S_OK);
    return ZCTL_E_NO_DGM_OBJECT;
  }
  Bstr name, description;
  object->get_Text(name.Out());
  object->get_Description(description.Out());
  Bstr name_class, name_format, folder_class, folder, state_class, state;
  ComPtr<IZDgmObjectInfo> info;
  // The info is optional: without it these strings stay empty and the tip falls back to the name
  // and description.
  if (SUCCEEDED(object->get_ObjectInfo(info.Out())) && info) {
    info->get_NameClass(name_class.Out());
    info->get_NameFormat(name_format.Out());
    info->get_NameFolderClass(folder_class.Out());
    info->get_NameFolder(folder.Out());
    info->get_NameStateClass(state_class.Out());
    info->get_NameState(state.Out());
  }
  const std::u16string kind = std::u16string(name_class.View());
  *text = kind.empty() ? std::u16string(name.View()) : kind + u": " + std::u16string(name.View());
  // A folder "Sales" of class "Group" adds the line "Group: Sales"; an empty folder name adds
  // nothing, even if its class is known.
  AddNamedLine(text, std::u16string(folder_class.View()), std::u16string(folder.View()));
  AddNamedLine(text, std::u16string(state_class.View()), std::u16string(state.View()));
  AddNamedLine(text, std::u16string(), std::u16string(name_format.View()));
  AddNamedLine(text, std::u16string(), std::u16string(description.View()));
  return S_OK;
}

void CZDrawContext::Begin(HDC dc, const ViewLook& look) {
  End();
  if (!dc) return;
  dc_ = dc;
  HFONT font = nullptr;
  if (look.font) {
    ComPtr<IFont> as_font;
    // The font handle still belongs to the IFont, which is why End deselects it without deleting
    // it, unlike the brush and pen made here.
    if (SUCCEEDED(look.font->QueryInterface(IidOf<IFont>(), as_font.OutVoid()))) as_font->get_hFont(&font);
  }
  old_back_ = SetBkColor(dc_, Translated(look.back));
  old_text_ = SetTextColor(dc_, Translated(look.fore));
  old_mode_ = SetBkMode(dc_, TRANSPARENT);
  old_brush_ = SelectObject(dc_, CreateSolidBrush(Translated(look.fill)));
  old_pen_ = SelectObject(dc_, CreatePen(PS_SOLID, 0, Translated(look.border)));
  old_font_ = font ? SelectObject(dc_, font) : nullptr;
}

void CZDrawContext::End() {
  if (!dc_) return;
  // SelectObject hands back the pen made in Begin, which is deleted once it is out of the context.
  // Code that selects another pen or brush meanwhile must put ours back before End, or the wrong
  // object is deleted.
  DeleteObject(SelectObject(dc_, old_pen_));
  DeleteObject(SelectObject(dc_, old_brush_));
  SetBkMode(dc_, old_mode_);
  SetBkColor(dc_, old_back_);
  SetTextColor(dc_, old_text_);
  if (old_font_) SelectObject(dc_, old_font_);
  dc_ = nullptr;
}

CZViewDC::CZViewDC(CZDiagramView& view) : window_(view.ViewWindow()) {
  if (!window_) return;
  dc_ = GetDC(window_);
  if (!dc_) return;
  context_.Begin(dc_, view.Look());
  view.SetViewMapping(dc_, false, nullptr, 0, 0, false);
}

void CZViewDC::End() {
  // The look is restored first, while the device context is still held.
  context_.End();
  if (dc_) ReleaseDC(window_, dc_);
  dc_ = nullptr;
}

HDC CZPaintBuffer::Get(HDC dc, int width, int height) {
  // Both dimensions must fit: an 800 x 600 bitmap serves 640 x 480, but a request for 640 x 700
  // replaces it with one of exactly that size.
  if (memory_ && width <= width_ && height <= height_) return memory_;
  Release();
  memory_ = CreateCompatibleDC(dc);
  if (!memory_) return nullptr;
  // Made from dc, since a new memory context holds a monochrome bitmap and would yield another
  // one.
  bitmap_ = CreateCompatibleBitmap(dc, width, height);
  if (!bitmap_) {
    Release();
    return nullptr;
  }
  old_bitmap_ = SelectObject(memory_, bitmap_);
  width_ = width;
  height_ = height;
  return memory_;
}

void CZPaintBuffer::Release() {
  // A bitmap cannot be deleted properly while selected, so the original goes back first. The
  // separate tests let this also clean up after Get fails halfway.
  if (memory_ && old_bitmap_) SelectObject(memory_, old_bitmap_);
  if (bitmap_) DeleteObject(bitmap_);
  if (memory_) DeleteDC(memory_);
  memory_ = nullptr;
  bitmap_ = nullptr;
  old_bitmap_ = nullptr;
  width_ = height_ = 0;
}

std::u16string HelpFileOf(std::u16string_view program) {
  std::u16string file(program);
  const size_t slash = file.find_last_of(u'/');
  const size_t dot = file.find_last_of(u'.');
  // A dot counts only after the last slash: "bin/app.exe" becomes "bin/app.chm", while "dir.d/app"
  // becomes "dir.d/app.chm".
  if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash)) file.resize(dot);
  return file + u".chm";
}

void DrawPageText(HDC dc, const RECT& rect, const std::u16string& text, HFONT font, int alignment) {
  static constexpr UINT kAlignments[] = {DT_LEFT, DT_CENTER, DT_RIGHT};
  // Also keeps the index into kAlignments within its bounds.
  if (alignment < 0 || alignment > 2) return;
  HGDIOBJ previous = SelectObject(dc, font);
  SetTextColor(dc, RGB(128, 128, 128));
  RECT box = rect;
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, DT_SINGLELINE | DT_BOTTOM | kAlignments[alignment]);
  SelectObject(dc, previous);
}

}  // namespace zelvo::zctldgm
