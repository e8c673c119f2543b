// ZShortcutPage: the page "Dirección Internet" of internet-address objects (format ".url"). The
// object's content is one address, an outside one or a portal link to another object of the
// knowledge base; the page shows and edits it, picks the target with the objects dialog, shows
// the target's name and folder, and on Apply stores the address and keeps the object's link
// relation to the target in step, telling what the hyperlink checker found.
#pragma once

#include <string>
#include <string_view>

#include "dialogs/src/dialog_base.h"
#include "dialogs/src/property_page.h"

ZCONTROL_PROPERTY_PAGE(CZShortcutPage);

namespace zelvo::zcontrol {

/// The target identifier of a portal link: the 32 characters right after "DIAGRAM.ZHT?ID="
/// (compared without regard to case) when they are 32 hexadecimal digits, given in upper case.
/// False for any other address, which lies outside the knowledge base.
bool ZPortalLinkId(std::u16string_view address, std::u16string* id);

/// The relation-map information dialog (template 308): a heading and a read-only body.
class CZRelationMapDialog final : public DialogHandler {
 public:
  static constexpr int kTemplateId = 308;
  static constexpr int kHeading = 1138;
  static constexpr int kBody = 1137;

  std::u16string heading;
  std::u16string body;

  /// Runs the dialog over the active window.
  [[nodiscard]] HRESULT Run(INT_PTR* end_code);
  BOOL OnInitDialog(HWND dialog) override;
};

class CZShortcutPage final : public ComObject<CZShortcutPage, IPropertyPage> {
 public:
  static constexpr bool kAggregatable = true;
  static constexpr int kTemplateId = 105;
  // Controls of template 105.
  static constexpr int kIcon = 131;
  static constexpr int kText = 134;
  static constexpr int kAddress = 136;
  static constexpr int kFind = 266;
  static constexpr int kEdit = 281;
  static constexpr int kClear = 277;
  static constexpr int kTargetName = 278;
  static constexpr int kTargetPath = 279;

  /// Makes and fills the page; a failure is shown with the error dialog and returned.
  HRESULT STDMETHODCALLTYPE Activate(HWND parent, LPCRECT rect, BOOL modal) override;

 private:
  PageInfo Info() const override { return {kTemplateId, 32769, 0x50013}; }
  HRESULT Fill(HWND parent) override;
  HRESULT FillControls();
  HRESULT ApplyChanges() override;
  void OnCommand(int id, WORD code) override;

  /// The target's name and folder for address, or the outside text in both.
  void ShowTarget(IZDgmObject* object, const std::u16string& address);
  /// Lets the user choose the target with the objects dialog.
  HRESULT PickTarget();
  void SetAddressReadOnly(bool read_only);

  /// Set while Fill writes the controls: their changes are the filling's own.
  bool filling_ = false;
  /// Whether the content was read as UTF-8: the address is then stored as UTF-8 again.
  bool content_utf8_ = false;
};

HRESULT CreateShortcutPage(IUnknown* outer, REFIID riid, void** out);

}  // namespace zelvo::zcontrol
