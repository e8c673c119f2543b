// ZIOLib: the update object, which edits one live object on behalf of a workspace. Setters
// check their value and the rules of history states and record the change in a pending record;
// nothing reaches the server or the live object before the workspace flushes. Neither interface
// is dual; ZUpdateObject is made only by the workspace.
#pragma once

#include "interfaces/zcommon/zobject.h"

constexpr CLSID CLSID_ZUpdateObject = MakeGuid("4AB70BAF-73FB-448C-8940-E6E81CC37A00");

/// Codes of the update object and of the pending changes.
constexpr HRESULT ZIO_E_NO_OBJECT = static_cast<HRESULT>(0xC040003Eu);
/// A flush that failed and kept its changes pending: a code of the client's own, outside the
/// codes the object model's table names.
constexpr HRESULT ZIO_E_CHANGES_KEPT = static_cast<HRESULT>(0xC0400056u);
constexpr HRESULT ZIO_E_PENDING_LIST = static_cast<HRESULT>(0xC0400043u);
constexpr HRESULT ZIO_E_NAME_CHARACTERS = static_cast<HRESULT>(0xC1000001u);
constexpr HRESULT ZIO_E_NAME_TOO_LONG = static_cast<HRESULT>(0xC1000002u);
constexpr HRESULT ZIO_E_DESCRIPTION_TOO_LONG = static_cast<HRESULT>(0xC1000003u);
constexpr HRESULT ZIO_E_KEYWORDS_TOO_LONG = static_cast<HRESULT>(0xC1000004u);
constexpr HRESULT ZIO_E_NO_PARENT = static_cast<HRESULT>(0xC1000005u);
constexpr HRESULT ZIO_E_RESTORE_INVALID = static_cast<HRESULT>(0xC100000Fu);
constexpr HRESULT ZIO_E_RESTORE_PARENT_DELETED = static_cast<HRESULT>(0xC1000010u);
constexpr HRESULT ZIO_E_OWN_ANCESTOR = static_cast<HRESULT>(0xC100001Au);
constexpr HRESULT ZIO_E_FORMAT_NOT_EDITABLE = static_cast<HRESULT>(0xC1000033u);
constexpr HRESULT ZIO_E_HISTORY_FLUSH = static_cast<HRESULT>(0xC100004Au);
constexpr HRESULT ZIO_E_HISTORY_CREATE = static_cast<HRESULT>(0xC100004Bu);
constexpr HRESULT ZIO_E_HISTORY_CHANGE = static_cast<HRESULT>(0xC100004Cu);
constexpr HRESULT ZIO_E_HISTORY_DELETE = static_cast<HRESULT>(0xC100004Du);
constexpr HRESULT ZIO_E_HISTORY_RESTORE = static_cast<HRESULT>(0xC100004Eu);
constexpr HRESULT ZIO_E_HISTORY_SORT = static_cast<HRESULT>(0xC100004Fu);
constexpr HRESULT ZIO_E_HISTORY_MOVE = static_cast<HRESULT>(0xC1000050u);
constexpr HRESULT ZIO_E_HISTORY_DESTROY = static_cast<HRESULT>(0xC1000051u);
constexpr HRESULT ZIO_E_HISTORY_PROJECT_MOVE = static_cast<HRESULT>(0xC1000055u);
constexpr HRESULT ZIO_E_DATES = static_cast<HRESULT>(0xC1000056u);

/// The longest name, description and keywords, in characters.
constexpr unsigned kZMaxTextChars = 255;
/// The characters a name may not hold, in the order the refusal names them.
constexpr char16_t kZForbiddenNameChars[] = u"\\/:*?\"<>|";

/// Edits one object. A setter that accepts its value records it with its mask bits and the
/// update date and answers S_OK; one whose value equals the object's answers S_FALSE and
/// records nothing. An object of a history state refuses every change (0xC100004C and the
/// codes below) unless the workspace's state is a history project. Refusals are raised.
struct IZUpdateObject : IUnknown {
  /// The object with a reference; 0xC040003E once the update object has let go of it.
  virtual HRESULT STDMETHODCALLTYPE GetObject(IZObject** value) = 0;
  /// 0xC1000005 when the object's parent cannot be read; 0xC1000002 (argument 255) for more
  /// than 255 characters; 0xC1000001 (argument: the nine forbidden characters) for a name with
  /// one of \ / : * ? " < > |; E_INVALIDARG for a name of blanks only (spaces, line breaks,
  /// typographic and zero-width spaces), which the server refuses.
  virtual HRESULT STDMETHODCALLTYPE SetName(BSTR name) = 0;
  /// 0xC1000003 (argument 255) for more than 255 characters.
  virtual HRESULT STDMETHODCALLTYPE SetDescription(BSTR description) = 0;
  /// 0xC1000004 (argument 255) for more than 255 characters.
  virtual HRESULT STDMETHODCALLTYPE SetKeywords(BSTR keywords) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetAttributes(ULONG attributes) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetBeginDate(DATE date) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetEndDate(DATE date) = 0;
  /// E_INVALIDARG for null.
  virtual HRESULT STDMETHODCALLTYPE SetClass(IZObject* class_object) = 0;
  /// Null records "no format".
  virtual HRESULT STDMETHODCALLTYPE SetFormat(IZObject* format) = 0;
  /// E_INVALIDARG for null; S_OK and nothing recorded for the current parent; 0xC100001A when
  /// the object would become its own ancestor; 0xC1000050 in a history state; 0xC1000055 when
  /// a history project would move under an object that is not one.
  virtual HRESULT STDMETHODCALLTYPE SetParent(IZObject* parent) = 0;
  /// E_INVALIDARG for null; 0xC100001A when the object would become its own ancestor.
  virtual HRESULT STDMETHODCALLTYPE SetChild(IZObject* child) = 0;
  /// Keeps a copy of size bytes (E_OUTOFMEMORY when it cannot be made).
  virtual HRESULT STDMETHODCALLTYPE SetSecurity(void* security, ULONG size) = 0;
  /// An object that offers ILockBytes or IStream over the content's bytes; null empties it.
  virtual HRESULT STDMETHODCALLTYPE SetContent(IUnknown* content) = 0;
  /// Saves an IPersistStream object (its class identifier first) as the content. E_INVALIDARG
  /// for null; E_NOTIMPL for an object that offers only IPersistStreamInit.
  virtual HRESULT STDMETHODCALLTYPE SaveObjectToContent(IUnknown* object) = 0;
  /// An IStream holding the properties' XML, or an IZObjectProperties; null empties them.
  virtual HRESULT STDMETHODCALLTYPE SetProperties(IUnknown* properties) = 0;
  /// Drops every recorded change.
  virtual HRESULT STDMETHODCALLTYPE Refresh() = 0;
  /// Marks the object deleted (0xC100004D in a history state).
  virtual HRESULT STDMETHODCALLTYPE Delete() = 0;
  /// Takes a deleted object back: S_OK and nothing recorded when it is not deleted;
  /// 0xC100000F when it is not valid; 0xC1000010 when its parent is deleted.
  virtual HRESULT STDMETHODCALLTYPE Restore() = 0;
  /// S_OK for a pending creation, else S_FALSE.
  virtual HRESULT STDMETHODCALLTYPE IsNew() = 0;
  /// Makes the object a pending creation from its own record.
  virtual HRESULT STDMETHODCALLTYPE Create() = 0;
  /// Marks the object re-sorted (0xC100004F in a history state).
  virtual HRESULT STDMETHODCALLTYPE Sort() = 0;
  /// Records the object's attributes, so that the flush makes a layer of it in the workspace's
  /// state.
  virtual HRESULT STDMETHODCALLTYPE CreateLayer() = 0;
};
ZELVO_IID(IZUpdateObject, "1FD85637-7667-11D3-9D0F-00002148F361");

/// The update object's pending record, for the workspace's flush.
struct IZPersistObject : IUnknown {
  /// S_OK when a change is recorded, else S_FALSE.
  virtual HRESULT STDMETHODCALLTYPE IsDirty() = 0;
  /// The complete record that goes to the server, on the workspace's record heap; the caller
  /// frees it (ZPersistFree). 0xC1000033 when the object's format does not allow editing;
  /// 0xC1000056 when the begin date would be later than a non-zero end date.
  virtual HRESULT STDMETHODCALLTYPE Save(PZPERSIST* value) = 0;
  /// Drops the recorded change and lets go of the object.
  virtual HRESULT STDMETHODCALLTYPE Abort() = 0;
  /// Applies the recorded change to the live object and lets go of it (after the server took
  /// the flush).
  virtual HRESULT STDMETHODCALLTYPE Flush() = 0;
};
ZELVO_IID(IZPersistObject, "2CB8FA36-6B66-11D3-9D05-00002148F361");
