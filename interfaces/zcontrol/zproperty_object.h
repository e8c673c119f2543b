// The property object ZCONTROL's property sheet makes for each diagram object it shows: the
// object every property page receives from the property frame.
#pragma once

#include "interfaces/zio/zworkspace.h"
#include "interfaces/zxmldgm/zxmldgm.h"
#include "platform/com/color.h"
#include "platform/com/dispatch.h"
#include "platform/com/font.h"
#include "platform/com/interface_impl.h"

/// The stock Picture property's dispatch identifier.
constexpr DISPID kDispIdPicture = -523;

/// Dual; in slot order. Font, BackColor and ForeColor forward to the diagram object's layout
/// (font, fill colour, text colour) and answer DISP_E_MEMBERNOTFOUND without one; Picture
/// always answers DISP_E_MEMBERNOTFOUND. DgmObject is the bound diagram object (null when
/// none); Workspace is the workspace of its diagram node, failing as asking for the node fails.
struct IZPropertyObject : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE putref_Font(IFontDisp* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Font(IFontDisp* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Font(IFontDisp** value) = 0;
  /// The picture is an IDispatch (the platform has no picture object).
  virtual HRESULT STDMETHODCALLTYPE putref_Picture(IDispatch* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Picture(IDispatch* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Picture(IDispatch** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_BackColor(OLE_COLOR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BackColor(OLE_COLOR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ForeColor(OLE_COLOR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ForeColor(OLE_COLOR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DgmObject(IZDgmObject** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Workspace(IZWorkspace** value) = 0;
};
ZELVO_IID(IZPropertyObject, "A2F54DA5-F8FA-4108-B686-0D524924A3E1");
