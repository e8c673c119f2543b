// ZOrderDialog: up to three sort levels for the children of a diagram, each a field of the
// objects in ascending or descending direction. The choice is kept as an order text in the
// property "<diagram type>:Order" of the diagram's root object, written through the workspace,
// and the diagram is reloaded so that the new order shows.
#pragma once

#include "dialogs/src/dialog_base.h"
#include "interfaces/zcontrol/zcontrol_dispatch.h"
#include "interfaces/zcontrol/zorder_dialog.h"
#include "interfaces/zio/zworkspace.h"
#include "platform/com/com_ptr.h"

namespace zelvo::zcontrol {

class CZOrderDialog final : public CZDialog<CZOrderDialog, IZOrderDialog> {
 public:
  static constexpr int kTemplateId = 298;
  // Controls of template 298: a combo box and a pair of radio buttons per level.
  static constexpr int kLevelCombo[3] = {303, 304, 305};
  static constexpr int kAscending[3] = {167, 169, 171};
  static constexpr int kDescending[3] = {168, 170, 172};
  // Messages for a field chosen twice: levels 1 and 2, 1 and 3, 2 and 3.
  static constexpr UINT kSameFirstSecond = 109;
  static constexpr UINT kSameFirstThird = 110;
  static constexpr UINT kSameSecondThird = 111;

  HRESULT STDMETHODCALLTYPE get_Diagram(IZDiagram** value) override;
  HRESULT STDMETHODCALLTYPE putref_Diagram(IZDiagram* value) override;

  /// Raises 0xC0400027 without a diagram.
  HRESULT CheckProperties();
  BOOL OnInitDialog(HWND dialog) override;
  bool OnCommand(HWND dialog, int id, WORD code) override;

  /// The name of the order property for a diagram type: "<open>:Order", "ZDgmExplorer:Order"
  /// for an empty type.
  static std::u16string PropertyName(std::u16string_view open);

 private:
  /// What opening and confirming read of the diagram: its root, the root's workspace (null
  /// when the root has no node interface), the root object's properties and the property's
  /// name. S_FALSE (and nothing else read) when the diagram has no root.
  struct RootProperties {
    ComPtr<IZDgmObject> root;
    ComPtr<IZWorkspace> workspace;
    ComPtr<IZObjectProperties> properties;
    std::u16string name;
  };
  HRESULT ReadRootProperties(RootProperties* out);
  /// Shows the stored order; S_FALSE when there is no root to read it from.
  HRESULT ShowStoredOrder(HWND dialog);
  /// Writes the order the levels show (or removes it), flushes and reloads the diagram.
  HRESULT Confirm(HWND dialog);
  void OnLevelChanged(HWND dialog, int level);

  ComPtr<IZDiagram> diagram_;
};

HRESULT CreateOrderDialog(IUnknown* outer, REFIID riid, void** out);

}  // namespace zelvo::zcontrol
