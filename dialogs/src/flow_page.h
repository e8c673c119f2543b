// ZFlowPage: a flow of a flow chart or activity diagram. It shows the flow, its source, target
// and component with their class icons, and edits the flow's legend, its two alternate marks,
// the type, width and colour of its line and its two arrow heads. The line and arrow lists are
// owner-drawn in the line colour; with several objects everything is disabled.
#pragma once

#include <optional>

#include "dialogs/src/property_page.h"
#include "interfaces/zxmldgm/zxmldgm.h"
#include "platform/ui/gdi.h"

ZCONTROL_PROPERTY_PAGE(CZFlowPage);

namespace zelvo::zcontrol {

class CZFlowPage final : public ComObject<CZFlowPage, IPropertyPage> {
 public:
  static constexpr int kTemplateId = 111;
  static constexpr UINT kTitleString = 32829;
  // Controls of template 111.
  static constexpr int kIcon = 131;
  static constexpr int kText = 134;
  static constexpr int kLegend = 144;
  static constexpr int kAlternate = 274;
  static constexpr int kAlternateText = 276;
  static constexpr int kSourceIcon = 267;
  static constexpr int kSource = 270;
  static constexpr int kTargetIcon = 268;
  static constexpr int kTarget = 271;
  static constexpr int kComponentIcon = 269;
  static constexpr int kComponent = 272;
  static constexpr int kTypeLine = 329;
  static constexpr int kWidthLine = 330;
  static constexpr int kColorSwatch = 338;
  static constexpr int kChooseColor = 335;
  static constexpr int kBeginArrow = 332;
  static constexpr int kEndArrow = 333;

  /// The size of every list item in pixels.
  static constexpr UINT kItemWidth = 8;
  static constexpr UINT kItemHeight = 15;

  /// Draws one item of list (kTypeLine, kWidthLine, kBeginArrow or kEndArrow) with value item
  /// (-1: only the frame) in colour on dc within rect: a line of the type or width, or an
  /// arrow head on its shaft; then a focus rectangle when selected, else a white frame.
  static void DrawListItem(HDC dc, int list, LONG_PTR item, const RECT& rect, bool selected, COLORREF colour);

  ~CZFlowPage() override;

 private:
  PageInfo Info() const override { return {kTemplateId, kTitleString, 0}; }
  HRESULT Fill(HWND parent) override;
  HRESULT ApplyChanges() override;
  void OnCommand(int id, WORD code) override;
  bool OnMessage(UINT message, WPARAM wparam, LPARAM lparam, INT_PTR* answer) override;
  void OnDestroyWindow() override;

  void FillFlow(IZDgmFlow* flow);
  void FillSeveral();
  /// Shows an object's text in text_id and its class icon in icon_id.
  void ShowObjectLine(IZDgmObject* object, int text_id, int icon_id);
  /// Chooses the line colour with the standard colour dialog; a different colour repaints the
  /// swatch and the lists and marks the page dirty.
  void ChooseLineColour();
  /// The brush the swatch is painted with, made for the line colour on demand.
  HBRUSH SwatchBrush();
  /// The value of the list's selected item; fallback when none is selected.
  LONG SelectedValue(int list, LONG fallback) const;

  /// The fields of the flow the page writes, one bit each.
  enum EditedField : unsigned {
    kLegendEdited = 1u << 0,
    kAlternateEdited = 1u << 1,
    kAlternateTextEdited = 1u << 2,
    kTypeLineEdited = 1u << 3,
    kWidthLineEdited = 1u << 4,
    kBeginArrowEdited = 1u << 5,
    kEndArrowEdited = 1u << 6,
    kColourEdited = 1u << 7,
  };
  /// Marks the page dirty and the field edited, once the page is filled.
  void MarkEdited(unsigned field) {
    MarkDirty();
    if (filled()) edited_ |= field;
  }

  /// The line colour as shown (black when the flow's cannot be translated).
  COLORREF colour_ = RGB(0, 0, 0);
  /// The line colour written back: as read from the flow, or as chosen; none when unread.
  std::optional<OLE_COLOR> line_colour_;
  /// Whether colour_ is the line colour itself rather than black in its place.
  bool colour_shown_ = false;
  HBRUSH swatch_ = nullptr;
  /// The fields the user changed since the page was filled or last applied (EditedField
  /// bits): only those are written.
  unsigned edited_ = 0;
  // What the flow held when the page was filled: kept when a list has no selection.
  LONG type_line_ = zlvDgmFlowTypeSolid;
  LONG width_line_ = zlvDgmFlowWidthOne;
  LONG begin_arrow_ = zlvDgmFlowArrowNothing;
  LONG end_arrow_ = zlvDgmFlowArrowNothing;
};

HRESULT CreateFlowPage(IUnknown* outer, REFIID riid, void** out);

}  // namespace zelvo::zcontrol
