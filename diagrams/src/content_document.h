// Stored documents: XML documents kept as the content of a knowledge base object (activity
// documents, flow attributes, vision documents, grid tables). They are read with no network and
// no external entities, and written back through the workspace as pending changes.
#pragma once

#include "interfaces/zio/zupdate_object.h"
#include "interfaces/zio/zworkspace.h"
#include "platform/xml/dom.h"

namespace zelvo::zdiagram {

/// The failure of an object that has no content.
constexpr HRESULT ZDGM_E_EMPTY_CONTENT = static_cast<HRESULT>(0xC0400024u);

/// A new empty document as stored documents are read: synchronous, no external resolution,
/// the new parser.
[[nodiscard]] HRESULT NewContentDocument(ComPtr<IXMLDOMDocument2>* document);

/// The object's content as a stream. S_FALSE with a null stream when the object has none (its
/// error information is dropped); any other failure is returned, so that content that could
/// not be read is never taken for empty content and overwritten.
[[nodiscard]] HRESULT ContentStream(IZObject* object, ComPtr<IStream>* stream);

/// Sets stream (from its current position) as object's new content through the workspace;
/// the change is pending until the workspace's Flush. *update (optional) receives the update
/// object that holds it.
[[nodiscard]] HRESULT WriteContentStream(IZWorkspace* workspace, IZObject* object, IStream* stream,
                                         ComPtr<IZUpdateObject>* update = nullptr);

/// The document saved into a new memory stream, rewound to its start.
[[nodiscard]] HRESULT SaveToStream(IXMLDOMDocument* document, ComPtr<IStream>* stream);

/// Saves document into a new memory stream and sets it as object's content (as
/// WriteContentStream).
[[nodiscard]] HRESULT WriteContentDocument(IZWorkspace* workspace, IZObject* object,
                                           IXMLDOMDocument* document,
                                           ComPtr<IZUpdateObject>* update = nullptr);

}  // namespace zelvo::zdiagram
