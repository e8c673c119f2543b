// The server access object: one server connection paired with the text of a workspace's
// state. The knowledge base, the workspace, the search and the system objects call the server
// through it; it turns object-model arguments into the texts and buffers that travel, and the
// answers back into objects.
#pragma once

#include "interfaces/zcommon/zparameters.h"
#include "interfaces/zcommon/zproperties.h"
#include "interfaces/zcommon/zql.h"
#include "kbclient/src/server_connection.h"
#include "platform/xml/sax.h"

namespace zelvo::zio {

/// The XML text of an object that answers IZXMLWriter, written by a new XML writer with its
/// default settings. Failures of the object or the writer are returned.
HRESULT ZObjectToXml(IUnknown* object, BSTR* text);
/// A new object of clsid read from text as the content handler of reader, asked for riid.
HRESULT ZObjectFromXml(ISAXXMLReader* reader, BSTR text, REFCLSID clsid, REFIID riid, void** out);

class CZServerAccess {
 public:
  /// The state text the diagram type "ZDgmHierState" reads with, whatever the workspace's.
  static constexpr char16_t kHierStateState[] = u"0F0F0F0FFFFF1000FF00FF00FF00FF00";

  /// Stores state; when connection is given, holds its IZServerConnection instead of the
  /// connection held so far (E_NOINTERFACE when it has none; nothing changes then).
  HRESULT SetConnection(IUnknown* connection, BSTR state);
  IZServerConnection* connection() const { return connection_.Get(); }
  BSTR state() const { return state_.Get(); }

  HRESULT Version(ULONG* version);
  HRESULT UserName(BSTR format, BSTR* name);
  HRESULT Upgrade();
  HRESULT Maintenance(ULONG operations, ULONG sub_operations, SHORT run_now);
  HRESULT ServiceStatus(BSTR new_status, BSTR* status);
  HRESULT ApplyObject(BSTR id, BSTR target);
  HRESULT ExecuteProcedure(BSTR name, BSTR params);
  /// E_INVALIDARG for a null object; its identifier text travels as Id.
  HRESULT ObjectLock(IZObject* object, LONG depth, LONG* lock_token, LONG* timeout);
  HRESULT ObjectUnlock(IZObject* object, LONG lock_token);
  HRESULT GetCachedObject(BSTR id, ZBuffer* result);
  HRESULT ReadObjects(IZQL* zql, IZParameters* parameters, ZBuffer* result);
  HRESULT CountObjects(IZQL* zql, IZParameters* parameters, LONG* count);
  /// The diagram's records, and its query and parameter list read back into new objects.
  HRESULT ReadDiagram(BSTR diagram, REFZID id, IZQLItem* filter, IZQL** zql, IZParameters** parameters,
                      ZBuffer* result);
  HRESULT Search(LONG from, LONG to, IZProperties* properties, ZBuffer* result);
  HRESULT SearchCount(IZProperties* properties, LONG* count);
  HRESULT SystemObject(BSTR name, IZProperties* properties, ZBuffer* result);
  HRESULT FindObjectFullName(BSTR parent, BSTR path, IZProperties* properties, ZBuffer* result);
  /// The records of objects as the buffer of a flush's objects to destroy, allocated through
  /// the connection's memory manager (the empty buffer for none).
  HRESULT DestroyBuffer(IZObjects* objects, ZBuffer* out);
  /// Sends a flush's buffers (the created objects' in parts); the caller keeps and frees them.
  /// The answer handed out has been checked (ZPersistBufferCheck).
  /// Touches nothing but the connection, so it may run on another thread while the caller's
  /// goes on, as long as the buffers stay as they are and the connection is kept.
  /// With kept, a successful answer of at most kKeptAnswerBytes is kept there as it came, and
  /// *result stays empty: ReadFlushAnswer reads it.
  HRESULT FlushBuffers(const ZBufferParts& create_objects, ZBuffer update_objects, ZBuffer destroy_objects,
                       ZBuffer sort_objects, ZBuffer* result, std::string* kept = nullptr);
  /// Reads a flush's answer FlushBuffers kept into *result, checked (sent: the contents its
  /// request sent from their objects). It may run while the connection makes another call.
  HRESULT ReadFlushAnswer(std::string_view kept, const std::vector<ZSentContent>& sent, ZBuffer* result);
  /// Whether the connection's calls may run on a thread of their own (its transport kind
  /// allows it).
  bool CallsFromAnyThread();
  HRESULT GetMemMgr(IZMemMgr** manager);
  HRESULT SetClient(ZClientKind kind);

 private:
  HRESULT Setup(IZServerSetup** setup);

  ComPtr<IZServerConnection> connection_;
  Bstr state_;
};

}  // namespace zelvo::zio
