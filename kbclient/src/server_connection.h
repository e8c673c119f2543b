// The server connection: every call to the knowledge server goes through one. For each call it
// makes a fresh proxy, configures its transport from the knowledge base's settings (address,
// transport kind, time-out, authentication, proxy, User-Agent), makes the call and maps a
// failure to an error code. Only the version exchange falls back to other transports. When a
// server asks for Basic credentials of a realm the connection has none for yet, the knowledge
// base fires AuthInfo, and the connection keeps what its host answered for later calls.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "interfaces/zio/zio.h"
#include "kbclient/src/kb_service.h"
#include "platform/com/bstr.h"
#include "platform/com/com_object.h"

/// The connection's set-up.
struct IZServerSetup : IUnknown {
  /// The memory manager of the record buffers the connection returns. E_POINTER for null.
  virtual HRESULT STDMETHODCALLTYPE GetMemMgr(IZMemMgr** manager) = 0;
  /// The User-Agent later calls send.
  virtual HRESULT STDMETHODCALLTYPE SetClient(ZClientKind kind) = 0;
  /// S_OK when a call may run on another thread than the one that set the connection up (the
  /// sockets kind, whose client lives in the call), S_FALSE when calls stay on that thread.
  virtual HRESULT STDMETHODCALLTYPE CallsFromAnyThread() = 0;
};
ZELVO_IID(IZServerSetup, "039AA5BB-CA53-4512-84A0-378A291D0AF4");

/// The actions of the knowledge server, one method each. Record buffers pass as a size in bytes
/// and a pointer (null when empty); those returned are freed through the memory manager.
struct IZServerConnection : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Version(ULONG* version) = 0;
  virtual HRESULT STDMETHODCALLTYPE UserName(BSTR format, BSTR* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE Upgrade() = 0;
  virtual HRESULT STDMETHODCALLTYPE Maintenance(ULONG operations, ULONG sub_operations, SHORT run_now) = 0;
  virtual HRESULT STDMETHODCALLTYPE ApplyObject(BSTR state, BSTR id, BSTR target) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReadObjects(BSTR state, BSTR zql, BSTR parameters, ULONG* size, BYTE** data) = 0;
  virtual HRESULT STDMETHODCALLTYPE CountObjects(BSTR state, BSTR zql, BSTR parameters, LONG* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReadDiagram(BSTR id, BSTR diagram, BSTR filter, BSTR state, BSTR* zql,
                                                BSTR* parameters, ULONG* size, BYTE** data) = 0;
  virtual HRESULT STDMETHODCALLTYPE Search(BSTR state, LONG from, LONG to, BSTR properties, ULONG* size,
                                           BYTE** data) = 0;
  virtual HRESULT STDMETHODCALLTYPE SearchCount(BSTR state, BSTR properties, LONG* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCachedObject(BSTR id, BSTR state, ULONG* size, BYTE** data) = 0;
  virtual HRESULT STDMETHODCALLTYPE SystemObject(BSTR state, BSTR system_object, BSTR properties, ULONG* size,
                                                 BYTE** data) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindObjectFullName(BSTR state, BSTR parent, BSTR path, BSTR properties,
                                                       ULONG* size, BYTE** data) = 0;
  virtual HRESULT STDMETHODCALLTYPE Flush(BSTR state, ULONG create_size, BYTE* create_data, ULONG update_size,
                                          BYTE* update_data, ULONG destroy_size, BYTE* destroy_data,
                                          ULONG sort_size, BYTE* sort_data, ULONG* size, BYTE** data) = 0;
  virtual HRESULT STDMETHODCALLTYPE ServiceStatus(BSTR new_status, BSTR* status) = 0;
  virtual HRESULT STDMETHODCALLTYPE ObjectLock(BSTR id, BSTR state, LONG depth, LONG* lock_token, LONG* timeout) = 0;
  virtual HRESULT STDMETHODCALLTYPE ObjectUnlock(BSTR id, BSTR state, LONG lock_token) = 0;
  virtual HRESULT STDMETHODCALLTYPE LockInfo(BSTR* info) = 0;
  virtual HRESULT STDMETHODCALLTYPE ExecuteProcedure(BSTR name, BSTR params, BSTR state) = 0;
  /// Flush with the created objects' buffer in parts (see ZBufferParts): a large content goes
  /// out from where its object holds it. With kept, a successful answer of at most
  /// kKeptAnswerBytes is kept there as it came, with *size and *data empty (a larger one is read
  /// as it comes), for ReadFlushAnswer to read.
  virtual HRESULT STDMETHODCALLTYPE FlushInParts(BSTR state, const ZBufferParts* create, ULONG update_size,
                                                 BYTE* update_data, ULONG destroy_size, BYTE* destroy_data,
                                                 ULONG sort_size, BYTE* sort_data, std::string* kept,
                                                 ULONG* size, BYTE** data) = 0;
  /// Reads an answer FlushInParts kept, leaving out of it the contents its request
  /// sent from their objects. It runs while other calls do. An answer it cannot read fails as
  /// a call's answer that could not be read does.
  virtual HRESULT STDMETHODCALLTYPE ReadFlushAnswer(std::string_view kept,
                                                    const std::vector<ZSentContent>* sent, ULONG* size,
                                                    BYTE** data) = 0;
};
ZELVO_IID(IZServerConnection, "0F266084-56D0-402E-963D-8C6A8F01983F");

/// What a connection asks of its knowledge base besides the settings: the AuthInfo event,
/// fired to the knowledge base's sinks with the status by reference.
struct IZAuthInfoSource : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE FireAuthInfo(ZEventStatus* status, BSTR realm) = 0;
};
ZELVO_IID(IZAuthInfoSource, "5B0E7C2A-9D41-4E63-8F27-3C1A6D80B4E9");

namespace zelvo::zio {

class CZServerConnection final : public ComObject<CZServerConnection, IZServerSetup, IZServerConnection>,
                                 public net::IAuthInfo,
                                 public net::IAuthRealmCallback {
 public:
  /// The handler path appended to the server address.
  static constexpr char kServicePath[] = "cgi-bin/Colbrey.dll?Handler=ZKnowledgeBase";
  static constexpr size_t kMaxUrlChars = 2083;
  static constexpr size_t kMaxProxyHostChars = 23;
  static constexpr size_t kMaxAuthMethodChars = 64;
  /// The time-out of Upgrade, ApplyObject and Maintenance run now (milliseconds).
  static constexpr DWORD kLongOperationTimeoutMs = 14400000;

  ~CZServerConnection();

  /// Reads the knowledge base's settings (kept, not counted: the knowledge base outlives its
  /// connections). E_INVALIDARG when the address plus the handler path would pass 2083
  /// characters, or the proxy host has more than 23; a failed read is returned.
  HRESULT LoadSettings(IZKnowledgeBase* knowledge_base);
  int kind() const { return kind_; }

  // IZServerSetup
  HRESULT STDMETHODCALLTYPE GetMemMgr(IZMemMgr** manager) override;
  HRESULT STDMETHODCALLTYPE SetClient(ZClientKind kind) override;
  HRESULT STDMETHODCALLTYPE CallsFromAnyThread() override;

  // IZServerConnection
  HRESULT STDMETHODCALLTYPE Version(ULONG* version) override;
  HRESULT STDMETHODCALLTYPE UserName(BSTR format, BSTR* name) override;
  HRESULT STDMETHODCALLTYPE Upgrade() override;
  HRESULT STDMETHODCALLTYPE Maintenance(ULONG operations, ULONG sub_operations, SHORT run_now) override;
  HRESULT STDMETHODCALLTYPE ApplyObject(BSTR state, BSTR id, BSTR target) override;
  HRESULT STDMETHODCALLTYPE ReadObjects(BSTR state, BSTR zql, BSTR parameters, ULONG* size, BYTE** data) override;
  HRESULT STDMETHODCALLTYPE CountObjects(BSTR state, BSTR zql, BSTR parameters, LONG* count) override;
  HRESULT STDMETHODCALLTYPE ReadDiagram(BSTR id, BSTR diagram, BSTR filter, BSTR state, BSTR* zql, BSTR* parameters,
                                        ULONG* size, BYTE** data) override;
  HRESULT STDMETHODCALLTYPE Search(BSTR state, LONG from, LONG to, BSTR properties, ULONG* size,
                                   BYTE** data) override;
  HRESULT STDMETHODCALLTYPE SearchCount(BSTR state, BSTR properties, LONG* count) override;
  HRESULT STDMETHODCALLTYPE GetCachedObject(BSTR id, BSTR state, ULONG* size, BYTE** data) override;
  HRESULT STDMETHODCALLTYPE SystemObject(BSTR state, BSTR system_object, BSTR properties, ULONG* size,
                                         BYTE** data) override;
  HRESULT STDMETHODCALLTYPE FindObjectFullName(BSTR state, BSTR parent, BSTR path, BSTR properties, ULONG* size,
                                               BYTE** data) override;
  HRESULT STDMETHODCALLTYPE Flush(BSTR state, ULONG create_size, BYTE* create_data, ULONG update_size,
                                  BYTE* update_data, ULONG destroy_size, BYTE* destroy_data, ULONG sort_size,
                                  BYTE* sort_data, ULONG* size, BYTE** data) override;
  HRESULT STDMETHODCALLTYPE FlushInParts(BSTR state, const ZBufferParts* create, ULONG update_size,
                                         BYTE* update_data, ULONG destroy_size, BYTE* destroy_data,
                                         ULONG sort_size, BYTE* sort_data, std::string* kept, ULONG* size,
                                         BYTE** data) override;
  HRESULT STDMETHODCALLTYPE ReadFlushAnswer(std::string_view kept, const std::vector<ZSentContent>* sent,
                                            ULONG* size, BYTE** data) override;
  HRESULT STDMETHODCALLTYPE ServiceStatus(BSTR new_status, BSTR* status) override;
  HRESULT STDMETHODCALLTYPE ObjectLock(BSTR id, BSTR state, LONG depth, LONG* lock_token, LONG* timeout) override;
  HRESULT STDMETHODCALLTYPE ObjectUnlock(BSTR id, BSTR state, LONG lock_token) override;
  HRESULT STDMETHODCALLTYPE LockInfo(BSTR* info) override;
  HRESULT STDMETHODCALLTYPE ExecuteProcedure(BSTR name, BSTR params, BSTR state) override;

  // The transport's callbacks.
  HRESULT GetPassword(char* buffer, DWORD* size) override;
  HRESULT GetUsername(char* buffer, DWORD* size) override;
  HRESULT GetDomain(char* buffer, DWORD* size) override;
  HRESULT SetRealm(const char* realm) override;

 private:
  struct Credentials {
    Bstr user, password, domain;
  };
  enum class Long { kNo, kYes };

  HRESULT Configure(CZKnowledgeBaseService& proxy);
  /// Makes a proxy, configures it, runs call on it and maps a failure.
  template <class Call>
  HRESULT Run(Long long_operation, Call call);
  HRESULT CheckCredentials();
  Credentials& CurrentRecord();
  HRESULT CopyOut(const BSTR text, char* buffer, DWORD* size);
  HRESULT TryVersionOn(CZKnowledgeBaseService& proxy, int kind, int calls, ULONG* version);

  /// Held through each call and each change of what calls read: the workspaces of one
  /// knowledge base share the connection, and one of them may have a flush under way on a
  /// thread of its own. Recursive, since a call may ask the host for credentials and the host
  /// may call again.
  std::recursive_mutex call_lock_;
  std::string user_agent_;
  int kind_ = CZSoapTransport::kSockets;
  /// Whether the kind a load or a version exchange settled on is the sockets kind. Read
  /// without the call lock: a flush sent from another thread holds that lock until its answer
  /// is in, and the caller asks while it goes on making the next batch.
  std::atomic<bool> any_thread_{true};
  std::string proxy_host_;
  unsigned short proxy_port_ = 0;
  Bstr current_realm_;
  IZKnowledgeBase* knowledge_base_ = nullptr;
  std::map<std::u16string, Credentials> realms_;
  ZEventStatus status_ = zlvEventStatusOK;
  LONG timeout_ = 0;
  std::string url_;
  std::string auth_method_;
};

}  // namespace zelvo::zio
