// Vision documents: the content of a vision object, "Vision" with one "Hide" element per
// hidden object, whose "key" attribute holds the object's identifier text (the braced form
// is read as well).
#pragma once

#include <string>
#include <unordered_set>

#include "interfaces/zio/zupdate_object.h"
#include "interfaces/zio/zworkspace.h"
#include "platform/xml/dom.h"

namespace zelvo::zdiagram {

/// A key as the hide sets keep it: upper-cased, so keys compare without regard to case.
std::u16string FoldKey(std::u16string_view key);
/// The braced form of the identifier a key text names ("{XXXXXXXX-XXXX-...}"), folded.
std::u16string BracedKey(std::u16string_view key);
/// The identifier a key names, in either form; false when it is neither.
bool KeyToId(std::u16string_view key, ZID* id);

/// Reads the vision document of object. Without content (or with content that does not load)
/// it answers the failure, unless create is set: then a new document holds one "Vision"
/// element. The DOM reads with no network and no external entities.
[[nodiscard]] HRESULT ReadVisionDocument(IZObject* object, bool create, ComPtr<IXMLDOMDocument2>* document);
/// Saves the document as object's new content, pending until the workspace's Flush; *update
/// (optional) receives the update object that holds the change.
[[nodiscard]] HRESULT WriteVisionDocument(IZWorkspace* workspace, IZObject* object,
                                          IXMLDOMDocument2* document,
                                          ComPtr<IZUpdateObject>* update = nullptr);
/// The folded "key" attribute of every element of the document.
[[nodiscard]] HRESULT CollectKeys(IXMLDOMDocument2* document, std::unordered_set<std::u16string>* keys);
/// Appends a "Hide" element for key under the document element ("Vision", made when the
/// document has none).
[[nodiscard]] HRESULT AppendHide(IXMLDOMDocument2* document, std::u16string_view key);
/// Removes the first element (document order) whose key is key, else the first in the braced
/// form; S_FALSE when there is none.
[[nodiscard]] HRESULT RemoveHide(IXMLDOMDocument2* document, std::u16string_view key);

}  // namespace zelvo::zdiagram
