/*
 * Keeps a schema of classes in three collections (classes, rules, formats) and answers which
 * classes may be parent, child or format of which others. A ZKEY_ERULE record joins a relation
 * class to a ZKEY_EMIDRULE record, which joins a parent class to a child class; a ZKEY_EFORMAT
 * record joins a class to a format class. Queries and creators first copy the shared state with
 * Take, which needs a completed store by Init and fails again after Clear. They then look classes
 * up through the factory, walk the collections with the ForEach helpers, and gather results in a
 * new list that drops duplicates.
 */
#include "common/src/z_schema.h"

#include "common/shared/zpersist.h"
#include "common/src/builtin_schema.h"
#include "common/src/builtin_tables.h"
#include "common/src/classes.h"
#include "platform/com/com_runtime.h"
#include "platform/com/variant.h"
#include "platform/sys/heap.h"

namespace {

constexpr HRESULT kClassNotCached = static_cast<HRESULT>(0xC0400015u);  // ZLV_E_OBJECT_CLASS_NO_EXISTS
constexpr HRESULT kExceptionCaught = static_cast<HRESULT>(0xC040000Du);

// Class hierarchies are a few levels deep; a chain longer than this has a cycle (a class made
// its own ancestor by a later record) and the walk ends there.
constexpr int kMaxClassDepth = 256;

/// A new, empty ZObjects asked for riid.
HRESULT NewZObjects(REFIID riid, void** out) {
  return CreateZObjects(nullptr, riid, out);
}

/// A BOOL argument is true only as VARIANT_TRUE in its low 16 bits; 1 is false.
bool IsTrue(BOOL flag) {
  // The upper half is masked off, so 0x0000FFFF and 0xFFFFFFFF (-1) both count as true, while 1
  // gives 0x0001 and counts as false.
  return (static_cast<uint32_t>(flag) & 0xFFFFu) == 0xFFFFu;
}

bool IsNull(REFZID id) {
  return InlineIsEqualZID_NULL(id);
}

/// An identifier field of o; the null identifier when it cannot be read.
ZID IdOf(IZObject* o, ULONG mask) {
  ZID id{};
  if (FAILED(o->GetId(mask, &id))) return ZID{};
  return id;
}

bool IsOfClass(IZObject* o, REFZID class_id) {
  ZID id{};
  return SUCCEEDED(o->GetId(ZMASK_CLASS, &id)) && InlineIsEqualZID(id, class_id);
}

/// A linked object of o, or null.
ComPtr<IZObject> LinkOf(IZObject* o, ULONG mask) {
  ComPtr<IZObject> linked;
  if (FAILED(o->GetObject(mask, linked.Out()))) return nullptr;
  return linked;
}

bool Qualifies(IZObject* c, ULONG attributes, ULONG not_attributes) {
  ULONG_PTR value = 0;
  // Unreadable attributes count as 0, so such a class passes only when no attribute is required.
  // All bits of attributes must be set and none of not_attributes: own 0x6 with attributes 0x2 and
  // not_attributes 0x4 passes the first test and fails the second. Two zero masks let every class
  // through.
  if (FAILED(c->GetLong(ZMASK_ATTRIBUTES, &value))) value = 0;
  const auto own = static_cast<ULONG>(value);
  return (own & attributes) == attributes && (own & not_attributes) == 0;
}

bool DerivesFrom(IZObject* c, REFZID base) {
  ComPtr<IZClass> as_class;
  if (FAILED(c->QueryInterface(as_class.Out()))) return false;
  return as_class->IsDerivedFrom(base) == S_OK;
}

/// Adds o to a list; false when it is listed already or cannot be added. A refused add leaves
/// the thread's error information as it was: a duplicate is no failure of the caller.
bool AddQuietly(IZUpdateObjects* list, IZObject* o) {
  // GetErrorInfo takes the error object off the thread, so it has to be put back after Add. When
  // none was pending, the null that is set back clears whatever Add left there.
  ComPtr<IErrorInfo> pending;
  (void)GetErrorInfo(0, pending.Out());
  const bool added = SUCCEEDED(list->Add(o));
  (void)SetErrorInfo(0, pending.Get());
  return added;
}

using RelationStep = HRESULT (STDMETHODCALLTYPE IZRelations::*)(IZObject*, IZObject**);

/// Calls f(item) for each object of class_id that first and then next reach from o in
/// relations, in their order, until f answers false.
template <class F>
void ForEachRelated(IZRelations* relations, RelationStep first, RelationStep next, IZObject* o,
                    REFZID class_id, F f) {
  ComPtr<IZObject> item;
  // Any answer but S_OK, S_FALSE included, ends the walk silently, so f may not be called at all.
  // Callers therefore start from a result that is right for an empty walk, such as admitted =
  // false.
  if ((relations->*first)(o, item.Out()) != S_OK) return;
  while (item) {
    // Objects of another class are skipped for f but still serve as the starting point of the next
    // step.
    if (IsOfClass(item.Get(), class_id) && !f(item.Get())) return;
    ComPtr<IZObject> following;
    if ((relations->*next)(item.Get(), following.Out()) != S_OK) return;
    item = std::move(following);
  }
}

/// Calls f(child) for each object of class_id whose parent is o in relations, in their order,
/// until f answers false.
template <class F>
void ForEachChild(IZRelations* relations, IZObject* o, REFZID class_id, F f) {
  ForEachRelated(relations, &IZRelations::GetFirstChild, &IZRelations::GetNextSibling, o, class_id, f);
}

/// Calls f(relation) for each object of class_id whose child is o in relations.
template <class F>
void ForEachParent(IZRelations* relations, IZObject* o, REFZID class_id, F f) {
  ForEachRelated(relations, &IZRelations::GetFirstParent, &IZRelations::GetNextPartner, o, class_id, f);
}

/// Calls f(c), then f of its base class and so on up to the root class, until f answers false.
template <class F>
void ForEachBase(IZObject* c, F f) {
  ComPtr<IZObject> current(c);
  // f runs at most 256 times, the starting class included. In a cycle it sees the same classes
  // repeatedly, so it must tolerate repeats.
  for (int depth = 0; current && depth < kMaxClassDepth; ++depth) {
    if (!f(current.Get())) return;
    ComPtr<IZClass> as_class;
    if (FAILED(current->QueryInterface(as_class.Out()))) return;
    ComPtr<IZObject> base;
    // The root class answers 0xC040001A: the chain ends there.
    if (FAILED(as_class->GetBaseClass(base.Out()))) return;
    current = std::move(base);
  }
}

// Lists a class and the classes below it (see CZSchema::Collect).
struct CollectWalk {
  // Both pointers are borrowed: the State and List handed to Collect hold the references and must
  // outlive the walk.
  IZRelations* classes;
  IZUpdateObjects* list;
  ULONG attributes;
  ULONG not_attributes;
  bool recursive;
};

// With include false, c itself is not listed but its direct subclasses are visited; each recursive
// call passes true. With include true and recursive false, c alone is considered. A class that
// fails the attribute test is left out, yet a recursive walk still goes on to its subclasses,
// which may pass.
void CollectFrom(const CollectWalk& walk, IZObject* c, bool include, int depth) {
  // A class already listed was listed with everything below it.
  if (include && Qualifies(c, walk.attributes, walk.not_attributes) && !AddQuietly(walk.list, c)) return;
  if ((include && !walk.recursive) || depth >= kMaxClassDepth) return;
  ComPtr<IZObject> subclass;
  if (walk.classes->GetFirstChild(c, subclass.Out()) != S_OK) return;
  while (subclass) {
    CollectFrom(walk, subclass.Get(), true, depth + 1);
    ComPtr<IZObject> next;
    if (walk.classes->GetNextSibling(subclass.Get(), next.Out()) != S_OK) return;
    subclass = std::move(next);
  }
}

}  // namespace

CZSchema::CZSchema() {
  InitializeCriticalSection(&lock_);
}

CZSchema::~CZSchema() {
  (void)Clear();
  // Clear enters this lock, so the lock can only be deleted after it.
  DeleteCriticalSection(&lock_);
}

HRESULT CZSchema::Init(IZObjectFactory* factory, LONG number) {
  if (!factory) return E_INVALIDARG;
  // The state is built up in a local, so a failure before the exchange below leaves state_ as it
  // was.
  State state;
  state.factory = factory;
  HRESULT hr = S_OK;
  for (ComPtr<IZRelations>* list : {&state.classes, &state.rules, &state.formats}) {
    hr = NewZObjects(IidOf<IZRelations>(), list->OutVoid());
    if (FAILED(hr)) return hr;
  }
  number_ = number;
  HANDLE heap = nullptr;
  hr = factory->GetHeap(&heap);
  if (FAILED(hr)) return hr;
  // The update pointer is a second interface of the same collection: what is added through
  // update_classes is what later walks over classes meet. The same holds for rules and formats.
  hr = state.classes.As(&state.update_classes);
  if (FAILED(hr)) return hr;
  hr = state.rules.As(&state.update_rules);
  if (FAILED(hr)) return hr;
  hr = state.formats.As(&state.update_formats);
  if (FAILED(hr)) return hr;
  {
    ScopedCriticalSection lock(&lock_);
    state_ = std::move(state);
  }

  // The builders receive this schema, whose creating methods fail with E_UNEXPECTED in Take until
  // state_ is stored. They must therefore run after the block above, and outside its lock.
  hr = CreateBuiltinSchema(heap, this, kRootFolderId);
  if (FAILED(hr)) return hr;
  return SetBuiltinFormatEdit(this);
}

HRESULT CZSchema::Take(State* state) {
  // The copy holds references, not copies of the lists. Callers can use the collections after the
  // lock is released, and the objects outlive a concurrent Clear, but additions and removals by
  // others show through the copy.
  ScopedCriticalSection lock(&lock_);
  // Init sets the factory with all the collections; Clear drops it.
  if (!state_.factory) return E_UNEXPECTED;
  *state = state_;
  return S_OK;
}

HRESULT CZSchema::NewList(List* list) {
  HRESULT hr = NewZObjects(IidOf<IZObjects>(), list->objects.OutVoid());
  if (FAILED(hr)) return hr;
  return list->objects.As(&list->update);
}

HRESULT CZSchema::FindIn(const State& state, REFZID class_id, ComPtr<IZObject>* out) {
  ComPtr<IZObject> found;
  HRESULT hr = state.factory->Find(class_id, found.Out());
  if (FAILED(hr)) return hr;
  // Success without an object, or with a code other than S_OK, counts as not found. A null out
  // asks only whether the class exists.
  if (hr == S_OK && found) {
    if (out) *out = std::move(found);
    return S_OK;
  }
  Bstr text;
  (void)ZIdToText(class_id, text.Out(), true);
  // Two codes are in play: the thread's error carries kClassNotCached with the identifier as text,
  // while the caller gets ZE_SCHEMA_CLASS_NOT_FOUND.
  ZRaise(kClassNotCached, text.Get());
  return ZE_SCHEMA_CLASS_NOT_FOUND;
}

HRESULT CZSchema::FindClassIn(const State& state, REFZID class_id, ComPtr<IZClass>* out) {
  ComPtr<IZObject> found;
  HRESULT hr = FindIn(state, class_id, &found);
  if (FAILED(hr)) return hr;
  return found.As(out);
}

void CZSchema::Collect(const State& state, IZObject* c, const List& list, ULONG attributes,
                       ULONG not_attributes, bool recursive, bool include) {
  const CollectWalk walk{state.classes.Get(), list.update.Get(), attributes, not_attributes, recursive};
  CollectFrom(walk, c, include, 0);
}

HRESULT CZSchema::DerivedClasses(const State& state, REFZID class_id, bool recursive, ULONG attributes,
                                 ULONG not_attributes, const List& list) {
  ComPtr<IZObject> c;
  HRESULT hr = FindIn(state, class_id, &c);
  if (FAILED(hr)) return hr;
  // recursive also serves as include, so a recursive query lists the class itself and a plain one
  // does not. With B below A and C below B, all qualifying, a query on A gives A, B, C when
  // recursive and only B otherwise.
  Collect(state, c.Get(), list, attributes, not_attributes, recursive, recursive);
  return S_OK;
}

// Looks for one rule that fits every side given; a null parent or child leaves that side untested.
// Both sides must match the same mid-rule: with four unrelated classes, rules for A with B and for
// C with D do not admit A with D, because the first fails on the child and the second on the
// parent.
bool CZSchema::RuleAdmits(const State& state, IZObject* relation, IZClass* parent, IZClass* child) {
  bool admitted = false;
  ForEachBase(relation, [&](IZObject* r) {
    ForEachChild(state.rules.Get(), r, ZKEY_ERULE, [&](IZObject* rule) {
      ComPtr<IZObject> mid = LinkOf(rule, ZMASK_CHILD);
      if (!mid) return true;
      if (parent) {
        const ZID mid_parent = IdOf(mid.Get(), ZMASK_PARENT);
        if (IsNull(mid_parent) || parent->IsDerivedFrom(mid_parent) != S_OK) return true;
      }
      if (child) {
        const ZID mid_child = IdOf(mid.Get(), ZMASK_CHILD);
        // A mid-rule without a child class (a containment rule) cannot admit a given child; it
        // counts only when the child is left untested.
        if (IsNull(mid_child) || child->IsDerivedFrom(mid_child) != S_OK) return true;
      }
      admitted = true;
      return false;
    });
    // The walk climbs to the relation's base class only while nothing has matched, so a relation
    // class inherits the rules of its ancestors.
    return !admitted;
  });
  return admitted;
}

HRESULT CZSchema::RaiseWithClasses(HRESULT code, std::initializer_list<IZObject*> objects) {
  // The failure stands on its own: whatever a rule walk left on the thread goes.
  (void)SetErrorInfo(0, nullptr);
  List list;
  if (SUCCEEDED(NewList(&list))) {
    // Each class once: the parent only when it is not the relation, the child only when it is
    // neither.
    ZID listed[3] = {};
    size_t count = 0;
    for (IZObject* o : objects) {
      if (!o) continue;
      const ZID id = IdOf(o, ZMASK_ID);
      bool seen = false;
      for (size_t i = 0; i < count; ++i) seen = seen || InlineIsEqualZID(listed[i], id);
      if (seen) continue;
      // Three slots are enough for the callers, which pass at most a relation, a parent and a
      // child. The bound keeps a longer list from writing past the array.
      if (count < std::size(listed)) listed[count++] = id;
      (void)list.update->Add(o);
    }
    // The list of classes travels as the error's argument. If the list cannot be made, the error
    // is raised without one, and either way the function returns code.
    Variant argument(static_cast<IUnknown*>(list.objects.Get()));
    (void)CreateZError(ZGetThisModule(), code, &argument, S_OK);
  } else {
    (void)CreateZError(ZGetThisModule(), code, nullptr, S_OK);
  }
  return code;
}

// On success the caller owns the record and must free it with ZPersistFree on the process heap,
// where it was allocated. Id, Class, Parent and Child are left for CreateRuleObject to fill in.
HRESULT CZSchema::NewRuleRecord(PZPERSIST* out) {
  *out = ZPersistAlloc(GetProcessHeap(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  if (!*out) return E_OUTOFMEMORY;
  PZPERSIST record = *out;
  record->Mask = ZMASK_ALL_REQUIRED;
  record->Status = 0;
  record->Attributes = ZATTRIBUTES_READONLY | ZATTRIBUTES_SYSTEM;
  record->State = kAdminStateId;
  DATE now = 0;
  ZGetCurrentDate(&now);
  record->CreateDate = now;
  record->UpdateDate = now;
  return S_OK;
}

HRESULT CZSchema::CreateRuleObject(const State& state, PZPERSIST record, REFZID class_id, REFZID parent,
                                   REFZID child, ComPtr<IZObject>* out) {
  // A new Id and the three links are written on each call, which lets CreateRule use one record
  // twice, first for the mid-rule and then for the rule.
  HRESULT hr = CoCreateGuid(&record->Id);
  if (FAILED(hr)) return hr;
  record->Class = class_id;
  record->Parent = parent;
  record->Child = child;
  return state.factory->CreateObject(record, out->Out());
}

// ---------------------------------------------------------------------------------------------
// IZSchema

HRESULT CZSchema::GetId(LONG* value) {
  if (!value) return E_POINTER;
  *value = number_;
  return S_OK;
}

HRESULT CZSchema::Find(REFZID class_id, IZObject** value) {
  // A null value is accepted here and turns the call into an existence check; the list queries
  // answer E_POINTER instead.
  if (value) *value = nullptr;
  State state;
  HRESULT hr = Take(&state);
  if (FAILED(hr)) return hr;
  ComPtr<IZObject> found;
  hr = FindIn(state, class_id, &found);
  if (FAILED(hr)) return hr;
  if (value) *value = found.Detach();
  return S_OK;
}

HRESULT CZSchema::RelatedClasses(REFZID relation, REFZID other, bool parents, BOOL derived_classes,
                                 ULONG attributes, ULONG not_attributes, IZObjects** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  State state;
  HRESULT hr = Take(&state);
  if (FAILED(hr)) return hr;
  ComPtr<IZObject> relation_class;
  hr = FindIn(state, relation, &relation_class);
  if (FAILED(hr)) return hr;
  ComPtr<IZClass> other_class;
  // A null identifier means no restriction on that side: every rule of the relation then
  // contributes its listed side.
  if (!IsNull(other)) {
    hr = FindClassIn(state, other, &other_class);
    if (FAILED(hr)) return hr;
  }
  List list;
  hr = NewList(&list);
  if (FAILED(hr)) return hr;
  // The side given is tested against the mid-rule; the other side is listed.
  const ULONG tested = parents ? ZMASK_CHILD : ZMASK_PARENT;
  const ULONG listed = parents ? ZMASK_PARENT : ZMASK_CHILD;
  const bool derived = IsTrue(derived_classes);
  // Only rules set on the relation class itself are read, whereas RuleAdmits also climbs to its
  // base classes. The callback returns true throughout because each matching rule may add more
  // classes.
  ForEachChild(state.rules.Get(), relation_class.Get(), ZKEY_ERULE, [&](IZObject* rule) {
    ComPtr<IZObject> mid = LinkOf(rule, ZMASK_CHILD);
    if (!mid) return true;
    if (other_class) {
      const ZID mid_other = IdOf(mid.Get(), tested);
      if (IsNull(mid_other) || other_class->IsDerivedFrom(mid_other) != S_OK) return true;
    }
    // A containment mid-rule has no child class to list.
    if (IsNull(IdOf(mid.Get(), listed))) return true;
    ComPtr<IZObject> related = LinkOf(mid.Get(), listed);
    // derived decides whether the subclasses of the ruled class are listed too; the class itself
    // is a candidate in both cases. Classes reached through several rules are listed once, as
    // AddQuietly refuses repeats.
    if (related) Collect(state, related.Get(), list, attributes, not_attributes, derived, true);
    return true;
  });
  *value = list.objects.Detach();
  return S_OK;
}

HRESULT CZSchema::GetParents(REFZID relation, REFZID child, BOOL derived_classes, ULONG attributes,
                             ULONG not_attributes, IZObjects** value) {
  return RelatedClasses(relation, child, true, derived_classes, attributes, not_attributes, value);
}

HRESULT CZSchema::GetChildren(REFZID relation, REFZID parent, BOOL derived_classes, ULONG attributes,
                              ULONG not_attributes, IZObjects** value) {
  return RelatedClasses(relation, parent, false, derived_classes, attributes, not_attributes, value);
}

HRESULT CZSchema::GetObjects(REFZID class_id, REFZID parent, REFZID child, BOOL recursive, ULONG attributes,
                             ULONG not_attributes, IZObjects** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  // A null class_id stands for ZKEY_SYSTEM. The result holds classes found under this base:
  // directly when neither parent nor child is given, otherwise through the rules that name them.
  const ZID base = IsNull(class_id) ? ZKEY_SYSTEM : class_id;
  if (IsNull(parent) && IsNull(child))
    return GetDerivedClasses(base, recursive, attributes, not_attributes, value);

  State state;
  HRESULT hr = Take(&state);
  if (FAILED(hr)) return hr;
  List list;
  hr = NewList(&list);
  if (FAILED(hr)) return hr;
  ComPtr<IZObject> child_object;
  if (!IsNull(child)) {
    hr = FindIn(state, child, &child_object);
    if (FAILED(hr)) return hr;
  }
  // Recursive: the ruled classes with their subclasses, through the rules of the given class
  // and of its base classes. Otherwise only the rules that name the given class, and the ruled
  // classes alone.
  const bool deep = IsTrue(recursive);
  auto add_ruled = [&](IZObject* rule) {
    // The parent of a rule is the relation class it was created for, so this step leads from a
    // matching rule to the class to list. Relation classes not derived from base are dropped.
    ComPtr<IZObject> ruled = LinkOf(rule, ZMASK_PARENT);
    if (ruled && DerivesFrom(ruled.Get(), base))
      Collect(state, ruled.Get(), list, attributes, not_attributes, deep, true);
    return true;
  };

  if (IsNull(parent)) {
    auto visit = [&](IZObject* c) {
      // With no parent given, the walk runs against the direction of the records: from the child
      // class to the mid-rules that name it as child, and from each of those to the rules that
      // name the mid-rule.
      ForEachParent(state.rules.Get(), c, ZKEY_EMIDRULE, [&](IZObject* mid) {
        ForEachParent(state.rules.Get(), mid, ZKEY_ERULE, add_ruled);
        return true;
      });
      // False stops ForEachBase after the class given; true lets it climb to the base classes. The
      // value does not depend on whether a rule was found.
      return deep;
    };
    ForEachBase(child_object.Get(), visit);
  } else {
    ComPtr<IZObject> parent_object;
    hr = FindIn(state, parent, &parent_object);
    if (FAILED(hr)) return hr;
    ComPtr<IZClass> child_class;
    if (child_object) {
      hr = child_object.As(&child_class);
      if (FAILED(hr)) return hr;
    }
    auto visit = [&](IZObject* p) {
      ForEachChild(state.rules.Get(), p, ZKEY_EMIDRULE, [&](IZObject* mid) {
        // The child is matched through its base classes even when recursive is false; deep governs
        // only the climb from the parent and the subclasses listed.
        if (child_class) {
          const ZID mid_child = IdOf(mid, ZMASK_CHILD);
          if (IsNull(mid_child) || child_class->IsDerivedFrom(mid_child) != S_OK) return true;
        }
        ForEachParent(state.rules.Get(), mid, ZKEY_ERULE, add_ruled);
        return true;
      });
      return deep;
    };
    ForEachBase(parent_object.Get(), visit);
  }
  *value = list.objects.Detach();
  return S_OK;
}

HRESULT CZSchema::GetDerivedClasses(REFZID class_id, BOOL recursive, ULONG attributes, ULONG not_attributes,
                                    IZObjects** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  State state;
  HRESULT hr = Take(&state);
  if (FAILED(hr)) return hr;
  List list;
  hr = NewList(&list);
  if (FAILED(hr)) return hr;
  hr = DerivedClasses(state, class_id, IsTrue(recursive), attributes, not_attributes, list);
  if (FAILED(hr)) return hr;
  *value = list.objects.Detach();
  return S_OK;
}

HRESULT CZSchema::GetFormats(REFZID class_id, ULONG attributes, ULONG not_attributes, IZObjects** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  State state;
  HRESULT hr = Take(&state);
  if (FAILED(hr)) return hr;
  ComPtr<IZObject> c;
  hr = FindIn(state, class_id, &c);
  if (FAILED(hr)) return hr;
  List list;
  hr = NewList(&list);
  if (FAILED(hr)) return hr;
  // A permission admits its format with every subclass; a class admits what its base classes
  // admit too.
  ForEachBase(c.Get(), [&](IZObject* level) {
    ForEachChild(state.formats.Get(), level, ZKEY_EFORMAT, [&](IZObject* permission) {
      // hr is shared by both callbacks: a failure stops the inner walk, then the outer one, and is
      // returned below without a list. A permission whose format class cannot be found thus fails
      // the whole query.
      hr = DerivedClasses(state, IdOf(permission, ZMASK_CHILD), true, attributes, not_attributes, list);
      return SUCCEEDED(hr);
    });
    return SUCCEEDED(hr);
  });
  if (FAILED(hr)) return hr;
  *value = list.objects.Detach();
  return S_OK;
}

// A null pointer leaves its side out of the check, which is how ValidateParent and ValidateChild
// each test one side. code is returned only when no rule fits; a class that cannot be found or is
// no IZClass yields its own failure first.
HRESULT CZSchema::ValidateRule(REFZID relation, const ZID* parent, const ZID* child, HRESULT code) {
  State state;
  HRESULT hr = Take(&state);
  if (FAILED(hr)) return hr;
  ComPtr<IZObject> relation_class;
  hr = FindIn(state, relation, &relation_class);
  if (FAILED(hr)) return hr;
  ComPtr<IZObject> parent_object;
  ComPtr<IZClass> parent_class;
  if (parent) {
    hr = FindIn(state, *parent, &parent_object);
    if (FAILED(hr)) return hr;
    hr = parent_object.As(&parent_class);
    if (FAILED(hr)) return hr;
  }
  ComPtr<IZObject> child_object;
  ComPtr<IZClass> child_class;
  if (child) {
    hr = FindIn(state, *child, &child_object);
    if (FAILED(hr)) return hr;
    hr = child_object.As(&child_class);
    if (FAILED(hr)) return hr;
  }
  if (RuleAdmits(state, relation_class.Get(), parent_class.Get(), child_class.Get())) return S_OK;
  return RaiseWithClasses(code, {relation_class.Get(), parent_object.Get(), child_object.Get()});
}

HRESULT CZSchema::ValidateParent(REFZID relation, REFZID parent) {
  return ValidateRule(relation, &parent, nullptr, ZE_SCHEMA_PARENT_NOT_ALLOWED);
}

HRESULT CZSchema::ValidateChild(REFZID relation, REFZID child) {
  return ValidateRule(relation, nullptr, &child, ZE_SCHEMA_CHILD_NOT_ALLOWED);
}

HRESULT CZSchema::ValidateRelation(REFZID relation, REFZID parent, REFZID child) {
  return ValidateRule(relation, &parent, &child, ZE_SCHEMA_RELATION_NOT_ALLOWED);
}

HRESULT CZSchema::ValidateFormat(REFZID class_id, REFZID format) {
  State state;
  HRESULT hr = Take(&state);
  if (FAILED(hr)) return hr;
  ComPtr<IZObject> c;
  hr = FindIn(state, class_id, &c);
  if (FAILED(hr)) return hr;
  ComPtr<IZObject> format_object;
  hr = FindIn(state, format, &format_object);
  if (FAILED(hr)) return hr;
  ComPtr<IZClass> format_class;
  hr = format_object.As(&format_class);
  if (FAILED(hr)) return hr;
  bool admitted = false;
  ForEachBase(c.Get(), [&](IZObject* level) {
    ForEachChild(state.formats.Get(), level, ZKEY_EFORMAT, [&](IZObject* permission) {
      const ZID allowed = IdOf(permission, ZMASK_CHILD);
      // Assigned anew for each permission, so both walks must stop at the first match; going on
      // would let a later mismatch overwrite it. An unreadable format identifier admits nothing.
      admitted = !IsNull(allowed) && format_class->IsDerivedFrom(allowed) == S_OK;
      return !admitted;
    });
    return !admitted;
  });
  if (admitted) return S_OK;
  return RaiseWithClasses(ZE_SCHEMA_FORMAT_NOT_ALLOWED, {c.Get(), format_object.Get()});
}

HRESULT CZSchema::CreateClass(PZPERSIST record) {
  constexpr uint32_t kNeeded = ZMASK_CLASS | ZMASK_NAME | ZMASK_ATTRIBUTES;
  if (!record || (record->Mask & kNeeded) != kNeeded || IsNull(record->Class) || record->NameLen == 0)
    return E_INVALIDARG;
  State state;
  HRESULT hr = Take(&state);
  if (FAILED(hr)) return hr;

  // This test has to come before the mask is widened below, which sets ZMASK_PARENT in every case.
  // The caller's record is changed in place, here and in the lines that follow.
  if (!(record->Mask & ZMASK_PARENT)) record->Parent = ZKEY_SYSTEM;
  record->Attributes |= ZATTRIBUTES_READONLY | ZATTRIBUTES_SYSTEM;
  // A class object carries its class identifier as its Id, so the Id that rules and permissions
  // store for a class is the same value callers pass to name it.
  record->Id = record->Class;
  record->State = kAdminStateId;
  record->Mask |=
      ZMASK_ID | ZMASK_STATE | ZMASK_PARENT | ZMASK_CHILD | ZMASK_CLASS | ZMASK_FORMAT | ZMASK_ALL_DATE;
  record->Child = ZID{};
  record->Format = ZID{};
  record->BeginDate = 0;
  record->EndDate = 0;
  DATE now = 0;
  ZGetCurrentDate(&now);
  record->CreateDate = now;
  record->UpdateDate = now;
  record->DeleteDate = 0;

  ComPtr<IZObject> class_object;
  hr = state.factory->CreateObject(record, class_object.Out());
  if (FAILED(hr)) return hr;
  // Puts the new class into the collection that Collect walks for subclasses.
  return state.update_classes->Add(class_object.Get());
}

HRESULT CZSchema::CreateRule(REFZID relation, REFZID parent, REFZID child) {
  State state;
  HRESULT hr = Take(&state);
  if (FAILED(hr)) return hr;
  ComPtr<IZObject> relation_class;
  hr = FindIn(state, relation, &relation_class);
  if (FAILED(hr)) return hr;
  ComPtr<IZObject> parent_class;
  hr = FindIn(state, parent, &parent_class);
  if (FAILED(hr)) return hr;
  ComPtr<IZObject> child_class;
  // A null child makes a containment rule: child_class stays empty and the mid-rule gets a null
  // Child. Any other child must be a known class.
  if (!IsNull(child)) {
    hr = FindIn(state, child, &child_class);
    if (FAILED(hr)) return hr;
  }

  // Rules of one parent and child class share their mid-rule; a containment rule always gets
  // a new one.
  ComPtr<IZObject> mid;
  const ZID child_id = child_class ? IdOf(child_class.Get(), ZMASK_ID) : ZID{};
  if (child_class) {
    // The identifiers must be equal; a base or derived class does not match. If a first call
    // creates a rule for R1 with P and C, it adds mid-rule M and one rule. A second call for R2
    // with P and C finds M here and adds only a rule from R2 to M, three records in all.
    ForEachChild(state.rules.Get(), parent_class.Get(), ZKEY_EMIDRULE, [&](IZObject* candidate) {
      const ZID candidate_child = IdOf(candidate, ZMASK_CHILD);
      if (IsNull(candidate_child) || !InlineIsEqualZID(candidate_child, child_id)) return true;
      mid = candidate;
      return false;
    });
  }

  PZPERSIST record = nullptr;
  hr = NewRuleRecord(&record);
  if (FAILED(hr)) return hr;
  // No early return from here on: the record must reach ZPersistFree on each path, so failures are
  // carried in hr and skip the remaining steps.
  if (!mid) {
    hr = CreateRuleObject(state, record, ZKEY_EMIDRULE, IdOf(parent_class.Get(), ZMASK_ID), child_id, &mid);
    if (SUCCEEDED(hr)) hr = state.update_rules->Add(mid.Get());
  }
  if (SUCCEEDED(hr)) {
    ComPtr<IZObject> rule;
    hr = CreateRuleObject(state, record, ZKEY_ERULE, IdOf(relation_class.Get(), ZMASK_ID),
                          IdOf(mid.Get(), ZMASK_ID), &rule);
    if (SUCCEEDED(hr)) hr = state.update_rules->Add(rule.Get());
  }
  (void)ZPersistFree(GetProcessHeap(), record);
  return hr;
}

HRESULT CZSchema::SetFormat(REFZID class_id, REFZID format) {
  State state;
  HRESULT hr = Take(&state);
  if (FAILED(hr)) return hr;
  ComPtr<IZObject> c;
  hr = FindIn(state, class_id, &c);
  if (FAILED(hr)) return hr;
  ComPtr<IZObject> format_class;
  hr = FindIn(state, format, &format_class);
  if (FAILED(hr)) return hr;

  PZPERSIST record = nullptr;
  hr = NewRuleRecord(&record);
  if (FAILED(hr)) return hr;
  ComPtr<IZObject> permission;
  // The permission has the class as Parent and the format class as Child, the links GetFormats and
  // ValidateFormat follow. No search for an existing permission is made; a pair set twice is still
  // listed once by GetFormats.
  hr = CreateRuleObject(state, record, ZKEY_EFORMAT, IdOf(c.Get(), ZMASK_ID),
                        IdOf(format_class.Get(), ZMASK_ID), &permission);
  if (SUCCEEDED(hr)) hr = state.update_formats->Add(permission.Get());
  (void)ZPersistFree(GetProcessHeap(), record);
  return hr;
}

HRESULT CZSchema::Clear() {
  ScopedCriticalSection lock(&lock_);
  HRESULT hr = S_OK;
  try {
    // The factory drops the schema when it calls this, and may go before the schema does.
    state_.factory = nullptr;
    state_.classes.Reset();
    state_.rules.Reset();
    state_.formats.Reset();
    for (ComPtr<IZUpdateObjects>* list :
         {&state_.update_classes, &state_.update_rules, &state_.update_formats}) {
      // Empty before Init and after an earlier Clear, so repeated calls are harmless; the
      // destructor relies on this after CreateZSchema has cleared a failed schema.
      if (!*list) continue;
      hr = (*list)->Clear();
      // The pointer is kept on failure, so a later Clear tries this collection again and passes
      // over those already released.
      if (FAILED(hr)) return hr;
      list->Reset();
    }
  } catch (...) {
    Variant argument(u"CZSchema::Clear");
    (void)CreateZError(ZGetThisModule(), kExceptionCaught, &argument, hr);
    // The exception ends here as a code, which also keeps it from leaving the destructor through
    // its call to Clear.
    return kExceptionCaught;
  }
  return hr;
}

// ---------------------------------------------------------------------------------------------

HRESULT CreateZSchema(IZObjectFactory* factory, LONG number, IZSchema** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  ComPtr<CZSchema> schema;
  HRESULT hr = CZSchema::Create(&schema);
  if (FAILED(hr)) return hr;
  hr = schema->Init(factory, number);
  // Init can fail after the state is stored and part of the builtin schema exists. Clear then
  // drops the factory and empties the collections before the last local reference goes.
  if (FAILED(hr)) {
    (void)schema->Clear();
    return hr;
  }
  *out = schema.Detach();
  return S_OK;
}
