// ZGeneralPage: the object's name and description, which the user may change, and what
// describes it (identifier, type, format, parent, state, lock, creation, change, deletion or
// publication). With several objects it shows what they have in common and edits nothing.
#pragma once

#include "dialogs/src/property_page.h"

ZCONTROL_PROPERTY_PAGE(CZGeneralPage);

namespace zelvo::zcontrol {

class CZGeneralPage final : public ComObject<CZGeneralPage, IPropertyPage> {
 public:
  static constexpr int kTemplateId = 109;
  // Controls of template 109.
  static constexpr int kIcon = 131;
  static constexpr int kName = 134;
  static constexpr int kDescription = 173;
  static constexpr int kId = 141;
  static constexpr int kType = 140;
  static constexpr int kFormat = 142;
  static constexpr int kParentLabel = 220;
  static constexpr int kParent = 148;
  static constexpr int kStateLabel = 219;
  static constexpr int kState = 144;
  static constexpr int kLockLabel = 222;
  static constexpr int kLock = 145;
  static constexpr int kCreated = 153;
  static constexpr int kModified = 159;
  static constexpr int kDateUserLabel = 165;
  static constexpr int kDateUser = 157;

 private:
  PageInfo Info() const override { return {kTemplateId, 32776, 0x50003}; }
  HRESULT Fill(HWND parent) override;
  HRESULT ApplyChanges() override;
  void OnCommand(int id, WORD code) override;

  void FillOne(IZDgmObject* object, IZPropertyObject* property);
  void FillSeveral();

  /// Whether the user edited the name, and the description, since the page was filled or
  /// last applied. Each is written only when edited: the name field shows the diagram
  /// object's text, which need not be a name the object may take (an explorer root's path).
  bool name_edited_ = false;
  bool description_edited_ = false;
};

HRESULT CreateGeneralPage(IUnknown* outer, REFIID riid, void** out);

}  // namespace zelvo::zcontrol
