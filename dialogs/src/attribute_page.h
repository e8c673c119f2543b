// ZAttributePage: the user-defined attributes of one object (name, value type, value). The
// page edits a copy of the object's property bag and writes the whole copy back on Apply.
// With several objects every control is disabled.
#pragma once

#include <string>

#include "dialogs/src/dialog_base.h"
#include "dialogs/src/object_views.h"
#include "dialogs/src/property_page.h"
#include "interfaces/zcommon/zproperties.h"

ZCONTROL_PROPERTY_PAGE(CZAttributePage);

namespace zelvo::zcontrol {

/// The attribute edit dialog (template 273): a name, a value type and a value. With the name
/// and type given (editing), the two are disabled.
class CZAttributeEditDialog final : public DialogHandler {
 public:
  static constexpr int kTemplateId = 273;
  static constexpr int kName = 290;
  static constexpr int kType = 331;
  static constexpr int kValue = 291;
  /// The value types offered, in this order (the list sorts them).
  static constexpr const char16_t* kTypes[] = {u"Int",    u"Short", u"Float", u"Boolean", u"Date",
                                               u"String", u"UInt",  u"Font",  u"Dispatch"};

  std::u16string caption;
  std::u16string name;
  std::u16string type;
  std::u16string value;
  bool editing = false;

  /// Runs the dialog over the active window; IDOK stores the three fields.
  [[nodiscard]] HRESULT Run(INT_PTR* end_code);

  BOOL OnInitDialog(HWND dialog) override;
  bool OnCommand(HWND dialog, int id, WORD code) override;
};

class CZAttributePage final : public ComObject<CZAttributePage, IPropertyPage> {
 public:
  static constexpr int kTemplateId = 285;
  // Controls of template 285.
  static constexpr int kList = 286;
  static constexpr int kImport = 283;
  static constexpr int kAdd = 282;
  static constexpr int kEdit = 289;
  static constexpr int kRemove = 287;

  /// The value of a property as the list shows it; empty when it has no text form.
  static std::u16string ValueText(const VARIANT& value);

 private:
  PageInfo Info() const override { return {kTemplateId, 32832, 0x50014}; }
  HRESULT Fill(HWND parent) override;
  HRESULT ApplyChanges() override;
  void OnCommand(int id, WORD code) override;
  LRESULT OnNotify(NMHDR* header, bool* handled) override;
  void OnDestroyWindow() override;

  /// Empties the list and shows every property of the copy; the first failure ends it.
  HRESULT FillList();
  HRESULT Add();
  HRESULT Edit();
  HRESULT Remove();
  HRESULT Import();
  void EnableRowButtons();
  std::u16string RowName(int row) const;

  CZObjectListView list_;
  ComPtr<IZObjectProperties> copy_;
  bool read_only_ = true;
  bool columns_ = false;
};

/// The properties of the diagram object's knowledge base object: read again by its Id, or
/// without one the properties of its object information.
HRESULT ZReadDgmProperties(IZWorkspace* workspace, IZDgmObject* object, IZObjectProperties** properties);

HRESULT CreateAttributePage(IUnknown* outer, REFIID riid, void** out);

}  // namespace zelvo::zcontrol
