/*
 * Implements a small OLE control for tests, with a dispatch table that ties names and ids to the
 * methods of ITestView. The property setters store a value and then report it through one shared
 * helper, which marks the control dirty and notifies its listeners; drawing reads the same fields.
 * A process-wide counter of destroyed windows lives outside the control, so it can be read after
 * the control is gone. RegisterTestControl puts the class into the table of built-in classes, with
 * CreateTestControl as its factory.
 */
#include "platform/ui/testing/test_control.h"

#include "platform/com/bstr.h"
#include "platform/com/class_table.h"
#include "platform/com/color.h"
#include "platform/com/variant.h"
#include "platform/ui/gdi.h"
#include "platform/ui/property_frame.h"

std::span<const DispMember> DispatchTableOf<ITestView>::Members() {
  // A readable and writable property has two rows under one id, told apart by the flag; Font is
  // put by reference because its value is an object. ShowGrid names VT_BOOL itself, since
  // VARIANT_BOOL is the same C++ type as SHORT and the signature alone cannot tell them apart.
  static constexpr DispMember kMembers[] = {
      {u"BackColor", DISPID_BACKCOLOR, DISPATCH_PROPERTYGET, DispGet<&ITestView::get_BackColor>},
      {u"BackColor", DISPID_BACKCOLOR, DISPATCH_PROPERTYPUT, DispPut<&ITestView::put_BackColor>},
      {u"Caption", DISPID_CAPTION, DISPATCH_PROPERTYGET, DispGet<&ITestView::get_Caption>},
      {u"Caption", DISPID_CAPTION, DISPATCH_PROPERTYPUT, DispPut<&ITestView::put_Caption>},
      {u"ShowGrid", 1, DISPATCH_PROPERTYGET, DispGet<&ITestView::get_ShowGrid, VT_BOOL>},
      {u"ShowGrid", 1, DISPATCH_PROPERTYPUT, DispPut<&ITestView::put_ShowGrid>},
      {u"Zoom", 2, DISPATCH_PROPERTYGET, DispGet<&ITestView::get_Zoom>},
      {u"Zoom", 2, DISPATCH_PROPERTYPUT, DispPut<&ITestView::put_Zoom>},
      {u"Font", DISPID_FONT, DISPATCH_PROPERTYGET, DispGet<&ITestView::get_Font>},
      {u"Font", DISPID_FONT, DISPATCH_PROPERTYPUTREF, DispPut<&ITestView::putref_Font>},
      {u"Select", 3, DISPATCH_METHOD, DispMethod<&ITestView::Select>},
      {u"AmbientFore", 4, DISPATCH_PROPERTYGET, DispGet<&ITestView::get_AmbientFore>},
      {u"Level", kTestLevelId, DISPATCH_PROPERTYGET, DispGet<&ITestView::get_Level>},
      {u"Level", kTestLevelId, DISPATCH_PROPERTYPUT, DispPut<&ITestView::put_Level>},
  };
  return kMembers;
}

namespace {

class TestControl final : public ControlBase<TestControl, ITestView> {
 public:
  static constexpr CLSID kClassId = CLSID_TestControl;
  static constexpr IID kEventsIid = DIID_TestViewEvents;
  static constexpr DWORD kStreamVersion = kTestControlStreamVersion;
  static std::span<const ControlProperty> Properties() {
    // The ids must agree with the dispatch table, and the types with the getters: SHORT is VT_I2,
    // double is VT_R8.
    static constexpr ControlProperty kMap[] = {
        {u"BackColor", DISPID_BACKCOLOR, VT_UI4}, {u"Caption", DISPID_CAPTION, VT_BSTR, true},
        {u"ShowGrid", 1, VT_BOOL},                {u"Level", kTestLevelId, VT_I2},
        {u"Zoom", 2, VT_R8},                      {u"Font", DISPID_FONT, VT_DISPATCH},
    };
    return kMap;
  }
  static std::span<const CLSID> PropertyPages() {
    // The settings page is listed twice, so the four entries name three different pages.
    static constexpr CLSID kPages[] = {CLSID_TestSettingsPage, CLSID_StockColorPage, CLSID_TestSettingsPage,
                                       CLSID_StockFontPage};
    return kPages;
  }

  // Gives the control a standard font from the start; a failure is passed on to the caller.
  HRESULT FinalConstruct() { return CoCreateInstance(CLSID_StdFont, font_.Out()); }

  LRESULT WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Counted before the base class handles the message, for every window of every instance.
    if (message == WM_DESTROY) ++TestControlWindowsDestroyed();
    return ControlBase::WindowProc(window, message, wparam, lparam);
  }

  // Of the properties only the background and the caption affect the picture. The black frame
  // appears only in print.
  void OnDraw(HDC dc, const RECT& bounds, bool printing) {
    COLORREF colour = 0;
    // An OLE_COLOR may name a system colour instead of an RGB value, which CreateSolidBrush does
    // not understand, so it is translated first.
    OleTranslateColor(back_, nullptr, &colour);
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &bounds, brush);
    DeleteObject(brush);
    if (printing) {
      HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
      FrameRect(dc, &bounds, black);
      DeleteObject(black);
    }
    if (caption_.Get()) {
      RECT text = bounds;
      SetBkMode(dc, TRANSPARENT);
      // DT_VCENTER has an effect only together with DT_SINGLELINE.
      DrawTextW(dc, caption_.Get(), -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
  }

  HRESULT STDMETHODCALLTYPE get_BackColor(OLE_COLOR* value) override {
    if (!value) return E_POINTER;
    *value = back_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_BackColor(OLE_COLOR value) override {
    back_ = value;
    return Changed();
  }
  // Hands out a copy, because by COM rules the caller frees the string it receives.
  HRESULT STDMETHODCALLTYPE get_Caption(BSTR* value) override {
    if (!value) return E_POINTER;
    *value = caption_.Copy();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Caption(BSTR value) override {
    // The length comes from the BSTR itself, so characters after an embedded null count too. A
    // null BSTR means an empty string and must not reach the view's constructor.
    caption_ = Bstr(value ? std::u16string_view(value, SysStringLen(value)) : std::u16string_view());
    return Changed();
  }
  HRESULT STDMETHODCALLTYPE get_ShowGrid(VARIANT_BOOL* value) override {
    if (!value) return E_POINTER;
    *value = grid_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ShowGrid(VARIANT_BOOL value) override {
    // Any nonzero value becomes VARIANT_TRUE, which is -1, so a 1 put here reads back as -1.
    grid_ = value ? VARIANT_TRUE : VARIANT_FALSE;
    return Changed();
  }
  HRESULT STDMETHODCALLTYPE get_Zoom(double* value) override {
    if (!value) return E_POINTER;
    *value = zoom_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Zoom(double value) override {
    // The negated form also refuses NaN, for which every comparison is false; testing for value <=
    // 0 or value > 100 would let it in. 0 is refused, 100 is accepted.
    if (!(value > 0 && value <= 100)) return E_INVALIDARG;
    zoom_ = value;
    return Changed();
  }
  HRESULT STDMETHODCALLTYPE get_Font(IFontDisp** value) override {
    if (!value) return E_POINTER;
    return font_.CopyTo(value);
  }
  HRESULT STDMETHODCALLTYPE putref_Font(IFontDisp* value) override {
    // Refusing null leaves the previous font in place and sends no notification.
    if (!value) return E_INVALIDARG;
    font_ = value;
    return Changed();
  }
  // The event carries the id by value and the status by reference, so a listener writes straight
  // into the caller's variable. It is set to 0 first and keeps that when no listener changes it.
  HRESULT STDMETHODCALLTYPE Select(LONG id, LONG* status) override {
    if (!status) return E_POINTER;
    *status = 0;
    // Neither variant owns memory, so they need no VariantClear afterwards.
    VARIANT args[2];
    args[0].vt = VT_I4;
    args[0].lVal = id;
    args[1].vt = VT_BYREF | VT_I4;
    args[1].plVal = status;
    FireEvent(kTestEventSelect, args);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Level(SHORT* value) override {
    if (!value) return E_POINTER;
    *value = level_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Level(SHORT value) override {
    level_ = value;
    return Changed();
  }
  HRESULT STDMETHODCALLTYPE get_AmbientFore(OLE_COLOR* value) override {
    if (!value) return E_POINTER;
    Variant ambient;
    HRESULT hr = GetAmbientProperty(DISPID_AMBIENT_FORECOLOR, &ambient);
    // The error from the ambient lookup goes back unchanged, and the caller's value is left
    // untouched.
    if (FAILED(hr)) return hr;
    *value = static_cast<OLE_COLOR>(ambient.lVal);
    return S_OK;
  }

 private:
  // Setters call this after storing the value, so a listener that reads the property back gets the
  // new one. The dirty flag is set before the notifications for the same reason. Putting an equal
  // value notifies as well.
  HRESULT Changed() {
    SetDirty(true);
    FireViewChange();
    SendOnDataChange();
    return S_OK;
  }

  OLE_COLOR back_ = kTestControlDefaultBack;
  Bstr caption_;
  VARIANT_BOOL grid_ = VARIANT_FALSE;
  double zoom_ = 1.0;
  SHORT level_ = 0;
  ComPtr<IFontDisp> font_;
};

HRESULT CreateTestControl(IUnknown* outer, REFIID riid, void** out) {
  return TestControl::CreateInstance(outer, riid, out);
}

}  // namespace

// Returns a reference, so a test can set the count back to 0 as well as read it.
int& TestControlWindowsDestroyed() {
  static int count = 0;
  return count;
}

void RegisterTestControl() {
  // The initialiser of a static local runs once, so repeated calls register the class a single
  // time.
  static const bool registered = [] {
    // Static, so the table stays valid after this function returns.
    static constexpr ClassEntry kClasses[] = {
        {.clsid = &CLSID_TestControl,
         .description = u"Test view control",
         .create = &CreateTestControl,
         .registered = false,
         .extra_values = kControlRegistryValues},
    };
    RegisterBuiltinClasses(kClasses);
    return true;
  }();
  (void)registered;
}
