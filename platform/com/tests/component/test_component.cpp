// A component library for the runtime tests: a class table of three rows served by the
// generic class factory.
#include "platform/com/tests/component/test_component.h"

#include "platform/com/bstr.h"
#include "platform/com/class_table.h"
#include "platform/com/com_runtime.h"

namespace {

// Implements the classes that the runtime tests create through the registry. The table at the end
// ties class identifiers to create functions and registration data, and the module macro publishes
// it. CZTestCalc serves two of the rows, one of them unregistered, and CZTestInner is the class
// that can be aggregated.
class CZTestCalc final : public ComObject<CZTestCalc, ITestCalc, ITestName> {
 public:
  HRESULT STDMETHODCALLTYPE Add(LONG a, LONG b, LONG* sum) override {
    if (!sum) return E_POINTER;
    *sum = a + b;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Fail(LPCOLESTR text) override {
    ComPtr<ICreateErrorInfo> create;
    HRESULT hr = CreateErrorInfo(create.Out());
    if (FAILED(hr)) return hr;
    create->SetDescription(const_cast<LPOLESTR>(text));
    create->SetSource(const_cast<LPOLESTR>(u"ZTESTCOMP"));
    // The description and source are set through ICreateErrorInfo, but SetErrorInfo takes the
    // IErrorInfo side of the same object.
    ComPtr<IErrorInfo> info = create.As<IErrorInfo>();
    SetErrorInfo(0, info.Get());
    return E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE LiveObjects(LONG* count) override {
    if (!count) return E_POINTER;
    *count = zelvo::com::ModuleLockCount();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetName(BSTR* name) override {
    if (!name) return E_POINTER;
    *name = SysAllocString(u"calc");
    return S_OK;
  }
};

class CZTestInner final : public ComObject<CZTestInner, ITestName> {
 public:
  // CZTestCalc sets neither of these flags, so it refuses an outer object and does not answer
  // IMarshal.
  static constexpr bool kAggregatable = true;
  static constexpr bool kFreeThreadedMarshaler = true;

  HRESULT STDMETHODCALLTYPE GetName(BSTR* name) override {
    if (!name) return E_POINTER;
    *name = SysAllocString(u"inner");
    return S_OK;
  }
};

// Control has neither a value name nor text, so only its key matters.
constexpr ClassRegistryValue kCalcExtras[] = {
    {u"Control", nullptr, nullptr},
    {u"ToolboxBitmap32", nullptr, u"%MODULE%, 116"},
};

// The last row leaves out names and description because it is never written to the registry.
constexpr ClassEntry kClasses[] = {
    {.clsid = &CLSID_ZTestCalc,
     .prog_id = u"ZTESTCOMP.ZTestCalc.1",
     .version_independent_prog_id = u"ZTESTCOMP.ZTestCalc",
     .description = u"ZTestCalc Class",
     .threading_model = u"Both",
     .create = &CZTestCalc::CreateInstance<>,
     .type_lib = &LIBID_ZTestLib,
     .extra_values = kCalcExtras},
    {.clsid = &CLSID_ZTestInner,
     .prog_id = u"ZTESTCOMP.ZTestInner.1",
     .version_independent_prog_id = u"ZTESTCOMP.ZTestInner",
     .description = u"ZTestInner Class",
     .create = &CZTestInner::CreateInstance<>,
     .safe_for_content = true},
    {.clsid = &CLSID_ZTestHidden, .create = &CZTestCalc::CreateInstance<>, .registered = false},
};

}  // namespace

ZELVO_DEFINE_MODULE(kClasses)
