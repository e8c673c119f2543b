// ZCOMMONLib: the object factory that turns object records into live objects, its object and
// diagram caches, and the debug log it writes trace lines to.
//
// One factory serves one workspace. It keeps one live object per object identifier; records
// are allocated on the factory's own record heap. None of these interfaces is dual.
#pragma once

#include "interfaces/zcommon/zobjects.h"

struct IZProperties;
struct IZSchema;

constexpr CLSID CLSID_ZObjectFactory = MakeGuid("EC6DF195-94ED-463E-BB08-B88924458B39");

/// How IZObjectFactory::LoadObjects loads a batch.
enum ZLoadOptions : int32_t {
  /// The result is a ZObjects (indexed by identifier); without it a ZObjectsNoIndex.
  zlvLoadIndexed = 1,
  /// The objects go through the object cache; without it every object is new and uncached.
  zlvLoadCached = 2,
  zlvLoadDefault = 3,
};

struct IZObjectFactory : IUnknown {
  /// The cached object for the record's Id, updated from the record, or a new cached object
  /// made from it (a ZClass when Id equals Class, a ZRelation or a ZObject as the class's
  /// attributes and the record's Child say). E_INVALIDARG when the record lacks ZMASK_ID (or,
  /// for a new object, any of the bits 0x47F); 0xC0400015 when its class is not cached;
  /// 0xC0400014 when its format is not cached. A link to an uncached identifier gets a
  /// placeholder object of the class ".unknown" (0xC0400016 to 0xC0400018 or 0xC0400054 when
  /// that class is not cached either).
  virtual HRESULT STDMETHODCALLTYPE CreateObject(PZPERSIST record, IZObject** value) = 0;
  /// S_OK and the cached object, or S_FALSE and null. A null value only tests presence.
  virtual HRESULT STDMETHODCALLTYPE Find(REFZID id, IZObject** value) = 0;
  /// Reads every record of records (after Reset) and loads them as one batch, links between
  /// them resolved inside the batch whatever their order; records marked ZSTATUS_DEPENDENCY
  /// are loaded as link targets only. A record that fails to load is left out of the result
  /// (the failure goes to the debug log); the call still succeeds. A null enumerator gives an
  /// empty collection.
  virtual HRESULT STDMETHODCALLTYPE LoadObjects(IEnumZPERSIST* records, ZLoadOptions options,
                                                IZObjects** value) = 0;
  /// Makes heap the record heap for the objects made from now on (the old heap is not
  /// destroyed; its objects keep it). E_INVALIDARG for a null handle.
  virtual HRESULT STDMETHODCALLTYPE SetHeap(void* heap) = 0;
  /// The record heap. E_POINTER for a null pointer.
  virtual HRESULT STDMETHODCALLTYPE GetHeap(void** heap) = 0;
  /// Builds the schema; the argument is not used.
  virtual HRESULT STDMETHODCALLTYPE LoadSchema(IEnumZPERSIST* records) = 0;
  /// The schema, or null with S_OK when there is none. E_POINTER for a null pointer.
  virtual HRESULT STDMETHODCALLTYPE GetSchema(IZSchema** value) = 0;
};
ZELVO_IID(IZObjectFactory, "9E3B3BF9-5ED3-11D3-9CF9-00002148F361");

struct IZCacheObject : IUnknown {
  /// The number of cached objects. E_POINTER for a null pointer.
  virtual HRESULT STDMETHODCALLTYPE GetSize(LONG* value) = 0;
  /// E_NOTIMPL.
  virtual HRESULT STDMETHODCALLTYPE GetObjects(IZObjects** value) = 0;
  /// Drops, pass after pass, the cached objects that nobody but the cache holds. Returns the
  /// result of the last removal (S_OK when nothing was dropped).
  virtual HRESULT STDMETHODCALLTYPE ReleaseObjects() = 0;
  /// A new, empty property bag. E_POINTER for a null pointer.
  virtual HRESULT STDMETHODCALLTYPE GetHeapProperties(IZProperties** value) = 0;
  /// Clears every cached object (its data and links), empties both caches and drops the
  /// schema. The system objects go too.
  virtual HRESULT STDMETHODCALLTYPE Clear() = 0;
};
ZELVO_IID(IZCacheObject, "674FF8E0-307C-418D-8F52-57463FE92F4A");

/// Record sets of diagrams, by object identifier, diagram name (compared with letter case)
/// and client number. The cache holds the caller's enumerator itself, which must keep its
/// records valid while it is cached.
struct IZCacheDiagram : IUnknown {
  /// E_INVALIDARG for a null identifier, an empty name, client 0 or a null enumerator.
  virtual HRESULT STDMETHODCALLTYPE AddDiagram(REFZID id, BSTR diagram, LONG client,
                                               IEnumZPERSIST* records) = 0;
  /// Always S_OK. A null identifier empties the whole cache; an empty name removes every
  /// diagram of the identifier; client 0 removes every client of the name.
  virtual HRESULT STDMETHODCALLTYPE RemoveDiagram(REFZID id, BSTR diagram, LONG client) = 0;
  /// A clone of the cached enumerator, or S_FALSE when nothing is cached. E_INVALIDARG for a
  /// null identifier, an empty name or client 0.
  virtual HRESULT STDMETHODCALLTYPE GetDiagram(REFZID id, BSTR diagram, LONG client,
                                               IEnumZPERSIST** value) = 0;
  /// Drops the diagrams cached under the object, or under each object of a collection, and
  /// every diagram whose records include it. E_INVALIDARG when objects is neither.
  virtual HRESULT STDMETHODCALLTYPE InvalidateDiagrams(IUnknown* objects) = 0;
};
ZELVO_IID(IZCacheDiagram, "5CB40B43-4656-4720-ACBD-264A5362504D");

/// A receiver of trace lines.
struct IZDebug : IUnknown {
  /// Attaches a log (one reference kept; null detaches it).
  virtual HRESULT STDMETHODCALLTYPE SetDebugLog(IZDebug* log) = 0;
  /// One line, at most 1024 characters.
  virtual HRESULT STDMETHODCALLTYPE DebugLog(BSTR message) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDebugFile(BSTR file_name) = 0;
};
ZELVO_IID(IZDebug, "968472BB-691D-48B8-9464-0808640BCDD3");
