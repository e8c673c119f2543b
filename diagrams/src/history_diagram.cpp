/*
 * Loads a history diagram for one object: the records, passed in or read from the workspace, are
 * wrapped in a source that becomes the diagram's content, and a flush is then fired.
 */
#include "diagrams/src/history_diagram.h"

namespace zelvo::zdiagram {

namespace {
constexpr OLECHAR kTypeName[] = u"ZDgmObjectHistory";
}  // namespace

HRESULT CZDgmObjectHistory::CreateFromObject(IZObject* object, IZObjects* objects, IZQLItem* item_filter) {
  if (!object) return E_INVALIDARG;
  if (!workspace_) return NotBound();
  // Earlier content goes before the new is read, so a failure further down leaves the diagram
  // without content but with the new start object.
  if (content_) {
    root_node_.Reset();
    start_object_.Reset();
    // The records were never advised on, so letting go of them cannot fail.
    content_.Reset();
    content_cookie_ = 0;
  }
  start_object_ = ComPtr<IZObject>(object);
  ComPtr<IZObjects> records(objects);
  // Records handed in are used as they are; item_filter applies only to the workspace read.
  if (!records) {
    ZID id{};
    HRESULT hr = object->GetId(ZMASK_ID, &id);
    if (FAILED(hr)) return hr;
    hr = workspace_->ReadDiagram(Bstr(kTypeName).Get(), id, item_filter, zlvReadDisconnected, records.Out());
    if (FAILED(hr)) return hr;
  }
  ComPtr<CZDgmHistorySource> source;
  HRESULT hr = CZDgmHistorySource::Create(&source);
  if (FAILED(hr)) return hr;
  hr = source->Init(workspace_.Get(), records.Get(), kTypeName);
  if (FAILED(hr)) return hr;
  content_ = ComPtr<IZDgmSourcePrivate>(static_cast<IZDgmSourcePrivate*>(source.Get()));
  LONG status = zlvEventStatusOK;
  // Fired once content_ is set, so that whoever reacts finds the new records.
  FireFlush(&status, false);
  return S_OK;
}

HRESULT CZDgmObjectHistory::Close() {
  return CloseBody(true);
}

}  // namespace zelvo::zdiagram
