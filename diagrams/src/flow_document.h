// The drawing attributes of a flow: a document whose element "ZFlow" carries "Alternate",
// "AlternateText", "Legend", "TypeLine", "WidthLine", "ColorLine", "BeginArrow" and
// "EndArrow", stored as the content of the flow's relation object.
#pragma once

#include "interfaces/zio/zupdate_object.h"
#include "platform/com/variant.h"
#include "platform/xml/dom.h"

namespace zelvo::zdiagram {

class FlowDocument {
 public:
  /// Reads the content of flow_object; without content the document is a new "ZFlow". Content
  /// that does not load answers E_FAIL and leaves no document; a failure to read the content
  /// is returned.
  [[nodiscard]] HRESULT Load(IZObject* flow_object);
  bool loaded() const { return static_cast<bool>(document_); }

  /// The attribute converted to vt: S_FALSE (value untouched) without document, element or
  /// attribute; the conversion's failure when it does not convert.
  [[nodiscard]] HRESULT Read(const char16_t* name, VARTYPE vt, Variant* value) const;
  /// Sets the attribute on the document element and stores the whole document as the content
  /// of update's object (pending until the workspace's Flush). Without document: E_FAIL.
  [[nodiscard]] HRESULT Write(IZUpdateObject* update, const char16_t* name, const Variant& value);

 private:
  ComPtr<IXMLDOMDocument2> document_;
};

}  // namespace zelvo::zdiagram
