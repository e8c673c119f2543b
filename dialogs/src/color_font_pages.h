// ZColorPage and ZFontPage: the layer's stock colour and font pages, wrapped so that what they
// set on the property objects reaches the knowledge base. The colour page also gives the other
// objects the first one's new colours; both flush the first object's workspace on Apply, or
// abort it when a step failed, and show the failure over the active window.
#pragma once

#include <vector>

#include "interfaces/zcontrol/zproperty_object.h"
#include "interfaces/zio/zio.h"
#include "platform/com/com_object.h"
#include "platform/ui/ole.h"

namespace zelvo::zcontrol {

/// What both wrappers share: the inner stock page, to which every operation but SetObjects and
/// Apply is handed unchanged.
class CZStockPageWrapper : public IPropertyPage {
 public:
  HRESULT STDMETHODCALLTYPE SetPageSite(IPropertyPageSite* site) override { return stock_->SetPageSite(site); }
  HRESULT STDMETHODCALLTYPE Activate(HWND parent, LPCRECT rect, BOOL modal) override {
    return stock_->Activate(parent, rect, modal);
  }
  HRESULT STDMETHODCALLTYPE Deactivate() override { return stock_->Deactivate(); }
  HRESULT STDMETHODCALLTYPE GetPageInfo(PROPPAGEINFO* info) override { return stock_->GetPageInfo(info); }
  HRESULT STDMETHODCALLTYPE Show(UINT command) override { return stock_->Show(command); }
  HRESULT STDMETHODCALLTYPE Move(LPCRECT rect) override { return stock_->Move(rect); }
  HRESULT STDMETHODCALLTYPE IsPageDirty() override { return stock_->IsPageDirty(); }
  HRESULT STDMETHODCALLTYPE Help(LPCOLESTR folder) override { return stock_->Help(folder); }
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG* msg) override { return stock_->TranslateAccelerator(msg); }

 protected:
  CZStockPageWrapper() = default;
  virtual ~CZStockPageWrapper() = default;

  /// Creates the inner page in process; its failure fails the wrapper's creation.
  HRESULT CreateInner(const CLSID& clsid);
  /// Flushes workspace, or aborts it when hr failed; a failure (also of the flush, or a missing
  /// workspace) is shown over the active window and answered.
  static HRESULT Finish(IZWorkspace* workspace, HRESULT hr);

  ComPtr<IPropertyPage> stock_;
};

}  // namespace zelvo::zcontrol

#define ZCONTROL_STOCK_PAGE_WRAPPER(Class)                        \
  namespace zelvo::zcontrol {                                     \
  class Class;                                                    \
  }                                                               \
  template <>                                                     \
  struct InterfaceImplOf<zelvo::zcontrol::Class, IPropertyPage> { \
    using type = zelvo::zcontrol::CZStockPageWrapper;             \
  }

ZCONTROL_STOCK_PAGE_WRAPPER(CZColorPage);
ZCONTROL_STOCK_PAGE_WRAPPER(CZFontPage);

namespace zelvo::zcontrol {

class CZColorPage final : public ComObject<CZColorPage, IPropertyPage> {
 public:
  HRESULT FinalConstruct();

  /// Keeps the objects and the first one's colours as they are now, then hands the objects to
  /// the inner page.
  HRESULT STDMETHODCALLTYPE SetObjects(ULONG count, IUnknown** objects) override;
  /// The inner page's Apply, then the first object's changed colours copied to the others, then
  /// the flush (or abort) of the first object's workspace.
  HRESULT STDMETHODCALLTYPE Apply() override;

 private:
  /// Reads the first object's colours into back and fore and puts each that changed on the
  /// other objects; the first failure stops it and is answered.
  HRESULT CopyFirstColors(OLE_COLOR* back, OLE_COLOR* fore);

  std::vector<ComPtr<IUnknown>> objects_;
  OLE_COLOR back_ = 0;
  OLE_COLOR fore_ = 0;
};

class CZFontPage final : public ComObject<CZFontPage, IPropertyPage> {
 public:
  HRESULT FinalConstruct();

  /// Keeps the first object's workspace, then hands the objects to the inner page.
  HRESULT STDMETHODCALLTYPE SetObjects(ULONG count, IUnknown** objects) override;
  /// The inner page's Apply (the font of every object), then the flush or abort.
  HRESULT STDMETHODCALLTYPE Apply() override;

 private:
  ComPtr<IZWorkspace> workspace_;
};

HRESULT CreateColorPage(IUnknown* outer, REFIID riid, void** out);
HRESULT CreateFontPage(IUnknown* outer, REFIID riid, void** out);

}  // namespace zelvo::zcontrol
