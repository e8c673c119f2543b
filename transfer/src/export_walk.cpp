#include "transfer/src/export_walk.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "common/shared/zpersist.h"
#include "common/shared/zshared.h"
#include "interfaces/zio/zworkspace.h"
#include "platform/com/variant.h"
#include "platform/sys/heap.h"
#include "platform/sys/text.h"
#include "platform/ui/dialogs.h"
#include "transfer/src/export_copy.h"
#include "transfer/src/export_path.h"
#include "transfer/src/file_names.h"
#include "transfer/src/replace_question.h"
#include "transfer/src/transfer_tally.h"

namespace zelvo::zimport {
namespace {

constexpr std::u16string_view kShortcutRepeated = u"Acceso directo omitido: lleva a un objeto ya exportado: ";
constexpr std::u16string_view kTooDeepBelow = u"Demasiados niveles; no se exporta debajo de: ";
constexpr std::u16string_view kTooDeep = u"Demasiados niveles; no se exporta: ";
constexpr std::u16string_view kNoPath = u"Sin ruta en el destino; no se exporta: ";
constexpr std::u16string_view kDeleted = u"Objeto borrado, no se exporta: ";
constexpr std::u16string_view kBelowFailed = u"Su carpeta no se exportó; no se exporta: ";
constexpr std::u16string_view kBelowNotFolder =
    u"No se exporta: está debajo de un objeto que no es carpeta: ";
/// Added to the line of an object whose file was there already and stays as it was.
constexpr std::u16string_view kKeptExisting = u": se conserva el archivo existente";
/// Objects whose children one read asks for.
constexpr size_t kParentsPerRead = 256;

/// Frees an export copy when the walk is done with it.
class CopyOwner {
 public:
  CopyOwner() = default;
  CopyOwner(const CopyOwner&) = delete;
  CopyOwner& operator=(const CopyOwner&) = delete;
  ~CopyOwner() {
    if (record_) ZPersistFree(GetProcessHeap(), record_);
  }
  PZPERSIST* Out() { return &record_; }
  PZPERSIST Get() const { return record_; }

 private:
  PZPERSIST record_ = nullptr;
};

/// The object's full name; its own name where the path above it is too deep to name.
Bstr FullName(IZObject* object) {
  Bstr name;
  if (SUCCEEDED(object->GetName(ZMASK_ID, ZDISPNAME_FULL, name.Out()))) return name;
  SetErrorInfo(0, nullptr);
  if (FAILED(object->GetName(ZMASK_ID, ZDISPNAME_FOREDITING, name.Out()))) name.Reset();
  return name;
}

}  // namespace

ExportWalk::ExportWalk(TransferCore& core, IZExternalExport* plug_in, std::string portal,
                       std::string state_parameter)
    : core_(core),
      workspace_(core.workspace()),
      plug_in_(plug_in),
      portal_(std::move(portal)),
      state_parameter_(std::move(state_parameter)) {}

HRESULT ExportWalk::Prepare(IZObject* parent) {
  Bstr parent_text;
  HRESULT hr = parent->GetString(ZMASK_ID, parent_text.Out());
  if (FAILED(hr)) return hr;
  hr = CoCreateInstance(CLSID_ZQL, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZQL>(), children_.OutVoid());
  if (FAILED(hr)) return hr;
  hr = CoCreateInstance(CLSID_ZParameters, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZParameters>(),
                        parameters_.OutVoid());
  if (FAILED(hr)) return hr;
  hr = children_->ReadChildren(Variant(parent_text.View()), Variant(), FALSE, parameters_.Get(), 1);
  if (FAILED(hr)) return hr;
  hr = children_->AddFields(ZMASK_CONTENT);
  if (FAILED(hr)) return hr;
  return parameters_->GetParameter(Bstr(u"Parent").Get(), parent_parameter_.Out());
}

HRESULT ExportWalk::Run(IZObject* object, BSTR target) {
  // The first object comes from the host, which may not have read its content: it is read
  // again with it.
  ZID id{};
  ComPtr<IZObject> first;
  HRESULT hr = ReadWithContent(object, ZMASK_ID, &id, &first);
  if (FAILED(hr)) return hr;
  std::vector<ComPtr<IZObject>> leaves;
  hr = Walk(first ? first.Get() : object, target, 0, &leaves);
  if (FAILED(hr)) return hr;
  return LeaveOutBelowLeaves(leaves);
}

void ExportWalk::Log(std::u16string_view text, IZObject* object) {
  std::u16string line(text);
  line += FullName(object).View();
  core_.Message(Bstr(line).Get());
}

void ExportWalk::LeaveOut(std::u16string_view text, IZObject* object) {
  // What hangs below an object that is not a folder (its relations among them) has no place in
  // a tree of folders and files: left out by design, counted apart, and no failure of the run.
  if (text == kBelowNotFolder) {
    core_.CountNotInFolder(1);
  } else {
    core_.CountNotTransferred(1);
  }
  Log(text, object);
}

void ExportWalk::Fail(HRESULT failure, IZObject* object) {
  LeaveOut(u"No se exportó (" + CodeText(failure) + u"): ", object);
  // The thread's error information of the failure is no answer to anything after it.
  SetErrorInfo(0, nullptr);
}

HRESULT ExportWalk::ReadChildren(IZObject* object, ComPtr<IZRelations>* relations) {
  Bstr id_text;
  HRESULT hr = object->GetString(ZMASK_ID, id_text.Out());
  if (FAILED(hr)) return hr;
  hr = parent_parameter_->put_Value(Variant(id_text.View()));
  if (FAILED(hr)) return hr;
  ComPtr<IZObjects> children;
  hr = workspace_->ReadObjects(children_.Get(), parameters_.Get(), zlvReadDefault, children.Out());
  if (FAILED(hr)) return hr;
  if (!children) return S_FALSE;
  return children->QueryInterface(IidOf<IZRelations>(), relations->OutVoid());
}

HRESULT ExportWalk::LeaveOutBelow(IZObject* object, std::u16string_view text) {
  // Only read, to be named and counted: a list of objects rather than the call stack, as deep
  // as the subtree goes; shortcuts are counted, not followed.
  std::vector<ComPtr<IZObject>> pending{ComPtr<IZObject>(object)};
  while (!pending.empty() && !core_.cancelled()) {
    ComPtr<IZObject> parent = std::move(pending.back());
    pending.pop_back();
    ComPtr<IZRelations> relations;
    HRESULT hr = ReadChildren(parent.Get(), &relations);
    if (FAILED(hr)) return hr;
    if (hr == S_FALSE) continue;
    ComPtr<IZObject> child;
    hr = relations->GetFirstChild(parent.Get(), child.Out());
    while (SUCCEEDED(hr) && child) {
      ZID id{};
      const bool first = SUCCEEDED(child->GetId(ZMASK_ID, &id)) && left_out_.insert(id).second;
      if (first && child->IsDeleted() != S_OK) LeaveOut(text, child.Get());
      ZID cls{};
      if (SUCCEEDED(child->GetId(ZMASK_CLASS, &cls)) && !InlineIsEqualZID(cls, ZKEY_LNK)) pending.push_back(child);
      ComPtr<IZObject> next;
      hr = relations->GetNextSibling(child.Get(), next.Out());
      child = std::move(next);
    }
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT ExportWalk::ReadWithContent(IZObject* object, ULONG mask, ZID* id, ComPtr<IZObject>* found) {
  found->Reset();
  HRESULT hr = object->GetId(mask, id);
  if (FAILED(hr)) return hr;
  ComPtr<IZQL> query;
  hr = CoCreateInstance(CLSID_ZQL, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZQL>(), query.OutVoid());
  if (FAILED(hr)) return hr;
  hr = query->FindObject(object, mask);
  if (FAILED(hr)) return hr;
  hr = query->AddFields(ZMASK_CONTENT);
  if (FAILED(hr)) return hr;
  ComPtr<IZObjects> result;
  hr = workspace_->ReadObjects(query.Get(), nullptr, zlvReadDefault, result.Out());
  if (FAILED(hr)) return hr;
  if (!result) return S_FALSE;
  hr = result->Find(*id, found->Out());
  if (FAILED(hr)) return hr;
  return *found ? S_OK : S_FALSE;
}

HRESULT ExportWalk::Walk(IZObject* object, BSTR target, int depth, std::vector<ComPtr<IZObject>>* leaves) {
  if (core_.cancelled()) return S_OK;
  // A deleted object is not exported (it would come back alive): named in the log, not counted.
  if (object->IsDeleted() == S_OK) {
    Log(kDeleted, object);
    return S_OK;
  }
  ZID cls{};
  HRESULT hr = object->GetId(ZMASK_CLASS, &cls);
  if (FAILED(hr)) return hr;
  if (InlineIsEqualZID(cls, ZKEY_LNK)) return WalkShortcut(object, target, depth, leaves);
  ZID id{};
  hr = object->GetId(ZMASK_ID, &id);
  if (FAILED(hr)) return hr;
  walked_.insert(id);
  ComPtr<IZDataObject> data;
  hr = object->QueryInterface(IidOf<IZDataObject>(), data.OutVoid());
  if (FAILED(hr)) return hr;
  PZPERSIST record = nullptr;
  hr = data->GetData(nullptr, &record);
  if (FAILED(hr)) return hr;
  if (!record) return E_UNEXPECTED;
  // With a window the object's line comes before the replace question may be asked; without
  // one, after the decision, so that a file kept as it was says so rather than reading as
  // written.
  const bool line_first = core_.shows_window();
  if (record->NameLen && line_first) core_.Message(FullName(object).Get());
  // "&Cancelar" pressed while the message was shown: this object is neither asked about nor
  // exported.
  if (core_.cancelled()) return S_OK;

  bool kept = false;
  hr = Decide(object, record, target, &kept);
  if (record->NameLen && !line_first) {
    std::u16string line(FullName(object).View());
    if (kept) line += kKeptExisting;
    core_.Message(Bstr(line).Get());
  }
  Bstr child_target;
  if (hr == S_OK) {
    CopyOwner copy;
    hr = MakeExportCopy(record, portal_, state_parameter_, copy.Out());
    if (SUCCEEDED(hr)) hr = plug_in_->Export(copy.Get() ? copy.Get() : record, target, child_target.Out());
  }
  // An object the plug-in could not write (a full disk, a name the target refuses) costs that
  // object and what lies below it, each named and counted; the walk goes on with the next.
  if (FAILED(hr)) {
    Fail(hr, object);
    return LeaveOutBelow(object, kBelowFailed);
  }
  // An object that takes no children (not a folder), written or kept as it was: whatever
  // hangs below it cannot go out. It is named and counted once its siblings are done, their
  // children read together.
  if ((hr == S_OK && child_target.Empty()) || kept) {
    leaves->push_back(ComPtr<IZObject>(object));
    return S_OK;
  }
  if (hr != S_OK) return S_OK;
  if (depth >= kMaxExportDepth) {
    Log(kTooDeepBelow, object);
    return LeaveOutBelow(object, kTooDeep);
  }

  ComPtr<IZRelations> relations;
  hr = ReadChildren(object, &relations);
  if (hr != S_OK) return SUCCEEDED(hr) ? S_OK : hr;
  ComPtr<IZObject> child;
  std::vector<ComPtr<IZObject>> below;
  hr = relations->GetFirstChild(object, child.Out());
  while (SUCCEEDED(hr) && child && !core_.cancelled()) {
    hr = Walk(child.Get(), child_target.Get(), depth + 1, &below);
    if (FAILED(hr)) return hr;
    ComPtr<IZObject> next;
    hr = relations->GetNextSibling(child.Get(), next.Out());
    child = std::move(next);
  }
  if (FAILED(hr)) return hr;
  return LeaveOutBelowLeaves(below);
}

HRESULT ExportWalk::LeaveOutBelowLeaves(const std::vector<ComPtr<IZObject>>& leaves) {
  for (size_t at = 0; at < leaves.size() && !core_.cancelled(); at += kParentsPerRead) {
    const size_t end = std::min(leaves.size(), at + kParentsPerRead);
    std::u16string list;
    IdSet asked;
    for (size_t i = at; i < end; ++i) {
      ZID id{};
      Bstr text;
      HRESULT hr = leaves[i]->GetId(ZMASK_ID, &id);
      if (SUCCEEDED(hr)) hr = ZIdToText(id, text.Out(), false);
      if (FAILED(hr)) return hr;
      asked.insert(id);
      if (!list.empty()) list += u';';
      list += text.View();
    }
    ComPtr<IZQL> query;
    HRESULT hr = CoCreateInstance(CLSID_ZQL, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZQL>(), query.OutVoid());
    if (FAILED(hr)) return hr;
    hr = query->Condition(Bstr(u"Parent").Get(), end - at == 1 ? zqlOpEqual : zqlOpIn,
                          Variant(std::u16string_view(list)));
    if (FAILED(hr)) return hr;
    ComPtr<IZObjects> found;
    hr = workspace_->ReadObjects(query.Get(), nullptr, zlvReadDefault, found.Out());
    if (FAILED(hr)) return hr;
    LONG count = 0;
    if (found) {
      hr = found->get_Count(&count);
      if (FAILED(hr)) return hr;
    }
    for (LONG i = 0; i < count && !core_.cancelled(); ++i) {
      ComPtr<IZObject> child;
      hr = found->get_Item(i, child.Out());
      if (FAILED(hr)) return hr;
      // The answer may carry objects the read did not ask for (the ends of relations): only
      // those whose parent was asked about hang below.
      ZID parent{};
      if (!child || FAILED(child->GetId(ZMASK_PARENT, &parent)) || !asked.count(parent)) continue;
      // An object reached twice (in its place and through a shortcut) is left out once.
      ZID id{};
      if (FAILED(child->GetId(ZMASK_ID, &id)) || !left_out_.insert(id).second) continue;
      if (child->IsDeleted() != S_OK) LeaveOut(kBelowNotFolder, child.Get());
      ZID cls{};
      if (SUCCEEDED(child->GetId(ZMASK_CLASS, &cls)) && !InlineIsEqualZID(cls, ZKEY_LNK)) {
        hr = LeaveOutBelow(child.Get(), kBelowNotFolder);
        if (FAILED(hr)) return hr;
      }
    }
  }
  return S_OK;
}

HRESULT ExportWalk::WalkShortcut(IZObject* shortcut, BSTR target, int depth,
                                 std::vector<ComPtr<IZObject>>* leaves) {
  ZID own_id{};
  HRESULT hr = shortcut->GetId(ZMASK_ID, &own_id);
  if (FAILED(hr)) return hr;
  ZID child_id{};
  hr = shortcut->GetId(ZMASK_CHILD, &child_id);
  if (FAILED(hr)) return hr;
  // The set is the whole run's, not only the current path: a shortcut that leads back to an
  // object being exported, to an object exported elsewhere in the run, or to a shortcut
  // already followed (a shortcut to itself, two to each other) is skipped before anything is
  // read, so that shortcut cycles end at once.
  if (!walked_.insert(own_id).second || walked_.count(child_id)) {
    Log(kShortcutRepeated, shortcut);
    return S_OK;
  }
  ComPtr<IZObject> linked;
  hr = ReadWithContent(shortcut, ZMASK_CHILD, &child_id, &linked);
  if (FAILED(hr)) return hr;
  // A shortcut whose object is not there is passed over.
  if (!linked) return S_OK;
  if (depth >= kMaxExportDepth) {
    LeaveOut(kTooDeep, shortcut);
    return S_OK;
  }
  return Walk(linked.Get(), target, depth + 1, leaves);
}

HRESULT ExportWalk::Decide(IZObject* object, PZPERSIST record, BSTR target, bool* kept) {
  *kept = false;
  if (core_.yes_to_all) return S_OK;
  VARIANT_BOOL exists = VARIANT_FALSE;
  HRESULT hr = plug_in_->CheckExists(record, target, &exists);
  if (FAILED(hr)) return hr;
  if (exists != VARIANT_TRUE) return S_OK;
  // With nobody to ask, a folder already there is entered, so that a second run completes
  // what a run cut short left (each object below meets its own check); anything else already
  // there is kept as it is.
  if (!core_.shows_window() || record->NameLen == 0) {
    if (InlineIsEqualZID(record->Class, ZKEY_FLD)) return S_OK;
    *kept = true;
    return S_FALSE;
  }
  // The question names the file the plug-in will write; a plug-in that cannot say is asked
  // about the path its record's name makes.
  std::string path;
  ComPtr<IZExportPath> paths;
  Bstr given;
  if (SUCCEEDED(plug_in_->QueryInterface(IidOf<IZExportPath>(), paths.OutVoid())) &&
      SUCCEEDED(paths->GetExportPath(record, target, given.Out())) && given.Get()) {
    path = Utf16ToUtf8(given.View());
  } else if (!ExportPathOf(target ? Utf16ToUtf8(std::u16string_view(target, SysStringLen(target))) : std::string(),
                           record, &path)) {
    LeaveOut(kNoPath, object);
    return S_FALSE;
  }
  // The question of an export has no owner window.
  switch (AskReplaceFile(nullptr, record, path)) {
    case IDYES:
      return S_OK;
    case kReplaceAll:
      core_.yes_to_all = true;
      return S_OK;
    case IDNO:
      return S_FALSE;
    default:
      core_.progress().Cancel();
      return S_FALSE;
  }
}

}  // namespace zelvo::zimport
