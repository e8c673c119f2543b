#include "transfer/src/kb_import.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/shared/zio_events.h"
#include "common/shared/zpersist.h"
#include "interfaces/zcommon/zobjects.h"
#include "interfaces/zcommon/zql.h"
#include "interfaces/zcontrol/zlogin_dialog.h"
#include "interfaces/zimport/zbatched_creations.h"
#include "interfaces/zio/zio.h"
#include "interfaces/zio/zworkspace.h"
#include "platform/com/bstr.h"
#include "platform/com/connection_points.h"
#include "platform/com/stream.h"
#include "platform/com/variant.h"
#include "platform/sys/heap.h"
#include "platform/ui/common_dialogs.h"
#include "transfer/src/id_set.h"
#include "transfer/src/transfer_tally.h"

namespace zelvo::zimport {
namespace {

/// Log lines of records the copy does not take as they come.
constexpr char16_t kLogNoIdentifier[] = u"Un objeto del origen sin identificador no se copia.";
constexpr char16_t kLogCopiedTwice[] = u"Objeto repetido en el origen, copiado una vez: ";
constexpr char16_t kLogParentMissing[] =
    u"Objeto cuya carpeta no está en la copia, colocado en la de destino: ";
constexpr char16_t kLogRelationEndMissing[] =
    u"Relación con un extremo que no está en la copia ni en el destino, no se copia: ";
constexpr char16_t kLogSourceRunaway[] =
    u"El origen responde muchos más objetos de los que se copian: la copia se detiene.";
constexpr char16_t kLogDeleted[] = u"Objeto borrado en el origen, no se copia: ";
constexpr char16_t kLogParentRefused[] = u"Objeto cuya carpeta no se copió, no se copia: ";

/// The target's codes for a name already taken: the replace question was answered with
/// "&Cancelar", which ends the copy.
constexpr HRESULT kNameExists = static_cast<HRESULT>(0xC1000016u);
constexpr HRESULT kNameExistsNotFound = static_cast<HRESULT>(0xC1000036u);
/// A creation of a refused batch made again on its own (a success code of this file alone).
constexpr HRESULT kMadeAlone = static_cast<HRESULT>(0x00040201u);

/// Overwrites the characters of a BSTR that held a password before it is freed.
void WipeSecret(Bstr* text) {
  BSTR chars = text->Get();
  if (chars) std::fill(chars, chars + SysStringLen(chars), u'\0');
  text->Reset();
}

/// Answers the source knowledge base's requests for credentials with the login dialog, as the
/// desktop does: the realm as its message, what the knowledge base holds for the realm filled
/// in, and what the user confirms stored back. Anything but OK cancels the request, and so the
/// connection. A sink that may not ask leaves a request the knowledge base can answer itself
/// (the shortcut file holds a user and a password for the realm) alone and cancels the others.
class SourceLogin final : public KnowledgeBaseEventSink<SourceLogin> {
 public:
  SourceLogin(HWND owner, bool may_ask) : owner_(owner), may_ask_(may_ask) {}

  HRESULT AuthInfo(LONG* status, BSTR realm, IZKnowledgeBase* kb) {
    if (may_ask_) {
      if (Ask(realm, kb) != S_OK) *status = zlvEventStatusCancel;
    } else if (!HoldsCredentials(realm, kb)) {
      *status = zlvEventStatusCancel;
    }
    return S_OK;
  }

 private:
  /// True when kb holds both a user name and a password for realm.
  static bool HoldsCredentials(BSTR realm, IZKnowledgeBase* kb) {
    if (!kb) return false;
    Bstr user, password;
    const bool held = SUCCEEDED(kb->get_Username(realm, user.Out())) && SysStringLen(user.Get()) > 0 &&
                      SUCCEEDED(kb->get_Password(realm, password.Out())) && SysStringLen(password.Get()) > 0;
    WipeSecret(&password);
    return held;
  }

  /// S_OK when the user confirmed and the knowledge base took the answer.
  HRESULT Ask(BSTR realm, IZKnowledgeBase* kb) {
    ComPtr<IZLoginDialog> dialog;
    HRESULT hr = CoCreateInstance(CLSID_ZLoginDialog, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZLoginDialog>(),
                                  dialog.OutVoid());
    if (FAILED(hr)) return hr;
    if (SysStringLen(realm) > 0) {
      hr = dialog->put_Message(realm);
      if (FAILED(hr)) return hr;
    }
    using Get = HRESULT (STDMETHODCALLTYPE IZKnowledgeBase::*)(BSTR, BSTR*);
    using Put = HRESULT (STDMETHODCALLTYPE IZKnowledgeBase::*)(BSTR, BSTR);
    using DialogGet = HRESULT (STDMETHODCALLTYPE IZLoginDialog::*)(BSTR*);
    using DialogPut = HRESULT (STDMETHODCALLTYPE IZLoginDialog::*)(BSTR);
    struct Field {
      Get get;
      Put put;
      DialogGet dialog_get;
      DialogPut dialog_put;
    };
    const Field kFields[] = {
        {&IZKnowledgeBase::get_Username, &IZKnowledgeBase::put_Username, &IZLoginDialog::get_Username,
         &IZLoginDialog::put_Username},
        {&IZKnowledgeBase::get_Password, &IZKnowledgeBase::put_Password, &IZLoginDialog::get_Password,
         &IZLoginDialog::put_Password},
        {&IZKnowledgeBase::get_Domain, &IZKnowledgeBase::put_Domain, &IZLoginDialog::get_Domain,
         &IZLoginDialog::put_Domain},
    };
    // Every copy of a field passes through value, wiped before it is freed: one of them is the
    // password.
    for (const Field& f : kFields) {
      if (!kb) break;
      Bstr value;
      hr = (kb->*f.get)(realm, value.Out());
      if (SUCCEEDED(hr)) hr = (dialog.Get()->*f.dialog_put)(value.Get());
      WipeSecret(&value);
      if (FAILED(hr)) return hr;
    }
    hr = dialog->Show(reinterpret_cast<LONG_PTR>(owner_), nullptr);
    if (hr != S_OK) return FAILED(hr) ? hr : S_FALSE;
    for (const Field& f : kFields) {
      if (!kb) break;
      Bstr value;
      hr = (dialog.Get()->*f.dialog_get)(value.Out());
      if (SUCCEEDED(hr)) hr = (kb->*f.put)(realm, value.Get());
      WipeSecret(&value);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }

  HWND owner_;
  bool may_ask_;
};

class WalkAhead;

/// One creation of the copy, which a refused batch may need made again on its own.
struct Creation {
  ComPtr<IZObject> object;
  ZID id{};
  /// A relation, whose Child is mapped as its Parent is.
  bool relation = false;
  bool parent_copied = false;
  /// Made with the relations at the end (a relation, or an object below one).
  bool with_relations = false;
};

/// One run of the copy: the source workspace and its query, the target's parent, what has
/// been copied, and the relations gathered for the end.
struct KbCopy {
  IZTransferManager* manager = nullptr;
  ZID target_parent{};
  ComPtr<IZWorkspace> source;
  ComPtr<IZQL> query;
  /// Every object created or gathered, so that one the source answers twice (under a second
  /// parent, or below itself) is taken once and the walk ends. The walk's own while it runs:
  /// what the creations need of it comes with each step.
  FlatIdSet copied;
  /// The objects (not relations) created in the target, the ends a relation may link.
  FlatIdSet created;
  /// Source objects whose place in the target another object took (a replace answered with
  /// "&Sí" or "&No" hands back the object that stays): their children and relations go there.
  IdMap<ZID> kept_as;
  std::vector<ComPtr<IZObject>> relations;
  /// Every identifier put on a level to be taken: a record the source answers again is dropped
  /// there, so a source that ignores the query costs one pass over its answer, not one per level.
  FlatIdSet queued;
  /// Records the source answered in all, to stop a source that keeps answering far more than
  /// the copy takes.
  size_t records_read = 0;
  /// Objects refused that the target does not hold: what would hang from them is left out.
  IdSet refused;
  /// The manager flushes every object on its own (FlushSkip 1, set so while a refused batch is
  /// made again): a refusal is that object's.
  bool single_batches = false;
  /// With batches of several objects: the manager (its FlushSkip is set to 1 while a refused
  /// batch is made again one object at a time, then put back), its FlushSkip, and the last
  /// creations, as many as two batches hold (the one the target may still be answering and
  /// the one being made), which a refusal may have dropped.
  ComPtr<IZTransfer> transfer;
  SHORT flush_skip = 1;
  std::deque<Creation> unconfirmed;
  /// The manager's account of the creations a refusal dropped, when it gives one; without it
  /// every unconfirmed creation is made again.
  ComPtr<IZBatchedCreations> batches;
  /// Objects of a level not entered yet whose children were read ahead, with a read of the
  /// level above that had room for more parents, and those children (none for some): the
  /// level's own read takes them from here instead of asking again.
  IdSet asked_ahead;
  IdMap<std::vector<ComPtr<IZObject>>> read_ahead;
  /// Set while the walk's reads run ahead of the creations on a thread of their own: the reads
  /// then wait for their turn there, and their log lines go through it in the walk's order.
  WalkAhead* ahead = nullptr;
};

/// One level of the depth-first walk: siblings in the order the source gave them, the next
/// to take, and the children of one chunk of them, read when the chunk's first object is
/// entered and dropped when the next chunk is read.
struct Level {
  std::vector<ComPtr<IZObject>> objects;
  size_t next = 0;
  /// The objects before this index are covered by the children already read.
  size_t read_until = 0;
  IdMap<std::vector<ComPtr<IZObject>>> children;
  /// The queries for the children of the level's objects made so far.
  size_t reads = 0;
};

void Log(IZTransferManager* manager, std::u16string_view text, const ZPERSIST* record = nullptr) {
  std::u16string line(text);
  if (record) {
    Bstr name = Bstr::Adopt(ZPersistGetNameText(record));
    line += name.View();
  }
  manager->Message(Bstr(line).Get());
}

/// One thing the walk hands on to the creations, in the walk's order.
struct Step {
  enum Kind {
    kLog,       // text goes to the log
    kLeftOut,   // text goes to the log and the object is counted as left out
    kCreate,    // object (id) is made in the target
    kRelation,  // object (id) is a relation, made at the end
    kRead,      // a read of the source ended well; error is the thread's error after it
    kFail,      // the walk failed with hr and error
    kEnd,       // the walk is over
  };
  Kind kind = kEnd;
  ComPtr<IZObject> object;
  ZID id{};
  /// kCreate: the object's parent was taken before it (it is then created below it).
  bool parent_copied = false;
  std::u16string text;
  HRESULT hr = S_OK;
  ComPtr<IErrorInfo> error;
};

/// The queue between the walk over the source, whose reads run on a thread of their own, and
/// the creations in the target on the caller's thread, so that while the target takes the
/// objects of one read the source answers the next. The walk starts a read only while at most
/// kStepsAhead steps wait for the creations: far enough ahead that a large read is answered
/// before the creations need it (the children of kParentsPerRead folders can be tens of
/// thousands of records, whose read takes longer than creating a few thousand objects). What it
/// holds beyond a walk in step is the objects of those steps and the answers of the reads it
/// made early.
class WalkAhead {
 public:
  static constexpr size_t kStepsAhead = 16384;

  void Put(Step step) {
    std::lock_guard guard(lock_);
    steps_.push_back(std::move(step));
    changed_.notify_all();
  }
  /// The next step of the walk, waited for.
  Step Take() {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] { return !steps_.empty(); });
    Step step = std::move(steps_.front());
    steps_.pop_front();
    if (steps_.size() == kStepsAhead) changed_.notify_all();
    return step;
  }
  /// Waits until few enough steps wait for the creations; false once they stopped.
  bool WaitForTurn() {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] { return stopped_ || steps_.size() <= kStepsAhead; });
    return !stopped_;
  }
  /// The creations take nothing more: the walk stops at its next read.
  void Stop() {
    std::lock_guard guard(lock_);
    stopped_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Step> steps_;
  bool stopped_ = false;
};

/// A log line of the source's reads: handed on in the walk's order while the walk runs ahead,
/// else written at once.
void LogRead(KbCopy& run, std::u16string text) {
  if (!run.ahead) {
    Log(run.manager, text);
    return;
  }
  Step step;
  step.kind = Step::kLog;
  step.text = std::move(text);
  run.ahead->Put(std::move(step));
}

/// The name of object for a log line: its own, else its identifier's text.
std::u16string NameOf(IZObject* object) {
  Bstr name;
  if (SUCCEEDED(object->GetString(ZMASK_NAME, name.Out())) && !name.Empty()) return std::u16string(name.View());
  ZID id{};
  Bstr text;
  if (FAILED(object->GetId(ZMASK_ID, &id)) || FAILED(ZIdToText(id, text.Out(), true))) return {};
  return std::u16string(text.View());
}

/// Whether the manager says the last creation was refused by the target's workspace alone,
/// before anything of it was pending (a name the target forbids): the batch it would have
/// joined stands.
bool RefusedAlone(const KbCopy& run) {
  return run.batches && run.batches->WasRefusedAlone() == S_OK;
}

/// A creation of object that failed with hr: S_OK when the copy goes on past it, the object
/// named with the refusal in the log and counted; hr when the failure ends the copy (a batch of
/// several refused, of which the objects are not known; the replace question cancelled; the
/// run cancelled, which the manager answers with E_FAIL).
HRESULT Refused(KbCopy& run, IZObject* object, HRESULT hr) {
  if (!(run.single_batches || RefusedAlone(run)) || hr == kNameExists || hr == kNameExistsNotFound ||
      hr == E_FAIL) {
    return hr;
  }
  ReportLeftOut(run.manager, WithErrorDescription(u"No se copió (" + CodeText(hr) + u"): " + NameOf(object)));
  return S_OK;
}

/// True (with a log line) for a deleted object of the source, which the copy leaves out.
bool LeftDeleted(KbCopy& run, IZObject* object) {
  if (object->IsDeleted() != S_OK) return false;
  Log(run.manager, std::u16string(kLogDeleted) + NameOf(object));
  return true;
}

/// Parents whose children one query reads.
constexpr size_t kParentsPerRead = 256;
/// Until a copy has read as many records as the walk runs ahead, the first query of a level of
/// more than kParentsPerRead objects reads the children of this many parents, and each one
/// after twice as many up to kParentsPerRead: the creations start once the first parents'
/// children are in, instead of waiting for those of kParentsPerRead parents (tens of thousands
/// of records), and each read after takes about what the creations take of the read before.
/// A level that one query covers is read in one.
constexpr size_t kFirstParentsPerRead = 16;

/// A source may answer more records than the copy takes (duplicates, records of other parents),
/// but not without bound: past this many records read per record queued, plus a slack for
/// small sources, the copy stops.
constexpr size_t kReadsPerQueued = 4;
constexpr size_t kReadSlack = 256;

/// The first level's query: (Parent = root) AND (Class <> ".prj"), with the copied parts.
HRESULT BuildQuery(ComPtr<IZQL>* query) {
  HRESULT hr = CoCreateInstance(CLSID_ZQL, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZQL>(), query->OutVoid());
  if (FAILED(hr)) return hr;
  hr = (*query)->AddFields(kKbCopiedParts);
  if (FAILED(hr)) return hr;
  Bstr root;
  hr = ZIdToText(kKbRootFolderId, root.Out(), true);
  if (FAILED(hr)) return hr;
  hr = (*query)->Condition(Bstr(u"Parent").Get(), zqlOpEqual, Variant(root.View()));
  if (FAILED(hr)) return hr;
  ComPtr<IZQLItem> parent;
  ComPtr<IZQLItem> not_project;
  hr = (*query)->get_Item(parent.Out());
  if (SUCCEEDED(hr) && !parent) hr = E_UNEXPECTED;
  if (SUCCEEDED(hr)) hr = (*query)->CreateItem(not_project.Out());
  if (SUCCEEDED(hr)) hr = not_project->Create(Variant(u"Class"), zqlOpNotEqual, Variant(u".prj"));
  if (FAILED(hr)) return hr;
  Variant right;
  right.vt = VT_DISPATCH;
  right.pdispVal = not_project.Detach();
  return parent->SplitToLeft(right, zqlOpAnd);
}

/// The identifiers the walk needs of object: false when it has none of its own.
bool Identify(IZObject* object, ZID* id, ZID* child, ZID* cls, ULONG_PTR* attributes) {
  if (FAILED(object->GetId(ZMASK_ID, id)) || InlineIsEqualZID_NULL(*id)) return false;
  if (FAILED(object->GetId(ZMASK_CHILD, child))) *child = ZID{};
  if (FAILED(object->GetId(ZMASK_CLASS, cls))) *cls = ZID{};
  if (FAILED(object->GetLong(ZMASK_ATTRIBUTES, attributes))) *attributes = 0;
  return true;
}

/// Top-level objects the copy leaves: projects, which hang under the root as states of their
/// own, and the system's objects (the administration state, the System folder), which every
/// knowledge base has of its own under the same identifiers: copying them would overwrite the
/// target's own system objects.
bool Skipped(const ZID& cls, ULONG_PTR attributes) {
  return InlineIsEqualZID(cls, ZKEY_PRJ) || (attributes & ZATTRIBUTES_SYSTEM);
}

/// Runs the query as it stands and appends what it finds to objects. Fails with E_UNEXPECTED
/// (and a log line), asking nothing, when the source has answered far more records than the
/// copy queued.
HRESULT ReadInto(KbCopy& run, std::vector<ComPtr<IZObject>>* objects) {
  if (run.records_read > kReadsPerQueued * run.queued.size() + kReadSlack) {
    LogRead(run, kLogSourceRunaway);
    return E_UNEXPECTED;
  }
  if (run.ahead && !run.ahead->WaitForTurn()) return E_ABORT;
  ComPtr<IZObjects> found;
  HRESULT hr = run.source->ReadObjects(run.query.Get(), nullptr, zlvReadIndexed, found.Out());
  if (SUCCEEDED(hr) && run.ahead) {
    // The creations take the thread's error after the read as it would be had they read.
    Step read;
    read.kind = Step::kRead;
    if (GetErrorInfo(0, read.error.Out()) != S_OK) read.error.Reset();
    SetErrorInfo(0, read.error.Get());
    run.ahead->Put(std::move(read));
  }
  if (FAILED(hr) || !found) return hr;
  LONG count = 0;
  hr = found->get_Count(&count);
  if (FAILED(hr)) return hr;
  run.records_read += static_cast<size_t>(std::max<LONG>(count, 0));
  for (LONG i = 0; SUCCEEDED(hr) && i < count; ++i) {
    ComPtr<IZObject> object;
    hr = found->get_Item(i, object.Out());
    if (SUCCEEDED(hr) && object) objects->push_back(std::move(object));
  }
  return hr;
}

/// True when object is to be put on a level: it has no identifier (it is logged when taken) or
/// one not queued before. A record answered again is logged and dropped.
bool Enqueue(KbCopy& run, IZObject* object) {
  ZID id{};
  if (FAILED(object->GetId(ZMASK_ID, &id)) || InlineIsEqualZID_NULL(id)) return true;
  if (run.queued.insert(id).second) return true;
  Bstr name;
  if (FAILED(object->GetString(ZMASK_NAME, name.Out()))) name.Reset();
  LogRead(run, std::u16string(kLogCopiedTwice) + std::u16string(name.View()));
  return false;
}

/// Keeps of objects those Enqueue takes, in order.
void EnqueueAll(KbCopy& run, std::vector<ComPtr<IZObject>>* objects) {
  std::erase_if(*objects, [&](const ComPtr<IZObject>& object) { return !Enqueue(run, object.Get()); });
}

/// True for an object that may have children the walk enters: one with an identifier of its
/// own, no Child (a relation) and, on the first level, not left out there.
bool EntersChildren(IZObject* object, bool top, ZID* id) {
  ZID child{}, cls{};
  ULONG_PTR attributes = 0;
  return Identify(object, id, &child, &cls, &attributes) && InlineIsEqualZID_NULL(child) &&
         !(top && Skipped(cls, attributes));
}

/// Reads the children of entered (the object just copied) and of the level's next ordinary
/// objects, up to kParentsPerRead parents in one query (fewer in a large level's first ones;
/// Parent = id for one, Parent IN list for more), and files them by parent in the order read;
/// what the chunk before left is dropped.
/// Parents whose children were read ahead are not asked again: theirs are taken as read. A
/// query with room left also asks for the children of the next objects of the level below
/// upper (the level above this one: its children of siblings not entered yet), kept in
/// run.read_ahead until their level is read; so a tree of many small folders costs a read per
/// few hundred objects, not one per folder. Only one chunk's children are held per level at a
/// time. A child of none of the parents asked for is handed to strays; a record queued before
/// is dropped.
HRESULT ReadChildren(KbCopy& run, const ZID& entered, Level* level, const Level* upper, bool top,
                     std::vector<ComPtr<IZObject>>* strays) {
  level->children.clear();
  // True when the children of id were read ahead; they are then the level's.
  auto take_read_ahead = [&](const ZID& id) {
    if (run.asked_ahead.erase(id) == 0) return false;
    if (auto early = run.read_ahead.find(id); early != run.read_ahead.end()) {
      level->children[id] = std::move(early->second);
      run.read_ahead.erase(early);
    }
    return true;
  };
  const bool start_small =
      level->objects.size() > kParentsPerRead && run.records_read < WalkAhead::kStepsAhead;
  const size_t most =
      start_small ? std::min(kParentsPerRead, kFirstParentsPerRead << std::min<size_t>(level->reads, 8))
                  : kParentsPerRead;
  std::vector<ZID> parents;
  if (!take_read_ahead(entered)) parents.push_back(entered);
  size_t i = level->next;
  for (; i < level->objects.size() && parents.size() < most; ++i) {
    ZID id{};
    if (EntersChildren(level->objects[i].Get(), top, &id) && !take_read_ahead(id)) parents.push_back(id);
  }
  level->read_until = i;
  if (parents.empty()) return S_OK;
  const IdSet asked(parents.begin(), parents.end());
  // Asked ahead, in the order of their level; and the same as a set.
  std::vector<ZID> ahead_order;
  IdSet ahead;
  for (size_t u = upper ? upper->next : 0; upper && u < upper->read_until; ++u) {
    ZID above{};
    if (parents.size() + ahead.size() >= most) break;
    if (!EntersChildren(upper->objects[u].Get(), false, &above)) continue;
    const auto below = upper->children.find(above);
    if (below == upper->children.end()) continue;
    for (const ComPtr<IZObject>& object : below->second) {
      ZID id{};
      if (parents.size() + ahead.size() >= most) break;
      if (EntersChildren(object.Get(), false, &id) && !asked.count(id) && !run.asked_ahead.count(id) &&
          ahead.insert(id).second) {
        ahead_order.push_back(id);
      }
    }
  }
  std::u16string list;
  auto add = [&](const ZID& parent) {
    Bstr text;
    HRESULT hr = ZIdToText(parent, text.Out(), false);
    if (FAILED(hr)) return hr;
    if (!list.empty()) list += u';';
    list += text.View();
    return S_OK;
  };
  for (const ZID& parent : parents) {
    HRESULT hr = add(parent);
    if (FAILED(hr)) return hr;
  }
  for (const ZID& parent : ahead_order) {
    HRESULT hr = add(parent);
    if (FAILED(hr)) return hr;
  }
  HRESULT hr = run.query->Condition(Bstr(u"Parent").Get(),
                                    parents.size() + ahead.size() == 1 ? zqlOpEqual : zqlOpIn,
                                    Variant(std::u16string_view(list)));
  if (FAILED(hr)) return hr;
  std::vector<ComPtr<IZObject>> found;
  ++level->reads;
  hr = ReadInto(run, &found);
  if (FAILED(hr)) return hr;
  EnqueueAll(run, &found);
  run.asked_ahead.insert(ahead.begin(), ahead.end());
  for (ComPtr<IZObject>& object : found) {
    ZID parent{};
    if (FAILED(object->GetId(ZMASK_PARENT, &parent))) parent = ZID{};
    if (asked.count(parent)) {
      level->children[parent].push_back(std::move(object));
    } else if (ahead.count(parent)) {
      run.read_ahead[parent].push_back(std::move(object));
    } else {
      strays->push_back(std::move(object));
    }
  }
  return S_OK;
}

/// The target's identifier for a copied source object.
ZID InTarget(const KbCopy& run, const ZID& id) {
  const auto kept = run.kept_as.find(id);
  return kept == run.kept_as.end() ? id : kept->second;
}

/// Creates object's record through the manager, keeping its identifier. An object's parent
/// that is the root, or that the copy does not hold (parent_copied false), becomes the
/// manager's Parent; a relation's ends (both checked before) are only mapped to the objects
/// that took their place.
HRESULT CreateCopy(KbCopy& run, IZObject* object, bool relation, bool parent_copied) {
  ComPtr<IZDataObject> data;
  HRESULT hr = object->QueryInterface(IidOf<IZDataObject>(), data.OutVoid());
  if (FAILED(hr)) return hr;
  // A copy of the record: the workspace writes its own state into what it is given, and the
  // source object's record stays as read.
  PZPERSIST record = nullptr;
  hr = data->GetData(GetProcessHeap(), &record);
  if (FAILED(hr)) return hr;
  if (!record) return E_UNEXPECTED;
  const ZID id = record->Id;
  // How the source answered the record (a dependency of another, a layer) is no part of
  // the object: the target would take a dependency for a partial record.
  record->Status = 0;
  if (relation) {
    record->Parent = InTarget(run, record->Parent);
  } else if (InlineIsEqualZID(record->Parent, kKbRootFolderId) || !(record->Mask & ZMASK_PARENT)) {
    record->Parent = run.target_parent;
  } else if (!parent_copied) {
    Log(run.manager, kLogParentMissing, record);
    record->Parent = run.target_parent;
  } else {
    record->Parent = InTarget(run, record->Parent);
  }
  record->Mask |= ZMASK_PARENT;
  if (record->Mask & ZMASK_CHILD) record->Child = InTarget(run, record->Child);
  ComPtr<IZObject> created;
  hr = run.manager->CreateObject(record, created.Out());
  ZPersistFree(GetProcessHeap(), record);
  ZID stays{};
  if (SUCCEEDED(hr) && created && SUCCEEDED(created->GetId(ZMASK_ID, &stays)) &&
      !InlineIsEqualZID(stays, id)) {
    run.kept_as[id] = stays;
  }
  return hr;
}

/// S_OK when the target holds an object with identifier id, S_FALSE when it does not.
HRESULT ExistsInTarget(KbCopy& run, const ZID& id) {
  ComPtr<IZWorkspace> target;
  HRESULT hr = run.manager->GetWorkspace(target.Out());
  if (FAILED(hr)) return hr;
  if (!target) return E_UNEXPECTED;
  ComPtr<IZQL> query;
  hr = CoCreateInstance(CLSID_ZQL, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZQL>(), query.OutVoid());
  if (FAILED(hr)) return hr;
  Bstr text;
  hr = ZIdToText(id, text.Out(), true);
  if (FAILED(hr)) return hr;
  hr = query->Condition(Bstr(u"Id").Get(), zqlOpEqual, Variant(text.View()));
  if (FAILED(hr)) return hr;
  LONG count = 0;
  hr = target->CountObjects(query.Get(), nullptr, &count);
  if (FAILED(hr)) return hr;
  return count > 0 ? S_OK : S_FALSE;
}

/// Where the walk hands its steps: to the creations directly, or to the queue of a walk that
/// runs ahead. A failure it answers ends the walk.
using HandStep = std::function<HRESULT(Step step)>;

/// The walk over the source, level by level and depth first: each object is handed on to be
/// created (or logged, or kept as a relation for the end), then its children are walked before
/// its next sibling. The children of a level's objects are read a chunk at a time when the
/// chunk's first object is entered, so the source is asked once per few hundred parents, not
/// once per object. The levels are kept on a list rather than the call stack, so a deep source
/// costs memory, not stack; an object met again is not entered again. What the walk decides
/// depends on the source alone, never on what the target made of an object, so it may run
/// ahead of the creations.
HRESULT Walk(KbCopy& run, std::vector<Level> levels, const HandStep& hand) {
  auto put = [&](Step::Kind kind, std::u16string text) {
    Step step;
    step.kind = kind;
    step.text = std::move(text);
    return hand(std::move(step));
  };
  HRESULT hr = S_OK;
  while (SUCCEEDED(hr) && !levels.empty()) {
    if (levels.back().next >= levels.back().objects.size()) {
      levels.pop_back();
      continue;
    }
    const bool top = levels.size() == 1;
    Level& level = levels.back();
    ComPtr<IZObject> object = std::move(level.objects[level.next++]);
    ZID id{}, child{}, cls{};
    ULONG_PTR attributes = 0;
    if (!Identify(object.Get(), &id, &child, &cls, &attributes)) {
      hr = put(Step::kLeftOut, kLogNoIdentifier);
      continue;
    }
    if (top && Skipped(cls, attributes)) continue;
    // A deleted object is not made; what the source still holds below it is read as for any
    // other, each taken or left out on its own.
    const bool deleted = object->IsDeleted() == S_OK;
    if (deleted) hr = put(Step::kLog, std::u16string(kLogDeleted) + NameOf(object.Get()));
    if (FAILED(hr)) break;
    if (deleted && !InlineIsEqualZID_NULL(child)) continue;
    if (!deleted) {
      if (!run.copied.insert(id).second) {
        hr = put(Step::kLog, std::u16string(kLogCopiedTwice) + NameOf(object.Get()));
        continue;
      }
      const bool relation = !InlineIsEqualZID_NULL(child);
      Step step;
      step.kind = relation ? Step::kRelation : Step::kCreate;
      step.object = object;
      step.id = id;
      ZID parent{};
      step.parent_copied = SUCCEEDED(object->GetId(ZMASK_PARENT, &parent)) && run.copied.count(parent);
      hr = hand(std::move(step));
      if (FAILED(hr)) break;
      if (relation) continue;
    }
    // A child that names none of the parents asked for is taken as a group of its own after
    // this object's children: created under its parent when that was copied, else under the
    // manager's Parent.
    std::vector<ComPtr<IZObject>> strays;
    const Level* upper = levels.size() >= 2 ? &levels[levels.size() - 2] : nullptr;
    if (level.next > level.read_until) hr = ReadChildren(run, id, &level, upper, top, &strays);
    if (FAILED(hr)) break;
    Level below;
    if (auto found = level.children.find(id); found != level.children.end()) {
      below.objects = std::move(found->second);
      level.children.erase(found);
    }
    if (!strays.empty()) {
      Level stray;
      stray.objects = std::move(strays);
      levels.push_back(std::move(stray));
    }
    if (!below.objects.empty()) levels.push_back(std::move(below));
  }
  return hr;
}

HRESULT CreateTaken(KbCopy& run, IZObject* object, const ZID& id, bool parent_copied);
HRESULT CreateRelation(KbCopy& run, IZObject* relation, const ZID& id, bool parent_copied);

/// A refused batch of several objects: the manager dropped it (with the batch before it, when
/// the target was still answering that one). Which of its objects the target refused is not
/// known, so every creation the manager says it dropped is made again in full, one object a
/// flush, whether or not the target held the object before the copy: a refused one is named
/// and counted (with what would hang from it), and the copy goes on with the rest.
HRESULT RetryAlone(KbCopy& run) {
  std::deque<Creation> creations = std::move(run.unconfirmed);
  run.unconfirmed.clear();
  if (!run.transfer) return E_UNEXPECTED;
  LONG dropped = 0;
  if (run.batches && SUCCEEDED(run.batches->GetDroppedCreations(&dropped)) && dropped >= 0 &&
      static_cast<size_t>(dropped) < creations.size()) {
    creations.erase(creations.begin(), creations.end() - dropped);
  }
  HRESULT hr = run.transfer->SetFlushSkip(1);
  if (FAILED(hr)) return hr;
  run.single_batches = true;
  for (const Creation& creation : creations) {
    SetErrorInfo(0, nullptr);
    hr = creation.with_relations
             ? CreateRelation(run, creation.object.Get(), creation.id, creation.parent_copied)
             : CreateTaken(run, creation.object.Get(), creation.id, creation.parent_copied);
    if (FAILED(hr)) break;
  }
  run.single_batches = false;
  const HRESULT restored = run.transfer->SetFlushSkip(run.flush_skip);
  return FAILED(hr) ? hr : restored;
}

/// Creates what creation names through the manager, noting it among the creations a refused
/// batch may drop. kMadeAlone when the batch it closed was refused and made again one object
/// at a time (this creation among them); otherwise the creation's result.
HRESULT CreateInBatch(KbCopy& run, Creation creation) {
  const bool batched = !run.single_batches && run.transfer;
  if (batched) {
    const size_t batch = run.flush_skip == 0 ? size_t{1} << 16 : static_cast<size_t>(run.flush_skip);
    run.unconfirmed.push_back(creation);
    if (run.unconfirmed.size() > 2 * batch) run.unconfirmed.pop_front();
  }
  HRESULT hr = CreateCopy(run, creation.object.Get(), creation.relation, creation.parent_copied);
  // A cancelled run (E_FAIL) and a replace question answered "&Cancelar" end the copy.
  if (SUCCEEDED(hr) || !batched || hr == kNameExists || hr == kNameExistsNotFound || hr == E_FAIL) return hr;
  // Refused before it joined the batch: the batch stands, and the refusal is this object's.
  if (RefusedAlone(run)) {
    run.unconfirmed.pop_back();
    return hr;
  }
  hr = RetryAlone(run);
  return FAILED(hr) ? hr : kMadeAlone;
}

/// Flushes what the last batches hold and waits for the target's answer; when it refuses them,
/// they are dropped and made again one object at a time.
HRESULT FlushLastBatches(KbCopy& run) {
  HRESULT hr = S_OK;
  if (run.batches) {
    hr = run.batches->FlushCreations();
  } else {
    ComPtr<IZWorkspace> target;
    hr = run.manager->GetWorkspace(target.Out());
    if (FAILED(hr)) return hr;
    if (!target) return E_UNEXPECTED;
    hr = target->Flush();
    if (FAILED(hr)) target->Abort();
  }
  if (SUCCEEDED(hr)) {
    run.unconfirmed.clear();
    return hr;
  }
  return RetryAlone(run);
}

/// Creates object (id), taken by the walk: under its parent unless that was refused, in which
/// case it is left out as well. S_OK when the copy goes on.
HRESULT CreateTaken(KbCopy& run, IZObject* object, const ZID& id, bool parent_copied) {
  ZID parent{};
  if (FAILED(object->GetId(ZMASK_PARENT, &parent))) parent = ZID{};
  if (run.refused.count(parent)) {
    // Made, it would hang from nothing: it is left out as its parent was.
    ReportLeftOut(run.manager, std::u16string(kLogParentRefused) + NameOf(object));
    run.refused.insert(id);
    return S_OK;
  }
  HRESULT hr = CreateInBatch(run, {ComPtr<IZObject>(object), id, false, parent_copied, false});
  if (hr == kMadeAlone) return S_OK;
  if (SUCCEEDED(hr)) {
    run.created.insert(id);
    return S_OK;
  }
  hr = Refused(run, object, hr);
  // A refused object the target holds already (under the same identifier) still takes its
  // children and relations.
  if (SUCCEEDED(hr)) hr = ExistsInTarget(run, id);
  if (FAILED(hr)) return hr;
  if (hr == S_OK) {
    run.created.insert(id);
  } else {
    run.refused.insert(id);
  }
  return S_OK;
}

/// Does what a step of the walk asks of the creations; a failure ends the copy.
HRESULT TakeStep(KbCopy& run, Step& step) {
  switch (step.kind) {
    case Step::kLog:
      Log(run.manager, step.text);
      return S_OK;
    case Step::kLeftOut:
      ReportLeftOut(run.manager, step.text);
      return S_OK;
    case Step::kRead:
      SetErrorInfo(0, step.error.Get());
      return S_OK;
    case Step::kRelation:
      run.relations.push_back(std::move(step.object));
      return S_OK;
    case Step::kCreate:
      return CreateTaken(run, step.object.Get(), step.id, step.parent_copied);
    case Step::kFail:
      SetErrorInfo(0, step.error.Get());
      return step.hr;
    case Step::kEnd:
      return S_OK;
  }
  return E_UNEXPECTED;
}

/// The copy of the objects: the first level is read here, then walked. With ahead, the walk
/// goes on on a thread of its own while this one creates what it hands on, in the walk's
/// order, with the walk's log lines among the creations' as they would come without it;
/// otherwise each step is taken as the walk makes it. Relations are gathered for the end. A
/// failed creation or read ends both.
HRESULT CopyObjects(KbCopy& run, bool ahead_of_creations) {
  std::vector<Level> levels(1);
  HRESULT hr = ReadInto(run, &levels.back().objects);
  if (FAILED(hr)) return hr;
  EnqueueAll(run, &levels.back().objects);
  if (!ahead_of_creations) return Walk(run, std::move(levels), [&](Step step) { return TakeStep(run, step); });

  WalkAhead ahead;
  run.ahead = &ahead;
  std::thread walk;
  try {
    walk = std::thread([&run, &ahead, first = std::move(levels)]() mutable {
      CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      Step last;
      last.hr = Walk(run, std::move(first), [&](Step step) {
        ahead.Put(std::move(step));
        return S_OK;
      });
      if (FAILED(last.hr)) {
        last.kind = Step::kFail;
        if (GetErrorInfo(0, last.error.Out()) != S_OK) last.error.Reset();
      }
      ahead.Put(std::move(last));
      CoUninitialize();
    });
  } catch (...) {
    run.ahead = nullptr;
    return E_OUTOFMEMORY;
  }
  for (bool walking = true; walking && SUCCEEDED(hr);) {
    Step step = ahead.Take();
    walking = step.kind != Step::kEnd;
    hr = TakeStep(run, step);
  }
  // A failure here leaves the walk waiting for its turn, or reading: it stops at its next read
  // (E_ABORT, which nobody takes).
  ahead.Stop();
  walk.join();
  run.ahead = nullptr;
  return hr;
}

/// Reads what hangs below parents (Parent IN, a few hundred parents a query) into below,
/// leaving out deleted objects (with a log line) and objects taken before.
HRESULT ReadBelow(KbCopy& run, const std::vector<ZID>& parents, std::vector<ComPtr<IZObject>>* below) {
  for (size_t from = 0; from < parents.size(); from += kParentsPerRead) {
    std::u16string list;
    for (size_t i = from; i < std::min(parents.size(), from + kParentsPerRead); ++i) {
      Bstr text;
      HRESULT hr = ZIdToText(parents[i], text.Out(), false);
      if (FAILED(hr)) return hr;
      if (!list.empty()) list += u';';
      list += text.View();
    }
    HRESULT hr = run.query->Condition(Bstr(u"Parent").Get(), zqlOpIn, Variant(std::u16string_view(list)));
    if (FAILED(hr)) return hr;
    std::vector<ComPtr<IZObject>> found;
    hr = ReadInto(run, &found);
    if (FAILED(hr)) return hr;
    EnqueueAll(run, &found);
    for (ComPtr<IZObject>& object : found) {
      ZID id{};
      if (FAILED(object->GetId(ZMASK_ID, &id)) || LeftDeleted(run, object.Get())) continue;
      if (run.copied.insert(id).second) below->push_back(std::move(object));
    }
  }
  return S_OK;
}

/// Creates relation (id, an object below a relation when it has no Child): S_OK when the copy
/// goes on, the relation made or named and counted as refused.
HRESULT CreateRelation(KbCopy& run, IZObject* relation, const ZID& id, bool parent_copied) {
  ZID child{};
  const bool is_relation = SUCCEEDED(relation->GetId(ZMASK_CHILD, &child)) && !InlineIsEqualZID_NULL(child);
  // An end (or, below a relation, the parent) refused since its ends were checked, which a
  // refused batch made again tells: made, it would hang from nothing.
  ZID parent{};
  if (FAILED(relation->GetId(ZMASK_PARENT, &parent))) parent = ZID{};
  if (run.refused.count(parent) || (is_relation && run.refused.count(child))) {
    ReportLeftOut(run.manager, std::u16string(is_relation ? kLogRelationEndMissing : kLogParentRefused) +
                                   NameOf(relation));
    run.refused.insert(id);
    return S_OK;
  }
  HRESULT hr = CreateInBatch(run, {ComPtr<IZObject>(relation), id, is_relation, parent_copied, true});
  if (hr == kMadeAlone) return S_OK;
  if (SUCCEEDED(hr)) {
    run.created.insert(id);
    return S_OK;
  }
  hr = Refused(run, relation, hr);
  if (FAILED(hr)) return hr;
  run.refused.insert(id);
  return S_OK;
}

/// Creates the gathered relations whose two ends are in the target: created by the copy, or
/// there already under the same identifier (the root, the system's objects). A relation with
/// an end the target lacks would point at nothing, so it is left out with a log line. Then
/// what hangs below the relations made (the flows of a flow relation) is read and made the
/// same way, round after round.
HRESULT CopyRelations(KbCopy& run) {
  std::vector<ComPtr<IZObject>> round = std::move(run.relations);
  while (!round.empty()) {
    std::vector<ZID> made;
    for (const ComPtr<IZObject>& relation : round) {
      ZID id{};
      ZID ends[2] = {};
      if (FAILED(relation->GetId(ZMASK_ID, &id))) id = ZID{};
      if (FAILED(relation->GetId(ZMASK_PARENT, &ends[0]))) ends[0] = ZID{};
      if (FAILED(relation->GetId(ZMASK_CHILD, &ends[1]))) ends[1] = ZID{};
      // An ordinary object below a relation has only its parent to check: the relation, made.
      const bool is_relation = !InlineIsEqualZID_NULL(ends[1]);
      bool held = true;
      for (const ZID& end : ends) {
        if (!held || (!is_relation && &end == &ends[1])) break;
        if (run.created.count(end) && !run.refused.count(end)) continue;
        if (InlineIsEqualZID_NULL(end)) {
          held = false;
          continue;
        }
        const HRESULT hr = ExistsInTarget(run, end);
        if (FAILED(hr)) return hr;
        held = hr == S_OK;
      }
      if (!held) {
        ReportLeftOut(run.manager, std::u16string(kLogRelationEndMissing) + NameOf(relation.Get()));
        continue;
      }
      HRESULT hr = CreateRelation(run, relation.Get(), id, run.copied.count(ends[0]) != 0);
      if (FAILED(hr)) return hr;
    }
    // What was made, a refused batch made again taken into account.
    for (const ComPtr<IZObject>& relation : round) {
      ZID id{};
      if (SUCCEEDED(relation->GetId(ZMASK_ID, &id)) && run.created.count(id) && !run.refused.count(id)) {
        made.push_back(id);
      }
    }
    round.clear();
    HRESULT hr = ReadBelow(run, made, &round);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

/// The knowledge base of the shortcut file with a workspace on its default state.
HRESULT OpenSource(BSTR source, IZKnowledgeBase* kb, ComPtr<IZWorkspace>* workspace) {
  ComPtr<IPersistFile> file;
  HRESULT hr = kb->QueryInterface(IidOf<IPersistFile>(), file.OutVoid());
  if (FAILED(hr)) return hr;
  hr = file->Load(source, STGM_READ);
  if (FAILED(hr)) return hr;
  return kb->CreateWorkspace(nullptr, TRUE, nullptr, workspace->Out());
}

}  // namespace

HRESULT CZImportKnowledgeBase::put_DefaultClass(REFZID) {
  return E_NOTIMPL;
}

HRESULT CZImportKnowledgeBase::get_DefaultClass(ZID*) {
  return E_NOTIMPL;
}

HRESULT CZImportKnowledgeBase::Import(LONG_PTR parent_window, IZTransferManager* manager,
                                      VARIANT_BOOL* result) {
  if (!result) return E_POINTER;
  *result = VARIANT_FALSE;
  if (!manager) return E_INVALIDARG;
  HWND owner = reinterpret_cast<HWND>(parent_window);
  char16_t path[MAX_PATH] = {};
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof(ofn);
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = u"ZELVO Knowledge Base (*.zkb)\0*.zkb\0";
  ofn.lpstrFile = path;
  ofn.nMaxFile = MAX_PATH;
  ofn.lpstrDefExt = u"zkb";
  ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  if (!GetOpenFileNameW(&ofn)) {
    const DWORD failure = CommDlgExtendedError();
    return failure ? HRESULT_FROM_WIN32(static_cast<LONG>(failure)) : S_OK;
  }
  const HRESULT hr = Copy(Bstr(std::u16string_view(path)).Get(), manager, owner, true);
  if (hr == S_OK) *result = VARIANT_TRUE;
  return hr;
}

HRESULT CZImportKnowledgeBase::ImportFrom(BSTR source, IZTransferManager* manager, VARIANT_BOOL* result) {
  if (!result) return E_POINTER;
  *result = VARIANT_FALSE;
  if (!manager) return E_INVALIDARG;
  // Credentials are asked only of a host that shows windows.
  ComPtr<IZTransfer> transfer;
  VARIANT_BOOL show = VARIANT_FALSE;
  if (FAILED(manager->QueryInterface(IidOf<IZTransfer>(), transfer.OutVoid())) || !transfer ||
      FAILED(transfer->GetShowWindow(&show))) {
    show = VARIANT_FALSE;
  }
  const HRESULT hr = Copy(source, manager, GetActiveWindow(), show == VARIANT_TRUE);
  if (hr == S_OK) *result = VARIANT_TRUE;
  return hr;
}

HRESULT CZImportKnowledgeBase::Copy(BSTR source, IZTransferManager* manager, HWND owner, bool may_ask) {
  KbCopy run;
  run.manager = manager;
  ComPtr<IZObject> parent;
  HRESULT hr = manager->GetParent(parent.Out());
  if (FAILED(hr)) return hr;
  if (!parent) return E_FAIL;
  hr = parent->GetId(ZMASK_ID, &run.target_parent);
  if (FAILED(hr)) return hr;
  ComPtr<IZTransfer> transfer;
  SHORT flush_skip = 0;
  run.single_batches = SUCCEEDED(manager->QueryInterface(IidOf<IZTransfer>(), transfer.OutVoid())) && transfer &&
                       SUCCEEDED(transfer->GetFlushSkip(&flush_skip)) && flush_skip == 1;
  if (!run.single_batches && transfer) {
    run.transfer = transfer;
    run.flush_skip = flush_skip;
    const HRESULT told = manager->QueryInterface(IidOf<IZBatchedCreations>(), run.batches.OutVoid());
    if (FAILED(told)) run.batches.Reset();
  }
  hr = BuildQuery(&run.query);
  if (FAILED(hr)) return hr;

  ComPtr<IZKnowledgeBase> kb;
  hr = CoCreateInstance(CLSID_ZKnowledgeBase, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZKnowledgeBase>(),
                        kb.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<SourceLogin> login;
  hr = SourceLogin::Create(&login, owner, may_ask);
  if (FAILED(hr)) return hr;
  DWORD cookie = 0;
  hr = AtlAdvise(kb.Get(), static_cast<IDispatch*>(login.Get()), DIID__IZKnowledgeBaseEvents, &cookie);
  if (FAILED(hr)) return hr;
  hr = OpenSource(source, kb.Get(), &run.source);
  if (SUCCEEDED(hr) && !run.source) hr = E_UNEXPECTED;
  // Without windows nothing but the source's answers comes between the walk's steps (no
  // question, no login, no cancel button): its reads may then run ahead of the creations.
  // With them the walk reads when the creations reach each read, as the user sees it.
  if (SUCCEEDED(hr)) hr = CopyObjects(run, !may_ask);
  if (SUCCEEDED(hr)) hr = CopyRelations(run);
  if (SUCCEEDED(hr) && run.transfer) hr = FlushLastBatches(run);

  // The source is closed whatever happened, keeping the copy's outcome and its error
  // information.
  ComPtr<IErrorInfo> error;
  if (FAILED(hr)) GetErrorInfo(0, error.Out());
  run.relations.clear();
  if (run.source) run.source->Close();
  run.source.Reset();
  kb->Close();
  AtlUnadvise(kb.Get(), DIID__IZKnowledgeBaseEvents, cookie);
  SetErrorInfo(0, error.Get());
  return hr;
}

HRESULT CreateImportKnowledgeBase(IUnknown* outer, REFIID riid, void** out) {
  return CZImportKnowledgeBase::CreateInstance(outer, riid, out);
}

}  // namespace zelvo::zimport
