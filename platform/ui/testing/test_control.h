// A small view control for tests and benchmarks of control hosting: a back colour, a caption
// (an empty one loaded from a stream or bag keeps the caption the control has),
// a grid switch, a 16-bit level, a zoom and a font, persisted through ControlBase's property map; an event
// with a by-reference status; the site's ambient fore colour; drawing that fills the bounds
// with the back colour (and frames them in black when printing).
#pragma once

#include "platform/com/font.h"
#include "platform/ui/ole_control.h"

struct ITestView : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_BackColor(OLE_COLOR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_BackColor(OLE_COLOR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Caption(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Caption(BSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ShowGrid(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ShowGrid(VARIANT_BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Zoom(double* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Zoom(double value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Font(IFontDisp** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE putref_Font(IFontDisp* value) = 0;
  /// Fires the select event (id, status by reference) and answers the status the sinks left.
  virtual HRESULT STDMETHODCALLTYPE Select(LONG id, LONG* status) = 0;
  /// The site's ambient fore colour.
  virtual HRESULT STDMETHODCALLTYPE get_AmbientFore(OLE_COLOR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Level(SHORT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Level(SHORT value) = 0;
};
ZELVO_IID(ITestView, "6A0F3E21-7C55-4B8A-9D0E-5F4C3B2A1908");

template <>
struct DispatchTableOf<ITestView> {
  static std::span<const DispMember> Members();
};

constexpr CLSID CLSID_TestControl = MakeGuid("6A0F3E22-7C55-4B8A-9D0E-5F4C3B2A1908");
constexpr IID DIID_TestViewEvents = MakeGuid("6A0F3E23-7C55-4B8A-9D0E-5F4C3B2A1908");
constexpr DISPID kTestEventSelect = 1;
constexpr DISPID kTestEventOther = 2;
constexpr DWORD kTestControlStreamVersion = kControlStreamVersion;
constexpr OLE_COLOR kTestControlDefaultBack = 0x00FFFFFF;
constexpr DISPID kTestLevelId = 5;
/// The settings page the test control names (twice, around the stock colour page).
constexpr CLSID CLSID_TestSettingsPage = MakeGuid("6A0F3E24-7C55-4B8A-9D0E-5F4C3B2A1908");

/// How many WM_DESTROY messages test controls' windows gave their controls.
int& TestControlWindowsDestroyed();

/// Makes the test control creatable by CoCreateInstance (a built-in class; repeat calls are
/// harmless).
void RegisterTestControl();

/// Counts the data and view changes it is told of.
class CountingAdviseSink final : public ComObject<CountingAdviseSink, IAdviseSink> {
 public:
  void STDMETHODCALLTYPE OnDataChange(FORMATETC*, STGMEDIUM*) override { ++data_changes; }
  void STDMETHODCALLTYPE OnViewChange(DWORD, LONG) override { ++view_changes; }
  void STDMETHODCALLTYPE OnRename(IMoniker*) override {}
  void STDMETHODCALLTYPE OnSave() override {}
  void STDMETHODCALLTYPE OnClose() override {}
  int data_changes = 0;
  int view_changes = 0;
};
