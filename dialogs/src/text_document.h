// ZTextDocument: an embeddable control that edits a plain text. A "RichEdit20A" edit fills the
// control's window, and IPersistStreamInit streams the text in and out as ANSI bytes, so that a
// host can load an object's content into it and save it back.
//
// A host may load the control before activating it: Load then makes the edit as a hidden
// pop-up without a parent, and the control's WM_CREATE makes that edit its visible child.
#pragma once

#include <span>

#include "interfaces/zcontrol/zcontrol.h"
#include "platform/ui/ole_control.h"

namespace zelvo::zcontrol {

class CZTextDocument final : public ControlBase<CZTextDocument> {
  using Base = ControlBase<CZTextDocument>;

 public:
  static constexpr CLSID kClassId = CLSID_ZTextDocument;
  /// The control fires no events: its connection point has no interface of its own.
  static constexpr IID kEventsIid = GUID_NULL;
  static constexpr DWORD kStreamVersion = kControlStreamVersion;
  /// The most bytes (and so characters) the control holds. A stream with more fails Load
  /// rather than be cut, which the next Save would make the object's content.
  static constexpr LONG kMaxText = 64 << 20;

  /// The text is the control's whole state: no property is persisted by the layer's map.
  static std::span<const ControlProperty> Properties() { return {}; }

  ~CZTextDocument() override;

  void OnDraw(HDC, const RECT&, bool) {}
  /// The control's window: the edit follows it in, out and with the focus.
  LRESULT WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  // ---- IPersistStreamInit
  using Base::InitNew;
  using Base::Load;
  using Base::Save;
  /// S_OK when the edit exists and its text was modified since Load or the last clearing Save.
  HRESULT STDMETHODCALLTYPE IsDirty() override;
  /// Reads the whole stream into the edit as Windows-1252 text and clears the modified flag.
  /// A failing Read (or a stream longer than kMaxText) fails Load with that code and leaves the
  /// edit empty and unmodified.
  HRESULT STDMETHODCALLTYPE Load(IStream* stream) override;
  /// Writes the edit's whole text; nothing, and S_OK, when there is no edit. Lines end in
  /// "\r\n", or in "\n" alone when every line of the loaded text did. A failing Write fails
  /// Save with that code and keeps the modified flag.
  HRESULT STDMETHODCALLTYPE Save(IStream* stream, BOOL clear_dirty) override;

  // ---- IOleInPlaceObject
  /// Places the control, then the edit over the whole new rectangle at (0, 0).
  HRESULT STDMETHODCALLTYPE SetObjectRects(LPCRECT position, LPCRECT clip) override;

 private:
  /// Makes the edit: a visible child filling parent, or a hidden, zero-sized pop-up when
  /// parent is null.
  HRESULT CreateEdit(HWND parent);
  void DestroyEdit();
  /// Makes a pop-up edit the visible child of the control's window, over its whole client area.
  void AdoptEdit(HWND window);
  /// Whether focus (a window, possibly null) is the control's window or inside it.
  bool HoldsFocus(HWND window, HWND focus) const;
  /// The site hears of focus taken from outside or given away to outside the control.
  void FocusArrived(HWND window, HWND from);
  void FocusLeft(HWND window, HWND to);
  void TellSiteOfFocus(bool got);
  /// Tells the client site that the control is active in its user interface (once a window).
  void UIActivate();

  /// The edit's messages pass through the control before the rich edit's own procedure.
  static LRESULT EditProc(HWND edit, UINT message, WPARAM wparam, LPARAM lparam);

  HWND edit_ = nullptr;
  bool ui_active_ = false;
  /// The loaded text ended every line in "\n" alone: Save ends them so again.
  bool bare_line_feeds_ = false;
};

HRESULT CreateTextDocument(IUnknown* outer, REFIID riid, void** out);

/// The keys under the class key that register ZTextDocument as a control.
inline constexpr ClassRegistryValue kTextDocumentControlKeys[] = {
    {u"Control", nullptr, nullptr},         {u"MiscStatus", nullptr, u"0"},
    {u"MiscStatus\\1", nullptr, u"131473"}, {u"ToolboxBitmap32", nullptr, u"%MODULE%, 216"},
    {u"Version", nullptr, u"1.0"},
};

}  // namespace zelvo::zcontrol
