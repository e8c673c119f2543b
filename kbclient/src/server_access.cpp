/*
 * Turns object-model arguments into the texts that a held server connection takes, and its replies
 * into buffers or objects. A typical method checks its result pointer and the connection, writes
 * its objects as XML through TextOf, adds state_ where the request takes a state, and passes the
 * returned size and data out through HandOut. SetConnection must have supplied a connection first;
 * until then the forwarding methods fail with kNoConnection. ReadDiagram also goes the other way
 * and reads two XML texts back into objects.
 */
#include "kbclient/src/server_access.h"

#include "common/shared/zshared.h"
#include "interfaces/zcommon/zobject.h"
#include "platform/com/variant.h"
#include "platform/xml/mx_writer.h"
#include "platform/xml/sax.h"

namespace zelvo::zio {

namespace {

constexpr HRESULT kNoConnection = E_UNEXPECTED;

/// The XML text of object, or null when object is null.
HRESULT TextOf(IUnknown* object, Bstr* text) {
  text->Reset();
  // ZObjectToXml refuses null, but here a null object succeeds with a null text, so a request
  // without a filter, query or property list still goes out.
  if (!object) return S_OK;
  return ZObjectToXml(object, text->Out());
}

/// size and data are read after the call that fills them has run (they are references: an
/// argument passed by value could be read before that call).
HRESULT HandOut(HRESULT hr, const ULONG& size, BYTE* const& data, ZBuffer* result) {
  if (SUCCEEDED(hr)) *result = ZBuffer{size, data};
  return hr;
}

}  // namespace

HRESULT ZObjectToXml(IUnknown* object, BSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  if (!object) return E_INVALIDARG;
  ComPtr<IZXMLWriter> source;
  HRESULT hr = object->QueryInterface(IidOf<IZXMLWriter>(), source.OutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IMXWriter> writer;
  hr = CreateMXWriter(writer.Out());
  if (FAILED(hr)) return hr;
  ComPtr<ISAXContentHandler> handler;
  hr = writer->QueryInterface(IidOf<ISAXContentHandler>(), handler.OutVoid());
  if (FAILED(hr)) return hr;
  // The object plays itself into the writer as SAX events, and the writer gathers the text that
  // get_output then returns; with no destination set, MSXML hands it over as a string.
  hr = source->Save(handler.Get());
  if (FAILED(hr)) return hr;
  Variant output;
  hr = writer->get_output(&output);
  if (FAILED(hr)) return hr;
  if (output.vt != VT_BSTR) return E_UNEXPECTED;
  *text = output.bstrVal;
  // The string now belongs to the caller; marking the variant empty keeps its clean-up from
  // freeing that same string.
  output.vt = VT_EMPTY;
  return S_OK;
}

HRESULT ZObjectFromXml(ISAXXMLReader* reader, BSTR text, REFCLSID clsid, REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!reader) return E_INVALIDARG;
  ComPtr<ISAXContentHandler> handler;
  // The new object is itself the content handler: the reader's events fill it, and only after a
  // successful parse is it asked for riid.
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<ISAXContentHandler>(), handler.OutVoid());
  if (FAILED(hr)) return hr;
  hr = reader->putContentHandler(handler.Get());
  if (FAILED(hr)) return hr;
  // SysStringLen of a null BSTR is 0, so null text is parsed as an empty string.
  hr = reader->parse(Variant(std::u16string_view(text ? text : u"", SysStringLen(text))));
  // Done before hr is looked at, so a failed parse detaches the object too. ReadDiagram uses one
  // reader for two objects, and the reader must not go on pointing at the first.
  reader->putContentHandler(nullptr);
  if (FAILED(hr)) return hr;
  return handler->QueryInterface(riid, out);
}

HRESULT CZServerAccess::SetConnection(IUnknown* connection, BSTR state) {
  if (connection) {
    ComPtr<IZServerConnection> held;
    // Asked into a local, so a connection without the interface returns before connection_ or
    // state_ changes. A null connection skips this block and only the state is replaced.
    HRESULT hr = connection->QueryInterface(IidOf<IZServerConnection>(), held.OutVoid());
    if (FAILED(hr)) return hr;
    connection_ = std::move(held);
  }
  state_ = Bstr(std::u16string_view(state ? state : u"", SysStringLen(state)));
  return S_OK;
}

HRESULT CZServerAccess::Version(ULONG* version) {
  if (!connection_) return kNoConnection;
  return connection_->Version(version);
}

HRESULT CZServerAccess::UserName(BSTR format, BSTR* name) {
  if (!connection_) return kNoConnection;
  return connection_->UserName(format, name);
}

HRESULT CZServerAccess::Upgrade() {
  if (!connection_) return kNoConnection;
  return connection_->Upgrade();
}

HRESULT CZServerAccess::Maintenance(ULONG operations, ULONG sub_operations, SHORT run_now) {
  if (!connection_) return kNoConnection;
  return connection_->Maintenance(operations, sub_operations, run_now);
}

HRESULT CZServerAccess::ServiceStatus(BSTR new_status, BSTR* status) {
  if (!connection_) return kNoConnection;
  return connection_->ServiceStatus(new_status, status);
}

HRESULT CZServerAccess::ApplyObject(BSTR id, BSTR target) {
  if (!connection_) return kNoConnection;
  // The place of the state among the arguments differs by call: first here, last in
  // ExecuteProcedure, second in ObjectLock. All of them are BSTRs, so the compiler does not notice
  // a swap.
  return connection_->ApplyObject(state_.Get(), id, target);
}

HRESULT CZServerAccess::ExecuteProcedure(BSTR name, BSTR params) {
  if (!connection_) return kNoConnection;
  return connection_->ExecuteProcedure(name, params, state_.Get());
}

HRESULT CZServerAccess::ObjectLock(IZObject* object, LONG depth, LONG* lock_token, LONG* timeout) {
  if (!object) return E_INVALIDARG;
  if (!connection_) return kNoConnection;
  Bstr id;
  // The server is told of the object by its identifier text, so an object that cannot give one
  // fails here with no request sent.
  HRESULT hr = object->GetString(ZMASK_ID, id.Out());
  if (FAILED(hr)) return hr;
  return connection_->ObjectLock(id.Get(), state_.Get(), depth, lock_token, timeout);
}

HRESULT CZServerAccess::ObjectUnlock(IZObject* object, LONG lock_token) {
  if (!object) return E_INVALIDARG;
  if (!connection_) return kNoConnection;
  Bstr id;
  HRESULT hr = object->GetString(ZMASK_ID, id.Out());
  if (FAILED(hr)) return hr;
  return connection_->ObjectUnlock(id.Get(), state_.Get(), lock_token);
}

HRESULT CZServerAccess::GetCachedObject(BSTR id, ZBuffer* result) {
  if (!result) return E_POINTER;
  if (!connection_) return kNoConnection;
  ULONG size = 0;
  BYTE* data = nullptr;
  return HandOut(connection_->GetCachedObject(id, state_.Get(), &size, &data), size, data, result);
}

HRESULT CZServerAccess::ReadObjects(IZQL* zql, IZParameters* parameters, ZBuffer* result) {
  if (!result) return E_POINTER;
  if (!connection_) return kNoConnection;
  Bstr query, params;
  HRESULT hr = TextOf(zql, &query);
  if (SUCCEEDED(hr)) hr = TextOf(parameters, &params);
  if (FAILED(hr)) return hr;
  ULONG size = 0;
  BYTE* data = nullptr;
  return HandOut(connection_->ReadObjects(state_.Get(), query.Get(), params.Get(), &size, &data), size, data, result);
}

HRESULT CZServerAccess::CountObjects(IZQL* zql, IZParameters* parameters, LONG* count) {
  if (!connection_) return kNoConnection;
  Bstr query, params;
  HRESULT hr = TextOf(zql, &query);
  if (SUCCEEDED(hr)) hr = TextOf(parameters, &params);
  if (FAILED(hr)) return hr;
  return connection_->CountObjects(state_.Get(), query.Get(), params.Get(), count);
}

HRESULT CZServerAccess::ReadDiagram(BSTR diagram, REFZID id, IZQLItem* filter, IZQL** zql,
                                    IZParameters** parameters, ZBuffer* result) {
  // All three pointers are checked before any is written. *zql and *parameters then start as null,
  // while *result is written only on success.
  if (!zql || !parameters || !result) return E_POINTER;
  *zql = nullptr;
  *parameters = nullptr;
  if (!connection_) return kNoConnection;
  Bstr id_text;
  HRESULT hr = ZIdToText(id, id_text.Out(), true);
  if (FAILED(hr)) return hr;
  ComPtr<ISAXXMLReader> reader;
  // Created before the request, so a reader that cannot be made fails the call before the server
  // has done any work.
  hr = CreateSaxReader(reader.Out());
  if (FAILED(hr)) return hr;
  Bstr filter_text;
  hr = TextOf(filter, &filter_text);
  if (FAILED(hr)) return hr;
  // The states diagram reads the administration state's objects, whatever the workspace's.
  Bstr hier_state(kHierStateState);
  // Compared exactly, case and length included: "ZDgmHierState" switches to hier_state, while
  // "zdgmhierstate" or a null diagram reads with state_.
  const bool hier = diagram && std::u16string_view(diagram, SysStringLen(diagram)) == u"ZDgmHierState";
  Bstr query_text, params_text;
  ULONG size = 0;
  BYTE* data = nullptr;
  hr = connection_->ReadDiagram(id_text.Get(), diagram, filter_text.Get(), hier ? hier_state.Get() : state_.Get(),
                                query_text.Out(), params_text.Out(), &size, &data);
  if (FAILED(hr)) return hr;
  // Both objects stay in locals until both have been read. If the parameter list fails, the query
  // is released on return and the caller's pointers are still null.
  ComPtr<IZQL> query;
  ComPtr<IZParameters> params;
  hr = ZObjectFromXml(reader.Get(), query_text.Get(), CLSID_ZQL, IidOf<IZQL>(), query.OutVoid());
  if (SUCCEEDED(hr))
    hr = ZObjectFromXml(reader.Get(), params_text.Get(), CLSID_ZParameters, IidOf<IZParameters>(), params.OutVoid());
  if (FAILED(hr)) {
    // The records in data have no owner yet when reading the texts fails, so they are freed here;
    // after success *result carries them to the caller.
    ZGetMemMgr()->Free(data);
    return hr;
  }
  *zql = query.Detach();
  *parameters = params.Detach();
  *result = ZBuffer{size, data};
  return S_OK;
}

HRESULT CZServerAccess::Search(LONG from, LONG to, IZProperties* properties, ZBuffer* result) {
  if (!result) return E_POINTER;
  if (!connection_) return kNoConnection;
  Bstr text;
  HRESULT hr = TextOf(properties, &text);
  if (FAILED(hr)) return hr;
  ULONG size = 0;
  BYTE* data = nullptr;
  return HandOut(connection_->Search(state_.Get(), from, to, text.Get(), &size, &data), size, data, result);
}

HRESULT CZServerAccess::SearchCount(IZProperties* properties, LONG* count) {
  if (!connection_) return kNoConnection;
  Bstr text;
  HRESULT hr = TextOf(properties, &text);
  if (FAILED(hr)) return hr;
  return connection_->SearchCount(state_.Get(), text.Get(), count);
}

HRESULT CZServerAccess::SystemObject(BSTR name, IZProperties* properties, ZBuffer* result) {
  if (!result) return E_POINTER;
  if (!connection_) return kNoConnection;
  Bstr text;
  HRESULT hr = TextOf(properties, &text);
  if (FAILED(hr)) return hr;
  ULONG size = 0;
  BYTE* data = nullptr;
  return HandOut(connection_->SystemObject(state_.Get(), name, text.Get(), &size, &data), size, data, result);
}

HRESULT CZServerAccess::FindObjectFullName(BSTR parent, BSTR path, IZProperties* properties, ZBuffer* result) {
  if (!result) return E_POINTER;
  if (!connection_) return kNoConnection;
  Bstr text;
  HRESULT hr = TextOf(properties, &text);
  if (FAILED(hr)) return hr;
  ULONG size = 0;
  BYTE* data = nullptr;
  return HandOut(connection_->FindObjectFullName(state_.Get(), parent, path, text.Get(), &size, &data), size, data,
                 result);
}

HRESULT CZServerAccess::DestroyBuffer(IZObjects* objects, ZBuffer* out) {
  *out = ZBuffer{};
  IZMemMgr* mem = nullptr;
  // A connection is needed although nothing is sent, because the buffer comes from its memory
  // manager. Without one, *out stays empty and kNoConnection is returned.
  HRESULT hr = GetMemMgr(&mem);
  if (FAILED(hr)) return hr;
  return ZPersistBufferFromObjects(objects, mem, &out->size, &out->data);
}

HRESULT CZServerAccess::FlushBuffers(const ZBufferParts& create_objects, ZBuffer update_objects,
                                     ZBuffer destroy_objects, ZBuffer sort_objects, ZBuffer* result,
                                     std::string* kept) {
  if (!result) return E_POINTER;
  if (!connection_) return kNoConnection;
  ULONG size = 0;
  BYTE* data = nullptr;
  const HRESULT hr = connection_->FlushInParts(
      state_.Get(), &create_objects, update_objects.size, update_objects.data, destroy_objects.size,
      destroy_objects.data, sort_objects.size, sort_objects.data, kept, &size, &data);
  return HandOut(hr, size, data, result);
}

HRESULT CZServerAccess::ReadFlushAnswer(std::string_view kept, const std::vector<ZSentContent>& sent,
                                        ZBuffer* result) {
  if (!result) return E_POINTER;
  if (!connection_) return kNoConnection;
  ULONG size = 0;
  BYTE* data = nullptr;
  return HandOut(connection_->ReadFlushAnswer(kept, &sent, &size, &data), size, data, result);
}

bool CZServerAccess::CallsFromAnyThread() {
  ComPtr<IZServerSetup> setup;
  // S_FALSE also counts as success, so the answer is compared with S_OK itself. With no connection
  // Setup fails, setup is not touched and the result is false.
  return SUCCEEDED(Setup(setup.Out())) && setup->CallsFromAnyThread() == S_OK;
}

// Each call queries the held connection anew, and the caller owns the reference it gets. A
// connection lacking IZServerSetup fails only the methods built on this one.
HRESULT CZServerAccess::Setup(IZServerSetup** setup) {
  if (!connection_) return kNoConnection;
  return connection_->QueryInterface(IidOf<IZServerSetup>(), reinterpret_cast<void**>(setup));
}

HRESULT CZServerAccess::GetMemMgr(IZMemMgr** manager) {
  ComPtr<IZServerSetup> setup;
  HRESULT hr = Setup(setup.Out());
  if (FAILED(hr)) return hr;
  return setup->GetMemMgr(manager);
}

HRESULT CZServerAccess::SetClient(ZClientKind kind) {
  ComPtr<IZServerSetup> setup;
  HRESULT hr = Setup(setup.Out());
  if (FAILED(hr)) return hr;
  return setup->SetClient(kind);
}

}  // namespace zelvo::zio
