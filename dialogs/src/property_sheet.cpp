/*
 * Gathers a property object for each diagram object of a collection and opens the system's
 * property frame over them all. Show checks the collection, ZBuildSheet walks it by index, and
 * AddObject makes, binds and questions one property object at a time. The vectors filled on the
 * way are locals of Show, so they keep the property objects alive for as long as the modal frame
 * runs and drop them on every exit.
 */
#include "dialogs/src/property_sheet.h"

#include <new>
#include <vector>

#include "common/shared/zshared.h"
#include "dialogs/src/property_object.h"
#include "platform/com/bstr.h"
#include "platform/ui/property_frame.h"

namespace zelvo::zcontrol {

namespace {

// Builds the property object of one diagram object and adds its pages to the list.
HRESULT AddObject(IZDgmObjects* objects, LONG index, std::vector<CLSID>* pages, ComPtr<IUnknown>* slot) {
  ComPtr<IZDgmObject> object;
  HRESULT hr = objects->get_Item(index, object.Out());
  if (FAILED(hr)) return hr;
  ComPtr<CZPropertyObject> property_object;
  hr = CZPropertyObject::Create(&property_object);
  if (FAILED(hr)) return hr;
  ComPtr<ISpecifyPropertyPages> specify;
  hr = property_object.As(&specify);
  if (FAILED(hr)) return hr;
  hr = property_object->Bind(object.Get());
  if (FAILED(hr)) return hr;
  *slot = ComPtr<IUnknown>(static_cast<IZPropertyObject*>(property_object.Get()));
  CAUUID answer{};
  // GetPages hands over an array allocated with the COM task allocator. ZUnitePages has to read it
  // before CoTaskMemFree releases it.
  hr = specify->GetPages(&answer);
  if (FAILED(hr)) return hr;
  ZUnitePages(pages, answer.pElems, answer.cElems);
  CoTaskMemFree(answer.pElems);
  return S_OK;
}

}  // namespace

// count must not be negative, which Show ensures by turning away counts below 1. pages is not
// cleared here, so the caller passes it empty to get the pages of this collection alone.
HRESULT ZBuildSheet(IZDgmObjects* objects, LONG count, std::vector<ComPtr<IUnknown>>* property_objects,
                    std::vector<CLSID>* pages) {
  try {
    // All slots exist before the loop starts, so the slot address given to AddObject stays valid
    // throughout.
    property_objects->assign(static_cast<size_t>(count), ComPtr<IUnknown>());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  for (LONG i = 0; i < count; ++i) {
    HRESULT hr = AddObject(objects, i, pages, &(*property_objects)[static_cast<size_t>(i)]);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CZPropertySheet::Show(IZDgmObjects* objects, LONG_PTR parent) {
  if (!objects) return E_INVALIDARG;
  LONG count = 0;
  HRESULT hr = objects->get_Count(&count);
  if (FAILED(hr)) return hr;
  if (count <= 0) {
    SetErrorInfo(0, nullptr);
    return ZRaise(kNoObjectsError);
  }
  std::vector<ComPtr<IUnknown>> property_objects;
  std::vector<CLSID> pages;
  hr = ZBuildSheet(objects, count, &property_objects, &pages);
  if (FAILED(hr)) return hr;
  Bstr caption;
  if (count == 1) {
    ComPtr<IZPropertyObject> first = property_objects[0].As<IZPropertyObject>();
    ComPtr<IZDgmObject> object;
    // The caption is a nicety: if the text cannot be read, the frame still opens.
    if (first && SUCCEEDED(first->get_DgmObject(object.Out())) && object) object->get_Text(caption.Out());
  }
  std::vector<IUnknown*> raw;
  // These are borrowed pointers without references of their own. property_objects must stay
  // untouched until the frame call returns.
  raw.reserve(property_objects.size());
  for (const ComPtr<IUnknown>& object : property_objects) raw.push_back(object.Get());
  OCPFIPARAMS params{};
  // The size of the platform's 32-bit layout, which the frame accepts as the smallest.
  params.cbStructSize = kMinPropertyFrameParamsSize;
  params.hWndOwner = reinterpret_cast<HWND>(parent);
  params.lpszCaption = count == 1 ? caption.Get() : nullptr;
  params.cObjects = static_cast<ULONG>(raw.size());
  params.lplpUnk = raw.data();
  params.cPages = static_cast<ULONG>(pages.size());
  params.lpPages = pages.data();
  params.lcid = 0;
  // -1 names no property, so the frame opens without a particular one selected.
  params.dispidInitialProperty = -1;
  return OleCreatePropertyFrameIndirect(&params);
}

HRESULT CreatePropertySheet(IUnknown* outer, REFIID riid, void** out) {
  return CZPropertySheet::CreateInstance(outer, riid, out);
}

}  // namespace zelvo::zcontrol
