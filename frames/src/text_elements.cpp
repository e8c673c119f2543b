// CZLabel (a diagram object's text) and CZTextElement (a given text, with a linked object):
// fitted to their text when they are made, drawn in the element's colours and font. CZTextRow:
// the text cells of one row, each drawn as a text element would be, with texts read from a
// source when first drawn.
#include <algorithm>
#include <string>
#include <vector>

#include "frames/src/elements.h"
#include "frames/src/graphic_element.h"
#include "frames/src/graphic_link.h"
#include "platform/com/bstr.h"
#include "platform/com/com_runtime.h"
#include "platform/ui/window.h"

namespace zelvo::zgraphic {

namespace {

/// The draw mode that shows a label in the hot state (blue, underlined) for one drawing.
constexpr LONG kModeHot = 0x2002;

/// How far wrapping text that may widen to the window reaches when it starts right of the
/// window's client area.
constexpr LONG kBeyondWindowWidth = 100;

const char16_t kLetterH[] = u"H";

SIZE ExtentOf(HDC dc, const std::u16string& text) {
  SIZE size{};
  if (!text.empty()) {
    GetTextExtentPoint32(dc, text.data(), static_cast<int>(text.size()), &size);
  }
  return size;
}

std::u16string TextOf(BSTR text) {
  return text ? std::u16string(text, SysStringLen(text)) : std::u16string();
}

SIZE ExtentOfH(HDC dc) {
  SIZE size{};
  GetTextExtentPoint32(dc, kLetterH, 1, &size);
  return size;
}

/// Whether text drawn with format needs no more room than rect, in the context's font.
bool TextFits(HDC dc, const char16_t* chars, int length, const RECT& rect, UINT format) {
  RECT needed = rect;
  DrawText(dc, chars, length, &needed, format | DT_CALCRECT);
  return needed.right <= rect.right && needed.bottom <= rect.bottom;
}

/// Printed text keeps the box the screen's metrics fitted, and is wrapped anew in it with the
/// printer's metrics, which differ a little from the screen's: a line may need more width on
/// paper and so break into one more line than the box holds. Such text is printed in a font
/// made smaller, a step at a time (down to four fifths of its height), until it fits the box.
void DrawPrintedText(HDC dc, const char16_t* chars, int length, const RECT& rect, UINT format) {
  HFONT smaller = nullptr;
  HGDIOBJ previous = nullptr;
  LOGFONTW font{};
  HGDIOBJ current = GetCurrentObject(dc, OBJ_FONT);
  if (length > 0 && current && GetObjectW(current, sizeof(font), &font) == sizeof(font) &&
      !TextFits(dc, chars, length, rect, format)) {
    const LONG sign = font.lfHeight < 0 ? -1 : 1;
    const LONG original = font.lfHeight * sign;
    LONG height = original;
    while (true) {
      const LONG next = std::min(height - 1, height * 19 / 20);
      if (next < 1 || next * 5 < original * 4) break;
      height = next;
      font.lfHeight = height * sign;
      font.lfWidth = 0;
      HFONT made = CreateFontIndirectW(&font);
      if (!made) break;
      HGDIOBJ was = SelectObject(dc, made);
      if (!previous) previous = was;
      if (smaller) DeleteObject(smaller);
      smaller = made;
      if (TextFits(dc, chars, length, rect, format)) break;
    }
  }
  RECT area = rect;
  DrawText(dc, chars, length, &area, format);
  if (smaller) {
    SelectObject(dc, previous);
    DeleteObject(smaller);
  }
}

/// Draws text in rect with the element's colours and font; S_FALSE when the rect lies outside
/// the clip. Printed text is drawn as unselected: paper shows no inverted colours.
HRESULT DrawTextIn(ElementCore& core, HDC dc, LONG mode, const RECT& rect, const std::u16string& text) {
  if (!RectVisible(dc, &rect)) return S_FALSE;
  const bool printing = IsPrinting(mode);
  ScopedDrawSelection selection(core, mode);
  ScopedDrawState state(dc);
  if (core.OwnColours()) {
    state.SetTextColour(core.TextColour(dc));
    if (!printing) {
      HBRUSH back = CreateSolidBrush(core.BackColour(dc));
      FillRect(dc, &rect, back);
      DeleteObject(back);
    }
  }
  ScopedElementFont font(core, dc, printing);
  const char16_t* chars = text.data();
  const int length = static_cast<int>(text.size());
  if (core.Vertical()) {
    ExtTextOut(dc, rect.left, rect.bottom, ETO_CLIPPED, &rect, chars, static_cast<UINT>(length), nullptr);
  } else if (printing) {
    DrawPrintedText(dc, chars, length, rect, DrawTextFormatOf(core.flags));
  } else {
    RECT area = rect;
    DrawText(dc, chars, length, &area, DrawTextFormatOf(core.flags));
  }
  return S_OK;
}

/// What the label and the text element share: the text, the fitting at creation and the
/// drawing of the text.
template <class T, class... More>
class TextElementBase : public GraphicElement<T, More...> {
 public:
  /// Attach, the given rect and text, then the fitting that the flags ask for.
  HRESULT Init(HDC dc, const RECT& rect, std::u16string text, IZDgmObject* object, IZLayout* default_layout,
               LONG flags) {
    this->core_.Attach(object, default_layout, flags);
    this->core_.rect = rect;
    text_ = std::move(text);
    if (this->core_.Has(kFlagsFit) && dc) Fit(dc);
    return S_OK;
  }

 protected:
  /// Draws the text in the element's rect (DrawTextIn).
  HRESULT DrawOwnText(HDC dc, LONG mode) { return DrawTextIn(this->core_, dc, mode, this->core_.rect, text_); }

 private:
  void Fit(HDC dc) {
    ElementCore& core = this->core_;
    ScopedElementFont font(core, dc, false);
    RECT& rect = core.rect;
    if (core.Has(kFlagSingleLine)) {
      const LONG text_width = ExtentOf(dc, text_).cx;
      const bool any_width = core.Has(kFlagFitTextWidth);
      if (core.Vertical()) {
        rect.top = rect.bottom - (any_width ? text_width : std::min(text_width, rect.bottom - rect.top));
      } else {
        rect.right = rect.left + (any_width ? text_width : std::min(text_width, rect.right - rect.left));
      }
      return;
    }
    if (text_.empty()) {
      rect.bottom = rect.top + ExtentOfH(dc).cy;
      return;
    }
    RECT measured = rect;
    if (core.Has(kFlagFitWindow)) {
      // Without a window (memory, printer and recording contexts) the given width stands.
      HWND window = WindowFromDC(dc);
      RECT client{};
      if (window && GetClientRect(window, &client)) {
        measured.right = rect.left < client.right ? client.right : rect.left + kBeyondWindowWidth;
      }
    }
    DrawText(dc, text_.data(), static_cast<int>(text_.size()), &measured,
             DrawTextFormatOf(core.flags) | DT_CALCRECT);
    rect.right = std::max(rect.right, measured.right);
    rect.bottom = std::max(rect.bottom, measured.bottom);
  }

  std::u16string text_;
};

/// A diagram object's text. Drawn with the hot draw mode it is blue and underlined for that
/// drawing only.
class CZLabel final : public TextElementBase<CZLabel> {
 public:
  static constexpr bool kDrawsWithinRect = true;
  HRESULT STDMETHODCALLTYPE Draw(HDC dc, LONG mode) override {
    if (mode != kModeHot) return DrawOwnText(dc, mode);
    core_.state |= ElementCore::kStateHot;
    HRESULT hr = DrawOwnText(dc, mode);
    core_.state &= static_cast<uint8_t>(~ElementCore::kStateHot);
    return hr;
  }
};

/// A given text with an object tied to it, drawn after the text.
class CZTextElement final : public TextElementBase<CZTextElement, IZGraphicLink> {
 public:
  HRESULT STDMETHODCALLTYPE Draw(HDC dc, LONG mode) override {
    HRESULT hr = DrawOwnText(dc, mode);
    // The linked object tests its own rect: it may lie in the clip when the text does not.
    if (link_.object()) link_.object()->Draw(dc, mode);
    return hr;
  }

  HRESULT STDMETHODCALLTYPE get_Link(IZGraphicObject** link) override { return link_.Get(link); }
  HRESULT STDMETHODCALLTYPE putref_Link(IZGraphicObject* link) override {
    return link_.Put(AsGraphicObject(), link);
  }

  /// The text's rect and its linked object's bounds.
  bool OwnDrawnBounds(RECT* bounds) {
    *bounds = core_.rect;
    RECT linked{};
    if (!link_.object()) return true;
    if (!DrawnBoundsOf(link_.object(), &linked)) return false;
    UniteBounds(bounds, linked);
    return true;
  }

 private:
  GraphicLinkSlot link_;
};

/// The text cells of one row, in order, each drawn as a text element of the row's flags would be
/// in its own rect. A cell reads its text from the source when it is first drawn and keeps it;
/// the source is let go when every cell has read.
class CZTextRow final : public GraphicElement<CZTextRow> {
 public:
  HRESULT Init(std::span<const RECT> cells, std::span<const LONG> keys, IZTextSource* source,
               IZLayout* default_layout, LONG flags) {
    core_.Attach(nullptr, default_layout, flags);
    cells_.reserve(cells.size());
    for (size_t i = 0; i < cells.size(); ++i) cells_.push_back(Cell{ClampRect(cells[i]), keys[i], {}, kUnread});
    unread_ = cells_.size();
    source_ = source;
    core_.rect = cells_.front().rect;
    for (const Cell& cell : cells_) UniteBounds(&core_.rect, cell.rect);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Draw(HDC dc, LONG mode) override {
    HRESULT result = S_FALSE;
    for (Cell& cell : cells_) {
      if (!RectVisible(dc, &cell.rect)) continue;
      if (cell.state == kUnread) Read(cell);
      if (cell.state == kBlank) continue;
      if (DrawTextIn(core_, dc, mode, cell.rect, cell.text) == S_OK) result = S_OK;
    }
    return result;
  }

  /// The given left and top are the new corner of the row's rect; the cells move with it.
  HRESULT STDMETHODCALLTYPE SetRect(RECT* rect) override {
    if (!rect) return E_POINTER;
    const RECT given = ClampRect(*rect);
    const int64_t dx = int64_t{given.left} - core_.rect.left;
    const int64_t dy = int64_t{given.top} - core_.rect.top;
    for (Cell& cell : cells_) {
      cell.rect = RECT{ClampCoordinate(cell.rect.left + dx), ClampCoordinate(cell.rect.top + dy),
                       ClampCoordinate(cell.rect.right + dx), ClampCoordinate(cell.rect.bottom + dy)};
    }
    core_.rect = given;
    GeometryChanged();
    return S_OK;
  }

  /// The row's rect and every cell's.
  bool OwnDrawnBounds(RECT* bounds) {
    *bounds = core_.rect;
    for (const Cell& cell : cells_) UniteBounds(bounds, cell.rect);
    return true;
  }

 private:
  enum CellState : uint8_t { kUnread, kRead, kBlank };
  struct Cell {
    RECT rect;
    LONG key;
    std::u16string text;
    CellState state;
  };

  /// A failure to read is the cell's and no caller's: the thread's error information stays as
  /// it was.
  void Read(Cell& cell) {
    ComPtr<IErrorInfo> kept;
    GetErrorInfo(0, kept.Out());
    Bstr text;
    if (source_ && SUCCEEDED(source_->GetText(cell.key, text.Out()))) {
      cell.text = TextOf(text.Get());
      cell.state = kRead;
    } else {
      cell.state = kBlank;
    }
    SetErrorInfo(0, kept.Get());
    if (--unread_ == 0) source_.Reset();
  }

  std::vector<Cell> cells_;
  size_t unread_ = 0;
  ComPtr<IZTextSource> source_;
};

template <class Element>
HRESULT MakeText(HDC dc, const RECT& rect, std::u16string text, IZDgmObject* object, IZLayout* default_layout,
                 LONG flags, IZGraphicObject** created) {
  ComPtr<Element> element;
  HRESULT hr = Element::Create(&element);
  if (FAILED(hr)) return hr;
  hr = element->Init(dc, rect, std::move(text), object, default_layout, flags);
  if (FAILED(hr)) return hr;
  return element->QueryInterface(IidOf<IZGraphicObject>(), reinterpret_cast<void**>(created));
}

}  // namespace

HRESULT CreateLabelElement(HDC dc, const RECT& rect, IZDgmObject* object, LONG flags,
                           IZGraphicObject** created) {
  Bstr text;
  if (object) {
    HRESULT hr = object->get_Text(text.Out());
    if (FAILED(hr)) return hr;
  }
  return MakeText<CZLabel>(dc, rect, TextOf(text.Get()), object, nullptr, flags, created);
}

HRESULT CreateTextElement(HDC dc, const RECT& rect, BSTR text, IZLayout* default_layout, LONG flags,
                          IZGraphicObject** created) {
  return MakeText<CZTextElement>(dc, rect, TextOf(text), nullptr, default_layout, flags, created);
}

HRESULT CreateTextRowElement(HDC, std::span<const RECT> cells, std::span<const LONG> keys, IZTextSource* source,
                             IZLayout* default_layout, LONG flags, IZGraphicObject** created) {
  if (cells.empty() || cells.size() != keys.size() || cells.size() > static_cast<size_t>(kMostRowCells) || !source ||
      (flags & kFlagsFit))
    return E_INVALIDARG;
  ComPtr<CZTextRow> element;
  HRESULT hr = CZTextRow::Create(&element);
  if (FAILED(hr)) return hr;
  hr = element->Init(cells, keys, source, default_layout, flags);
  if (FAILED(hr)) return hr;
  return element->QueryInterface(IidOf<IZGraphicObject>(), reinterpret_cast<void**>(created));
}

}  // namespace zelvo::zgraphic
