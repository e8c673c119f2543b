/*
 * Checks the hyperlinks of an edited document against the objects of a workspace and keeps the
 * document's .rinvoke relations in step with them. LoadLinks must succeed first: it reads the
 * existing relations and notes their targets as not yet linked. CheckLink then takes one link at a
 * time, marks its target, creates or restores the relation, and files problems in lists.
 * BuildReport turns those lists into text, and RemoveStaleRelations, which the destructor also
 * runs unless told otherwise, removes the relations whose targets no link mentioned.
 */
#include "common/hyperlinks/hyperlink_checker.h"

#include <algorithm>
#include <new>
#include <optional>
#include <string>

#include "common/shared/zpersist.h"
#include "platform/com/variant.h"
#include "platform/sys/heap.h"

namespace zelvo::hyperlinks {
namespace {

// Length of an identifier as a link carries it: bare hexadecimal digits, so a value with braces or
// dashes is treated as wrong.
constexpr size_t kIdDigits = 32;
/// The most characters of a wrong identifier the report lists.
constexpr size_t kMaxWrongIdText = 64;

// Gives an empty string when the conversion fails, so callers get no separate error.
std::u16string IdText(REFZID id) {
  Bstr text;
  if (FAILED(ZIdToText(id, text.Out(), true)) || !text.Get()) return {};
  return std::u16string(text.Get(), SysStringLen(text.Get()));
}

bool IsHexDigit(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

// Heading of one problem list in singular and plural. The choice goes by distinct entries, not by
// links: one target linked five times still gets the singular.
struct Section {
  std::u16string_view one;
  std::u16string_view several;
};

// In the order the report shows them, one per problem list.
constexpr Section kSections[] = {
    {u"El objeto al que se esta apuntando no es vigente. \nEl hipervínculo al objeto es el siguiente:\n",
     u"Los objetos que se están apuntando no son vigentes. \nLos hipervínculos a los objetos son los "
     u"siguientes:\n"},
    {u"El objeto al que se hace referencia, no pertenece al repositorio. \nEl hipervinculo al objeto es el "
     u"siguiente:\n",
     u"Los objetos referenciados, no pertenece al repositorio. \nLos hipervínculos a los objetos son los "
     u"siguientes:\n"},
    {u"El ID del objeto al que se esta apuntando es incorrecto. \nEl hipervinculo al objeto es el "
     u"siguiente:\n",
     u"Los ID de los objetos que se estan apuntando son icorrectos. \nLos hipervínculos a los objetos son "
     u"los "
     u"siguientes:\n"},
    {u"El objeto al que se esta apuntando es igual al documento que se esta editando. \nEl hipervínculo al "
     u"Objeto es el siguiente:\n",
     u"Los objetos que se estan apuntando son iguales al documento que se esta editando. \nLos hipervínculos "
     u"a "
     u"los Objetos son los siguientes:\n"},
};

}  // namespace

// The identifier serves as the parent of the relations and detects links of the document to
// itself; the name heads the report and stands for the document in the self-link list.
CZHyperlinkChecker::CZHyperlinkChecker(IZWorkspace* workspace, REFZID edited_id,
                                       std::u16string_view edited_name)
    : workspace_(workspace), edited_id_(edited_id), edited_name_(edited_name) {}

CZHyperlinkChecker::CZHyperlinkChecker(IZWorkspace* workspace, REFZID edited_id)
    : workspace_(workspace), edited_id_(edited_id) {}

CZHyperlinkChecker::CZHyperlinkChecker(IZWorkspace* workspace, std::u16string_view edited_name)
    : workspace_(workspace), edited_name_(edited_name) {}

// Destruction can change the workspace. After LoadLinks, a target that no CheckLink call has
// marked counts as stale, so a checker dropped before the document's links were gone through
// removes relations still in use, unless keep_unlinked_ is set. The result is discarded, so a
// caller that needs it calls RemoveStaleRelations itself.
CZHyperlinkChecker::~CZHyperlinkChecker() {
  if (!keep_unlinked_) RemoveStaleRelations();
}

// The query is handed out before its condition is attached, so after a failure it may exist
// without one; go by the result, not by the pointer.
HRESULT CreateIdQuery(REFZID id, ComPtr<IZQL>* query) {
  HRESULT hr = CoCreateInstance(CLSID_ZQL, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZQL>(), query->OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IZQLItem> item;
  hr = (*query)->CreateItem(item.Out());
  if (FAILED(hr)) return hr;
  hr = item->Create(Variant(u"id"), zqlOpEqual, Variant(IdText(id).c_str()));
  if (FAILED(hr)) return hr;
  return (*query)->putref_Item(item.Get());
}

// Returns S_FALSE with an empty object when nothing is found or the first item can't be fetched.
// SUCCEEDED alone therefore doesn't mean there is an object; test the pointer.
HRESULT ReadFirstObject(IZWorkspace* workspace, IZQL* query, ComPtr<IZObject>* object) {
  object->Reset();
  ComPtr<IZObjects> found;
  HRESULT hr = workspace->ReadObjects(query, nullptr, zlvReadDefault, found.Out());
  if (FAILED(hr)) return hr;
  LONG count = 0;
  if (!found || FAILED(found->get_Count(&count)) || count < 1) return S_FALSE;
  if (FAILED(found->get_Item(0, object->Out()))) object->Reset();
  return *object ? S_OK : S_FALSE;
}

// Selects the relations that start at the edited document. Each step runs only if the one before
// succeeded, so the first error is the one returned.
HRESULT CZHyperlinkChecker::CreateInvokeQuery(ComPtr<IZQL>* query) {
  HRESULT hr = CoCreateInstance(CLSID_ZQL, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZQL>(), query->OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IZQLItem> of_parent, of_class;
  hr = (*query)->CreateItem(of_parent.Out());
  if (SUCCEEDED(hr)) hr = (*query)->CreateItem(of_class.Out());
  if (SUCCEEDED(hr))
    hr = of_parent->Create(Variant(u"Parent"), zqlOpEqual, Variant(IdText(edited_id_).c_str()));
  if (SUCCEEDED(hr)) hr = of_class->Create(Variant(u"Class"), zqlOpEqual, Variant(u".rinvoke"));
  // Class = ".rinvoke" AND Parent = the edited object.
  if (SUCCEEDED(hr)) hr = of_class->SplitToLeft(Variant(static_cast<IDispatch*>(of_parent.Get())), zqlOpAnd);
  if (FAILED(hr)) return hr;
  return (*query)->putref_Item(of_class.Get());
}

// May be called again to start over: the earlier relations and marks are dropped before anything
// is read.
HRESULT CZHyperlinkChecker::LoadLinks() {
  if (!workspace_) return E_INVALIDARG;
  try {
    relations_.Reset();
    relation_index_.Reset();
    links_.clear();
    ComPtr<IZQL> query;
    HRESULT hr = CreateInvokeQuery(&query);
    if (FAILED(hr)) return hr;
    ComPtr<IZObjects> relations;
    hr = workspace_->ReadObjects(query.Get(), nullptr, zlvReadDefault, relations.Out());
    if (FAILED(hr)) return hr;
    if (!relations) return E_UNEXPECTED;
    ComPtr<IZRelations> index;
    // The same collection seen through a second interface: Find looks up targets by identifier,
    // while GetFirstParent leads from a target to its relation.
    hr = relations.As(&index);
    if (FAILED(hr)) return hr;
    LONG count = 0;
    hr = relations->get_Count(&count);
    if (FAILED(hr)) return hr;
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IZObject> relation;
      hr = relations->get_Item(i, relation.Out());
      if (FAILED(hr)) return hr;
      if (!relation) continue;
      ZID child{};
      hr = relation->GetId(ZMASK_CHILD, &child);
      if (FAILED(hr)) return hr;
      // False means no link has been seen yet. Several relations to the same child share one
      // entry.
      links_.emplace(child, false);
    }
    // Published only once the whole list is read. After a failure halfway both members stay empty,
    // so CheckLink refuses to work and RemoveStaleRelations deletes nothing on the strength of a
    // partial list.
    relations_ = relations;
    relation_index_ = index;
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// Text shown for the link in the report. Set it before the CheckLink call it belongs to; CheckLink
// clears it once it has judged an identifier.
void CZHyperlinkChecker::SetLinkText(std::u16string_view text) {
  link_text_.assign(text);
}

// Links that don't point into the base are accepted without further checks; one that does but
// carries no identifier gives E_FAIL. A problem with the target is not an error: it goes to the
// report and the result is still S_OK.
HRESULT CZHyperlinkChecker::CheckLink(std::u16string_view text) {
  if (!relations_ || !relation_index_ || !workspace_) return E_UNEXPECTED;
  try {
    // The comparison is case-sensitive, so the text has to arrive in upper case. The second search
    // starts at position 1 and ignores a match at the very beginning.
    const bool into_base =
        text.find(u"DIAGRAM.ZHT") != text.npos || text.find(u"LUMERON.DLL", 1) != text.npos;
    if (!into_base) return S_OK;
    const std::optional<std::u16string_view> found = IdOf(text);
    if (!found) return E_FAIL;
    const std::u16string_view digits = *found;
    bool sound = digits.size() == kIdDigits;
    for (char16_t c : digits) sound = sound && IsHexDigit(c);
    const std::u16string id_text(digits);
    HRESULT hr = S_OK;
    if (!sound) {
      // Not an identifier: listed for the report under its own text, since distinct malformed
      // texts may read as one identifier; no relation made.
      AddWrongId(id_text);
      link_text_.clear();
      return S_OK;
    }
    ZID id{};
    ZIdFromText(id_text.c_str(), &id);
    // A target is new when neither a loaded relation nor an earlier link named it. With a relation
    // to A loaded, a link to A goes to CheckKnownTarget, a first link to B to CheckNewTarget, and
    // a second link to B to CheckKnownTarget.
    if (MarkLink(id)) {
      hr = CheckNewTarget(id);
    } else {
      hr = CheckKnownTarget(id);
    }
    link_text_.clear();
    return hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// For "X?GUID=1&ID=ABC#Y", kFirstId stops at the "ID=" inside GUID and yields "1&ID=ABC#Y". The
// other rule skips that one, since a U precedes it, accepts the one after the ampersand and yields
// "ABC".
std::optional<std::u16string_view> CZHyperlinkChecker::IdOf(std::u16string_view text) const {
  if (id_rule_ == IdRule::kFirstId) {
    const size_t at = text.find(u"ID=", 1);
    if (at == text.npos) return std::nullopt;
    return text.substr(at + 3, kIdDigits);
  }
  // Starting at 1 keeps text[at - 1] inside the text.
  for (size_t at = text.find(u"ID=", 1); at != text.npos; at = text.find(u"ID=", at + 1)) {
    if (text[at - 1] != u'?' && text[at - 1] != u'&') continue;
    const std::u16string_view value = text.substr(at + 3);
    // Past the 32 digits the value is wrong anyway: a longer one is listed by its start.
    return value.substr(0, std::min(value.find_first_of(u"&#"), kMaxWrongIdText));
  }
  return std::nullopt;
}

// Marks the target as linked, which spares its relation from RemoveStaleRelations, and returns
// true if the identifier was not known before.
bool CZHyperlinkChecker::MarkLink(REFZID id) {
  auto [entry, added] = links_.try_emplace(id, true);
  entry->second = true;
  return added;
}

// Used for targets that get no relation. The next link to the same identifier then counts as new
// again, runs through CheckNewTarget and raises the count of its problem entry.
void CZHyperlinkChecker::ForgetLink(REFZID id) {
  links_.erase(id);
}

HRESULT CZHyperlinkChecker::CheckNewTarget(REFZID id) {
  ComPtr<IZQL> query;
  HRESULT hr = CreateIdQuery(id, &query);
  if (FAILED(hr)) return hr;
  ComPtr<IZObject> target;
  hr = ReadFirstObject(workspace_.Get(), query.Get(), &target);
  // Tests the object rather than the result, because "not found" is a success code. A failed read
  // lists the target too, but its error is still returned.
  if (!target) {
    AddProblem(kNotInBase, id, IdText(id));
    ForgetLink(id);
    return FAILED(hr) ? hr : S_OK;
  }
  // Compared with S_OK exactly, since S_FALSE would also pass SUCCEEDED. The identifier stays
  // marked here, so a further link to it reaches CheckKnownTarget, which finds it in the
  // kNonCurrent list and just counts it.
  if (target->IsDeleted() == S_OK) {
    ZID own{};
    Bstr name;
    hr = target->GetId(ZMASK_ID, &own);
    if (FAILED(hr)) return hr;
    target->GetName(ZMASK_ID, ZDISPNAME_NORMAL, name.Out());
    AddProblem(kNonCurrent, own,
               name.Get() ? std::u16string_view(name.Get(), SysStringLen(name.Get())) : u"");
    return S_OK;
  }
  if (InlineIsEqualZID(id, edited_id_)) {
    AddProblem(kSelfLink, id, edited_name_);
    ForgetLink(id);
    return S_OK;
  }
  return CreateLinkRelation(id);
}

HRESULT CZHyperlinkChecker::CheckKnownTarget(REFZID id) {
  auto listed = lists_[kNonCurrent].find(id);
  if (listed != lists_[kNonCurrent].end()) {
    // A target listed as not current was dealt with at its first link: its relation is
    // removed already, or it never had one. Going on would remove that relation a second time
    // and add the link to the list again, counting it twice; so each later link counts once.
    ++listed->second.count;
    return S_OK;
  }
  ComPtr<IZObject> target;
  HRESULT hr = relations_->Find(id, target.Out());
  if (FAILED(hr)) return hr;
  if (!target) return S_OK;
  if (target->IsDeleted() == S_OK) {
    Bstr name;
    target->GetName(ZMASK_ID, ZDISPNAME_NORMAL, name.Out());
    ZID own{};
    hr = target->GetId(ZMASK_ID, &own);
    if (FAILED(hr)) return hr;
    // The result is held until the problem is listed, so the report mentions the target even if
    // removing its relation fails.
    hr = RemoveLinkRelation(target.Get());
    AddProblem(kNonCurrent, own,
               name.Get() ? std::u16string_view(name.Get(), SysStringLen(name.Get())) : u"");
    return hr;
  }
  ComPtr<IZObject> relation;
  hr = relation_index_->GetFirstParent(target.Get(), relation.Out());
  if (FAILED(hr)) return hr;
  // A live relation needs nothing more. A deleted one is restored below, because the document
  // links to the target again.
  if (!relation || relation->IsDeleted() != S_OK) return S_OK;
  ComPtr<IZUpdateObject> update;
  hr = workspace_->UpdateObject(relation.Get(), update.Out());
  if (FAILED(hr)) return hr;
  if (!update) return E_UNEXPECTED;
  return update->Restore();
}

// The first link to a target decides the text shown; later ones only raise the count.
void CZHyperlinkChecker::AddProblem(ListKind list, REFZID id, std::u16string_view text) {
  flags_[list] = true;
  auto [entry, added] = lists_[list].try_emplace(id);
  if (!added) {
    ++entry->second.count;
    return;
  }
  SetShownText(&entry->second, text);
}

void CZHyperlinkChecker::AddWrongId(std::u16string_view id_text) {
  flags_[kWrongId] = true;
  auto [entry, added] = wrong_ids_.try_emplace(std::u16string(id_text));
  if (!added) {
    ++entry->second.count;
    return;
  }
  SetShownText(&entry->second, id_text);
}

// A link text of Manual gives " Manual" with a trailing space. With no link text, the given name
// or identifier is shown and followed by ( Imagen ).
void CZHyperlinkChecker::SetShownText(Problem* problem, std::u16string_view text) {
  std::u16string& shown = problem->text;
  shown = u"\" ";
  if (!link_text_.empty()) {
    shown += link_text_;
    shown += u"\" ";
  } else {
    // Without a text of its own the link is taken for an image.
    shown += text;
    shown += u"\" ( Imagen ) ";
  }
}

HRESULT CZHyperlinkChecker::CreateLinkRelation(REFZID id) {
  const HANDLE heap = GetProcessHeap();
  PZPERSIST record = ZPersistAlloc(heap, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  if (!record) return E_OUTOFMEMORY;
  record->Mask = ZMASK_PARENT | ZMASK_CHILD | ZMASK_CLASS;
  record->Parent = edited_id_;
  record->Child = id;
  record->Class = ZKEY_RINVOKE;
  // Has to follow the assignments above, as the checksum is taken over the filled record.
  ZPersistSetCheckSum(record);
  ComPtr<IZObject> relation;
  const HRESULT hr = workspace_->CreateObject(record, relation.Out());
  // The record is this method's own and is released whether or not the creation succeeded.
  ZPersistFree(heap, record);
  return hr;
}

// Either destroys the relation outright or marks it as deleted, depending on the workspace's
// state. A target without a relation is a success.
HRESULT CZHyperlinkChecker::RemoveLinkRelation(IZObject* target) {
  ComPtr<IZObject> relation;
  HRESULT hr = relation_index_->GetFirstParent(target, relation.Out());
  if (FAILED(hr)) return hr;
  if (!relation) return S_OK;
  ComPtr<IZObject> state;
  hr = workspace_->get_State(state.Out());
  if (FAILED(hr)) return hr;
  ZID state_id{};
  if (state) {
    hr = state->GetId(ZMASK_ID, &state_id);
    if (FAILED(hr)) return hr;
  }
  ZID relation_state{};
  if (FAILED(relation->GetId(ZMASK_STATE, &relation_state))) relation_state = ZID{};
  // A relation belonging to the workspace's current state is destroyed, as is any relation while
  // the workspace is in the system state. One from another state is only marked as deleted, which
  // CheckKnownTarget can later undo with Restore.
  if (InlineIsEqualZID(state_id, kSystemStateId) || InlineIsEqualZID(relation_state, state_id)) {
    return workspace_->DestroyObject(relation.Get());
  }
  if (relation->IsDeleted() == S_OK) return S_OK;
  ComPtr<IZUpdateObject> update;
  hr = workspace_->UpdateObject(relation.Get(), update.Out());
  if (FAILED(hr)) return hr;
  if (!update) return E_UNEXPECTED;
  return update->Delete();
}

// Stops at the first failure and returns it. The loaded data is dropped in either case, so a
// second call, such as the destructor's, does nothing, and CheckLink needs a new LoadLinks.
HRESULT CZHyperlinkChecker::RemoveStaleRelations() {
  HRESULT hr = S_OK;
  if (relations_ && relation_index_ && workspace_) {
    for (const auto& [id, linked] : links_) {
      if (linked) continue;
      ComPtr<IZObject> target;
      hr = relations_->Find(id, target.Out());
      if (SUCCEEDED(hr) && target) hr = RemoveLinkRelation(target.Get());
      if (FAILED(hr)) break;
    }
  }
  relations_.Reset();
  relation_index_.Reset();
  links_.clear();
  return hr;
}

// Moves the listed problems into report_, which keeps growing: a later call returns the earlier
// text plus whatever was found since. Call it after the last CheckLink, because emptying the
// kNonCurrent list also removes the entries by which CheckKnownTarget recognises targets already
// dealt with. With no problems the result is an empty string and S_OK.
HRESULT CZHyperlinkChecker::BuildReport(BSTR* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  try {
    for (int list = 0; list < kListCount; ++list) {
      if (!flags_[list]) continue;
      flags_[list] = false;
      if (list == kWrongId) {
        AppendReport(wrong_ids_, kSections[list].one, kSections[list].several);
        wrong_ids_.clear();
      } else {
        AppendReport(lists_[list], kSections[list].one, kSections[list].several);
        lists_[list].clear();
      }
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  *out = SysAllocStringLen(report_.data(), static_cast<UINT>(report_.size()));
  return *out || report_.empty() ? S_OK : E_OUTOFMEMORY;
}

// A template because the wrong identifiers are keyed by text and the other lists by ZID; only the
// entries are used. The header is written once per checker, before the first section.
template <class List>
void CZHyperlinkChecker::AppendReport(const List& list, std::u16string_view one,
                                      std::u16string_view several) {
  if (!header_written_) {
    report_ += u"Nombre del Objeto editado: ";
    report_ += edited_name_;
    report_ += u"\n \n";
    header_written_ = true;
  }
  report_ += list.size() == 1 ? one : several;
  for (const auto& [id, entry] : list) AppendLinkLine(entry);
  report_ += u"\n";
}

void CZHyperlinkChecker::AppendLinkLine(const Problem& entry) {
  report_ += u"-";
  report_ += entry.text;
  // The number appears only for repeated links: a count of 3 adds ( 3 ) after the text.
  if (entry.count >= 2) {
    report_ += u" ( ";
    for (char c : std::to_string(entry.count)) report_ += static_cast<char16_t>(c);
    report_ += u" ) ";
  }
  report_ += u"\n";
}

}  // namespace zelvo::hyperlinks
