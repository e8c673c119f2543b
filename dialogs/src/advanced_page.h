// ZAdvancedPage: the keywords and the validity period of one object, which the user may
// change, and its read-only, system and hidden attributes, which are only shown. With several
// objects the page stays empty and read-only.
#pragma once

#include "dialogs/src/property_page.h"

ZCONTROL_PROPERTY_PAGE(CZAdvancedPage);

namespace zelvo::zcontrol {

class CZAdvancedPage final : public ComObject<CZAdvancedPage, IPropertyPage> {
 public:
  static constexpr int kTemplateId = 110;
  // Controls of template 110.
  static constexpr int kKeywords = 236;
  static constexpr int kBegin = 238;
  static constexpr int kEnd = 239;
  static constexpr int kReadOnly = 241;
  static constexpr int kSystem = 242;
  static constexpr int kHidden = 245;

 private:
  PageInfo Info() const override { return {kTemplateId, 32779, 0x50005}; }
  HRESULT Fill(HWND parent) override;
  HRESULT ApplyChanges() override;
  void OnCommand(int id, WORD code) override;
  LRESULT OnNotify(NMHDR* header, bool* handled) override;

  HRESULT FillOne(IZDgmObject* object, IZPropertyObject* property);

  bool first_focus_ = true;
  /// Whether the user edited the keywords, the start and the end since the page was filled
  /// or last applied: only those are written (a first focus makes the page dirty but edits
  /// nothing).
  bool keywords_edited_ = false;
  bool begin_edited_ = false;
  bool end_edited_ = false;
};

/// The OLE date of a picker's day at hour:minute:second; 0 for a picker without a date.
DATE ZPickerDate(HWND picker, WORD hour, WORD minute, WORD second);

HRESULT CreateAdvancedPage(IUnknown* outer, REFIID riid, void** out);

}  // namespace zelvo::zcontrol
