// Stream, byte-array and persistence interfaces; streams and byte arrays over global memory;
// saving and loading objects through streams.
#pragma once

#include "platform/com/dispatch.h"
#include "platform/com/interface_impl.h"
#include "platform/com/oledate.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"
#include "platform/sys/global_memory.h"

union LARGE_INTEGER {
  LONGLONG QuadPart;
};
union ULARGE_INTEGER {
  ULONGLONG QuadPart;
};

struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

constexpr DWORD STREAM_SEEK_SET = 0;
constexpr DWORD STREAM_SEEK_CUR = 1;
constexpr DWORD STREAM_SEEK_END = 2;

constexpr DWORD STATFLAG_DEFAULT = 0;
constexpr DWORD STATFLAG_NONAME = 1;
constexpr DWORD STATFLAG_NOOPEN = 2;

constexpr DWORD STGTY_STORAGE = 1;
constexpr DWORD STGTY_STREAM = 2;
constexpr DWORD STGTY_LOCKBYTES = 3;
constexpr DWORD STGTY_PROPERTY = 4;

constexpr DWORD STGM_READ = 0x0;
constexpr DWORD STGM_WRITE = 0x1;
constexpr DWORD STGM_READWRITE = 0x2;
constexpr DWORD STGM_SHARE_DENY_NONE = 0x40;
constexpr DWORD STGM_SHARE_DENY_READ = 0x30;
constexpr DWORD STGM_SHARE_DENY_WRITE = 0x20;
constexpr DWORD STGM_SHARE_EXCLUSIVE = 0x10;
constexpr DWORD STGM_CREATE = 0x1000;
constexpr DWORD STGM_FAILIFTHERE = 0x0;
constexpr DWORD STGM_CONVERT = 0x20000;
constexpr DWORD STGM_DIRECT = 0x0;
constexpr DWORD STGM_TRANSACTED = 0x10000;
constexpr DWORD STGM_PRIORITY = 0x40000;
constexpr DWORD STGM_NOSCRATCH = 0x100000;
constexpr DWORD STGM_NOSNAPSHOT = 0x200000;
constexpr DWORD STGM_DIRECT_SWMR = 0x400000;
constexpr DWORD STGM_DELETEONRELEASE = 0x4000000;
constexpr DWORD STGM_SIMPLE = 0x8000000;

constexpr DWORD STGC_DEFAULT = 0;
constexpr DWORD STGC_OVERWRITE = 1;
constexpr DWORD STGC_ONLYIFCURRENT = 2;
constexpr DWORD STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE = 4;
constexpr DWORD STGC_CONSOLIDATE = 8;

struct STATSTG {
  LPOLESTR pwcsName;  // freed by the caller with CoTaskMemFree
  DWORD type;
  ULARGE_INTEGER cbSize;
  FILETIME mtime;
  FILETIME ctime;
  FILETIME atime;
  DWORD grfMode;
  DWORD grfLocksSupported;
  CLSID clsid;
  DWORD grfStateBits;
  DWORD reserved;
};

struct ISequentialStream : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Read(void* data, ULONG size, ULONG* read) = 0;
  virtual HRESULT STDMETHODCALLTYPE Write(const void* data, ULONG size, ULONG* written) = 0;
};
ZELVO_IID(ISequentialStream, "0C733A30-2A1C-11CE-ADE5-00AA0044773D");

struct IStream : ISequentialStream {
  virtual HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) = 0;
  virtual HRESULT STDMETHODCALLTYPE CopyTo(IStream* target, ULARGE_INTEGER size, ULARGE_INTEGER* read,
                                           ULARGE_INTEGER* written) = 0;
  virtual HRESULT STDMETHODCALLTYPE Commit(DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Revert() = 0;
  virtual HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD type) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD type) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IStream** clone) = 0;
};
ZELVO_IID(IStream, "0000000C-0000-0000-C000-000000000046");
ZELVO_INTERFACE_PARENT(IStream, ISequentialStream);

struct ILockBytes : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE ReadAt(ULARGE_INTEGER offset, void* data, ULONG size, ULONG* read) = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteAt(ULARGE_INTEGER offset, const void* data, ULONG size,
                                            ULONG* written) = 0;
  virtual HRESULT STDMETHODCALLTYPE Flush() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) = 0;
  virtual HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD type) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD type) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) = 0;
};
ZELVO_IID(ILockBytes, "0000000A-0000-0000-C000-000000000046");

struct IPersist : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) = 0;
};
ZELVO_IID(IPersist, "0000010C-0000-0000-C000-000000000046");

struct IPersistStream : IPersist {
  virtual HRESULT STDMETHODCALLTYPE IsDirty() = 0;
  virtual HRESULT STDMETHODCALLTYPE Load(IStream* stream) = 0;
  virtual HRESULT STDMETHODCALLTYPE Save(IStream* stream, BOOL clear_dirty) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER* size) = 0;
};
ZELVO_IID(IPersistStream, "00000109-0000-0000-C000-000000000046");
ZELVO_INTERFACE_PARENT(IPersistStream, IPersist);

struct IPersistStreamInit : IPersist {
  virtual HRESULT STDMETHODCALLTYPE IsDirty() = 0;
  virtual HRESULT STDMETHODCALLTYPE Load(IStream* stream) = 0;
  virtual HRESULT STDMETHODCALLTYPE Save(IStream* stream, BOOL clear_dirty) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER* size) = 0;
  virtual HRESULT STDMETHODCALLTYPE InitNew() = 0;
};
ZELVO_IID(IPersistStreamInit, "7FD52380-4E07-101B-AE2D-08002B2EC713");
ZELVO_INTERFACE_PARENT(IPersistStreamInit, IPersist);

struct IPersistFile : IPersist {
  virtual HRESULT STDMETHODCALLTYPE IsDirty() = 0;
  virtual HRESULT STDMETHODCALLTYPE Load(LPCOLESTR file_name, DWORD mode) = 0;
  virtual HRESULT STDMETHODCALLTYPE Save(LPCOLESTR file_name, BOOL remember) = 0;
  virtual HRESULT STDMETHODCALLTYPE SaveCompleted(LPCOLESTR file_name) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR* file_name) = 0;
};
ZELVO_IID(IPersistFile, "0000010B-0000-0000-C000-000000000046");
ZELVO_INTERFACE_PARENT(IPersistFile, IPersist);

struct IErrorLog : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE AddError(LPCOLESTR property_name, EXCEPINFO* excep_info) = 0;
};
ZELVO_IID(IErrorLog, "3127CA40-446E-11CE-8135-00AA004BB851");

struct IPropertyBag : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Read(LPCOLESTR name, VARIANT* value, IErrorLog* error_log) = 0;
  virtual HRESULT STDMETHODCALLTYPE Write(LPCOLESTR name, VARIANT* value) = 0;
};
ZELVO_IID(IPropertyBag, "55272A00-42CB-11CE-8135-00AA004BB851");

// ---------------------------------------------------------------------------------------------
// Streams and byte arrays over global memory.
//
// A stream's bytes are the block's bytes and its size is GlobalSize of the block: growing or
// shrinking the stream resizes the block (which may then move, so the stream locks it only for
// the length of a call). Sizes beyond 4 GiB - 1 (a ULONG) are refused with STG_E_MEDIUMFULL; a
// block that cannot grow gives E_OUTOFMEMORY. Clones share the block and keep positions of their
// own; the block is freed with the last of them when it was handed over with delete_on_release.
// Seek answers STG_E_INVALIDFUNCTION for an unknown origin and for a position before the start
// or beyond 4 GiB - 1; a position beyond the end is allowed, and a write there first fills the
// gap with zeros. Reading at or beyond the end reads nothing and answers S_OK. Commit and Revert
// do nothing; LockRegion and UnlockRegion answer STG_E_INVALIDFUNCTION. Stat gives no name.

/// A stream over global (a moveable block made by GlobalAlloc; a fixed one works until it must
/// grow, when it is moved and GetHGlobalFromStream answers its new address). A null global
/// makes a new empty block, freed with the stream when delete_on_release is TRUE (otherwise the
/// caller frees it, after GetHGlobalFromStream). E_INVALIDARG for a null out-parameter or an
/// unknown handle.
HRESULT CreateStreamOnHGlobal(HGLOBAL global, BOOL delete_on_release, IStream** stream);
/// The block under a stream made by CreateStreamOnHGlobal (or a clone of one); E_INVALIDARG for
/// any other stream.
HRESULT GetHGlobalFromStream(IStream* stream, HGLOBAL* global);
/// A byte array over global, as CreateStreamOnHGlobal. ReadAt beyond the end reads nothing;
/// WriteAt beyond the end grows the array, filling the gap with zeros. Flush does nothing.
HRESULT CreateILockBytesOnHGlobal(HGLOBAL global, BOOL delete_on_release, ILockBytes** lock_bytes);
/// The block under a byte array made by CreateILockBytesOnHGlobal; E_INVALIDARG for any other.
HRESULT GetHGlobalFromILockBytes(ILockBytes* lock_bytes, HGLOBAL* global);

// ---------------------------------------------------------------------------------------------
// Objects saved in streams: the class identifier (16 bytes, the platform's binary layout) and
// then the object's own data.

/// Writes the 16 bytes of clsid at the stream's position. E_INVALIDARG for a null stream.
HRESULT WriteClassStm(IStream* stream, REFCLSID clsid);
/// Reads 16 bytes at the stream's position as a class identifier. STG_E_READFAULT when fewer
/// are left (*clsid is then GUID_NULL); E_INVALIDARG for null arguments.
HRESULT ReadClassStm(IStream* stream, CLSID* clsid);

/// Creates a class whose identifier came from stored bytes (a stream, a storage, a record).
/// Only classes marked safe to load from content are created: a built-in class whose table
/// row sets safe_for_content, or a class whose key HKEY_CLASSES_ROOT\CLSID\{clsid} has the
/// REG_DWORD value "SafeForContent" = 1. REGDB_E_CLASSNOTREG when the class is neither built
/// in nor registered, E_ACCESSDENIED when it is but carries no mark; otherwise what
/// CoCreateInstance answers (in-process, not aggregated).
HRESULT CoCreateInstanceFromContent(REFCLSID clsid, REFIID riid, void** object);

/// Writes the object's class identifier (IPersist::GetClassID), then calls Save with
/// clear_dirty TRUE. OLE_E_BLANK for a null object, E_INVALIDARG for a null stream.
HRESULT OleSaveToStream(IPersistStream* object, IStream* stream);
/// Reads a class identifier, creates that class through CoCreateInstanceFromContent (so
/// stored bytes create only classes marked safe for content), calls IPersistStream::Load
/// and answers the object's riid. On failure *object is null and nothing created is kept.
HRESULT OleLoadFromStream(IStream* stream, REFIID riid, void** object);
