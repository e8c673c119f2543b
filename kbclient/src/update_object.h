// The update object: edits of one live object kept as a pending record until the workspace
// flushes. It holds no reference to its object (the workspace's touched objects keep it alive)
// nor to the workspace's state; it lets go of both when it is flushed or aborted, so that an
// update object a caller keeps longer never reaches an object that is gone.
#pragma once

#include <string>
#include <vector>

#include "common/shared/zpersist.h"
#include "interfaces/zcommon/zpending_security.h"
#include "interfaces/zio/zupdate_object.h"
#include "platform/com/com_object.h"

/// IUnknown-based, described by no type library: how a workspace saves an update object for a
/// flush without copying content the object already holds.
struct IZPersistWire : IUnknown {
  /// As IZPersistObject::Save, except that a creation's content that is the object's own is
  /// left out of the record (its Content length 0, its Mask bit kept) and handed out as
  /// *content and *content_len, valid while the object keeps its record; *content is null
  /// when the record holds its content itself.
  virtual HRESULT STDMETHODCALLTYPE SaveForWire(PZPERSIST* value, const BYTE** content, uint32_t* content_len) = 0;
};
ZELVO_IID(IZPersistWire, "58C9B761-B4B3-4476-ABA1-49AA84F85375");

namespace zelvo::zio {

/// True when state is a history state (its class is ".his").
bool ZIsHistoryState(IZObject* state);
/// True when object is a history project: of class ".hprj", or a ".prj" below one.
bool ZIsHistoryProject(IZObject* object);
/// Raises the refusal of a name that no object may take, by the rule of the shared layer
/// (ZCheckNewName): E_INVALIDARG for blanks only (not empty), 0xC1000002 (argument 255) for
/// more than 255 characters, 0xC1000001 (argument: the nine characters) for a forbidden one.
/// S_OK for a name that may be taken, an empty one included.
HRESULT CheckObjectName(std::u16string_view name);

class CZUpdateObject final
    : public ComObject<CZUpdateObject, IZUpdateObject, IZPersistObject, IZPendingSecurity, IZPersistWire> {
 public:
  ~CZUpdateObject();
  HRESULT FinalConstruct();
  /// A new update object (IZUpdateObject::Create hides the class's own Create).
  static HRESULT Make(ComPtr<CZUpdateObject>* out) {
    return ComObject<CZUpdateObject, IZUpdateObject, IZPersistObject, IZPendingSecurity, IZPersistWire>::Create(out);
  }

  /// The heap on which Save hands out records (the workspace factory's record heap).
  void SetHeap(HANDLE heap) { heap_ = heap; }
  /// Binds the update object to object on behalf of a workspace whose state is state (neither
  /// is counted) and clears it. E_INVALIDARG for a null state.
  HRESULT Init(IZObject* state, IZObject* object, BSTR user_name);

  // IZUpdateObject
  HRESULT STDMETHODCALLTYPE GetObject(IZObject** value) override;
  HRESULT STDMETHODCALLTYPE SetName(BSTR name) override;
  HRESULT STDMETHODCALLTYPE SetDescription(BSTR description) override;
  HRESULT STDMETHODCALLTYPE SetKeywords(BSTR keywords) override;
  HRESULT STDMETHODCALLTYPE SetAttributes(ULONG attributes) override;
  HRESULT STDMETHODCALLTYPE SetBeginDate(DATE date) override;
  HRESULT STDMETHODCALLTYPE SetEndDate(DATE date) override;
  HRESULT STDMETHODCALLTYPE SetClass(IZObject* class_object) override;
  HRESULT STDMETHODCALLTYPE SetFormat(IZObject* format) override;
  HRESULT STDMETHODCALLTYPE SetParent(IZObject* parent) override;
  HRESULT STDMETHODCALLTYPE SetChild(IZObject* child) override;
  HRESULT STDMETHODCALLTYPE SetSecurity(void* security, ULONG size) override;
  HRESULT STDMETHODCALLTYPE SetContent(IUnknown* content) override;
  HRESULT STDMETHODCALLTYPE SaveObjectToContent(IUnknown* object) override;
  HRESULT STDMETHODCALLTYPE SetProperties(IUnknown* properties) override;
  HRESULT STDMETHODCALLTYPE Refresh() override;
  HRESULT STDMETHODCALLTYPE Delete() override;
  HRESULT STDMETHODCALLTYPE Restore() override;
  HRESULT STDMETHODCALLTYPE IsNew() override;
  HRESULT STDMETHODCALLTYPE Create() override;
  HRESULT STDMETHODCALLTYPE Sort() override;
  HRESULT STDMETHODCALLTYPE CreateLayer() override;

  // IZPersistObject
  HRESULT STDMETHODCALLTYPE IsDirty() override;
  HRESULT STDMETHODCALLTYPE Save(PZPERSIST* value) override;
  HRESULT STDMETHODCALLTYPE Abort() override;
  HRESULT STDMETHODCALLTYPE Flush() override;

  // IZPendingSecurity
  HRESULT STDMETHODCALLTYPE GetPendingSecurity(BSTR* security) override;

  // IZPersistWire
  HRESULT STDMETHODCALLTYPE SaveForWire(PZPERSIST* value, const BYTE** content, uint32_t* content_len) override;

 private:
  /// 0xC100004C (or code) raised when the object belongs to a history state and the
  /// workspace's state is no history project; S_OK otherwise.
  HRESULT CheckHistory(HRESULT code = ZIO_E_HISTORY_CHANGE);
  /// True when the object is there and no change of the field is recorded: a value equal to
  /// the object's then changes nothing. A recorded change is replaced even by the object's own
  /// value, so that an edit can be taken back.
  bool Unchanged(uint32_t bit) const { return object_ && !(pending_->Mask & bit); }
  /// Records bits and the update date, which becomes now.
  void Touch(uint32_t bits);
  HRESULT SetDate(uint32_t bit, DATE ZPERSIST::*field, DATE date);
  HRESULT SetText(BSTR text, HRESULT too_long, ULONG mask, uint32_t bits, Bstr* kept);
  /// The size of the kept content or properties, with a stream put back at its start.
  HRESULT ContentSize(uint32_t* size);
  /// Save; with content given, the object's own content is handed out there instead of copied.
  HRESULT SaveRecord(PZPERSIST* value, const BYTE** content, uint32_t* content_elsewhere);
  /// The object's own content when the creation keeps it (content_of_object_), else null.
  const BYTE* ObjectContent(uint32_t* size) const;
  /// The size of the properties document the record takes: written into *stream (put back at
  /// its start), or, for a bag without properties, the bytes in *fixed, which live as long as
  /// the process.
  HRESULT PropertiesSize(ComPtr<IStream>* stream, const std::string** fixed, uint32_t* size);
  /// Forgets the object and the state (the update object is finished).
  void LetGo();

  HANDLE heap_ = nullptr;
  IZObject* object_ = nullptr;
  IZObject* state_ = nullptr;
  PZPERSIST pending_ = nullptr;
  bool created_ = false;
  Bstr name_, description_, keywords_;
  Bstr user_name_;
  std::vector<BYTE> security_;
  /// True once SetSecurity kept a list (an empty one too) until Refresh drops it. A creation
  /// marks the Security part without one, which is no list of the caller's.
  bool security_recorded_ = false;
  ComPtr<IUnknown> content_;
  /// A creation's content is the object's own (its record's Content part), read from the
  /// object when saved rather than copied when the creation is recorded: a large file is not
  /// held twice while it waits for the flush. False once content_ is set.
  bool content_of_object_ = false;
  ComPtr<IUnknown> properties_;
  ComPtr<IZObject> state_override_;
  ComPtr<IZObject> class_, format_, parent_, child_;
};

}  // namespace zelvo::zio
