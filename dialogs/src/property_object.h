// CZPropertyObject: what the property frame hands every page for one diagram object. It
// forwards the stock Font, BackColor and ForeColor to the object's layout, gives the pages the
// diagram object and its workspace, chooses the pages that apply to the object, and hands out
// the security object's information for the access-control page.
#pragma once

#include <vector>

#include "interfaces/zcommon/zsecurity.h"
#include "interfaces/zcontrol/zcontrol_dispatch.h"
#include "platform/com/bstr.h"
#include "platform/com/com_object.h"
#include "platform/ui/ole.h"

/// The access-control editor's view of an object's list. Its members belong to that editor,
/// which this platform does not have: the property object only hands the interface on from
/// the security object, and nothing here calls it.
struct ISecurityInformation : IUnknown {};
ZELVO_IID(ISecurityInformation, "965FC360-16FF-11D0-91CB-00AA00BBB723");

/// The cell-format page of the view controls' table views.
constexpr CLSID CLSID_ZTblCellFormatPage = MakeGuid("9CBDFB27-2719-4905-9A91-7501B1F3905C");

namespace zelvo::zcontrol {

/// Appends the identifiers of pages to list, each only when the list does not hold it yet.
void ZUnitePages(std::vector<CLSID>* list, const CLSID* pages, ULONG count);

/// The host name of a knowledge server address: a leading "http://" (any case) dropped, then
/// cut at the first "/" and at the first ":".
std::u16string ZServerHostName(std::u16string_view server);

class CZPropertyObject final : public ComObject<CZPropertyObject, IZPropertyObject, ISpecifyPropertyPages> {
 public:
  /// Creates the security object ("ZSecurity.Win2000", in process); without that component
  /// the property object has none.
  HRESULT FinalConstruct();

  /// Keeps the diagram object and its layout (when it answers one) and reads its Text; the
  /// result of reading the text is the result.
  HRESULT Bind(IZDgmObject* object);

  HRESULT STDMETHODCALLTYPE putref_Font(IFontDisp* value) override;
  HRESULT STDMETHODCALLTYPE put_Font(IFontDisp* value) override;
  HRESULT STDMETHODCALLTYPE get_Font(IFontDisp** value) override;
  HRESULT STDMETHODCALLTYPE putref_Picture(IDispatch*) override { return DISP_E_MEMBERNOTFOUND; }
  HRESULT STDMETHODCALLTYPE put_Picture(IDispatch*) override { return DISP_E_MEMBERNOTFOUND; }
  HRESULT STDMETHODCALLTYPE get_Picture(IDispatch**) override { return DISP_E_MEMBERNOTFOUND; }
  HRESULT STDMETHODCALLTYPE put_BackColor(OLE_COLOR value) override;
  HRESULT STDMETHODCALLTYPE get_BackColor(OLE_COLOR* value) override;
  HRESULT STDMETHODCALLTYPE put_ForeColor(OLE_COLOR value) override;
  HRESULT STDMETHODCALLTYPE get_ForeColor(OLE_COLOR* value) override;
  HRESULT STDMETHODCALLTYPE get_DgmObject(IZDgmObject** value) override;
  HRESULT STDMETHODCALLTYPE get_Workspace(IZWorkspace** value) override;

  /// The pages of the object, in this order: General and Attributes when its UserObject can
  /// be read; Flow for a flow; cell format, font and colour with a layout; with a user object,
  /// Shortcut when its format key is ".url" (any case), then Advanced and Audit.
  HRESULT STDMETHODCALLTYPE GetPages(CAUUID* pages) override;

  /// ISecurityInformation comes from the security object, told the diagram object and the
  /// server's host name first; E_NOINTERFACE without a security or a diagram object.
  HRESULT QueryInterfaceExtra(REFIID riid, void** out);

 private:
  ComPtr<IZLayout> layout_;
  ComPtr<IZDgmObject> object_;
  Bstr text_;
  ComPtr<IZSecurity> security_;
};

}  // namespace zelvo::zcontrol
