// ZCONTROL's order dialog as its callers create it: it lets the user choose how the children of
// a diagram are sorted and stores that order for the diagram itself.
#pragma once

#include "interfaces/zcontrol/zdialog.h"
#include "interfaces/zxmldgm/zxmldgm.h"

constexpr CLSID CLSID_ZOrderDialog = MakeGuid("C7BED184-AE55-4999-85EF-ACC86BD17740");

/// Dual; after IZDialog's members, in slot order. Show raises and returns 0xC0400027 when no
/// diagram is set; on OK the dialog writes the new order and reloads the diagram.
struct IZOrderDialog : IZDialog {
  /// The held diagram with a new reference (null when none).
  virtual HRESULT STDMETHODCALLTYPE get_Diagram(IZDiagram** value) = 0;
  /// Keeps the diagram (null allowed) and releases the previous one.
  virtual HRESULT STDMETHODCALLTYPE putref_Diagram(IZDiagram* value) = 0;
};
ZELVO_IID(IZOrderDialog, "4516C14C-265F-454C-908B-8BFF657C5390");
ZELVO_INTERFACE_PARENT(IZOrderDialog, IZDialog);
