// A view control for tests that reach only part of IZViewDiagram: every member answers
// E_NOTIMPL, and a test's class overrides what it needs.
//
//   class FramedView final : public StubViewDiagram<FramedView> {
//     HRESULT STDMETHODCALLTYPE GetFrame(REFIID riid, void** frame) override { ... }
//   };
#pragma once

#include "interfaces/zctldgm/zctldgm_dispatch.h"
#include "platform/com/com_object.h"

namespace zelvo::testing {

/// Derived is the test's class; More are further interfaces it answers (and implements).
template <class Derived, class... More>
class StubViewDiagram : public ComObject<Derived, IZViewDiagram, More...> {
 public:
  // The getters leave their out parameter unwritten, so a caller must test the HRESULT before it
  // uses the value: after a failed call a local still holds whatever it held before, for example 0
  // if it was set to 0. With override, a signature that no longer matches the interface stops the
  // build here instead of adding a separate function.
  HRESULT STDMETHODCALLTYPE get_BackColor(OLE_COLOR*) override { return E_NOTIMPL; }
  // Nothing is stored: a put followed by a get fails twice. A test that needs a value to survive
  // has to override both halves and keep the field itself.
  HRESULT STDMETHODCALLTYPE put_BackColor(OLE_COLOR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_FillColor(OLE_COLOR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_FillColor(OLE_COLOR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ForeColor(OLE_COLOR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ForeColor(OLE_COLOR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_BorderColor(OLE_COLOR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_BorderColor(OLE_COLOR) override { return E_NOTIMPL; }
  // No font is handed out and no reference is taken, so the caller has nothing to release. An
  // override that succeeds must add a reference for the caller, as COM asks of returned
  // interfaces.
  HRESULT STDMETHODCALLTYPE get_Font(IFontDisp**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Font(IFontDisp*) override { return E_NOTIMPL; }
  // Assignment by reference is a member apart from put_Font, and neither forwards to the other. A
  // test whose code may set the font either way must override both.
  HRESULT STDMETHODCALLTYPE putref_Font(IFontDisp*) override { return E_NOTIMPL; }
  // The string colours are not tied to the OLE_COLOR ones above: overriding get_BackColor leaves
  // this one failing.
  HRESULT STDMETHODCALLTYPE get_BgColor(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_BgColor(BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_FlColor(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_FlColor(BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_FgColor(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_FgColor(BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_BrColor(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_BrColor(BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Style(ZViewStyles*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Style(ZViewStyles) override { return E_NOTIMPL; }
  // An override should answer VARIANT_TRUE, which is -1, rather than a C++ true, which would be
  // stored as 1 and fail a comparison with VARIANT_TRUE.
  HRESULT STDMETHODCALLTYPE get_Stretch(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Stretch(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Zoom(LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Zoom(LONG) override { return E_NOTIMPL; }
  // The level is a 16-bit SHORT, unlike the LONG of the zoom, so an override must keep that type
  // to match.
  HRESULT STDMETHODCALLTYPE get_HiddenLevel(SHORT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_HiddenLevel(SHORT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_UsedPositions(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_UsedPositions(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_MultiSelect(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_MultiSelect(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ReadOnly(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ReadOnly(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Grid(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Grid(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Icons(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Icons(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Hypertext(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Hypertext(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_WithChild(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_WithChild(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_XmlUrl(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_XmlUrl(BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Diagram(IZDiagram**) override { return E_NOTIMPL; }
  // The diagram is set by reference only; there is no put_Diagram beside it.
  HRESULT STDMETHODCALLTYPE putref_Diagram(IZDiagram*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Objects(IZDgmObjects**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Selection(IZDgmObjects**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Vision(BSTR*) override { return E_NOTIMPL; }
  // With no out parameter, the HRESULT is the only sign that nothing was refreshed.
  HRESULT STDMETHODCALLTYPE Refresh() override { return E_NOTIMPL; }
  // The void** carries no type of its own: an override must store a pointer to the interface that
  // the REFIID names, with a reference the caller releases.
  HRESULT STDMETHODCALLTYPE GetFrame(REFIID, void**) override { return E_NOTIMPL; }
  // Width and height are read separately and have no setters, so a test that needs a size
  // overrides both getters.
  HRESULT STDMETHODCALLTYPE get_DiagramWidth(LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_DiagramHeight(LONG*) override { return E_NOTIMPL; }
};

}  // namespace zelvo::testing
