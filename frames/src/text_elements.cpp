// CZLabel (a diagram object's text) and CZTextElement (a given text, with a linked object):
// fitted to their text when they are made, drawn in the element's colours and font.
#include <algorithm>
#include <string>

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
  /// As Init, with the text that source answers for key: read at once when the flags fit the
  /// element to its text (a blank element is not fitted), else at the first drawing.
  HRESULT InitDeferred(HDC dc, const RECT& rect, IZTextSource* source, LONG key, IZLayout* default_layout,
                       LONG flags) {
    this->core_.Attach(nullptr, default_layout, flags);
    this->core_.rect = rect;
    source_ = source;
    key_ = key;
    if (!this->core_.Has(kFlagsFit) || !dc) return S_OK;
    ReadText();
    if (!blank_) Fit(dc);
    return S_OK;
  }

 protected:
  /// Draws the text; S_FALSE when the rect lies outside the clip. Printed text is drawn as
  /// unselected: paper shows no inverted colours.
  HRESULT DrawOwnText(HDC dc, LONG mode) {
    ElementCore& core = this->core_;
    if (!RectVisible(dc, &core.rect)) return S_FALSE;
    if (source_) ReadText();
    if (blank_) return S_FALSE;
    const bool printing = IsPrinting(mode);
    ScopedDrawSelection selection(core, mode);
    ScopedDrawState state(dc);
    if (core.OwnColours()) {
      state.SetTextColour(core.TextColour(dc));
      if (!printing) {
        HBRUSH back = CreateSolidBrush(core.BackColour(dc));
        FillRect(dc, &core.rect, back);
        DeleteObject(back);
      }
    }
    ScopedElementFont font(core, dc, printing);
    const char16_t* chars = text_.data();
    const int length = static_cast<int>(text_.size());
    if (core.Vertical()) {
      ExtTextOut(dc, core.rect.left, core.rect.bottom, ETO_CLIPPED, &core.rect, chars,
                 static_cast<UINT>(length), nullptr);
    } else {
      RECT area = core.rect;
      // A printer's text runs wider than the screen's it was laid out with.
      if (printing) area.right += ExtentOfH(dc).cx;
      DrawText(dc, chars, length, &area, DrawTextFormatOf(core.flags));
    }
    return S_OK;
  }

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

  /// Takes the text from the source, which is then let go; a failure leaves the element
  /// blank. The failure is the element's and no caller's: the thread's error information
  /// stays as it was.
  void ReadText() {
    const ComPtr<IZTextSource> source = std::move(source_);
    ComPtr<IErrorInfo> kept;
    GetErrorInfo(0, kept.Out());
    Bstr text;
    if (SUCCEEDED(source->GetText(key_, text.Out()))) {
      text_ = TextOf(text.Get());
    } else {
      blank_ = true;
    }
    SetErrorInfo(0, kept.Get());
  }

  std::u16string text_;
  // The text's source until it is read, and its key there.
  ComPtr<IZTextSource> source_;
  LONG key_ = 0;
  // The source failed: nothing is drawn.
  bool blank_ = false;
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

HRESULT CreateDeferredTextElement(HDC dc, const RECT& rect, IZTextSource* source, LONG key, IZLayout* default_layout,
                                  LONG flags, IZGraphicObject** created) {
  ComPtr<CZTextElement> element;
  HRESULT hr = CZTextElement::Create(&element);
  if (FAILED(hr)) return hr;
  hr = element->InitDeferred(dc, rect, source, key, default_layout, flags);
  if (FAILED(hr)) return hr;
  return element->QueryInterface(IidOf<IZGraphicObject>(), reinterpret_cast<void**>(created));
}

}  // namespace zelvo::zgraphic
