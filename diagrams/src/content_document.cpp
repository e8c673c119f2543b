/*
 * Moves XML documents between memory and the content of a knowledge base object. Reading hands out
 * the object's content as a stream; writing runs from document to rewound memory stream to the
 * workspace's update object. Nothing here calls Flush, so a write stays pending until the caller
 * does.
 */
#include "diagrams/src/content_document.h"

#include "common/shared/zshared.h"
#include "platform/com/com_runtime.h"
#include "platform/com/stream.h"
#include "platform/com/variant.h"

namespace zelvo::zdiagram {

HRESULT NewContentDocument(ComPtr<IXMLDOMDocument2>* document) {
  ComPtr<IXMLDOMDocument2> made;
  HRESULT hr = CreateDomDocument(made.Out());
  if (FAILED(hr)) return hr;
  made->put_async(VARIANT_FALSE);
  made->put_resolveExternals(VARIANT_FALSE);
  made->setProperty(Bstr(u"NewParser").Get(), Variant(true));
  *document = std::move(made);
  return S_OK;
}

HRESULT ContentStream(IZObject* object, ComPtr<IStream>* stream) {
  stream->Reset();
  if (!object) return E_INVALIDARG;
  GUID stream_iid = IidOf<IStream>();
  HRESULT hr = object->LoadObjectFromContent(&stream_iid, stream->OutVoid());
  if (hr == ZDGM_E_EMPTY_CONTENT) {
    // Empty content is an ordinary answer here, so the error information of the failed load must
    // not linger for a later caller to report.
    SetErrorInfo(0, nullptr);
    stream->Reset();
    return S_FALSE;
  }
  if (FAILED(hr)) return hr;
  // A load that succeeds without giving a stream counts as no content too.
  return *stream ? S_OK : S_FALSE;
}

HRESULT WriteContentStream(IZWorkspace* workspace, IZObject* object, IStream* stream,
                           ComPtr<IZUpdateObject>* update_out) {
  if (!workspace) return ZRaise(ZIO_E_NOT_BOUND);
  if (!object || !stream) return E_INVALIDARG;
  ComPtr<IZUpdateObject> update;
  HRESULT hr = workspace->UpdateObject(object, update.Out());
  if (FAILED(hr)) return hr;
  if (!update) return E_FAIL;
  hr = update->SetContent(stream);
  if (FAILED(hr)) return hr;
  if (update_out) *update_out = std::move(update);
  return S_OK;
}

HRESULT SaveToStream(IXMLDOMDocument* document, ComPtr<IStream>* stream) {
  stream->Reset();
  if (!document) return E_INVALIDARG;
  ComPtr<IStream> made;
  // TRUE lets the stream free its memory block on its last release.
  HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, made.Out());
  if (FAILED(hr)) return hr;
  hr = document->save(Variant(static_cast<IUnknown*>(made.Get())));
  if (FAILED(hr)) return hr;
  LARGE_INTEGER start{};
  // Saving leaves the position at the end, and SetContent reads from the current position, so
  // without this the content would be empty.
  hr = made->Seek(start, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return hr;
  *stream = std::move(made);
  return S_OK;
}

HRESULT WriteContentDocument(IZWorkspace* workspace, IZObject* object, IXMLDOMDocument* document,
                             ComPtr<IZUpdateObject>* update) {
  // Checked before saving, so no document is serialized when there is nowhere to write it.
  if (!workspace) return ZRaise(ZIO_E_NOT_BOUND);
  ComPtr<IStream> stream;
  HRESULT hr = SaveToStream(document, &stream);
  if (FAILED(hr)) return hr;
  return WriteContentStream(workspace, object, stream.Get(), update);
}

}  // namespace zelvo::zdiagram
