/*
 * Gathers the changes made to one object and turns them into a record to be saved. Init names the
 * workspace state and the object, both held without a reference. The setters then check that the
 * object may change, keep the new value in pending_ or in a member beside it, and set its bit in
 * pending_->Mask, which decides what SaveRecord writes. Save and SaveForWire build that record and
 * leave the changes pending. Flush writes them into the object itself and, through Abort, lets go
 * of object and state, so Init is needed before the next use.
 */
#include "kbclient/src/update_object.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>

#include "common/shared/zerror_text.h"
#include "common/shared/znames.h"
#include "common/shared/zshared.h"
#include "interfaces/zcommon/zproperties.h"
#include "platform/com/stream.h"
#include "platform/com/variant.h"
#include "platform/sys/heap.h"
#include "platform/xml/mx_writer.h"

namespace zelvo::zio {

namespace {

/// Links are walked at most this far: data from the server may hold cycles or absurd chains.
constexpr size_t kMaxLinkWalk = 100000;

std::u16string_view View(const BSTR text) {
  return text ? std::u16string_view(text, SysStringLen(text)) : u"";
}

/// Two texts are equal when both are empty (or null) or they hold the same characters.
bool SameText(const BSTR a, const BSTR b) {
  return View(a) == View(b);
}

DATE Now() {
  DATE now = 0;
  ZGetCurrentDate(&now);
  return now;
}

// Hands the code back, so a caller can raise the error and return it in one statement.
HRESULT RaiseWith(HRESULT code, Variant argument) {
  CreateZError(ZGetThisModule(), code, &argument, S_OK);
  return code;
}

HRESULT RaiseObject(HRESULT code, IZObject* object) {
  return RaiseWith(code, Variant(static_cast<IUnknown*>(object)));
}

// Tests for S_OK itself, so a null object, a failed read and S_FALSE all count as not being of the
// class.
bool ClassIs(IZObject* object, REFZID key) {
  ZID cls{};
  return object && object->GetId(ZMASK_CLASS, &cls) == S_OK && InlineIsEqualZID(cls, key);
}

// A null object gives the null id.
ZID IdOf(IZObject* object) {
  ZID id{};
  if (object) object->GetId(ZMASK_ID, &id);
  return id;
}

/// True when b is a, or is reached from a along parent and child links: a new parent or child
/// a for which this holds would make b its own ancestor. Each object is visited once.
bool IsReachable(IZObject* a, IZObject* b) {
  const ZID target = IdOf(b);
  std::set<ZID, ZIdLess> seen;
  std::vector<ComPtr<IZObject>> pending{ComPtr<IZObject>(a)};
  // Objects still to be visited wait in pending. When the limit is reached the answer is false, as
  // if b had not been found.
  while (!pending.empty() && seen.size() < kMaxLinkWalk) {
    ComPtr<IZObject> next = std::move(pending.back());
    pending.pop_back();
    ZID id{};
    // An object whose id cannot be read is passed over together with its links. The insert fails
    // for an id seen before, which ends cycles: with A under P and P under A, the walk takes A,
    // then P, and drops the second A.
    if (!next || FAILED(next->GetId(ZMASK_ID, &id)) || !seen.insert(id).second) continue;
    if (InlineIsEqualZID(id, target)) return true;
    for (ULONG link : {static_cast<ULONG>(ZMASK_PARENT), static_cast<ULONG>(ZMASK_CHILD)}) {
      ComPtr<IZObject> linked;
      if (SUCCEEDED(next->GetObject(link, linked.Out())) && linked) pending.push_back(std::move(linked));
    }
  }
  SetErrorInfo(0, nullptr);  // links that are not there leave their errors behind
  return false;
}

/// The size of a stream, which is put back at its start.
HRESULT StreamSize(IStream* stream, uint32_t* size) {
  STATSTG stat{};
  HRESULT hr = stream->Stat(&stat, STATFLAG_NONAME);
  if (FAILED(hr)) return hr;
  // Record lengths are 32 bits wide, so a stream of 4294967296 bytes is refused here where a cast
  // would make it 0.
  if (stat.cbSize.QuadPart > UINT32_MAX) return STG_E_MEDIUMFULL;
  *size = static_cast<uint32_t>(stat.cbSize.QuadPart);
  return stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
}

HRESULT ReadStream(IStream* stream, BYTE* out, uint32_t size) {
  // A stream may hand out less than it was asked for: of 10 bytes a first Read may bring 4, and
  // the next round asks for the other 6.
  while (size > 0) {
    ULONG read = 0;
    HRESULT hr = stream->Read(out, size, &read);
    if (FAILED(hr)) return hr;
    // No bytes means the stream ended before the measured size, and without this test the loop
    // would not end. A count above size would make the unsigned subtraction wrap.
    if (read == 0 || read > size) return STG_E_READFAULT;
    out += read;
    size -= read;
  }
  return S_OK;
}

// Part lengths are in bytes and leave out the terminator: a name of 3 characters takes 6.
void CopyText(PZPERSIST record, ZPart part, const Bstr& text) {
  ZPersistSetPart(record, part, text.Get(), SysStringLen(text.Get()) * 2);
}

}  // namespace

bool ZIsHistoryState(IZObject* state) {
  return ClassIs(state, ZKEY_HIS);
}

// True for an object of class ZKEY_HPRJ, and for one of class ZKEY_PRJ that has such an object
// somewhere above it. Objects of other classes are answered without a walk.
bool ZIsHistoryProject(IZObject* object) {
  if (ClassIs(object, ZKEY_HPRJ)) return true;
  if (!ClassIs(object, ZKEY_PRJ)) return false;
  std::set<ZID, ZIdLess> seen;
  ComPtr<IZObject> above(object);
  bool found = false;
  // The walk starts at the object itself and ends at the first match, at a missing or unreadable
  // parent, or at an id already seen, so a cycle of parents gives false.
  while (!found && above && seen.size() < kMaxLinkWalk && seen.insert(IdOf(above.Get())).second) {
    ComPtr<IZObject> parent;
    if (FAILED(above->GetObject(ZMASK_PARENT, parent.Out()))) break;
    found = ClassIs(parent.Get(), ZKEY_HPRJ);
    above = std::move(parent);
  }
  SetErrorInfo(0, nullptr);
  return found;
}

// Abort comes first because its Refresh still writes to pending_. The null test covers a
// FinalConstruct whose allocation failed.
CZUpdateObject::~CZUpdateObject() {
  Abort();
  if (pending_) ZPersistFree(GetProcessHeap(), pending_);
}

// The record is made with room for no variable part: texts, security, content and properties wait
// in members until SaveRecord knows their sizes.
HRESULT CZUpdateObject::FinalConstruct() {
  pending_ = ZPersistAlloc(GetProcessHeap(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  return pending_ ? S_OK : E_OUTOFMEMORY;
}

// The user name is copied, to be stamped beside the dates at save time. Calling Init again drops
// the changes gathered so far. The object may be null, but what needs one then fails with
// ZIO_E_NO_OBJECT.
HRESULT CZUpdateObject::Init(IZObject* state, IZObject* object, BSTR user_name) {
  if (!state) return E_INVALIDARG;
  state_ = state;
  object_ = object;
  user_name_ = Bstr(View(user_name));
  return Refresh();
}

// Decides whether the object may change, raising code if not. An object in a history state is
// locked unless the workspace's own state is a history project. No object, or one whose state
// cannot be read, counts as free to change.
HRESULT CZUpdateObject::CheckHistory(HRESULT code) {
  if (!object_) return S_OK;
  ComPtr<IZObject> object_state;
  if (FAILED(object_->GetObject(ZMASK_STATE, object_state.Out()))) {
    SetErrorInfo(0, nullptr);
    return S_OK;
  }
  if (!ZIsHistoryState(object_state.Get())) return S_OK;
  if (state_ && ZIsHistoryProject(state_)) return S_OK;
  return ZRaise(code);
}

// Stamps the update date along with the given bits, which also makes SaveRecord write the user
// name as the updating user. With bits of 0 the stamp is all that is recorded.
void CZUpdateObject::Touch(uint32_t bits) {
  pending_->Mask |= bits | ZMASK_UPDATEDATE;
  pending_->UpdateDate = Now();
}

// Nothing is released, since neither pointer was counted.
void CZUpdateObject::LetGo() {
  object_ = nullptr;
  state_ = nullptr;
}

// ---------------------------------------------------------------------------------------------
// IZUpdateObject

HRESULT CZUpdateObject::GetObject(IZObject** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!object_) return ZRaise(ZIO_E_NO_OBJECT);
  *value = object_;
  object_->AddRef();
  return S_OK;
}

// Raises the error that fits the fault. The length limit and the list of forbidden characters go
// along as the error's argument.
HRESULT CheckObjectName(std::u16string_view name) {
  switch (ZCheckNewName(name)) {
    case ZNameFault::kNone:
      return S_OK;
    case ZNameFault::kBlank:
      return ZRaiseText(E_INVALIDARG, u"El nombre no puede estar formado solo por espacios.");
    case ZNameFault::kTooLong:
      return RaiseWith(ZIO_E_NAME_TOO_LONG, Variant(static_cast<LONG>(kZMaxTextChars)));
    case ZNameFault::kForbiddenCharacter:
      return ZRaise(ZIO_E_NAME_CHARACTERS, kZForbiddenNameChars);
  }
  return S_OK;
}

HRESULT CZUpdateObject::SetName(BSTR name) {
  if (object_) {
    // The parent is fetched just to learn whether it can be: an object whose parent cannot be read
    // is not renamed.
    ComPtr<IZObject> parent;
    if (FAILED(object_->GetObject(ZMASK_PARENT, parent.Out()))) return ZRaise(ZIO_E_NO_PARENT);
  }
  const std::u16string_view text = View(name);
  HRESULT hr = CheckObjectName(text);
  if (FAILED(hr)) return hr;
  hr = CheckHistory();
  if (FAILED(hr)) return hr;
  // The comparison uses the name in its editing form. An equal name returns S_FALSE with nothing
  // recorded, so the object does not become dirty through it.
  if (Unchanged(ZMASK_NAME)) {
    Bstr current;
    if (SUCCEEDED(object_->GetName(ZMASK_ID, ZDISPNAME_FOREDITING, current.Out())) &&
        SameText(current.Get(), name))
      return S_FALSE;
  }
  name_ = Bstr(text);
  Touch(ZMASK_NAME);
  return S_OK;
}

// Shared by description and keywords: mask is the field read from the object, bits the one marked
// as changed. A text of exactly kZMaxTextChars characters passes. SameText takes null and empty as
// equal, so setting null over an empty text returns S_FALSE and records nothing.
HRESULT CZUpdateObject::SetText(BSTR text, HRESULT too_long, ULONG mask, uint32_t bits, Bstr* kept) {
  if (View(text).size() > kZMaxTextChars)
    return RaiseWith(too_long, Variant(static_cast<LONG>(kZMaxTextChars)));
  HRESULT hr = CheckHistory();
  if (FAILED(hr)) return hr;
  if (Unchanged(bits)) {
    Bstr current;
    if (SUCCEEDED(object_->GetString(mask, current.Out())) && SameText(current.Get(), text)) return S_FALSE;
  }
  *kept = Bstr(View(text));
  Touch(bits);
  return S_OK;
}

HRESULT CZUpdateObject::SetDescription(BSTR description) {
  return SetText(description, ZIO_E_DESCRIPTION_TOO_LONG, ZMASK_DESCRIPTION, ZMASK_DESCRIPTION,
                 &description_);
}

HRESULT CZUpdateObject::SetKeywords(BSTR keywords) {
  return SetText(keywords, ZIO_E_KEYWORDS_TOO_LONG, ZMASK_KEYWORDS, ZMASK_KEYWORDS, &keywords_);
}

HRESULT CZUpdateObject::SetAttributes(ULONG attributes) {
  HRESULT hr = CheckHistory();
  if (FAILED(hr)) return hr;
  ULONG_PTR current = 0;
  if (Unchanged(ZMASK_ATTRIBUTES) && SUCCEEDED(object_->GetLong(ZMASK_ATTRIBUTES, &current)) &&
      current == attributes)
    return S_FALSE;
  pending_->Attributes = attributes;
  Touch(ZMASK_ATTRIBUTES);
  return S_OK;
}

// The member pointer picks the field, so both dates share this code. Their order is not checked
// here, because they arrive in separate calls; SaveRecord compares them when both are known.
HRESULT CZUpdateObject::SetDate(uint32_t bit, DATE ZPERSIST::*field, DATE date) {
  HRESULT hr = CheckHistory();
  if (FAILED(hr)) return hr;
  DATE current = 0;
  if (Unchanged(bit) && SUCCEEDED(object_->GetDate(bit, &current)) && current == date) return S_FALSE;
  pending_->*field = date;
  Touch(bit);
  return S_OK;
}

HRESULT CZUpdateObject::SetBeginDate(DATE date) {
  return SetDate(ZMASK_BEGINDATE, &ZPERSIST::BeginDate, date);
}

HRESULT CZUpdateObject::SetEndDate(DATE date) {
  return SetDate(ZMASK_ENDDATE, &ZPERSIST::EndDate, date);
}

HRESULT CZUpdateObject::SetClass(IZObject* class_object) {
  if (!class_object) return E_INVALIDARG;
  HRESULT hr = CheckHistory();
  if (FAILED(hr)) return hr;
  ZID id{};
  hr = class_object->GetId(ZMASK_ID, &id);
  if (FAILED(hr)) return hr;
  // The id is for the record to be saved; the pointer is kept so that Flush can give the object
  // its new class.
  pending_->Class = id;
  class_ = ComPtr<IZObject>(class_object);
  Touch(ZMASK_CLASS);
  return hr;
}

// A null format is accepted and recorded as the null id with the bit set. Flush goes by that bit,
// so the null reaches the object too.
HRESULT CZUpdateObject::SetFormat(IZObject* format) {
  HRESULT hr = CheckHistory();
  if (FAILED(hr)) return hr;
  ZID id{};
  if (format) {
    hr = format->GetId(ZMASK_ID, &id);
    if (FAILED(hr)) return hr;
  }
  pending_->Format = id;
  format_ = ComPtr<IZObject>(format);
  Touch(ZMASK_FORMAT);
  return S_OK;
}

HRESULT CZUpdateObject::SetParent(IZObject* parent) {
  if (!parent) return E_INVALIDARG;
  const ZID id = IdOf(parent);
  if (object_) {
    ZID current{};
    // This test has to come before the walk: if the present parent's child link leads to the
    // object, IsReachable would hold and setting the same parent again would be refused.
    if (SUCCEEDED(object_->GetId(ZMASK_PARENT, &current)) && InlineIsEqualZID(current, id)) return S_OK;
    // If B lies under A, making B the parent of A walks from B to A and is refused. The same call
    // refuses an object as its own parent.
    if (IsReachable(parent, object_)) return RaiseObject(ZIO_E_OWN_ANCESTOR, object_);
  }
  HRESULT hr = CheckHistory(ZIO_E_HISTORY_MOVE);
  if (FAILED(hr)) return hr;
  // A history project may move to a parent that is itself a history project, but not out to
  // another kind of parent.
  if (object_ && ZIsHistoryProject(object_) && !ZIsHistoryProject(parent))
    return ZRaise(ZIO_E_HISTORY_PROJECT_MOVE);
  pending_->Parent = id;
  parent_ = ComPtr<IZObject>(parent);
  Touch(ZMASK_PARENT);
  return S_OK;
}

HRESULT CZUpdateObject::SetChild(IZObject* child) {
  if (!child) return E_INVALIDARG;
  // The walk starts at the new child, so an object cannot become its own child or the child of
  // something that already leads to it.
  if (object_ && IsReachable(child, object_)) return RaiseObject(ZIO_E_OWN_ANCESTOR, object_);
  HRESULT hr = CheckHistory();
  if (FAILED(hr)) return hr;
  pending_->Child = IdOf(child);
  child_ = ComPtr<IZObject>(child);
  Touch(ZMASK_CHILD);
  return S_OK;
}

// A null pointer with size 0 is valid and records an empty list. security_recorded_ tells that
// apart from no list at all, which GetPendingSecurity answers with S_FALSE.
HRESULT CZUpdateObject::SetSecurity(void* security, ULONG size) {
  if (!security && size) return E_INVALIDARG;
  HRESULT hr = CheckHistory();
  if (FAILED(hr)) return hr;
  std::vector<BYTE> copy;
  // The copy is built aside, so running out of memory leaves the list recorded earlier untouched
  // and no exception leaves the method.
  try {
    copy.assign(static_cast<const BYTE*>(security), static_cast<const BYTE*>(security) + size);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  security_ = std::move(copy);
  security_recorded_ = true;
  Touch(ZMASK_SECURITY);
  return S_OK;
}

// The content is referenced, not copied: its bytes are read when a record is saved, so it must
// stay readable until then. Null records a change to empty content. Clearing content_of_object_
// stops ObjectContent from serving the old bytes.
HRESULT CZUpdateObject::SetContent(IUnknown* content) {
  HRESULT hr = CheckHistory();
  if (FAILED(hr)) return hr;
  content_ = ComPtr<IUnknown>(content);
  content_of_object_ = false;
  Touch(ZMASK_CONTENT);
  return S_OK;
}

// Writes the object into a memory stream at once, so changes made to it afterwards do not reach
// the content. OleSaveToStream puts the class id before the data.
HRESULT CZUpdateObject::SaveObjectToContent(IUnknown* object) {
  if (!object) return E_INVALIDARG;
  HRESULT hr = CheckHistory();
  if (FAILED(hr)) return hr;
  ComPtr<IPersistStream> persist;
  hr = object->QueryInterface(IidOf<IPersistStream>(), persist.OutVoid());
  if (FAILED(hr)) {
    ComPtr<IPersistStreamInit> init;
    // An object that offers just IPersistStreamInit is told apart by E_NOTIMPL; another gets the
    // error of the first query.
    if (SUCCEEDED(object->QueryInterface(IidOf<IPersistStreamInit>(), init.OutVoid()))) return E_NOTIMPL;
    return hr;
  }
  ComPtr<IStream> stream;
  hr = CreateStreamOnHGlobal(nullptr, TRUE, stream.Out());
  if (FAILED(hr)) return hr;
  hr = OleSaveToStream(persist.Get(), stream.Get());
  if (FAILED(hr)) return hr;
  hr = stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return hr;
  return SetContent(stream.Get());
}

// As with content, the reference is kept and the data is read at save time. Null leaves the
// record's properties part empty.
HRESULT CZUpdateObject::SetProperties(IUnknown* properties) {
  HRESULT hr = CheckHistory();
  if (FAILED(hr)) return hr;
  properties_ = ComPtr<IUnknown>(properties);
  Touch(ZMASK_PROPERTIES);
  return S_OK;
}

HRESULT CZUpdateObject::Refresh() {
  if (pending_) {
    // Clearing the mask is enough for the record's other fields: a value without its bit is not
    // written. The status is worked out again from the object, so a layer starts out with
    // ZSTATUS_LAYER.
    pending_->Mask = 0;
    pending_->Status = object_ && object_->IsLayer() == S_OK ? static_cast<uint32_t>(ZSTATUS_LAYER) : 0u;
  }
  created_ = false;
  name_.Reset();
  description_.Reset();
  keywords_.Reset();
  content_.Reset();
  content_of_object_ = false;
  properties_.Reset();
  state_override_.Reset();
  class_.Reset();
  format_.Reset();
  parent_.Reset();
  child_.Reset();
  security_.clear();
  security_recorded_ = false;
  return S_OK;
}

// Sets its bit directly and not through Touch, so a deletion by itself carries a delete date and
// user but no update date.
HRESULT CZUpdateObject::Delete() {
  if (!object_) return ZRaise(ZIO_E_NO_OBJECT);
  HRESULT hr = CheckHistory(ZIO_E_HISTORY_DELETE);
  if (FAILED(hr)) return hr;
  pending_->Mask |= ZMASK_DELETEDATE;
  pending_->DeleteDate = Now();
  return S_OK;
}

HRESULT CZUpdateObject::Restore() {
  if (!object_) return ZRaise(ZIO_E_NO_OBJECT);
  // Restoring an object that is not deleted succeeds and records nothing.
  if (object_->IsDeleted() != S_OK) return S_OK;
  if (object_->IsValid() != S_OK) return ZRaise(ZIO_E_RESTORE_INVALID);
  ComPtr<IZObject> parent;
  // An object cannot come back under a deleted parent. A parent that cannot be read does not stop
  // the restore, and the error that read may leave is cleared next.
  if (SUCCEEDED(object_->GetObject(ZMASK_PARENT, parent.Out())) && parent && parent->IsDeleted() == S_OK)
    return ZRaise(ZIO_E_RESTORE_PARENT_DELETED);
  SetErrorInfo(0, nullptr);
  HRESULT hr = CheckHistory(ZIO_E_HISTORY_RESTORE);
  if (FAILED(hr)) return hr;
  // A date of 0 with its bit set is how the record says that the object is no longer deleted.
  pending_->DeleteDate = 0;
  Touch(ZMASK_DELETEDATE);
  return S_OK;
}

HRESULT CZUpdateObject::IsNew() {
  return created_ || (pending_->Mask & ZMASK_CREATEDATE) ? S_OK : S_FALSE;
}

// Makes the pending changes describe a whole new object: what the caller has set stays, and the
// rest is filled in from the object's own record. Fields that record lacks become null ids, zeros
// or empty texts.
HRESULT CZUpdateObject::Create() {
  if (!object_) return ZRaise(ZIO_E_NO_OBJECT);
  ComPtr<IZDataObject> data;
  HRESULT hr = object_->QueryInterface(IidOf<IZDataObject>(), data.OutVoid());
  if (FAILED(hr)) return hr;
  PZPERSIST record = nullptr;
  hr = data->GetData(nullptr, &record);
  if (FAILED(hr)) return hr;
  if (!record) return E_POINTER;
  const uint32_t has = record->Mask;
  // A reference, so bits set further down land in pending_ itself, while has keeps what the
  // object's record held at the start.
  uint32_t& mask = pending_->Mask;
  struct Link {
    uint32_t bit;
    ZID ZPERSIST::*field;
  };
  for (const Link& link : {Link{ZMASK_FORMAT, &ZPERSIST::Format}, Link{ZMASK_CLASS, &ZPERSIST::Class},
                           Link{ZMASK_PARENT, &ZPERSIST::Parent}, Link{ZMASK_CHILD, &ZPERSIST::Child}}) {
    // A link the caller has set keeps its value; otherwise the object's is taken, or the null id,
    // so that nothing stale from an earlier use remains.
    if (!(mask & link.bit)) pending_->*link.field = (has & link.bit) ? record->*link.field : ZID{};
  }
  if (!(mask & ZMASK_ATTRIBUTES)) pending_->Attributes = (has & ZMASK_ATTRIBUTES) ? record->Attributes : 0;
  if (!(mask & ZMASK_NAME)) name_ = Bstr::Adopt((has & ZMASK_NAME) ? ZPersistGetNameText(record) : nullptr);
  struct Text {
    uint32_t bit;
    ZPart part;
    Bstr* kept;
  };
  for (const Text& text : {Text{ZMASK_DESCRIPTION, ZPart::kDescription, &description_},
                           Text{ZMASK_KEYWORDS, ZPart::kKeywords, &keywords_}}) {
    if (mask & text.bit) continue;
    *text.kept = Bstr::Adopt((has & text.bit) ? ZPersistGetPartText(record, text.part) : nullptr);
    // An empty description or keyword text does not set its bit here.
    if (!View(text.kept->Get()).empty()) mask |= text.bit;
  }
  if (!(mask & ZMASK_BEGINDATE)) pending_->BeginDate = (has & ZMASK_BEGINDATE) ? record->BeginDate : 0;
  if (!(mask & ZMASK_ENDDATE)) pending_->EndDate = (has & ZMASK_ENDDATE) ? record->EndDate : 0;
  // The access list the object was made with goes with its creation (a copy of an object keeps
  // its permissions); an object made without one is created without one.
  if (!security_recorded_ && (has & ZMASK_SECURITY) && record->SecurityLen) {
    const BYTE* security = ZPersistGetPart(record, ZPart::kSecurity);
    security_.assign(security, security + record->SecurityLen);
    security_recorded_ = true;
  }
  if (!(mask & ZMASK_CONTENT)) {
    content_.Reset();
    // The bytes are not copied. The flag makes ObjectContent look them up in the object's record
    // at save time, which spares a second copy of a large content.
    content_of_object_ = (has & ZMASK_CONTENT) && record->ContentLen;
    if (content_of_object_) mask |= ZMASK_CONTENT;
  }
  if (!(mask & ZMASK_PROPERTIES)) {
    properties_.Reset();
    ComPtr<IZObjectProperties> properties;
    if (SUCCEEDED(object_->GetProperties(properties.Out())) && properties) {
      properties_ = ComPtr<IUnknown>(properties.Get());
      mask |= ZMASK_PROPERTIES;
    }
  }
  SetErrorInfo(0, nullptr);  // an object without content or properties is no failure
  // Set for each creation, whatever the object held, unlike the bits above that depend on a value.
  mask |= 0x30C7C;
  // Drops the layer status that Refresh may have set: what is created is no layer.
  pending_->Status = 0;
  created_ = true;
  return S_OK;
}

// Records no field but the update date, which is enough to make the object dirty and give it a
// record.
HRESULT CZUpdateObject::Sort() {
  HRESULT hr = CheckHistory(ZIO_E_HISTORY_SORT);
  if (FAILED(hr)) return hr;
  Touch(0);
  return S_OK;
}

// Puts the object's present attributes among the changes, unaltered. That makes the object dirty,
// so a save yields a record for it, without stamping an update date.
HRESULT CZUpdateObject::CreateLayer() {
  if (!object_) return ZRaise(ZIO_E_NO_OBJECT);
  ULONG_PTR attributes = 0;
  HRESULT hr = object_->GetLong(ZMASK_ATTRIBUTES, &attributes);
  if (SUCCEEDED(hr)) {
    pending_->Attributes = static_cast<uint32_t>(attributes);
    pending_->Mask |= ZMASK_ATTRIBUTES;
  }
  return hr;
}

// ---------------------------------------------------------------------------------------------
// IZPersistObject

HRESULT CZUpdateObject::IsDirty() {
  return pending_->Mask ? S_OK : S_FALSE;
}

// Returns a pointer into the object's own record, which the caller must not free and may use while
// that record stands. Null with a size of 0 means the content is not the object's or cannot be
// reached.
const BYTE* CZUpdateObject::ObjectContent(uint32_t* size) const {
  *size = 0;
  ComPtr<IZDataObject> data;
  PZPERSIST record = nullptr;
  if (!content_of_object_ || !object_ || FAILED(object_->QueryInterface(IidOf<IZDataObject>(), data.OutVoid())) ||
      FAILED(data->GetData(nullptr, &record)) || !record || !(record->Mask & ZMASK_CONTENT))
    return nullptr;
  *size = record->ContentLen;
  return ZPersistGetContent(record);
}

// Measures the content before the record is allocated. Sources are tried in order: the object's
// own record, ILockBytes, then IStream, which is rewound on the way so that SaveRecord can read it
// from the start. No content gives 0.
HRESULT CZUpdateObject::ContentSize(uint32_t* size) {
  *size = 0;
  if (content_of_object_) {
    ObjectContent(size);
    return S_OK;
  }
  if (!content_) return S_OK;
  ComPtr<ILockBytes> bytes;
  if (SUCCEEDED(content_->QueryInterface(IidOf<ILockBytes>(), bytes.OutVoid()))) {
    STATSTG stat{};
    HRESULT hr = bytes->Stat(&stat, STATFLAG_NONAME);
    if (FAILED(hr)) return hr;
    if (stat.cbSize.QuadPart > UINT32_MAX) return STG_E_MEDIUMFULL;
    *size = static_cast<uint32_t>(stat.cbSize.QuadPart);
    return S_OK;
  }
  ComPtr<IStream> stream;
  HRESULT hr = content_->QueryInterface(IidOf<IStream>(), stream.OutVoid());
  if (FAILED(hr)) return hr;
  return StreamSize(stream.Get(), size);
}

// Besides the size it gives one of two sources: *fixed, when the shared empty document serves, or
// *stream, which stands at its start. Without properties both stay empty. The caller must not free
// *fixed.
HRESULT CZUpdateObject::PropertiesSize(ComPtr<IStream>* stream, const std::string** fixed, uint32_t* size) {
  *size = 0;
  *fixed = nullptr;
  if (!properties_) return S_OK;
  if (SUCCEEDED(properties_->QueryInterface(IidOf<IStream>(), stream->OutVoid()))) {
    return StreamSize(stream->Get(), size);
  }
  ComPtr<IZXMLWriter> source;
  HRESULT hr = properties_->QueryInterface(IidOf<IZXMLWriter>(), source.OutVoid());
  if (FAILED(hr)) return hr;
  // A bag without properties (what nearly every created object holds) always writes the same
  // document: it is written once and its bytes are handed out after that.
  ComPtr<IZObjectProperties> bag;
  LONG count = -1;
  // A bag that cannot tell its count is treated as having properties and is written out in full.
  const bool empty = SUCCEEDED(properties_->QueryInterface(IidOf<IZObjectProperties>(), bag.OutVoid())) &&
                     SUCCEEDED(bag->get_Count(&count)) && count == 0;
  // Shared by all update objects of the process, hence the lock. The string is not changed or
  // deleted once set, so its bytes can be read after the lock is let go.
  static std::mutex empty_lock;
  static std::string* empty_document = nullptr;
  if (empty) {
    std::lock_guard guard(empty_lock);
    if (empty_document) {
      *fixed = empty_document;
      *size = static_cast<uint32_t>(empty_document->size());
      return S_OK;
    }
  }
  hr = CreateStreamOnHGlobal(nullptr, TRUE, stream->Out());
  if (FAILED(hr)) return hr;
  ComPtr<IMXWriter> writer;
  hr = CreateMXWriter(writer.Out());
  // The writer turns the bag's SAX events into text in the stream, without indentation and in
  // UTF-8. The first failing step skips the rest.
  if (SUCCEEDED(hr)) hr = writer->put_output(Variant(static_cast<IUnknown*>(stream->Get())));
  if (SUCCEEDED(hr)) hr = writer->put_indent(VARIANT_FALSE);
  if (SUCCEEDED(hr)) hr = writer->put_encoding(Bstr(u"UTF-8").Get());
  ComPtr<ISAXContentHandler> handler;
  if (SUCCEEDED(hr)) hr = writer->QueryInterface(IidOf<ISAXContentHandler>(), handler.OutVoid());
  if (SUCCEEDED(hr)) hr = handler->startDocument();
  if (SUCCEEDED(hr)) hr = source->Save(handler.Get());
  if (SUCCEEDED(hr)) hr = handler->endDocument();
  if (SUCCEEDED(hr)) hr = StreamSize(stream->Get(), size);
  if (FAILED(hr) || !empty) return hr;
  auto document = std::make_unique<std::string>(*size, '\0');
  // Reads from the beginning because StreamSize has just put the stream back there.
  hr = ReadStream(stream->Get(), reinterpret_cast<BYTE*>(document->data()), *size);
  if (FAILED(hr)) return hr;
  // The lock was not held while writing, so two threads may each have made the document. The first
  // one here is kept, and the other's copy is freed by its unique_ptr.
  std::lock_guard guard(empty_lock);
  if (!empty_document) empty_document = document.release();  // kept for the process's life
  *fixed = empty_document;
  *size = static_cast<uint32_t>(empty_document->size());
  stream->Reset();
  return S_OK;
}

HRESULT CZUpdateObject::Save(PZPERSIST* value) {
  return SaveRecord(value, nullptr, nullptr);
}

// Like Save, but content still lying in the object is given out as a pointer and left out of the
// record. The caller must keep the object and its record until those bytes are used. *content
// stays null when the content is inside the record.
HRESULT CZUpdateObject::SaveForWire(PZPERSIST* value, const BYTE** content, uint32_t* content_len) {
  if (!content || !content_len) return E_POINTER;
  *content = nullptr;
  *content_len = 0;
  return SaveRecord(value, content, content_len);
}

// Works in a fixed order: checks, then the size of each part, then one allocation for all of them,
// then the filling. The record comes from heap_ and the caller must free it there. Pending changes
// are not cleared, so a save can be repeated.
HRESULT CZUpdateObject::SaveRecord(PZPERSIST* value, const BYTE** content, uint32_t* content_elsewhere) {
  if (!value) return E_POINTER;
  *value = nullptr;
  if (!object_) return ZRaise(ZIO_E_NO_OBJECT);

  ZID format_id{};
  // Looks at the format the object has now, not at a pending one. If that carries neither the edit
  // nor the external attribute, no change to the object can be saved, not even a deletion.
  if (SUCCEEDED(object_->GetId(ZMASK_FORMAT, &format_id)) && !InlineIsEqualZID_NULL(format_id)) {
    ComPtr<IZObject> format;
    HRESULT hr = object_->GetObject(ZMASK_FORMAT, format.Out());
    if (FAILED(hr)) return hr;
    ULONG_PTR attributes = 0;
    hr = format->GetLong(ZMASK_ATTRIBUTES, &attributes);
    if (FAILED(hr)) return hr;
    if (!(attributes & (ZATTRIBUTES_FORMAT_EDIT | ZATTRIBUTES_EXTERNAL)))
      return RaiseObject(ZIO_E_FORMAT_NOT_EDITABLE, format.Get());
  }

  const uint32_t mask = pending_->Mask;
  if (mask & (ZMASK_BEGINDATE | ZMASK_ENDDATE)) {
    // A date that was not changed is taken from the object, so a new end is held against the old
    // begin: begin 45000 with a new end of 44990 is refused.
    DATE begin = pending_->BeginDate, end = pending_->EndDate;
    if (!(mask & ZMASK_BEGINDATE)) object_->GetDate(ZMASK_BEGINDATE, &begin);
    if (!(mask & ZMASK_ENDDATE)) object_->GetDate(ZMASK_ENDDATE, &end);
    // An end of 0 means there is none, so begin 45000 with end 0 passes. Equal dates pass as well.
    if (end != 0 && begin > end) return ZRaise(ZIO_E_DATES);
  }

  uint32_t content_len = 0, properties_len = 0;
  HRESULT hr = ContentSize(&content_len);
  if (FAILED(hr)) return hr;
  if (content && (mask & ZMASK_CONTENT) && content_len) {
    // The content goes out from where the object keeps it.
    uint32_t own_len = 0;
    const BYTE* own = ObjectContent(&own_len);
    if (own && own_len == content_len) {
      *content = own;
      *content_elsewhere = own_len;
      // With the length at 0 the record gets no room for the content and the copying step below is
      // skipped.
      content_len = 0;
    }
  }
  ComPtr<IStream> properties;
  const std::string* fixed_properties = nullptr;
  hr = PropertiesSize(&properties, &fixed_properties, &properties_len);
  if (FAILED(hr)) return hr;

  auto text_len = [](const Bstr& text) { return SysStringLen(text.Get()) * 2; };
  const uint32_t user_len = SysStringLen(user_name_.Get()) * 2;
  // A user name takes up room just where its date is being written: a mere update of a user named
  // with 3 characters reserves 0, 6 and 0 bytes.
  const uint32_t create_user = (mask & ZMASK_CREATEDATE) ? user_len : 0;
  const uint32_t update_user = (mask & ZMASK_UPDATEDATE) ? user_len : 0;
  const uint32_t delete_user = (mask & ZMASK_DELETEDATE) ? user_len : 0;
  if (security_.size() > UINT32_MAX) return E_OUTOFMEMORY;
  PZPERSIST record = ZPersistAlloc(heap_, text_len(name_), text_len(description_), text_len(keywords_),
                                   static_cast<uint32_t>(security_.size()), content_len, properties_len,
                                   create_user, update_user, delete_user, 0, 0);
  if (!record) return E_OUTOFMEMORY;

  // The id goes into each record, whether or not anything marked it, since it tells which object
  // the changes belong to.
  record->Mask = mask | ZMASK_ID;
  record->Status = pending_->Status;
  object_->GetId(ZMASK_ID, &record->Id);
  // A record also carries a state in each case: the pending one if its bit is set, else the
  // override, else the state the object lives in.
  if (mask & ZMASK_STATE) {
    record->State = pending_->State;
  } else {
    record->Mask |= ZMASK_STATE;
    if (state_override_) {
      record->State = IdOf(state_override_.Get());
    } else {
      object_->GetId(ZMASK_STATE, &record->State);
    }
  }
  if (mask & ZMASK_PARENT) record->Parent = pending_->Parent;
  if (mask & ZMASK_CHILD) record->Child = pending_->Child;
  if (mask & ZMASK_CLASS) record->Class = pending_->Class;
  if (mask & ZMASK_FORMAT) record->Format = pending_->Format;
  if (mask & ZMASK_ATTRIBUTES) record->Attributes = pending_->Attributes;
  if (mask & ZMASK_BEGINDATE) record->BeginDate = pending_->BeginDate;
  if (mask & ZMASK_ENDDATE) record->EndDate = pending_->EndDate;
  struct Stamp {
    uint32_t date_bit;
    DATE ZPERSIST::*date;
    uint32_t user_bit;
    ZPart part;
  };
  for (const Stamp& s :
       {Stamp{ZMASK_CREATEDATE, &ZPERSIST::CreateDate, ZMASK_CREATEUSER, ZPart::kCreateUser},
        Stamp{ZMASK_UPDATEDATE, &ZPERSIST::UpdateDate, ZMASK_UPDATEUSER, ZPart::kUpdateUser},
        Stamp{ZMASK_DELETEDATE, &ZPERSIST::DeleteDate, ZMASK_DELETEUSER, ZPart::kDeleteUser}}) {
    if (!(mask & s.date_bit)) continue;
    record->*s.date = pending_->*s.date;
    // An empty user name reserved no room, so the date is then written without a user and without
    // the user's bit.
    if (ZPersistGetPartLen(record, s.part)) {
      record->Mask |= s.user_bit;
      CopyText(record, s.part, user_name_);
    }
  }
  if (mask & ZMASK_NAME) CopyText(record, ZPart::kName, name_);
  if (mask & ZMASK_DESCRIPTION) CopyText(record, ZPart::kDescription, description_);
  if (mask & ZMASK_KEYWORDS) CopyText(record, ZPart::kKeywords, keywords_);
  if ((mask & ZMASK_SECURITY) && !security_.empty())
    ZPersistSetPart(record, ZPart::kSecurity, security_.data(), static_cast<uint32_t>(security_.size()));
  if ((mask & ZMASK_CONTENT) && content_len) {
    BYTE* out = ZPersistGetContent(record);
    ComPtr<ILockBytes> bytes;
    uint32_t own_len = 0;
    if (const BYTE* own = ObjectContent(&own_len)) {
      // The record's room was sized from an earlier look at the object. A length that differs now
      // fails, as copying it could run past that room.
      if (own_len == content_len) {
        memcpy(out, own, content_len);
      } else {
        hr = STG_E_READFAULT;
      }
    } else if (!content_) {
      hr = STG_E_READFAULT;
    } else if (SUCCEEDED(content_->QueryInterface(IidOf<ILockBytes>(), bytes.OutVoid()))) {
      ULONG read = 0;
      // Reads from offset 0 in one go. A short read is a failure, as the rest of the reserved room
      // would hold no content.
      hr = bytes->ReadAt(ULARGE_INTEGER{0}, out, content_len, &read);
      if (SUCCEEDED(hr) && read != content_len) hr = STG_E_READFAULT;
    } else {
      ComPtr<IStream> stream;
      hr = content_->QueryInterface(IidOf<IStream>(), stream.OutVoid());
      // Relies on ContentSize having put the stream back at its start.
      if (SUCCEEDED(hr)) hr = ReadStream(stream.Get(), out, content_len);
    }
  }
  if (SUCCEEDED(hr) && (mask & ZMASK_PROPERTIES) && properties_len) {
    if (fixed_properties) {
      memcpy(ZPersistGetProperties(record), fixed_properties->data(), properties_len);
    } else {
      hr = ReadStream(properties.Get(), ZPersistGetProperties(record), properties_len);
    }
  }
  // One place frees the half-filled record for the failures above, and *value is still null then.
  if (FAILED(hr)) {
    ZPersistFree(heap_, record);
    return hr;
  }
  *value = record;
  return S_OK;
}

HRESULT CZUpdateObject::Abort() {
  if (!object_) return S_OK;
  // The object is let go before Refresh, so the status comes out as 0 and not as that of the old
  // object.
  LetGo();
  return Refresh();
}

// Carries the pending changes over into the object in memory. If Save fails they stay pending;
// past that point they are dropped whether or not the object took them.
HRESULT CZUpdateObject::Flush() {
  PZPERSIST saved = nullptr;
  HRESULT hr = Save(&saved);
  if (FAILED(hr)) return hr;
  ComPtr<IZDataObject> data;
  hr = object_->QueryInterface(IidOf<IZDataObject>(), data.OutVoid());
  // A newly created object keeps the state it was made with; the step concerns changes to existing
  // ones.
  if (SUCCEEDED(hr) && IsNew() == S_FALSE && state_) {
    const ZID own_state = IdOf(state_);
    pending_->State = own_state;
    // An object of state S1 changed in a workspace of state S2 is saved with S1. It gets S2 here,
    // and the layer status goes into saved as well, since that record was built before pending_
    // changed.
    if (!InlineIsEqualZID(saved->State, own_state)) {
      // The object lives in another state: the server made a layer of it in the workspace's.
      if (!state_override_) {
        pending_->Mask |= ZMASK_STATE;
        state_override_ = ComPtr<IZObject>(state_);
      }
      pending_->Status |= ZSTATUS_LAYER;
      saved->Status |= ZSTATUS_LAYER;
      saved->State = own_state;
    }
  }
  if (SUCCEEDED(hr)) hr = data->SetData(saved);
  // The record holds just ids. The objects behind them follow one by one, and the first failure
  // skips the rest.
  if (SUCCEEDED(hr) && state_override_) hr = data->SetState(state_override_.Get());
  if (SUCCEEDED(hr) && class_) hr = data->SetClass(class_.Get());
  if (SUCCEEDED(hr) && parent_) hr = data->SetParent(parent_.Get());
  if (SUCCEEDED(hr) && child_) hr = data->SetChild(child_.Get());
  // Tests the bit and not the pointer, so that a format removed with a null SetFormat is passed on
  // as well.
  if (SUCCEEDED(hr) && (saved->Mask & ZMASK_FORMAT)) hr = data->SetFormat(format_.Get());
  // Has to follow the calls above, since it resets the pointers they use and lets go of the
  // object.
  const HRESULT aborted = Abort();
  ZPersistFree(heap_, saved);
  return FAILED(hr) ? hr : aborted;
}

// ---------------------------------------------------------------------------------------------
// IZPendingSecurity

HRESULT CZUpdateObject::GetPendingSecurity(BSTR* security) {
  if (!security) return E_POINTER;
  *security = nullptr;
  if (!security_recorded_) return S_FALSE;
  if (security_.size() > UINT32_MAX) return E_OUTOFMEMORY;
  *security = SysAllocStringByteLen(reinterpret_cast<const char*>(security_.data()),
                                    static_cast<UINT>(security_.size()));
  return *security ? S_OK : E_OUTOFMEMORY;
}

}  // namespace zelvo::zio
