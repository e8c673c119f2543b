// The property frame: a modal dialog with one tab per property page, and OK, Cancel, Apply
// and Help ("Aceptar", "Cancelar", "Aplicar", "Ayuda" when the thread speaks Spanish).
//
// Every page is created by class identifier, given a page site and the objects, and asked for
// its title and size (the frame is as large as the largest page). A page is activated when its
// tab is first shown; pages never shown are never activated, and their changes cannot exist.
// Apply is disabled until a page tells its site it is dirty (OnStatusChange with
// PROPPAGESTATUS_DIRTY); Apply and OK apply the pages that answer IsPageDirty with S_OK, in tab
// order, and a failing Apply keeps the frame open on that page; Cancel and the close box apply
// nothing. Help calls the current page's Help with the page's help file folder. Pages that cannot be
// created are left out; when none can, the frame is not shown and the creation's failure is
// answered.
#pragma once

#include "platform/com/color.h"
#include "platform/sys/ui_language.h"
#include "platform/ui/ole.h"

/// The parameters of OleCreatePropertyFrameIndirect. x and y place the frame in the owner's
/// client area; caption (may be null) names the objects in the title bar: the frame's title is
/// "<caption> Properties", or "Properties" without one ("Propiedades de <caption>",
/// "Propiedades" when the thread speaks Spanish).
struct OCPFIPARAMS {
  ULONG cbStructSize;
  HWND hWndOwner;
  int x;
  int y;
  LPCOLESTR lpszCaption;
  ULONG cObjects;
  IUnknown** lplpUnk;
  ULONG cPages;
  CLSID* lpPages;
  LCID lcid;
  DISPID dispidInitialProperty;
};

/// The frame's template id: responders match the frame by it whatever its caption says (an
/// object's name, or none).
constexpr int kPropertyFrameDialogId = 0x3000;

/// The frame's control ids (tests and responders press them).
constexpr int kPropertyFrameTabsId = 0x3020;
constexpr int kPropertyFrameApplyId = 0x3021;

/// The smallest structure size accepted (that of the platform's 32-bit layout).
constexpr ULONG kMinPropertyFrameParamsSize = 44;

/// Shows the frame and returns when it is closed: S_OK whether it was closed with OK or
/// Cancel. E_INVALIDARG for a null or too small structure, or objects or pages announced but
/// not given.
HRESULT OleCreatePropertyFrameIndirect(OCPFIPARAMS* params);
HRESULT OleCreatePropertyFrame(HWND owner, UINT x, UINT y, LPCOLESTR caption, ULONG object_count,
                               IUnknown** objects, ULONG page_count, CLSID* pages, LCID lcid, DWORD reserved,
                               void* reserved_pointer);

/// The standard colour page: edits BackColor, ForeColor, FillColor and BorderColor of every
/// object through IDispatch (the properties the first object answers).
constexpr CLSID CLSID_StockColorPage = MakeGuid("7EBDAAE1-8120-11CF-899F-00AA00688B10");
/// The standard font page: edits Font of every object through IDispatch.
constexpr CLSID CLSID_StockFontPage = MakeGuid("7EBDAAE0-8120-11CF-899F-00AA00688B10");

// Control ids of the standard pages: the colour page's property and colour radio buttons (in
// the order of kStockColorProperties and kStockColors), the font page's face radio buttons
// (kStockFontFaces), size edit and style check boxes.
constexpr int kColorPagePropertyFirstId = 0x3100;
constexpr int kColorPageColorFirstId = 0x3110;
constexpr int kFontPageFaceFirstId = 0x3200;
constexpr int kFontPageSizeId = 0x3210;
constexpr int kFontPageBoldId = 0x3211;
constexpr int kFontPageItalicId = 0x3212;
constexpr int kFontPageUnderlineId = 0x3213;
constexpr int kFontPageStrikeoutId = 0x3214;

struct StockColorProperty {
  const char16_t* name;
  DISPID id;
};
/// The colour properties the colour page edits; it offers those the first object answers.
inline constexpr StockColorProperty kStockColorProperties[] = {
    {u"BackColor", -501}, {u"ForeColor", -513}, {u"FillColor", -510}, {u"BorderColor", -503}};

struct StockColor {
  UiText name;  // in the languages the layer speaks; the page shows the thread's
  OLE_COLOR value;
};
/// The colours the colour page offers (0x00BBGGRR).
inline constexpr StockColor kStockColors[] = {
    {{u"Black", u"Negro"}, 0x000000},
    {{u"Blue", u"Azul"}, 0x800000},
    {{u"Green", u"Verde"}, 0x008000},
    {{u"Cyan", u"Cian"}, 0x808000},
    {{u"Red", u"Rojo"}, 0x000080},
    {{u"Magenta", u"Magenta"}, 0x800080},
    {{u"Brown", u"Marrón"}, 0x008080},
    {{u"Light Gray", u"Gris claro"}, 0xC0C0C0},
    {{u"Dark Gray", u"Gris oscuro"}, 0x808080},
    {{u"Light Blue", u"Azul claro"}, 0xFF0000},
    {{u"Light Green", u"Verde claro"}, 0x00FF00},
    {{u"Light Cyan", u"Cian claro"}, 0xFFFF00},
    {{u"Light Red", u"Rojo claro"}, 0x0000FF},
    {{u"Light Magenta", u"Magenta claro"}, 0xFF00FF},
    {{u"Yellow", u"Amarillo"}, 0x00FFFF},
    {{u"White", u"Blanco"}, 0xFFFFFF},
};
/// The faces the font page offers.
inline constexpr const char16_t* kStockFontFaces[] = {u"Liberation Sans", u"Liberation Serif", u"Liberation Mono"};
