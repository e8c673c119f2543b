// Classes of the SAX side that more than one file uses: the attribute list (served as
// SAXAttributes40 and handed by the reader to startElement) and the creation functions of the
// built-in classes. No libxml2 here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/com_object.h"
#include "platform/xml/mx_writer.h"
#include "platform/xml/sax.h"

namespace zelvo::xml {

struct AttributeEntry {
  std::u16string uri;
  std::u16string local_name;
  std::u16string qname;
  std::u16string type;
  std::u16string value;
};

/// An attribute list that callers build (IMXAttributes) and read (ISAXAttributes). The
/// reader keeps one per parse and refills it for every start tag.
class CMXAttributes final : public ComObject<CMXAttributes, IMXAttributes, ISAXAttributes> {
 public:
  // IMXAttributes
  HRESULT STDMETHODCALLTYPE addAttribute(BSTR uri, BSTR local_name, BSTR qname, BSTR type,
                                         BSTR value) override;
  HRESULT STDMETHODCALLTYPE addAttributeFromIndex(VARIANT attributes, int index) override;
  HRESULT STDMETHODCALLTYPE clear() override;
  HRESULT STDMETHODCALLTYPE removeAttribute(int index) override;
  HRESULT STDMETHODCALLTYPE setAttribute(int index, BSTR uri, BSTR local_name, BSTR qname, BSTR type,
                                         BSTR value) override;
  HRESULT STDMETHODCALLTYPE setAttributes(VARIANT attributes) override;
  HRESULT STDMETHODCALLTYPE setLocalName(int index, BSTR local_name) override;
  HRESULT STDMETHODCALLTYPE setQName(int index, BSTR qname) override;
  HRESULT STDMETHODCALLTYPE setType(int index, BSTR type) override;
  HRESULT STDMETHODCALLTYPE setURI(int index, BSTR uri) override;
  HRESULT STDMETHODCALLTYPE setValue(int index, BSTR value) override;

  // ISAXAttributes
  HRESULT STDMETHODCALLTYPE getLength(int* length) override;
  HRESULT STDMETHODCALLTYPE getURI(int index, const char16_t** uri, int* uri_length) override;
  HRESULT STDMETHODCALLTYPE getLocalName(int index, const char16_t** local_name,
                                         int* local_name_length) override;
  HRESULT STDMETHODCALLTYPE getQName(int index, const char16_t** qname, int* qname_length) override;
  HRESULT STDMETHODCALLTYPE getName(int index, const char16_t** uri, int* uri_length,
                                    const char16_t** local_name, int* local_name_length,
                                    const char16_t** qname, int* qname_length) override;
  HRESULT STDMETHODCALLTYPE getIndexFromName(const char16_t* uri, int uri_length, const char16_t* local_name,
                                             int local_name_length, int* index) override;
  HRESULT STDMETHODCALLTYPE getIndexFromQName(const char16_t* qname, int qname_length, int* index) override;
  HRESULT STDMETHODCALLTYPE getType(int index, const char16_t** type, int* type_length) override;
  HRESULT STDMETHODCALLTYPE getTypeFromName(const char16_t* uri, int uri_length, const char16_t* local_name,
                                            int local_name_length, const char16_t** type,
                                            int* type_length) override;
  HRESULT STDMETHODCALLTYPE getTypeFromQName(const char16_t* qname, int qname_length, const char16_t** type,
                                             int* type_length) override;
  HRESULT STDMETHODCALLTYPE getValue(int index, const char16_t** value, int* value_length) override;
  HRESULT STDMETHODCALLTYPE getValueFromName(const char16_t* uri, int uri_length, const char16_t* local_name,
                                             int local_name_length, const char16_t** value,
                                             int* value_length) override;
  HRESULT STDMETHODCALLTYPE getValueFromQName(const char16_t* qname, int qname_length, const char16_t** value,
                                              int* value_length) override;

  /// The reader's direct access, without BSTRs: the list made count entries long, for the
  /// reader to overwrite every field of each. Entries beyond the length keep their strings for
  /// later use, so that refilling the list for every start tag stops allocating once its
  /// strings have grown to the document's names and values.
  AttributeEntry* Refill(size_t count);

  /// Counts the changes callers make through IMXAttributes (the reader's list can be reached
  /// that way too): the reader rewrites every entry after one.
  uint64_t Edits() const { return edits_; }

 private:
  const AttributeEntry* At(int index) const;
  /// The entry a caller changes (counted as an edit); null out of range.
  AttributeEntry* Edit(int index);
  int FindByName(std::u16string_view uri, std::u16string_view local_name) const;
  int FindByQName(std::u16string_view qname) const;

  AttributeEntry& Append();

  // The first count_ entries are the list; those after them are kept for reuse.
  std::vector<AttributeEntry> entries_;
  size_t count_ = 0;
  uint64_t edits_ = 0;
};

/// A view of a counted string from a caller: a negative length means zero-terminated, a null
/// text with a positive length is refused (false).
bool CountedText(const char16_t* text, int length, std::u16string_view* view);

HRESULT CreateSaxReaderInstance(IUnknown* outer, REFIID riid, void** out);
HRESULT CreateMXWriterInstance(IUnknown* outer, REFIID riid, void** out);
HRESULT CreateSaxAttributesInstance(IUnknown* outer, REFIID riid, void** out);

}  // namespace zelvo::xml
