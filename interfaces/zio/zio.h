// ZIOLib: the knowledge base client's public contracts. ZKnowledgeBase is the entry point:
// it holds the connection settings of one knowledge base, reads and writes them as a shortcut
// file, checks the server's version and creates workspaces.
#pragma once

#include "interfaces/zcommon/zcommon_types.h"
#include "platform/com/dispatch_table.h"

struct IZWorkspace;

constexpr GUID LIBID_ZIOLib = MakeGuid("C49A2FC0-F730-11D2-9CA2-00002148F361");
constexpr CLSID CLSID_ZKnowledgeBase = MakeGuid("C49A2FE5-F730-11D2-9CA2-00002148F361");

/// The one server version this client accepts.
constexpr ULONG ZIO_SERVER_VERSION = 0x04000001;

/// The status an event sink may change (events pass it by reference).
enum ZEventStatus : int32_t {
  zlvEventStatusOK = 1,
  zlvEventStatusErrorsOccurred = 2,
  zlvEventStatusCantDeny = 3,
  zlvEventStatusCancel = 4,
  zlvEventStatusUnwantedEvent = 5,
};

/// The server is older than the client (its version is smaller), and newer.
constexpr HRESULT ZIO_E_SERVER_OLDER = static_cast<HRESULT>(0xC1000017u);
constexpr HRESULT ZIO_E_SERVER_NEWER = static_cast<HRESULT>(0xC1000018u);
/// A server action failed (the base code of the transport's failure mapping).
constexpr HRESULT ZIO_E_SERVER_ACTION = static_cast<HRESULT>(0xC100000Du);
/// A shortcut file read with parts that could not be kept within the bound of what is kept
/// (comments, instructions, elements of other names): it is not written over, since writing
/// it would lose them.
constexpr HRESULT ZIO_E_SHORTCUT_PARTS_NOT_KEPT = static_cast<HRESULT>(0xC0400057u);
/// Credentials refused because an event sink cancelled the login (ERROR_CANCELLED).
constexpr HRESULT ZIO_E_LOGIN_CANCELLED = static_cast<HRESULT>(0x80070533u);

/// The knowledge base. Dual; DISPIDs 1 to 19 in member order (a get/put pair shares one). Getters
/// answer E_POINTER for a null result pointer and hand out copies the caller frees.
struct IZKnowledgeBase : IDispatch {
  /// get answers the address in canonical form ("http://host/"); null when none is set.
  virtual HRESULT STDMETHODCALLTYPE get_Server(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Server(BSTR value) = 0;
  /// Request time-out in seconds; 0 or less leaves the transport's own.
  virtual HRESULT STDMETHODCALLTYPE get_Timeout(LONG* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Timeout(LONG value) = 0;
  /// "SOCKETS", "WININET", "MSXML" or "WINHTTP"; every successful version exchange writes
  /// back the transport that answered.
  virtual HRESULT STDMETHODCALLTYPE get_Method(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Method(BSTR value) = 0;
  /// Per-realm settings; a null or empty realm is the default realm, which answers for every
  /// realm that has no record of its own.
  virtual HRESULT STDMETHODCALLTYPE get_AuthMethod(BSTR realm, BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AuthMethod(BSTR realm, BSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Username(BSTR realm, BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Username(BSTR realm, BSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Password(BSTR realm, BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Password(BSTR realm, BSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Domain(BSTR realm, BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Domain(BSTR realm, BSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Suffix(BSTR realm, BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Suffix(BSTR realm, BSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Prefix(BSTR realm, BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Prefix(BSTR realm, BSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ProxyServer(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ProxyServer(BSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ProxyPort(SHORT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ProxyPort(SHORT value) = 0;
  /// VARIANT_TRUE when the client runs on the server's machine (it chooses the transports the
  /// version exchange falls back to); put stores true only for VARIANT_TRUE.
  virtual HRESULT STDMETHODCALLTYPE get_ServerSide(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ServerSide(BOOL value) = 0;
  /// The server's version number, asked on a connection of its own, without the version test.
  virtual HRESULT STDMETHODCALLTYPE get_Version(LONG* value) = 0;
  /// Connects with the version test; keeps the connection when keep_auth_info is VARIANT_TRUE.
  virtual HRESULT STDMETHODCALLTYPE Open(BOOL keep_auth_info) = 0;
  /// Fires Disconnect; S_FALSE when a sink vetoes, else drops the kept connection.
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateWorkspace(BSTR state, BOOL new_auth_info, IUnknown* unknown,
                                                    IZWorkspace** workspace) = 0;
  virtual HRESULT STDMETHODCALLTYPE Upgrade() = 0;
  virtual HRESULT STDMETHODCALLTYPE Maintenance(LONG operations, LONG sub_operations, BOOL run_now) = 0;
  virtual HRESULT STDMETHODCALLTYPE ServiceStatus(BSTR status, BSTR* result) = 0;
};
ZELVO_IID(IZKnowledgeBase, "C49A2FF8-F730-11D2-9CA2-00002148F361");

/// The kind of client a host is; each sends its own User-Agent to the server.
enum ZClientKind : int32_t {
  zlvClientOther = 0,
  zlvClientShell = 1,
  zlvClientPortal = 2,
  zlvClientModeller = 3,
  zlvClientDocumentManager = 4,
};

/// How a host tells the knowledge base which kind of client it is, before CreateWorkspace:
/// the workspaces it makes from then on serve that kind. Answered by ZKnowledgeBase.
struct IZClientKind : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetClientKind(ZClientKind kind) = 0;
};
ZELVO_IID(IZClientKind, "6D3F2B71-4C8E-4A5D-9B16-2E7A0C9D8F43");

/// The knowledge base's events, delivered through IDispatch::Invoke of the sink: 1 Connect
/// (Status, KnowledgeBase), 2 Disconnect (Status, KnowledgeBase), 3 AuthInfo (Status, Realm,
/// KnowledgeBase). Status is a ZEventStatus passed by reference.
struct _IZKnowledgeBaseEvents2 : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE Connect(ZEventStatus* status, IZKnowledgeBase* knowledge_base) = 0;
  virtual HRESULT STDMETHODCALLTYPE Disconnect(ZEventStatus* status, IZKnowledgeBase* knowledge_base) = 0;
  virtual HRESULT STDMETHODCALLTYPE AuthInfo(ZEventStatus* status, BSTR realm,
                                             IZKnowledgeBase* knowledge_base) = 0;
};
ZELVO_IID(_IZKnowledgeBaseEvents2, "EF265207-9055-11D3-9D27-00002148F361");
/// The source interface sinks are advised for (a dispatch interface with the members above).
constexpr IID DIID__IZKnowledgeBaseEvents = MakeGuid("C49A2FDD-F730-11D2-9CA2-00002148F361");

// The knowledge base's dispatch table hands out workspaces, so it stands after IZWorkspace in
// zworkspace.h; every file that sees IZKnowledgeBase sees the table through this include.
#include "interfaces/zio/zworkspace.h"
