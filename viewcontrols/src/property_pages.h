// The three property pages of ZCTLDGM: the diagram settings page and the diagram object
// settings page, which edit the one view control the property frame hands them, and the cell
// format page, which edits the table cells behind the property objects of the object property
// sheet. Each page is a modeless child dialog made from the module's template when the frame
// activates it, filled from its objects then, and written back by Apply.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/unknown.h"

namespace zelvo::zctldgm {

/// The dialog templates of the pages.
constexpr int kCellFormatPageDialog = 122;
constexpr int kSettingsPageDialog = 123;
constexpr int kObjectSettingsPageDialog = 251;

// Controls of the cell format page: the alignment radio buttons (alignment 0, 1, 2) and the
// span fields (further columns and rows) with their spins.
constexpr int kCellAlignLeftId = 226;
constexpr int kCellAlignCenterId = 227;
constexpr int kCellAlignRightId = 228;
constexpr int kCellSpanColumnsId = 211;
constexpr int kCellSpanRowsId = 212;
constexpr int kCellSpanColumnsSpinId = 213;
constexpr int kCellSpanRowsSpinId = 214;

// Controls of the settings page: the style list, the zoom field and its spin, and the check
// boxes (Stretch, Grid, HiddenLevel, Icons, MultiSelect, Hypertext, and the relations box that
// no control supports).
constexpr int kSettingsStyleId = 221;
constexpr int kSettingsZoomId = 229;
constexpr int kSettingsZoomSpinId = 230;
constexpr int kSettingsStretchId = 222;
constexpr int kSettingsGridId = 223;
constexpr int kSettingsHiddenId = 224;
constexpr int kSettingsIconsId = 225;
constexpr int kSettingsMultiSelectId = 226;
constexpr int kSettingsHypertextId = 231;
constexpr int kSettingsRelationsId = 232;

// Controls of the object settings page: the four layout switches of the control's diagram.
constexpr int kObjectFillFirstRowId = 255;
constexpr int kObjectFillFirstColumnId = 254;
constexpr int kObjectHorizontalGridId = 248;
constexpr int kObjectVerticalGridId = 250;

/// The class factories' creation functions of the three pages (not aggregatable).
HRESULT CreateTblCellFormatPage(IUnknown* outer, REFIID riid, void** out);
HRESULT CreateDgmSettingsPage(IUnknown* outer, REFIID riid, void** out);
HRESULT CreateDgmObjectSettingsPage(IUnknown* outer, REFIID riid, void** out);

/// The help file a page names for a host program: the program's file name without its folder
/// (the text after the last "/", ":" or "\"), with the text after its last "." replaced by
/// "chm", or ".chm" added when the name has no ".".
std::u16string PageHelpFileName(std::u16string_view program);

}  // namespace zelvo::zctldgm
