// ZCOMMONLib: the schema (IZSchema): which classes exist, how they derive from each other, which
// relation classes may link which classes, which classes may sit under which parent, and which
// content formats a class admits.
//
// Only the object factory makes a schema (IZObjectFactory::LoadSchema) and hands it out
// (GetSchema). Class arguments are class identifiers; a class that is not in the factory's
// object cache fails with 0xC1000007, with error information carrying 0xC0400015 and the
// class's text form. A BOOL flag counts as true only when its low 16 bits are all ones
// (VARIANT_TRUE, -1): 1 is false. Attributes and NotAttributes filter the classes of a list
// result: a class is listed when its Attributes have every bit of Attributes and none of
// NotAttributes. Lists are new ZObjects collections without duplicates; objects and lists
// handed out carry a reference for the caller. Once the factory has dropped the schema (its
// Clear, a new LoadSchema or the factory's release), every method but GetId fails with
// E_UNEXPECTED.
#pragma once

#include "interfaces/zcommon/zobjects.h"

constexpr CLSID CLSID_ZSchema = MakeGuid("C49A2FF1-F730-11D2-9CA2-00002148F361");

/// The code of a class argument that is not cached.
constexpr HRESULT ZE_SCHEMA_CLASS_NOT_FOUND = static_cast<HRESULT>(0xC1000007u);
/// No rule lets the relation class link those classes (ValidateRelation).
constexpr HRESULT ZE_SCHEMA_RELATION_NOT_ALLOWED = static_cast<HRESULT>(0xC1000037u);
/// No rule of the relation class admits that parent class (ValidateParent).
constexpr HRESULT ZE_SCHEMA_PARENT_NOT_ALLOWED = static_cast<HRESULT>(0xC1000009u);
/// No rule of the relation class admits that child class (ValidateChild).
constexpr HRESULT ZE_SCHEMA_CHILD_NOT_ALLOWED = static_cast<HRESULT>(0xC100000Au);
/// The class admits no content of that format (ValidateFormat).
constexpr HRESULT ZE_SCHEMA_FORMAT_NOT_ALLOWED = static_cast<HRESULT>(0xC1000006u);

struct IZSchema : IUnknown {
  /// The schema number the factory gave; E_POINTER for a null pointer.
  virtual HRESULT STDMETHODCALLTYPE GetId(LONG* value) = 0;
  /// The cached class object; a null value only tests that the class exists.
  virtual HRESULT STDMETHODCALLTYPE Find(REFZID class_id, IZObject** value) = 0;
  /// The parent classes that rules of the relation class admit: of the rules whose child class
  /// Child derives from, or of every rule when Child is null (then also the classes objects of
  /// class relation may sit under). With derived_classes each class comes with its subclasses.
  virtual HRESULT STDMETHODCALLTYPE GetParents(REFZID relation, REFZID child, BOOL derived_classes,
                                               ULONG attributes, ULONG not_attributes, IZObjects** value) = 0;
  /// The child classes that rules of the relation class admit, those whose rule's parent class
  /// Parent derives from (every rule when Parent is null).
  virtual HRESULT STDMETHODCALLTYPE GetChildren(REFZID relation, REFZID parent, BOOL derived_classes,
                                                ULONG attributes, ULONG not_attributes,
                                                IZObjects** value) = 0;
  /// The classes derived from class_id (null: ".system") that rules allow with the given
  /// parent class and child class: objects that may sit under Parent, relations that may link
  /// Parent to Child. Both null: GetDerivedClasses(class_id, recursive). With recursive the
  /// rules of the base classes of Parent (or of Child when Parent is null) count too and each
  /// class comes with its subclasses; without it only the rules that name Parent (or Child)
  /// themselves count, and each ruled class comes alone.
  virtual HRESULT STDMETHODCALLTYPE GetObjects(REFZID class_id, REFZID parent, REFZID child, BOOL recursive,
                                               ULONG attributes, ULONG not_attributes, IZObjects** value) = 0;
  /// recursive: the class itself and all its descendants; otherwise its direct subclasses.
  virtual HRESULT STDMETHODCALLTYPE GetDerivedClasses(REFZID class_id, BOOL recursive, ULONG attributes,
                                                      ULONG not_attributes, IZObjects** value) = 0;
  /// The format classes the class admits, with their subclasses: its own permissions first,
  /// then those of its base classes up to the root.
  virtual HRESULT STDMETHODCALLTYPE GetFormats(REFZID class_id, ULONG attributes, ULONG not_attributes,
                                               IZObjects** value) = 0;
  /// S_OK, or 0xC1000009 raised with a list of the classes involved. The rules of the relation
  /// class's base classes count too.
  virtual HRESULT STDMETHODCALLTYPE ValidateParent(REFZID relation, REFZID parent) = 0;
  /// S_OK, or 0xC100000A raised with a list of the classes involved.
  virtual HRESULT STDMETHODCALLTYPE ValidateChild(REFZID relation, REFZID child) = 0;
  /// S_OK, or 0xC1000037 raised with a list of the classes involved.
  virtual HRESULT STDMETHODCALLTYPE ValidateRelation(REFZID relation, REFZID parent, REFZID child) = 0;
  /// S_OK, or 0xC1000006 raised with a list of the class and the format.
  virtual HRESULT STDMETHODCALLTYPE ValidateFormat(REFZID class_id, REFZID format) = 0;
  /// Adds a class from a record with Class, Name and Attributes (a non-null Class and a
  /// non-empty Name part; otherwise E_INVALIDARG). The record is completed in place: Id =
  /// Class, State the administration state, Parent ".system" when it has none, Attributes
  /// plus ZATTRIBUTES_READONLY and ZATTRIBUTES_SYSTEM, Child and Format null, creation and
  /// update dates now. The factory makes or updates the cached class object.
  virtual HRESULT STDMETHODCALLTYPE CreateClass(PZPERSIST record) = 0;
  /// Lets relations of class relation link objects of class parent to objects of class
  /// child; a null child lets objects of class relation sit under objects of class parent.
  virtual HRESULT STDMETHODCALLTYPE CreateRule(REFZID relation, REFZID parent, REFZID child) = 0;
  /// Lets objects of the class hold content of the format and its subclasses.
  virtual HRESULT STDMETHODCALLTYPE SetFormat(REFZID class_id, REFZID format) = 0;
  /// Drops the schema's lists; the class, rule and permission objects stay in the factory's
  /// cache. The schema answers E_UNEXPECTED afterwards.
  virtual HRESULT STDMETHODCALLTYPE Clear() = 0;
};
ZELVO_IID(IZSchema, "C49A3005-F730-11D2-9CA2-00002148F361");
