// The standard font object: IFont, its dispatch view IFontDisp, FONTDESC and
// OleCreateFontIndirect.
//
// The standard font (CLSID_StdFont) is a built-in class: CoCreateInstance finds it without
// the registry, and content stored in an object's record may create it. It answers IFont,
// IFontDisp (and IDispatch), IPersistStream and IPersistStreamInit.
//
// The font holds properties. get_hFont asks the font realiser that the UI layer installs when
// it is loaded (SetFontRealizer), so this layer stays free of any drawing library; without one
// it answers E_NOTIMPL. QueryTextMetrics, AddRefHfont and ReleaseHfont answer E_NOTIMPL.
// SetRatio (E_INVALIDARG for a zero argument) and
// SetHdc answer S_OK and change nothing.
// No property change notifications are sent. Every member may be called from any thread.
//
// The persisted form (IPersistStream::Save), integers little-endian:
//   version byte 0x01 | charset, 16 bits | flags byte (0x02 italic, 0x04 underline,
//   0x08 strikethrough) | weight, 16 bits | size, the low 32 bits of the CY |
//   name length, one byte | the face name in the ANSI code page (Windows-1252)
// A name longer than 255 bytes is cut there; characters the code page cannot hold are
// written as "?". Load reads exactly one record and leaves the stream just after it. It
// answers E_FAIL for another version or a stream that ends inside the record (or the
// stream's own failure), and the font is then unchanged; flag bits it does not know are
// ignored. Save answers the stream's failure, or STG_E_MEDIUMFULL when the stream takes
// fewer bytes than the record. IsDirty answers S_OK from creation and after any change until a Load or a Save
// with clear_dirty, then S_FALSE. GetSizeMax gives the exact size Save writes. InitNew
// (IPersistStreamInit) puts the default font's properties back.
#pragma once

#include <span>

#include "platform/com/dispatch.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

using HFONT = struct HFONT__*;
using HDC = struct HDC__*;
struct TEXTMETRICW;
using TEXTMETRICOLE = TEXTMETRICW;

/// What OleCreateFontIndirect makes a font from. cySize is in points * 10000 (12 pt is
/// 120000); sWeight 400 is normal, 700 bold.
struct FONTDESC {
  UINT cbSizeofstruct;
  LPOLESTR lpstrName;
  CY cySize;
  SHORT sWeight;
  SHORT sCharset;
  BOOL fItalic;
  BOOL fUnderline;
  BOOL fStrikethrough;
};
using LPFONTDESC = FONTDESC*;

/// The dispatch identifiers of the font's properties.
constexpr DISPID DISPID_FONT_NAME = 0;
constexpr DISPID DISPID_FONT_SIZE = 2;
constexpr DISPID DISPID_FONT_BOLD = 3;
constexpr DISPID DISPID_FONT_ITALIC = 4;
constexpr DISPID DISPID_FONT_UNDER = 5;
constexpr DISPID DISPID_FONT_STRIKE = 6;
constexpr DISPID DISPID_FONT_WEIGHT = 7;
constexpr DISPID DISPID_FONT_CHARSET = 8;

/// The value the font answers for a property value it refuses (a negative size); it is the
/// platform's "invalid property value" control error.
constexpr HRESULT kFontInvalidPropertyValue = static_cast<HRESULT>(0x800A017Cu);

/// The properties of a font. Getters answer E_POINTER for a null out-parameter.
struct IFont : IUnknown {
  /// The face name; the caller frees the BSTR. put_Name takes any text (null is empty, the
  /// device's default face).
  virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Name(BSTR name) = 0;
  /// The size in points * 10000. put_Size answers kFontInvalidPropertyValue for a negative
  /// size and for one that does not fit the persisted 32 bits (above 0xFFFFFFFF).
  virtual HRESULT STDMETHODCALLTYPE get_Size(CY* size) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Size(CY size) = 0;
  /// TRUE when the weight is 700 or more; put_Bold sets the weight to 700 or 400.
  virtual HRESULT STDMETHODCALLTYPE get_Bold(BOOL* bold) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Bold(BOOL bold) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Italic(BOOL* italic) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Italic(BOOL italic) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Underline(BOOL* underline) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Underline(BOOL underline) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Strikethrough(BOOL* strikethrough) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Strikethrough(BOOL strikethrough) = 0;
  /// Any weight is kept as given (0 is "don't care").
  virtual HRESULT STDMETHODCALLTYPE get_Weight(SHORT* weight) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Weight(SHORT weight) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Charset(SHORT* charset) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Charset(SHORT charset) = 0;
  /// A font handle made from the properties by the installed font realiser. The handle
  /// belongs to the font object: it stays valid until the font is released or get_hFont is
  /// called again after a property changed. E_NOTIMPL (and a null *font) without a realiser;
  /// the realiser's failure otherwise.
  virtual HRESULT STDMETHODCALLTYPE get_hFont(HFONT* font) = 0;
  /// A new, independent font with the same properties.
  virtual HRESULT STDMETHODCALLTYPE Clone(IFont** clone) = 0;
  /// S_OK when other has the same name (compared without regard to case, as face names
  /// are), size, weight, charset, italic, underline and strikethrough; else S_FALSE.
  /// E_POINTER for a null other.
  virtual HRESULT STDMETHODCALLTYPE IsEqual(IFont* other) = 0;
  /// Keeps the mapping of logical units to HIMETRIC; E_INVALIDARG when either is 0.
  virtual HRESULT STDMETHODCALLTYPE SetRatio(LONG logical, LONG himetric) = 0;
  /// E_NOTIMPL on this platform.
  virtual HRESULT STDMETHODCALLTYPE QueryTextMetrics(TEXTMETRICOLE* metrics) = 0;
  /// E_NOTIMPL on this platform: the font never hands out a font handle.
  virtual HRESULT STDMETHODCALLTYPE AddRefHfont(HFONT font) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReleaseHfont(HFONT font) = 0;
  /// Keeps the device context; S_OK.
  virtual HRESULT STDMETHODCALLTYPE SetHdc(HDC dc) = 0;
};
ZELVO_IID(IFont, "BEF6E002-A874-101A-8BBA-00AA00300CAB");

/// The font's properties through IDispatch only: Name (DISPID 0), Size (2, VT_CY), Bold (3),
/// Italic (4), Underline (5), Strikethrough (6) (all VT_BOOL), Weight (7) and Charset (8)
/// (VT_I2). The dispatch table calls the object's IFont, so an implementation must answer
/// both.
struct IFontDisp : IDispatch {};
ZELVO_IID(IFontDisp, "BEF6E003-A874-101A-8BBA-00AA00300CAB");

template <>
struct DispatchTableOf<IFontDisp> {
  static std::span<const DispMember> Members();
};

constexpr CLSID CLSID_StdFont = MakeGuid("0BE35203-8F91-11CE-9DE3-00AA004BB851");

/// What get_hFont of the standard font calls. realize makes a handle for desc (its size in
/// points * 10000, a point being 96 / 72 pixels); release frees a handle realize made.
struct FontRealizer {
  HRESULT (*realize)(const FONTDESC& desc, HFONT* font);
  void (*release)(HFONT font);
};
/// Installs the realiser (null removes it); the UI layer calls this when it is loaded. The
/// realiser must stay valid while fonts hold handles it made.
void SetFontRealizer(const FontRealizer* realizer);

/// Makes a standard font from desc and asks it for riid. A null desc gives the default font
/// (the one CoCreateInstance(CLSID_StdFont) makes): "MS Sans Serif", 8 points, weight 400,
/// charset 0, no italic, underline or strikethrough. A null lpstrName is an empty name.
/// cbSizeofstruct is not checked. E_POINTER for a null out, E_INVALIDARG for a size put_Size
/// would refuse, E_NOINTERFACE when the font does not answer riid (*out is then null).
HRESULT OleCreateFontIndirect(FONTDESC* desc, REFIID riid, void** out);
