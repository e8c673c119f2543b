// Small objects the views share: the tooltip that describes the object under the mouse, the
// drawing context that puts a view's colours, font, brush and pen into a device context and
// takes them out again, a device context of a view's window with the view's mapping, the wait
// cursor, the page texts of a printout and the scroll state of a view. All of them live on the
// thread of the view's window.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "interfaces/zctldgm/zctldgm.h"
#include "platform/com/com_object.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window.h"

namespace zelvo::zctldgm {

class CZDiagramView;

/// The look a view draws with: its four colours (OLE colours) and its font (may be null).
struct ViewLook {
  OLE_COLOR back;
  OLE_COLOR fore;
  OLE_COLOR border;
  OLE_COLOR fill;
  IFontDisp* font;
};

/// The tooltip of one view window: one tool, the whole window, whose text describes the object
/// under the mouse. Without a window (Create failed or not called) every operation does nothing.
class CZToolTip {
 public:
  CZToolTip() = default;
  CZToolTip(const CZToolTip&) = delete;
  CZToolTip& operator=(const CZToolTip&) = delete;
  ~CZToolTip() { Destroy(); }

  /// Makes the tooltip window for owner (a balloon that shows whether or not the owner is
  /// active, wrapped at 300 pixels); false when it cannot be made.
  bool Create(HWND owner);
  /// Lets go of the current object and destroys the window.
  void Destroy();
  /// Hands a mouse message of the owner to the tooltip.
  void RelayEvent(UINT message, WPARAM wparam, LPARAM lparam);
  /// Moves the tool to the one-unit square at the point of lparam, then relays the message.
  void TrackPoint(UINT message, WPARAM wparam, LPARAM lparam);
  /// Lets go of the current object and deactivates the tooltip.
  void Hide();
  /// Shows the description of object unless it is the current object already (by identity);
  /// when the text cannot be built nothing shows and the object stays current.
  void ShowFor(IZGraphicObject* object);
  /// The description of the current object: "class: text", then the folder, the state, the
  /// format and the description, a line each when not empty ("\r\n" between lines). An object
  /// without a diagram object raises 0xC0400038.
  HRESULT GetTipText(std::u16string* text);

  HWND window() const { return window_; }
  IZGraphicObject* current() const { return current_.Get(); }

 private:
  HWND window_ = nullptr;
  HWND owner_ = nullptr;
  ComPtr<IZGraphicObject> current_;
};

/// Puts a view's look into a device context (background and text colour, transparent
/// background, a solid brush of the fill colour, a pen of the border colour, the font) and
/// puts back what was there. End runs at destruction; running it twice does nothing more.
class CZDrawContext {
 public:
  CZDrawContext() = default;
  CZDrawContext(HDC dc, const ViewLook& look) { Begin(dc, look); }
  CZDrawContext(const CZDrawContext&) = delete;
  CZDrawContext& operator=(const CZDrawContext&) = delete;
  ~CZDrawContext() { End(); }

  void Begin(HDC dc, const ViewLook& look);
  void End();
  HDC dc() const { return dc_; }

 private:
  HDC dc_ = nullptr;
  COLORREF old_back_ = 0;
  COLORREF old_text_ = 0;
  int old_mode_ = 0;
  HGDIOBJ old_brush_ = nullptr;
  HGDIOBJ old_pen_ = nullptr;
  HGDIOBJ old_font_ = nullptr;
};

/// A device context of a view's window with the view's look and screen mapping, for drawing
/// outside a paint (hover, rubber band). Released at destruction.
class CZViewDC {
 public:
  explicit CZViewDC(CZDiagramView& view);
  CZViewDC(const CZViewDC&) = delete;
  CZViewDC& operator=(const CZViewDC&) = delete;
  ~CZViewDC() { End(); }

  void End();
  /// Null when the view has no window.
  HDC dc() const { return dc_; }

 private:
  HWND window_ = nullptr;
  HDC dc_ = nullptr;
  CZDrawContext context_;
};

/// The memory context and bitmap a view's paints draw into before one copy to the window.
/// Kept from one paint to the next and made again only when a paint needs more room, so that
/// a repaint does not pay for a new bitmap and its clearing each time.
class CZPaintBuffer {
 public:
  CZPaintBuffer() = default;
  ~CZPaintBuffer() { Release(); }
  CZPaintBuffer(const CZPaintBuffer&) = delete;
  CZPaintBuffer& operator=(const CZPaintBuffer&) = delete;

  /// A memory context compatible with dc holding a bitmap of at least width x height, in its
  /// state as the last paint left it (callers save and restore it); null when none can be made.
  HDC Get(HDC dc, int width, int height);
  /// Frees the context and the bitmap.
  void Release();

 private:
  HDC memory_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_bitmap_ = nullptr;
  int width_ = 0, height_ = 0;
};

/// Shows the wait cursor while it lives; the cursor shown before comes back at its end.
class CZWaitCursor {
 public:
  CZWaitCursor() = default;
  CZWaitCursor(const CZWaitCursor&) = delete;
  CZWaitCursor& operator=(const CZWaitCursor&) = delete;

 private:
  WaitCursorScope scope_;
};

/// The help file of a program: its path with the extension of its file name replaced by
/// ".chm" (added when the name has none).
std::u16string HelpFileOf(std::u16string_view program);

/// Draws a header or footer text of a printed page: in grey, one line at the bottom of rect,
/// aligned left (0), centred (1) or right (2) with font; any other alignment draws nothing. The
/// text colour stays grey afterwards.
void DrawPageText(HDC dc, const RECT& rect, const std::u16string& text, HFONT font, int alignment);

/// The scroll state of a view: line size, page size and position, each an (x, y) pair.
class CZViewScroll final : public ComObject<CZViewScroll, IZViewScroll> {
 public:
  HRESULT STDMETHODCALLTYPE get_Line(POINT* line) override { return Get(line_, line); }
  HRESULT STDMETHODCALLTYPE put_Line(POINT* line) override { return Put(&line_, line); }
  HRESULT STDMETHODCALLTYPE get_Page(POINT* page) override { return Get(page_, page); }
  HRESULT STDMETHODCALLTYPE put_Page(POINT* page) override { return Put(&page_, page); }
  HRESULT STDMETHODCALLTYPE get_Position(POINT* position) override { return Get(position_, position); }
  HRESULT STDMETHODCALLTYPE put_Position(POINT* position) override {
    const POINT before = position_;
    HRESULT hr = Put(&position_, position);
    if (SUCCEEDED(hr) && on_position_ && (before.x != position_.x || before.y != position_.y))
      on_position_(before, position_);
    return hr;
  }
  /// Called with the position before and after each put that changes it; null for none.
  void SetPositionHandler(std::function<void(POINT before, POINT after)> handler) {
    on_position_ = std::move(handler);
  }

 private:
  static HRESULT Get(const POINT& kept, POINT* out) {
    if (!out) return E_POINTER;
    *out = kept;
    return S_OK;
  }
  static HRESULT Put(POINT* kept, const POINT* value) {
    if (!value) return E_POINTER;
    *kept = *value;
    return S_OK;
  }
  POINT line_{};
  POINT page_{};
  POINT position_{};
  std::function<void(POINT, POINT)> on_position_;
};

}  // namespace zelvo::zctldgm
