/*
 * Gives the desktop and search diagrams their names and fills a search with its hits.
 * CreateFromQuery reads the hits through the workspace, keeps the query and hands them to
 * CreateFromObject, which wraps them in a content source and listens to it; ReLoad takes the same
 * path with the kept query. BuildRoot turns that content into nodes. Both create calls need the
 * workspace to be set beforehand.
 */
#include "diagrams/src/list_diagrams.h"

#include <string>

#include "platform/registry/registry.h"

namespace zelvo::zdiagram {

namespace {

/// Where the user's texts of the diagram types are kept, one key per registered class name.
constexpr char16_t kDiagramSettingsKey[] = u"Software\\ZELVO\\Diagram\\";

/// The text the registry names a class with (its class key's default value).
HRESULT RegisteredClassName(REFCLSID clsid, std::u16string* name) {
  OLECHAR text[40] = {};
  // A GUID's text takes 38 characters and a terminator, so 40 are enough; 0 is the answer for a
  // buffer that is too small.
  if (StringFromGUID2(clsid, text, 40) == 0) return E_FAIL;
  const std::u16string key = std::u16string(u"CLSID\\") + text;
  const LONG error = RegGetString(HKEY_CLASSES_ROOT, key.c_str(), nullptr, name);
  return error == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(error);
}

}  // namespace

HRESULT CZDgmSearch::BuildRoot(ComPtr<IZDgmObject>* root) {
  return BuildSearchRoot(start_object_.Get(), content_.Get(), order(), root);
}

HRESULT CZDgmDesktop::get_Name(BSTR* value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!workspace_) return NotBound();
  return workspace_->get_Username(Bstr(u"Display").Get(), value);
}

HRESULT CZDgmSearch::CreateFromObject(IZObject* object, IZObjects* objects, IZQLItem*) {
  if (!objects) return E_INVALIDARG;
  if (!workspace_) return NotBound();
  HRESULT hr = S_OK;
  // A diagram that is already filled drops its root and start object, then its content, so it can
  // be filled again in place, as ReLoad does.
  if (content_) {
    root_node_.Reset();
    start_object_.Reset();
    hr = ReleaseContent();
  }
  start_object_ = ComPtr<IZObject>(object);
  if (FAILED(hr)) return hr;
  ComPtr<CZDgmSearchSource> source;
  hr = CZDgmSearchSource::Create(&source);
  if (FAILED(hr)) return hr;
  hr = source->Init(workspace_.Get(), objects, u"ZDgmSearch");
  if (FAILED(hr)) return hr;
  content_ = ComPtr<IZDgmSourcePrivate>(static_cast<IZDgmSourcePrivate*>(source.Get()));
  // Content that cannot be heard is kept all the same; no Flush is fired for it.
  if (FAILED(AdviseContent())) return S_OK;
  LONG status = zlvEventStatusOK;
  FireFlush(&status, false);
  return S_OK;
}

HRESULT CZDgmSearch::CreateFromQuery(IZQL* query, IZParameters* parameters) {
  if (!workspace_) return NotBound();
  if (!query) return E_INVALIDARG;
  ComPtr<IZObjects> hits;
  HRESULT hr = workspace_->ReadObjects(query, parameters, zlvReadConnected, hits.Out());
  if (FAILED(hr)) return hr;
  // Kept only once the read has succeeded, yet before CreateFromObject, so a failure there leaves
  // the query in place for ReLoad.
  query_ = ComPtr<IZQL>(query);
  parameters_ = ComPtr<IZParameters>(parameters);
  return CreateFromObject(nullptr, hits.Get(), nullptr);
}

HRESULT CZDgmSearch::ReLoad() {
  if (!query_) return S_OK;
  // The locals hold both references through the call; CreateFromQuery puts them back into the
  // members after a successful read.
  ComPtr<IZQL> query = std::move(query_);
  ComPtr<IZParameters> parameters = std::move(parameters_);
  return CreateFromQuery(query.Get(), parameters.Get());
}

HRESULT CZDgmSearch::get_Name(BSTR* value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (start_object_) return CZDiagramType::get_Name(value);
  std::u16string class_name;
  HRESULT hr = RegisteredClassName(kClassId, &class_name);
  if (FAILED(hr)) return hr;
  std::u16string name;
  const LONG error =
      RegGetString(HKEY_CURRENT_USER, (kDiagramSettingsKey + class_name).c_str(), nullptr, &name);
  // An error of 2 (file not found), for example, comes back as 0x80070002, with the name left
  // null.
  if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(error);
  *value = Bstr(name).Detach();
  return S_OK;
}

}  // namespace zelvo::zdiagram
