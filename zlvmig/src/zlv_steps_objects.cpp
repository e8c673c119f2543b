// The first four steps of a run: the folders ("Objetos", the prefix folders of the manual's
// roots, the six categories), the verbs, the objects of every type with a class key, and the
// relations of the manual's links between them.
#include <string>
#include <vector>

#include "interfaces/zio/zworkspace.h"
#include "platform/com/bstr.h"
#include "platform/com/variant.h"
#include "platform/sys/text.h"
#include "zlvmig/src/zlv_convert.h"
#include "zlvmig/src/zlv_objects.h"

namespace zelvo::zlvmig {
namespace {

/// Sets of the manual read here.
constexpr int kVerbCategorySet = 20000;
constexpr int kVerbSet = 20001;
constexpr int kVerbDescriptionSet = 20002;
constexpr int kResponsibleSet = 20026;
constexpr int kResponsibleOwnerSet = 20027;
constexpr int kComponentSet = 20030;
constexpr int kComponentOwnerSet = 20031;
constexpr int kHierarchySet = 20024;
constexpr int kHierarchyOwnerSet = 20025;

/// The verb type record: type 6, group 0.
constexpr uint16_t kVerbType = 6;

/// The six category folders, by category index.
constexpr const char16_t* kCategoryNames[] = {u"Procesos", u"Normativas", u"Organigrama",
                                              u"Agentes",  u"Flujos",     u"Componentes"};

/// The link sets CreateHierarchies converts for each new object, in order, with the text of
/// their failure.
struct LinkSet {
  int set;
  int owner_set;
  const char16_t* failure;
};
// The order matters beyond the conversion itself: the first entry's text also serves
// CreateHierarchies for a failure that comes before any set has been tried, such as a parent whose
// id cannot be read.
constexpr LinkSet kLinkSets[] = {
    {kResponsibleSet, kResponsibleOwnerSet, u"Error asignando Responsables a Instrumentos "},
    {kComponentSet, kComponentOwnerSet, u"Error creando Componentes "},
    {kHierarchySet, kHierarchyOwnerSet, u"Error creando Relaciones Jerárquicas "},
};

/// The responsible link whose code makes no relation.
constexpr char kNoRelationCode[] = "SO";

std::string Ansi(std::u16string_view text) {
  return Utf16ToAnsi(text);
}

/// The zero-terminated text at the start of a record, within the record.
std::string LeadingText(const std::vector<uint8_t>& record) {
  return OldText(record, 0, record.size());
}

/// Whether the record is an object of the type and group.
bool IsOld(const std::vector<uint8_t>& record, uint16_t type, uint16_t group) {
  // The size is tested first, so the type and group fields are read only from a record long enough
  // to hold them.
  return record.size() >= kOldObjectSize && OldField16(record, kOldTypeAt) == type &&
         OldField16(record, kOldGroupAt) == group;
}

/// The class of the verbs of a category.
ZID VerbClass(const std::string& category) {
  // The category's text is matched exactly. Any other text, an empty one included, falls through
  // to the action class, so a verb is never left without a class.
  if (category == "Origen de Soporte") return ZIdKey(".verb_begin");
  if (category == "Fin de Soporte") return ZIdKey(".verb_end");
  return ZIdKey(".verb_action");
}

}  // namespace

// Reads the fields with no size test of its own; ReportOld makes that test before it calls.
void CZZLVConvert::OldNames(const std::vector<uint8_t>& old_record, uint16_t* type, uint16_t* group,
                            std::u16string* name) {
  *type = OldField16(old_record, kOldTypeAt);
  *group = OldField16(old_record, kOldGroupAt);
  *name = AnsiToUtf16(OldText(old_record, kOldNameAt, kOldNameSize));
}

// Adds to a report what the old record says of its object. A record shorter than kOldObjectSize,
// such as one that could not be read, is reported with type 0, group 0 and no name. When
// failure_cause_ holds text, it follows the step's own text and is closed by "; ".
HRESULT CZZLVConvert::ReportOld(const char16_t* text, HRESULT failure, const std::vector<uint8_t>& old_record,
                                DbAddress address) {
  uint16_t type = 0;
  uint16_t group = 0;
  std::u16string name;
  if (old_record.size() >= kOldObjectSize) OldNames(old_record, &type, &group, &name);
  if (failure_cause_.empty()) return ReportError(text, failure, type, group, name, address);
  return ReportError(text + failure_cause_ + u"; ", failure, type, group, name, address);
}

// One step of a walk over the objects of a type and group. An address of 0 starts the walk, any
// other continues after it, and 0 with a success code on return means the end. A failed search
// leaves address and record as they were, while a failed read has already moved address to the
// record that could not be read.
HRESULT CZZLVConvert::ReadByKey(uint16_t type, uint16_t group, DbAddress* address,
                                std::vector<uint8_t>* record) {
  DbAddress next = 0;
  HRESULT hr = *address ? db_.NextByKey(*address, &next) : db_.FindFirstByKey(type, group, nullptr, &next);
  // Keys are walked forward: an address met again would walk for ever.
  if (FAILED(hr) || next == *address) next = 0;
  // Only a search that succeeded and found nothing sets the address to 0; after a failure the
  // caller still has the last address for its report.
  if (FAILED(hr) || !next) {
    if (SUCCEEDED(hr)) *address = 0;
    return hr;
  }
  *address = next;
  record->clear();
  hr = db_.ReadRecord(next, record);
  // The first record that is not of this type and group ends the walk as a normal end, not as a
  // failure. The record has been overwritten by then, so a caller must look at the address before
  // using it.
  if (SUCCEEDED(hr) && !IsOld(*record, type, group)) *address = 0;
  return hr;
}

// Makes the root folder, then one folder per prefix and one per category beneath it. The root
// comes first because its id is the parent of all the others. If it cannot be made, the run goes
// on with parent_ in its place, whereas a prefix or category folder that fails ends the step.
HRESULT CZZLVConvert::CreateCategories() {
  ComPtr<IZObject> root;
  if (FAILED(CreateFolder("Objetos", nullptr, root.Out(), nullptr)) || !root) {
    Trace("CZZLVConvert::CreateCategories root folder not made");
    root = parent_;
  }
  SetRootFolder(root.Get());
  ZID root_id{};
  (void)RootFolderId(&root_id);

  // The roots: prefixes each ended by a comma; what follows the last comma is not one.
  Bstr roots;
  if (FAILED(db_.ReadRoots(roots.Out()))) {
    // A manual without its settings file has no prefixes.
    SetErrorInfo(0, nullptr);
    roots.Reset();
  }
  // Collects one prefix at a time and stores it at its comma. A blank at either end becomes an
  // underscore, one character at each end at most: " A ,BC,D" gives "_A_" and "BC", and "D" is
  // dropped because no comma follows it. Two commas in a row add nothing.
  std::u16string collected;
  for (char16_t c : roots.View()) {
    if (c != u',') {
      collected += c;
      continue;
    }
    if (!collected.empty()) {
      if (collected.front() == u' ') collected.front() = u'_';
      if (collected.back() == u' ') collected.back() = u'_';
      AddPrefixFolder(collected, nullptr);
    }
    collected.clear();
  }
  // The folders are made in a second pass, after the whole text has been split. The loop binds by
  // reference, so each new object lands in prefix_folders_ itself.
  for (auto& [prefix, folder] : prefix_folders_) {
    const HRESULT hr = CreateFolder(Ansi(prefix), &root_id, folder.Out(), nullptr);
    if (FAILED(hr)) return ReportError(u"Error creando Carpetas (Prefijos): ", hr, 0, 0, collected);
  }

  // The position in kCategoryNames is the index under which SetCategoryFolder files the folder, so
  // reordering the names changes which folder an index stands for.
  for (int index = 0; index < static_cast<int>(std::size(kCategoryNames)); ++index) {
    ComPtr<IZObject> folder;
    const HRESULT hr = CreateFolder(Ansi(kCategoryNames[index]), &root_id, folder.Out(), nullptr);
    if (FAILED(hr)) return ReportError(u"Error creando Categorías", hr);
    SetCategoryFolder(index, folder.Get());
  }
  return S_OK;
}

// Walks two nested sets, the categories under the verb type record and the verbs under each
// category, and makes one object per verb. The category decides the class of its verbs but gets no
// object of its own. The id of each verb is kept in maps_.verbs under its old address.
HRESULT CZZLVConvert::CreateVerbs() {
  DbAddress type_record = 0;
  HRESULT hr = db_.FindTypeRecord(kVerbType, 0, &type_record);
  if (FAILED(hr)) {
    Variant where(Bstr(u"CZLVConvert::CreateVerbs").Get());
    (void)CreateZError(ZGetThisModule(), ZLV_E_FAIL, &where, S_OK);
    return ZLV_E_FAIL;
  }
  // A manual without the verb type record has no verbs. Returning here, before the folder is made,
  // leaves no empty "Verbos" folder behind.
  if (!type_record) return S_OK;

  ComPtr<IZObject> folder;
  ZID folder_id{};
  hr = CreateFolder("Verbos", nullptr, folder.Out(), &folder_id);
  if (FAILED(hr)) return ReportError(u"Error creando Verbos: ", hr);

  // Declared outside both loops so that the report at the end can name the last verb whose record
  // was read.
  std::string verb_name;
  DbAddress category = 0;
  hr = db_.FirstMember(type_record, kVerbCategorySet, &category);
  while (SUCCEEDED(hr) && category) {
    std::vector<uint8_t> category_record;
    hr = db_.ReadRecord(category, &category_record);
    if (FAILED(hr)) return ReportError(u"Error leyendo categorías de Verbos", hr);
    const ZID verb_class = VerbClass(LeadingText(category_record));
    DbAddress verb = 0;
    hr = db_.FirstMember(category, kVerbSet, &verb);
    while (SUCCEEDED(hr) && verb) {
      std::vector<uint8_t> verb_record;
      hr = db_.ReadRecord(verb, &verb_record);
      if (FAILED(hr)) break;
      verb_name = LeadingText(verb_record);
      Bstr description;
      hr = db_.ReadLines(verb, kVerbDescriptionSet, description.Out());
      ComPtr<IZObject> made;
      if (SUCCEEDED(hr)) {
        hr = CreateNamedObject(&verb_class, nullptr, verb_name, description.View(), &folder_id, nullptr,
                               made.Out());
      }
      ZID verb_id{};
      // A creation that reports success but hands back no object counts as a failure, since there
      // would be no id to store.
      if (SUCCEEDED(hr)) hr = made ? made->GetId(ZMASK_ID, &verb_id) : E_FAIL;
      if (FAILED(hr)) break;
      maps_.verbs[verb] = verb_id;
      hr = db_.NextMember(verb, kVerbSet, &verb);
    }
    // A failure in the inner loop only leaves that loop. Without this test, the NextMember call
    // below would overwrite hr and the error would be lost.
    if (FAILED(hr)) break;
    hr = db_.NextMember(category, kVerbCategorySet, &category);
  }
  if (FAILED(hr)) return ReportError(u"Error creando Verbos: ", hr, 0, 0, AnsiToUtf16(verb_name));
  return S_OK;
}

// For each type and group that ZLVTypeWalk yields, reads the old records one by one through
// ReadByKey and hands each to ConvertObject. Starting address at 0 for each pair makes ReadByKey
// search from the first record of that key. The first failure ends the whole step.
HRESULT CZZLVConvert::CreateObjects() {
  ZLVTypeWalk walk;
  uint16_t type = 0;
  uint16_t group = 0;
  std::vector<uint8_t> record;
  for (bool more = walk.FirstType(&type, &group); more; more = walk.NextType(&type, &group)) {
    DbAddress address = 0;
    HRESULT hr = ReadByKey(type, group, &address, &record);
    while (SUCCEEDED(hr) && address) {
      hr = ConvertObject(nullptr, nullptr, static_cast<int32_t>(address), record, 0, &db_);
      if (SUCCEEDED(hr)) hr = ReadByKey(type, group, &address, &record);
    }
    // Address and record still hold what ReadByKey or ConvertObject was working on, so the report
    // can name the object. If the search for a next record failed, they name the last object
    // converted.
    if (FAILED(hr)) return ReportOld(u"Error creando Objetos: ", hr, record, address);
  }
  return S_OK;
}

// Needs the objects of CreateObjects, since it walks maps_.objects, which gives for each old
// address the new objects made from it. Each of those objects becomes the parent in one
// ConvertLinks call per entry of kLinkSets.
HRESULT CZZLVConvert::CreateHierarchies() {
  // What earlier steps left pending reaches the server now: an object whose relations fail
  // drops only its own changes.
  HRESULT hr = workspace_->Flush();
  if (FAILED(hr)) return hr;
  DbAddress address = 0;
  ComPtr<IZObjects> made;
  // The walk ends when First or Next returns a failure code, so running out of entries is the
  // normal way out and is not reported.
  for (HRESULT walk = maps_.objects.First(&address, made.Out()); SUCCEEDED(walk);
       walk = maps_.objects.Next(&address, made.Out())) {
    LONG count = 0;
    hr = made->get_Count(&count);
    const LinkSet* failed = nullptr;
    for (LONG i = 0; i < count && SUCCEEDED(hr); ++i) {
      ComPtr<IZObject> parent;
      hr = made->get_Item(i, parent.Out());
      ZID parent_id{};
      if (SUCCEEDED(hr)) hr = parent ? parent->GetId(ZMASK_ID, &parent_id) : E_FAIL;
      for (const LinkSet& links : kLinkSets) {
        if (FAILED(hr)) break;
        // ConvertLinks returns S_FALSE for a failure it has already reported. That counts as
        // success here, so the next set is still converted; only a failure code stops the step.
        hr = ConvertLinks(address, parent_id, links.set, links.owner_set);
        if (FAILED(hr)) failed = &links;
      }
    }
    // The heap is checked once per old address, even after a failed conversion, but a conversion
    // failure is the one returned when both occur.
    const HRESULT heap = CheckHeap();
    if (FAILED(hr)) {
      std::vector<uint8_t> record;
      if (FAILED(db_.ReadRecord(address, &record))) record.clear();
      return ReportOld(failed ? failed->failure : kLinkSets[0].failure, hr, record, address);
    }
    if (FAILED(heap)) return heap;
  }
  return S_OK;
}

// Makes the agent that stands for a procedure of another manual, at most once per old address:
// several owners may link to the same child, and later calls find it in maps_.external_procedures
// and return at once.
HRESULT CZZLVConvert::CreateExternalAgent(const ZID& parent, DbAddress address,
                                          const std::vector<uint8_t>& old_record) {
  if (maps_.external_procedures.Contains(address)) return S_OK;
  const ZID agent_class = ZIdKey(".ea");
  const bool nested = in_nested_creation_;
  in_nested_creation_ = true;
  ComPtr<IZObject> made;
  HRESULT hr = CreateOldObject(&agent_class, nullptr, &parent, old_record, {}, nullptr, made.Out());
  // The earlier value is put back before the result is tested, so that a failure does not leave
  // the flag set, and a call made while it was already set does not clear it.
  in_nested_creation_ = nested;
  if (FAILED(hr)) return hr;
  if (!made) return E_FAIL;
  return maps_.external_procedures.Add(address, made.Get());
}

HRESULT CZZLVConvert::AbortObject(const char16_t* text, HRESULT failure,
                                  const std::vector<uint8_t>& old_record, DbAddress address) {
  // The abort must not lose the failure's own error information, which the report keeps.
  ComPtr<IErrorInfo> pending;
  if (GetErrorInfo(0, pending.Out()) != S_OK) pending.Reset();
  const HRESULT aborted = workspace_->Abort();
  if (FAILED(aborted)) Trace("CZZLVConvert::AbortObject hr=0x%X", static_cast<unsigned>(aborted));
  SetErrorInfo(0, pending.Get());
  return ReportOld(text, failure, old_record, address);
}

// Converts the links of one set from one owner into relations of parent. Relations are flushed
// once at the end, and a failure on the way aborts the workspace's pending changes. A child with
// several new objects gets one relation for each of them.
HRESULT CZZLVConvert::ConvertLinks(DbAddress owner, const ZID& parent, int set, int owner_set) {
  std::vector<uint8_t> owner_record;
  DbAddress child = 0;
  DbAddress link = 0;
  HRESULT hr = db_.FirstLink(owner, set, owner_set, &child, &link);
  if (SUCCEEDED(hr)) hr = db_.ReadRecord(owner, &owner_record);
  if (SUCCEEDED(hr) && owner_record.size() < kOldObjectSize) hr = E_FAIL;
  const uint32_t owner_code =
      OldTypeCode(OldField16(owner_record, kOldTypeAt), OldField16(owner_record, kOldGroupAt));
  bool made_any = false;
  while (SUCCEEDED(hr) && link) {
    std::vector<uint8_t> child_record;
    hr = db_.ReadRecord(child, &child_record);
    if (FAILED(hr)) break;
    uint16_t child_type = 0;
    uint16_t child_group = 0;
    std::u16string child_name;
    OldNames(child_record, &child_type, &child_group, &child_name);
    // Children of type 0, group 2 are passed over in silence: no relation is made and no missing
    // child is reported.
    const bool activity = child_type == 0 && child_group == 2;
    ComPtr<IZObjects> children;
    if (child_type == 0 && child_group == 1 && set == kComponentSet) {
      // The folder is made when the first such child turns up and then reused, so a manual without
      // external procedures does not get an empty one.
      if (!external_procedures_folder_) {
        ZID root{};
        (void)RootFolderId(&root);
        hr =
            CreateFolder(Ansi(u"Procedimientos externos"), &root, external_procedures_folder_.Out(), nullptr);
      }
      ZID folder{};
      if (SUCCEEDED(hr)) hr = external_procedures_folder_->GetId(ZMASK_ID, &folder);
      if (SUCCEEDED(hr)) hr = CreateExternalAgent(folder, child, child_record);
      if (FAILED(hr)) break;
      (void)maps_.external_procedures.Get(child, children.Out());
    } else if (!activity) {
      (void)maps_.objects.Get(child, children.Out());
    }
    if (!activity) {
      LONG count = 0;
      if (children) (void)children->get_Count(&count);
      // A child without a new object is reported but does not stop the set: the result is ignored,
      // hr stays a success and the loop moves on to the next link.
      if (count == 0) {
        (void)ReportError(u"Error creando relación. No se encontró el hijo: ", S_OK, child_type, child_group,
                          child_name, owner);
      }
      const char* key = GetRelationKey(owner_code, OldTypeCode(child_type, child_group), set);
      // The link's own record is read only for responsible links that have a relation key.
      // Clearing the key skips the loop below, so a link whose first two bytes are the no-relation
      // code adds nothing and is not an error.
      if (key && set == kResponsibleSet) {
        std::vector<uint8_t> link_record;
        hr = db_.ReadRecord(link, &link_record);
        if (FAILED(hr)) break;
        if (OldText(link_record, 0, 2) == kNoRelationCode) key = nullptr;
      }
      for (LONG i = 0; key && i < count && SUCCEEDED(hr); ++i) {
        ComPtr<IZObject> object;
        hr = children->get_Item(i, object.Out());
        ZID child_id{};
        if (SUCCEEDED(hr)) hr = object ? object->GetId(ZMASK_ID, &child_id) : E_FAIL;
        ComPtr<IZObject> relation;
        if (SUCCEEDED(hr)) hr = ConvertRelation(parent, child_id, key, nullptr, false, relation.Out());
        if (SUCCEEDED(hr)) made_any = true;
      }
      if (FAILED(hr)) break;
    }
    hr = db_.NextLink(link, set, owner_set, &child, &link);
  }
  const char16_t* failure = nullptr;
  if (FAILED(hr)) {
    failure = u"No se pudo agregar la relación con ";
  } else if (made_any) {
    // Flushing within this call lets a refused relation be reported against this owner. Nothing is
    // flushed when no relation was made.
    hr = workspace_->Flush();
    if (FAILED(hr)) failure = u"After Flush: No se pudo agregar la relación con ";
  }
  if (!failure) return S_OK;
  // Reported here: the caller goes on with its next object, and learns of the failure by S_FALSE.
  const HRESULT reported = AbortObject(failure, hr, owner_record, owner);
  // A failure code from the report itself goes to the caller and ends the step, while a report
  // that succeeds lets the run continue.
  return FAILED(reported) ? reported : S_FALSE;
}

}  // namespace zelvo::zlvmig
