// ZCOMMONLib: live objects, their records and their classes (IZObject, IZDataObject, IZClass).
//
// A live object keeps a copy of its record (ZPERSIST) and the live objects it is linked with.
// Mask arguments are ZMASK or ZMASKEX selectors; unless a method says otherwise it takes
// exactly one selector bit and answers E_INVALIDARG for any other value. A method that needs
// the record and finds none answers 0xC0400022; a field whose bit is missing from the record's
// Mask answers 0xC0400003. Texts handed out are new BSTRs the caller frees; objects handed out
// carry a reference for the caller.
#pragma once

#include "interfaces/zcommon/zcommon_types.h"
#include "platform/com/bstr.h"
#include "platform/com/variant.h"

struct IZObjectProperties;
struct IZObjectAudit;

/// How IZObject::GetName writes a name.
enum ZDISPNAME : int32_t {
  ZDISPNAME_NORMAL = 1,
  ZDISPNAME_RELATIVE_PARENT = 2,
  ZDISPNAME_RELATIVE_OWNER = 3,
  ZDISPNAME_FOREDITING = 4,
  ZDISPNAME_FULL = 5,
  ZDISPNAME_REVERSE = 6,
  ZDISPNAME_LEGEND = 7,
  ZDISPNAME_REVERSE_LEGEND = 8,
  ZDISPNAME_BOTH_LEGEND = 9,
};

/// The coclasses the type library declares; neither is creatable by class identifier (only
/// the object factory makes live objects).
constexpr CLSID CLSID_ZObject = MakeGuid("C49A2FDE-F730-11D2-9CA2-00002148F361");
constexpr CLSID CLSID_ZClass = MakeGuid("C49A2FE7-F730-11D2-9CA2-00002148F361");

struct IZObject : IUnknown {
  /// ZMASK_ATTRIBUTES, the part lengths ZMASK_CONTENTLEN and ZMASK_PROPERTIESLEN,
  /// ZMASKEX_MASK (the record's Mask), or the address inside the record of the Content,
  /// Security or Properties part (pointer-sized; valid while the object keeps this record).
  virtual HRESULT STDMETHODCALLTYPE GetLong(ULONG mask, ULONG_PTR* value) = 0;
  /// An identifier's or a date's text form, the display name (ZMASK_NAME) or a text part;
  /// a null BSTR for an empty part.
  virtual HRESULT STDMETHODCALLTYPE GetString(ULONG mask, BSTR* value) = 0;
  /// An identifier field; ZMASKEX_OWNER answers S_FALSE with the null identifier when the
  /// object has no owner.
  virtual HRESULT STDMETHODCALLTYPE GetId(ULONG mask, ZID* value) = 0;
  /// A linked live object (itself, its class, state, parent, child, format, lock state or
  /// owner). A link that is not there answers its code (state 0xC0400016, parent 0xC0400017,
  /// child 0xC0400018, class 0xC0400015, format 0xC0400014, lock state 0xC0400054), raised with
  /// the identifier's text only when the record names one. ZMASKEX_OWNER answers S_FALSE and
  /// null when the object has no owner (the highest ancestor below the first class with
  /// ZATTRIBUTES_NOLOCK).
  virtual HRESULT STDMETHODCALLTYPE GetObject(ULONG mask, IZObject** value) = 0;
  /// One of the five dates; 0 means no date.
  virtual HRESULT STDMETHODCALLTYPE GetDate(ULONG mask, DATE* value) = 0;
  /// With ZMASK_ID the object's own name, with any other selector the name of the object it
  /// selects, in the display form disp_name. Links that form a cycle (parents, base classes)
  /// answer 0x800703E9 instead of a name.
  virtual HRESULT STDMETHODCALLTYPE GetName(ULONG mask, ZDISPNAME disp_name, BSTR* value) = 0;
  /// S_OK when deleted (or outside its validity period, or an ancestor is), else S_FALSE.
  virtual HRESULT STDMETHODCALLTYPE IsDeleted() = 0;
  /// S_OK when the record's Status has ZSTATUS_LAYER, else S_FALSE.
  virtual HRESULT STDMETHODCALLTYPE IsLayer() = 0;
  /// S_OK when now lies inside the validity period, else S_FALSE.
  virtual HRESULT STDMETHODCALLTYPE IsValid() = 0;
  /// The diagram to open the object in, other than diagram (the one open already): its
  /// class's, else its format's identifier, "_OpenState" for states; a view opens in its
  /// owner's. 0xC0400021 when there is none (always for classes and relations).
  virtual HRESULT STDMETHODCALLTYPE GetOpen(BSTR diagram, BSTR* value) = 0;
  /// Opens the Content part as a stream, lock bytes, storage or the object stored in it, and
  /// asks it for *riid. A stored object is created only when its class is marked safe to
  /// load from content (E_ACCESSDENIED or REGDB_E_CLASSNOTREG otherwise, raised as
  /// 0xC0400012 with the class identifier). E_INVALIDARG for a null riid.
  virtual HRESULT STDMETHODCALLTYPE LoadObjectFromContent(GUID* riid, void** object) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetProperties(IZObjectProperties** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAudit(IZObjectAudit** value) = 0;
  /// Writes the Content part into a stream or lock bytes; E_INVALIDARG for a null target.
  virtual HRESULT STDMETHODCALLTYPE SaveContent(IUnknown* target) = 0;
  /// Writes the Properties part into a stream or lock bytes; E_INVALIDARG for a null target.
  virtual HRESULT STDMETHODCALLTYPE SaveProperties(IUnknown* target) = 0;
  virtual HRESULT STDMETHODCALLTYPE BuildMaskFromString(BSTR text, ULONG* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE BuildStringFromMask(ULONG mask, BSTR* value) = 0;
};
ZELVO_IID(IZObject, "C49A2FF4-F730-11D2-9CA2-00002148F361");

/// The record of a live object and its links, for the components that build or change data.
struct IZDataObject : IUnknown {
  /// With a null heap the object's own record (not a copy: valid while the object keeps it);
  /// otherwise a duplicate on heap that the caller frees. E_INVALIDARG when the duplicate
  /// cannot be made.
  virtual HRESULT STDMETHODCALLTYPE GetData(HANDLE heap, PZPERSIST* value) = 0;
  /// Merges record into the object: fields and parts the record's Mask names replace the held
  /// ones, the Masks are joined, the Status is the record's. The record stays the caller's.
  /// E_INVALIDARG for null, 0xC040004C for a damaged record, 0xC1000002 / 0xC1000003 when the
  /// Name / Description would pass 255 characters (nothing changes then).
  virtual HRESULT STDMETHODCALLTYPE SetData(PZPERSIST record) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetClass(IZObject* class_object) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetFormat(IZObject* format) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetState(IZObject* state) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetParent(IZObject* parent) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetChild(IZObject* child) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetLockState(IZObject* lock_state) = 0;
  virtual HRESULT STDMETHODCALLTYPE Clear() = 0;
};
ZELVO_IID(IZDataObject, "00822047-77FB-11D3-9D12-00002148F361");

/// A class of the schema. Ordinary objects and relations answer it through their class object.
struct IZClass : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetProperty(BSTR name, VARIANT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDiagram(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE CLSIDFromDiagram(BSTR diagram, GUID* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsDerivedFrom(REFZID base_class) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBaseClass(IZObject** value) = 0;
};
ZELVO_IID(IZClass, "C49A2FFC-F730-11D2-9CA2-00002148F361");
