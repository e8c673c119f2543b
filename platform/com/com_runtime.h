// The component runtime: per-thread initialisation, class creation through the registry,
// program identifiers, task memory, error information and the free-threaded marshaler stub.
#pragma once

#include "platform/com/unknown.h"

constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER;

/// There are no apartments: each thread keeps a count of its initialisations. The first
/// call on a thread answers S_OK, later ones S_FALSE.
HRESULT CoInitialize(void* reserved);
HRESULT CoInitializeEx(void* reserved, DWORD flags);
/// Drops one initialisation of the calling thread; the last one also drops the thread's
/// error information.
void CoUninitialize();
/// The calling thread's initialisation count (for tests and diagnostics).
ULONG CoGetInitializeCount();

/// Finds HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32, loads that library once per process
/// and asks its DllGetClassObject. REGDB_E_CLASSNOTREG when the class or its server is not
/// registered, CO_E_DLLNOTFOUND when the library cannot be loaded, CO_E_ERRORINDLL when it
/// has no DllGetClassObject. Only in-process servers exist (CLSCTX_INPROC_SERVER).
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* server_info, REFIID riid, void** object);
/// CoGetClassObject, then IClassFactory::CreateInstance(outer, riid).
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** object);
template <class I>
HRESULT CoCreateInstance(REFCLSID clsid, I** object) {
  return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<I>(), reinterpret_cast<void**>(object));
}

/// HKEY_CLASSES_ROOT\<prog_id>\CLSID, following CurVer when the key has one.
/// CO_E_CLASSSTRING when the program identifier is unknown.
HRESULT CLSIDFromProgID(LPCOLESTR prog_id, CLSID* clsid);
/// The ProgID value of the class key; REGDB_E_CLASSNOTREG when there is none. The caller
/// frees *prog_id with CoTaskMemFree.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* prog_id);

void* CoTaskMemAlloc(SIZE_T size);
void* CoTaskMemRealloc(void* block, SIZE_T size);
void CoTaskMemFree(void* block);

/// Makes info the calling thread's error information (null clears it). The thread keeps a
/// reference. reserved must be 0.
HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info);
/// Hands the thread's error information to the caller and clears it; S_FALSE and null when
/// there is none.
HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info);
/// A new error information object (ICreateErrorInfo, also answering IErrorInfo).
HRESULT CreateErrorInfo(ICreateErrorInfo** info);

/// An object that answers IMarshal for outer; nothing is ever marshaled on this platform.
/// *marshaler is the non-delegating IUnknown for the aggregating object to keep.
HRESULT CoCreateFreeThreadedMarshaler(IUnknown* outer, IUnknown** marshaler);

/// Unloads the libraries whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();
