// CZSchema: the schema an object factory builds. Classes, rules, mid-rules and format
// permissions are cached live objects of the factory; the schema keeps them in three indexed
// collections and answers questions by walking their relations:
//
//   classes  the class objects; a class's parent is its base class, so the children of a
//            class are its direct subclasses;
//   rules    mid-rules (".emidrule": parent class, and child class or none for containment)
//            and rules (".erule": the ruled class as parent, a mid-rule as child). Relation
//            class R may link A to B when some rule(R -> mid(A -> B)) exists; objects of class
//            X may sit under an A when rule(X -> mid(A -> none)) exists;
//   formats  format permissions (".eformat": the class as parent, the format class as child).
#pragma once

#include <initializer_list>

#include "common/shared/zshared.h"
#include "interfaces/zcommon/zfactory.h"
#include "interfaces/zcommon/zschema.h"
#include "platform/com/com_object.h"
#include "platform/sys/sync.h"

class CZSchema final : public ComObject<CZSchema, IZSchema> {
 public:
  CZSchema();
  ~CZSchema() override;

  /// Makes the three collections, keeps factory (without a reference: the factory owns the
  /// schema and must outlive it) and number, and fills the schema with the built-in content on
  /// the factory's record heap. Any failure is returned; the schema is then to be dropped.
  [[nodiscard]] HRESULT Init(IZObjectFactory* factory, LONG number);

  /// IMarshal, answered by the aggregated free-threaded marshaler.
  static constexpr bool kFreeThreadedMarshaler = true;

  // IZSchema
  HRESULT STDMETHODCALLTYPE GetId(LONG* value) override;
  HRESULT STDMETHODCALLTYPE Find(REFZID class_id, IZObject** value) override;
  HRESULT STDMETHODCALLTYPE GetParents(REFZID relation, REFZID child, BOOL derived_classes, ULONG attributes,
                                       ULONG not_attributes, IZObjects** value) override;
  HRESULT STDMETHODCALLTYPE GetChildren(REFZID relation, REFZID parent, BOOL derived_classes,
                                        ULONG attributes, ULONG not_attributes, IZObjects** value) override;
  HRESULT STDMETHODCALLTYPE GetObjects(REFZID class_id, REFZID parent, REFZID child, BOOL recursive,
                                       ULONG attributes, ULONG not_attributes, IZObjects** value) override;
  HRESULT STDMETHODCALLTYPE GetDerivedClasses(REFZID class_id, BOOL recursive, ULONG attributes,
                                              ULONG not_attributes, IZObjects** value) override;
  HRESULT STDMETHODCALLTYPE GetFormats(REFZID class_id, ULONG attributes, ULONG not_attributes,
                                       IZObjects** value) override;
  HRESULT STDMETHODCALLTYPE ValidateParent(REFZID relation, REFZID parent) override;
  HRESULT STDMETHODCALLTYPE ValidateChild(REFZID relation, REFZID child) override;
  HRESULT STDMETHODCALLTYPE ValidateRelation(REFZID relation, REFZID parent, REFZID child) override;
  HRESULT STDMETHODCALLTYPE ValidateFormat(REFZID class_id, REFZID format) override;
  HRESULT STDMETHODCALLTYPE CreateClass(PZPERSIST record) override;
  HRESULT STDMETHODCALLTYPE CreateRule(REFZID relation, REFZID parent, REFZID child) override;
  HRESULT STDMETHODCALLTYPE SetFormat(REFZID class_id, REFZID format) override;
  HRESULT STDMETHODCALLTYPE Clear() override;

 private:
  // What a call works on, taken under the lock so that a concurrent Clear cannot pull the
  // collections away in the middle of it.
  struct State {
    IZObjectFactory* factory = nullptr;
    ComPtr<IZRelations> classes;
    ComPtr<IZRelations> rules;
    ComPtr<IZRelations> formats;
    ComPtr<IZUpdateObjects> update_classes;
    ComPtr<IZUpdateObjects> update_rules;
    ComPtr<IZUpdateObjects> update_formats;
  };
  // A list result: the collection and the way it is filled.
  struct List {
    ComPtr<IZObjects> objects;
    ComPtr<IZUpdateObjects> update;
  };
  // E_UNEXPECTED once the schema has been cleared.
  [[nodiscard]] HRESULT Take(State* state);

  [[nodiscard]] static HRESULT NewList(List* list);
  [[nodiscard]] static HRESULT FindIn(const State& state, REFZID class_id, ComPtr<IZObject>* out);
  [[nodiscard]] static HRESULT FindClassIn(const State& state, REFZID class_id, ComPtr<IZClass>* out);
  // Adds c (when include is set and it qualifies by attributes) and then, when recursive is
  // set or include is not, its subclasses with include set. An add that fails (c is already
  // listed) ends the walk below c.
  static void Collect(const State& state, IZObject* c, const List& list, ULONG attributes,
                      ULONG not_attributes, bool recursive, bool include);
  [[nodiscard]] static HRESULT DerivedClasses(const State& state, REFZID class_id, bool recursive,
                                              ULONG attributes, ULONG not_attributes, const List& list);
  // Whether some rule of relation or of its base classes admits the pair; a null class is not
  // tested.
  [[nodiscard]] static bool RuleAdmits(const State& state, IZObject* relation, IZClass* parent,
                                       IZClass* child);
  // GetParents (parents set: other is the child) and GetChildren (other is the parent).
  [[nodiscard]] HRESULT RelatedClasses(REFZID relation, REFZID other, bool parents, BOOL derived_classes,
                                       ULONG attributes, ULONG not_attributes, IZObjects** value);
  // ValidateParent, ValidateChild and ValidateRelation: a null parent or child is not tested;
  // a refusal raises code.
  [[nodiscard]] HRESULT ValidateRule(REFZID relation, const ZID* parent, const ZID* child, HRESULT code);
  // Clears the thread's error information and raises code with a list of the distinct objects
  // given (null ones left out); returns code.
  static HRESULT RaiseWithClasses(HRESULT code, std::initializer_list<IZObject*> objects);
  // A record for a rule, mid-rule or permission (no parts) on the process heap.
  [[nodiscard]] static HRESULT NewRuleRecord(PZPERSIST* out);
  [[nodiscard]] static HRESULT CreateRuleObject(const State& state, PZPERSIST record, REFZID class_id,
                                                REFZID parent, REFZID child, ComPtr<IZObject>* out);

  CRITICAL_SECTION lock_;
  LONG number_ = 0;
  State state_;  // factory is null before Init and after Clear
};
