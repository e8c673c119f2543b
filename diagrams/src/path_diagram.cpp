/*
 * Builds the content of a path diagram, a fixed list of objects from a root down to the start
 * object's parent. CreateFromObject reads the permitted roots, climbs the parent links until one
 * of them is met, and hands the steps on with the root first. Each object is read whole through
 * the workspace before its parent is asked for. A climb that meets no root gives an empty path,
 * which still counts as success.
 */
#include "diagrams/src/path_diagram.h"

#include <algorithm>
#include <set>
#include <string>

#include "diagrams/src/whole_objects.h"
#include "interfaces/zcommon/zobjects.h"

namespace zelvo::zdiagram {

namespace {

/// The root folder of the knowledge base, bytes in stored order.
constexpr uint8_t kRootFolderBytes[16] = {0x0F, 0x0F, 0x0F, 0x0F, 0xFF, 0xFF, 0x11, 0x00,
                                          0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00};
constexpr ZID kRootFolder = ZIdFromBytes(kRootFolderBytes);

// The raw bytes serve as a set key, so two identifiers match only when every byte is equal.
std::string IdBytes(REFZID id) { return std::string(reinterpret_cast<const char*>(&id), sizeof(ZID)); }

/// The object's parent, read whole; null when its record names none or it cannot be read.
HRESULT ParentOf(IZWorkspace* workspace, IZObject* object, ComPtr<IZObject>* parent) {
  parent->Reset();
  ZID parent_id{};
  HRESULT hr = object->GetId(ZMASK_PARENT, &parent_id);
  if (FAILED(hr)) return hr;
  // Tested before the link is read: an object at the top gives S_OK with a null parent, not a
  // failed call for a link it does not have.
  if (InlineIsEqualZID_NULL(parent_id)) return S_OK;
  ComPtr<IZObject> linked;
  hr = object->GetObject(ZMASK_PARENT, linked.Out());
  if (FAILED(hr)) return hr;
  return ReadWholeObject(workspace, linked.Get(), parent);
}

}  // namespace

HRESULT ReadPathRoots(IZWorkspace* workspace, std::vector<ZID>* roots) {
  roots->clear();
  ComPtr<IZSystemObjects> system_objects;
  HRESULT hr = workspace->get_SystemObjects(system_objects.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IZObject> roots_path;
  if (system_objects) {
    hr = system_objects->GetObject(Bstr(u"RootsPath").Get(), FALSE, FALSE, roots_path.Out());
    if (FAILED(hr)) {
      // A knowledge base without the object takes the root folder.
      SetErrorInfo(0, nullptr);
      roots_path.Reset();
    }
  }
  if (roots_path) {
    ZID id{};
    hr = roots_path->GetId(ZMASK_ID, &id);
    if (FAILED(hr)) return hr;
    ComPtr<IZObjects> listed;
    hr = workspace->ReadDiagram(Bstr(u"ZDgmExplorer").Get(), id, nullptr, zlvReadDefault, listed.Out());
    if (FAILED(hr)) return hr;
    LONG count = 0;
    hr = listed ? listed->get_Count(&count) : S_OK;
    if (FAILED(hr)) return hr;
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IZObject> item;
      hr = listed->get_Item(i, item.Out());
      if (FAILED(hr)) return hr;
      if (!item) continue;
      ZID child{};
      // The items listed are links, and the object at the child end of each one is a root.
      hr = item->GetId(ZMASK_CHILD, &child);
      if (FAILED(hr)) return hr;
      // What is no link (the object itself among them) leads to no root.
      if (!InlineIsEqualZID_NULL(child)) roots->push_back(child);
    }
  }
  // This also covers a list that was read but held no links, so a successful call gives at least
  // one root.
  if (roots->empty()) roots->push_back(kRootFolder);
  return S_OK;
}

HRESULT WalkPath(IZWorkspace* workspace, IZObject* object, const std::vector<ZID>& roots,
                 std::vector<ComPtr<IZObject>>* path) {
  path->clear();
  if (!workspace || !object) return E_INVALIDARG;
  ComPtr<IZObject> start;
  HRESULT hr = ReadWholeObject(workspace, object, &start);
  if (FAILED(hr)) return hr;
  if (!start) return S_OK;
  ComPtr<IZObject> current;
  hr = ParentOf(workspace, start.Get(), &current);
  if (FAILED(hr)) return hr;
  // A null current can mean that there is no parent or that the parent could not be read; the
  // identifier tells the two apart.
  ZID parent_id{};
  hr = start->GetId(ZMASK_PARENT, &parent_id);
  if (FAILED(hr)) return hr;
  // Without a parent the path leads to the object itself; with one that cannot be read it
  // leads nowhere.
  if (InlineIsEqualZID_NULL(parent_id)) current = std::move(start);
  std::vector<ComPtr<IZObject>> upwards;
  std::set<std::string> met;
  while (current) {
    ZID id{};
    hr = current->GetId(ZMASK_ID, &id);
    if (FAILED(hr)) return hr;
    // Parents that come round again would never end.
    if (!met.insert(IdBytes(id)).second) return S_OK;
    // Added before the root test, so that the root itself is part of the path. For object O in
    // folder F under root R, upwards collects F, R and the reversed copy gives R, F.
    upwards.push_back(current);
    if (std::any_of(roots.begin(), roots.end(), [&](const ZID& root) { return InlineIsEqualZID(root, id); })) {
      path->assign(upwards.rbegin(), upwards.rend());
      return S_OK;
    }
    ComPtr<IZObject> parent;
    hr = ParentOf(workspace, current.Get(), &parent);
    if (FAILED(hr)) return hr;
    current = std::move(parent);
  }
  // The parents ended without a root: what was climbed is dropped and path stays empty, so a
  // caller does not see a partial path.
  return S_OK;
}

HRESULT CZDgmPath::CreateFromObject(IZObject* object, IZObjects*, IZQLItem*) {
  if (!object || !workspace_) return E_INVALIDARG;
  std::vector<ZID> roots;
  HRESULT hr = ReadPathRoots(workspace_.Get(), &roots);
  if (FAILED(hr)) return hr;
  std::vector<ComPtr<IZObject>> path;
  hr = WalkPath(workspace_.Get(), object, roots, &path);
  if (FAILED(hr)) return hr;
  // An empty path still gets a collection, so BuildContent receives an object list in either case.
  ComPtr<IZObjects> objects;
  hr = CoCreateInstance(CLSID_ZObjects, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZObjects>(), objects.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IZUpdateObjects> update;
  hr = objects->QueryInterface(IidOf<IZUpdateObjects>(), update.OutVoid());
  if (FAILED(hr)) return hr;
  for (const ComPtr<IZObject>& step : path) {
    hr = update->Add(step.Get());
    if (FAILED(hr)) return hr;
  }
  return BuildContent(object, objects.Get(), u"ZDgmPath", kNoRelationClasses);
}

}  // namespace zelvo::zdiagram
