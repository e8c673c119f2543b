// Structured storage: compound files of nested storages and streams, served through IStorage
// over any ILockBytes (global memory, a file, or the caller's own).
//
// How this layer keeps a compound file: opening one reads all of it into memory; the storages
// and streams handed out work on that copy, and the whole file is written back to the
// ILockBytes (resized to fit) when it is committed:
//  - transacted (STGM_TRANSACTED on the root): on Commit of the root only. Revert of the root
//    reads the file again; elements opened before answer STG_E_REVERTED. Storages below the
//    root share the root's transaction: their Commit and Revert do nothing.
//  - direct (the default): on Commit of any storage or stream of the file, and when the last
//    object of the file is released. A failure at that last release cannot be reported; a
//    caller who needs to know commits first.
// A new compound file is written at once, so that StgIsStorageILockBytes knows it.
//
// Element names are 1 to 31 characters without '/', '\\', ':' or '!' (else STG_E_INVALIDNAME)
// and compare without regard to case. Streams and storages below the root are opened with
// STGM_SHARE_EXCLUSIVE (else STG_E_INVALIDFLAG) and only once at a time (STG_E_ACCESSDENIED);
// asking for more access than the parent has answers STG_E_ACCESSDENIED. The root's share
// flags are accepted and not enforced (nothing else opens the file). Destroying an element
// that is open reverts it: its objects then answer STG_E_REVERTED.
//
// Limits, checked when reading and when building: at most 4096 elements, storages nested at
// most 64 deep, 192 MiB of stream content (beyond them STG_E_MEDIUMFULL), files of at most
// 256 MiB (a larger one is refused with STG_E_INSUFFICIENTMEMORY). Damaged files are refused
// with STG_E_INVALIDHEADER (a header that is not a compound file's) or STG_E_DOCFILECORRUPT
// (allocation tables, directory or sizes that do not hold together); bytes that do not start
// with the compound file signature give STG_E_FILEALREADYEXISTS, as on the platform.
// Element times and state bits are kept while the file is open but are not written to it.
#pragma once

#include "platform/com/stream.h"

using SNB = LPOLESTR*;

constexpr DWORD STGMOVE_MOVE = 0;
constexpr DWORD STGMOVE_COPY = 1;
constexpr DWORD STGMOVE_SHALLOWCOPY = 2;

struct IEnumSTATSTG : IUnknown {
  /// Names in the items are the caller's to free with CoTaskMemFree. S_FALSE when fewer than
  /// count were left; fetched may be null only when count is 1.
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, STATSTG* items, ULONG* fetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumSTATSTG** clone) = 0;
};
ZELVO_IID(IEnumSTATSTG, "0000000D-0000-0000-C000-000000000046");

struct IStorage : IUnknown {
  /// STGM_CREATE replaces an element of that name (unless it is open: STG_E_ACCESSDENIED);
  /// without it an existing name answers STG_E_FILEALREADYEXISTS. reserved values must be 0.
  virtual HRESULT STDMETHODCALLTYPE CreateStream(const OLECHAR* name, DWORD mode, DWORD reserved1,
                                                 DWORD reserved2, IStream** stream) = 0;
  /// STG_E_FILENOTFOUND when there is no stream of that name. reserved values must be 0.
  virtual HRESULT STDMETHODCALLTYPE OpenStream(const OLECHAR* name, void* reserved1, DWORD mode,
                                               DWORD reserved2, IStream** stream) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateStorage(const OLECHAR* name, DWORD mode, DWORD reserved1,
                                                  DWORD reserved2, IStorage** storage) = 0;
  /// priority and exclude must be null (STG_E_INVALIDPARAMETER otherwise).
  virtual HRESULT STDMETHODCALLTYPE OpenStorage(const OLECHAR* name, IStorage* priority, DWORD mode,
                                                SNB exclude, DWORD reserved, IStorage** storage) = 0;
  /// Copies the class, state bits and elements into destination, merging with what is there:
  /// storages of the same name are merged into, streams replaced. Interfaces in
  /// excluded_iids leave out all storages (IID of IStorage) or all streams (IStream); names in
  /// exclude (a null-terminated list) are left out at this level.
  virtual HRESULT STDMETHODCALLTYPE CopyTo(DWORD excluded_iid_count, const IID* excluded_iids, SNB exclude,
                                           IStorage* destination) = 0;
  /// Copies the element into destination as new_name (STG_E_FILEALREADYEXISTS when that is
  /// taken), then with STGMOVE_MOVE destroys the original.
  virtual HRESULT STDMETHODCALLTYPE MoveElementTo(const OLECHAR* name, IStorage* destination,
                                                  const OLECHAR* new_name, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Commit(DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Revert() = 0;
  /// A snapshot of the elements, ordered as in the compound file (shorter names first, then
  /// by upper-cased name). reserved values must be 0/null.
  virtual HRESULT STDMETHODCALLTYPE EnumElements(DWORD reserved1, void* reserved2, DWORD reserved3,
                                                 IEnumSTATSTG** elements) = 0;
  virtual HRESULT STDMETHODCALLTYPE DestroyElement(const OLECHAR* name) = 0;
  /// STG_E_FILENOTFOUND when old_name is missing, STG_E_ACCESSDENIED when new_name is taken or
  /// the element is open.
  virtual HRESULT STDMETHODCALLTYPE RenameElement(const OLECHAR* old_name, const OLECHAR* new_name) = 0;
  /// A null name sets this storage's own times; null times are left as they are.
  virtual HRESULT STDMETHODCALLTYPE SetElementTimes(const OLECHAR* name, const FILETIME* created,
                                                    const FILETIME* accessed, const FILETIME* modified) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetClass(REFCLSID clsid) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetStateBits(DWORD bits, DWORD mask) = 0;
  /// The root's name is the name its ILockBytes gives (the path of a file), null when none.
  virtual HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) = 0;
};
ZELVO_IID(IStorage, "0000000B-0000-0000-C000-000000000046");

struct IPersistStorage : IPersist {
  virtual HRESULT STDMETHODCALLTYPE IsDirty() = 0;
  virtual HRESULT STDMETHODCALLTYPE InitNew(IStorage* storage) = 0;
  virtual HRESULT STDMETHODCALLTYPE Load(IStorage* storage) = 0;
  virtual HRESULT STDMETHODCALLTYPE Save(IStorage* storage, BOOL same_as_load) = 0;
  virtual HRESULT STDMETHODCALLTYPE SaveCompleted(IStorage* storage) = 0;
  virtual HRESULT STDMETHODCALLTYPE HandsOffStorage() = 0;
};
ZELVO_IID(IPersistStorage, "0000010A-0000-0000-C000-000000000046");
ZELVO_INTERFACE_PARENT(IPersistStorage, IPersist);

/// S_OK when the byte array starts with the compound file signature D0 CF 11 E0 A1 B1 1A E1,
/// S_FALSE when it does not (or is shorter); what ReadAt answers when it fails.
HRESULT StgIsStorageILockBytes(ILockBytes* lock_bytes);
/// A new compound file in the byte array. mode must allow writing (STG_E_INVALIDFLAG);
/// without STGM_CREATE a byte array that is not empty answers STG_E_FILEALREADYEXISTS.
HRESULT StgCreateDocfileOnILockBytes(ILockBytes* lock_bytes, DWORD mode, DWORD reserved, IStorage** storage);
/// The root storage of the compound file in the byte array. priority and exclude must be null.
/// See the top of this header for what damaged input answers.
HRESULT StgOpenStorageOnILockBytes(ILockBytes* lock_bytes, IStorage* priority, DWORD mode, SNB exclude,
                                   DWORD reserved, IStorage** storage);

/// S_OK / S_FALSE as StgIsStorageILockBytes for a file; STG_E_FILENOTFOUND when it is missing.
HRESULT StgIsStorageFile(const OLECHAR* name);
/// A new compound file at name (a null name: a temporary file that is gone when released).
/// Without STGM_CREATE an existing file answers STG_E_FILEALREADYEXISTS;
/// STGM_DELETEONRELEASE removes the file when the last object of it is released.
HRESULT StgCreateDocfile(const OLECHAR* name, DWORD mode, DWORD reserved, IStorage** storage);
/// The compound file at name: STG_E_FILENOTFOUND when it is missing, STG_E_ACCESSDENIED when
/// it cannot be opened for the access asked, otherwise as StgOpenStorageOnILockBytes.
HRESULT StgOpenStorage(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude, DWORD reserved,
                       IStorage** storage);

/// The storage's class (IStorage::Stat); E_INVALIDARG for null arguments.
HRESULT ReadClassStg(IStorage* storage, CLSID* clsid);
/// IStorage::SetClass; E_INVALIDARG for a null storage.
HRESULT WriteClassStg(IStorage* storage, REFCLSID clsid);
