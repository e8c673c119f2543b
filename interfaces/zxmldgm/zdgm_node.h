// IZDgmNode: the private interface of the objects a live diagram of ZDIAGRAM hands out. Views,
// frames and dialogs reach a node's editing operations through it: every change goes into the
// workspace's pending changes and reaches the server with the workspace's Flush.
#pragma once

#include "interfaces/zcommon/zcommon_types.h"
#include "interfaces/zcommon/zobjects.h"
#include "interfaces/zio/zupdate_object.h"
#include "interfaces/zio/zworkspace.h"
#include "interfaces/zxmldgm/zxmldgm.h"

/// Slots 3 to 15, IUnknown-based, described by no type library. A node without the diagram's
/// content raises 0xC0400004 (no workspace) where a member needs it; a slot a node class does
/// not support answers E_UNEXPECTED. "where" places objects before (non-zero) or after (zero)
/// a position object.
struct IZDgmNode : IUnknown {
  /// The update object of the node's Object (the relation a node was reached through, when it
  /// has one).
  virtual HRESULT STDMETHODCALLTYPE GetUpdateObject(IZUpdateObject** value) = 0;
  /// The update object of the object the node shows (its UserObject).
  virtual HRESULT STDMETHODCALLTYPE GetUserUpdateObject(IZUpdateObject** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetWorkspace(IZWorkspace** value) = 0;
  /// Creates an object from record under the node (the record's Parent becomes the node's
  /// Id) and, with a position, sorts it beside the position. The record stays the caller's.
  virtual HRESULT STDMETHODCALLTYPE CreateObject(PZPERSIST record, IZDgmObject* position, LONG where) = 0;
  /// Relates the objects' UserObjects to the node's UserObject; the content picks the class.
  virtual HRESULT STDMETHODCALLTYPE InsertObjects(IZDgmObjects* objects, IZDgmObject* position,
                                                  LONG where) = 0;
  /// Gives the objects the node's UserObject as parent. E_INVALIDARG for a null list and for a
  /// move of a node under itself or under one of its descendants (nothing changes then).
  virtual HRESULT STDMETHODCALLTYPE MoveObjects(IZDgmObjects* objects, IZDgmObject* position, LONG where) = 0;
  /// Sorts the objects before or after the node. E_INVALIDARG for a null list.
  virtual HRESULT STDMETHODCALLTYPE SortObjects(IZDgmObjects* objects, LONG where) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteObject() = 0;
  virtual HRESULT STDMETHODCALLTYPE RestoreObject() = 0;
  virtual HRESULT STDMETHODCALLTYPE DestroyObject() = 0;
  /// The classes whose existing objects may be inserted under the node.
  virtual HRESULT STDMETHODCALLTYPE GetChildClasses(IZObjects** value) = 0;
  /// The classes offered for new objects under the node.
  virtual HRESULT STDMETHODCALLTYPE GetRelationClasses(IZObjects** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateLayer() = 0;
};
ZELVO_IID(IZDgmNode, "B756ED33-056E-11D4-9D99-00002148F361");
