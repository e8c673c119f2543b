// The content object's private interface: how a diagram and its nodes reach the objects read
// for the diagram, its workspace and its visions. Only ZDIAGRAM serves and calls it.
#pragma once

#include "interfaces/zcommon/zobjects.h"
#include "interfaces/zio/zworkspace.h"
#include "platform/xml/dom.h"

/// Slots 3 to 24. Content made for the ObjectHistory and Search diagrams answers E_UNEXPECTED
/// for the members that need relation classes or visions (InsertObjects, RemoveElement,
/// RestoreElement, SortObjects, MakeRelation and the class questions) and E_FAIL for PutVision and
/// GetVisionChildren.
struct IZDgmSourcePrivate : IUnknown {
  /// The diagram type name the type passed (null when none).
  virtual HRESULT STDMETHODCALLTYPE GetTypeName(BSTR* value) = 0;
  /// A new content of the same class over the same workspace, objects and visions, advised on
  /// the same live collections.
  virtual HRESULT STDMETHODCALLTYPE Clone(IZDgmSourcePrivate** value) = 0;
  /// Relates each of objects to parent (by relation_class, or the first class of the list that
  /// the schema accepts when it is the null identifier); with a current vision an existing
  /// relation is reused and shown there. With a position the new relations are sorted before
  /// (before != 0) or after it. created (optional) receives the relations.
  virtual HRESULT STDMETHODCALLTYPE InsertObjects(REFZID relation_class, IZObject* parent, IZObjects* objects,
                                                  IZObject* position, LONG before, IZObjects** created) = 0;
  /// Takes an element out of an activity document, or hides its key in the current vision.
  virtual HRESULT STDMETHODCALLTYPE RemoveElement(IZObject* relation, IXMLDOMNode* element) = 0;
  virtual HRESULT STDMETHODCALLTYPE RestoreElement(IZObject* relation, IXMLDOMNode* element) = 0;
  /// Hides the object in the current vision; without one, marks it deleted (destroys it when
  /// it already is).
  virtual HRESULT STDMETHODCALLTYPE DeleteObject(IZObject* object) = 0;
  virtual HRESULT STDMETHODCALLTYPE RestoreObject(IZObject* object) = 0;
  virtual HRESULT STDMETHODCALLTYPE DestroyObject(IZObject* object) = 0;
  /// Moves objects, children of position's parent, before or after position.
  virtual HRESULT STDMETHODCALLTYPE SortObjects(IZObjects* objects, IZObject* position, LONG before) = 0;
  /// QueryInterface on the objects read for the diagram (IZObjects, IZRelations).
  virtual HRESULT STDMETHODCALLTYPE QueryObjects(REFIID riid, void** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetWorkspace(IZWorkspace** value) = 0;
  /// 0 when shown; n when the n-th vision up from the current one hides it; 32767 for a
  /// deleted object under a vision, 1 without visions.
  virtual HRESULT STDMETHODCALLTYPE GetHiddenLevel(IZObject* object, SHORT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetHiddenLevelByKey(IZObject* object, BSTR key, SHORT* value) = 0;
  /// The current vision, else the base vision, else null (S_OK).
  virtual HRESULT STDMETHODCALLTYPE GetVision(IZObject** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE PutVision(IZObject* vision) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetVisionChildren(IZObject* vision, IZObjects** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetChildClasses(IZObject* object, IZObjects** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetParentClasses(IZObject* object, IZObjects** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRelationClasses(IZObject* object, IZObjects** value) = 0;
  /// Leaves the live collections and lets go of the workspace and the objects.
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  /// A relation of relation_class from parent to child made through the workspace (pending
  /// until its Flush); one this content made before and the workspace has neither flushed nor
  /// aborted is handed out again instead. E_UNEXPECTED for content without relation classes.
  virtual HRESULT STDMETHODCALLTYPE MakeRelation(REFZID relation_class, IZObject* parent, IZObject* child,
                                                 IZObject** value) = 0;
  /// The Attributes of the object's class (ReadClassAttributes), kept per class identifier
  /// until the content's objects report an Update or a Flush: nodes ask it for every text.
  virtual HRESULT STDMETHODCALLTYPE GetClassAttributes(IZObject* object, ULONG_PTR* value) = 0;
};
ZELVO_IID(IZDgmSourcePrivate, "7C8B9125-1883-4115-ADD4-C058FF03F850");

/// The Attributes of the object's class object; E_FAIL when it links none.
[[nodiscard]] inline HRESULT ReadClassAttributes(IZObject* object, ULONG_PTR* attributes) {
  *attributes = 0;
  ComPtr<IZObject> class_object;
  HRESULT hr = object->GetObject(ZMASK_CLASS, class_object.Out());
  if (FAILED(hr)) return hr;
  if (!class_object) return E_FAIL;
  return class_object->GetLong(ZMASK_ATTRIBUTES, attributes);
}
