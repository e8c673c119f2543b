// SAXAttributes40: an attribute list built by callers and read through ISAXAttributes.
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/sys/text.h"
#include "platform/xml/src/sax_internal.h"

namespace zelvo::xml {

namespace {

// Takes the length from the BSTR itself, so embedded null characters survive; a null BSTR reads as
// an empty string.
std::u16string FromBstr(BSTR text) {
  return text ? std::u16string(text, SysStringLen(text)) : std::u16string();
}

// Hands out a pointer into the stored string without copying it. The pointer stays good only while
// that entry is neither changed nor moved, so callers must copy the text before they edit the
// list.
HRESULT Out(const std::u16string& text, const char16_t** chars, int* length) {
  if (!chars || !length) return E_POINTER;
  *chars = text.c_str();
  *length = static_cast<int>(text.size());
  return S_OK;
}

// The ISAXAttributes a VARIANT holds (VT_UNKNOWN or VT_DISPATCH, also by reference).
HRESULT AttributesFromVariant(const VARIANT& value, ComPtr<ISAXAttributes>* out) {
  // VariantCopyInd follows a by-reference VARIANT and takes its own reference on the object, which
  // the Variant wrapper gives back on each return path.
  Variant direct;
  HRESULT hr = VariantCopyInd(&direct, &value);
  if (FAILED(hr)) return hr;
  // IDispatch derives from IUnknown and both pointers share the union, so reading punkVal serves
  // either type.
  if ((direct.vt != VT_UNKNOWN && direct.vt != VT_DISPATCH) || !direct.punkVal) return E_INVALIDARG;
  hr = direct.punkVal->QueryInterface(IidOf<ISAXAttributes>(), out->OutVoid());
  return FAILED(hr) ? E_INVALIDARG : S_OK;
}

// Copies the five strings of one attribute through the public interface, since the source may be
// any implementation of it. A failure part way leaves the entry half filled, so callers read into
// a local entry and store it only on success.
HRESULT ReadEntry(ISAXAttributes* from, int index, AttributeEntry* entry) {
  const char16_t* chars = nullptr;
  int length = 0;
  struct Field {
    HRESULT (STDMETHODCALLTYPE ISAXAttributes::*get)(int, const char16_t**, int*);
    std::u16string* target;
  };
  // Each row pairs a getter with the string it fills, so that the five reads share one set of
  // checks.
  const Field fields[] = {{&ISAXAttributes::getURI, &entry->uri},
                          {&ISAXAttributes::getLocalName, &entry->local_name},
                          {&ISAXAttributes::getQName, &entry->qname},
                          {&ISAXAttributes::getType, &entry->type},
                          {&ISAXAttributes::getValue, &entry->value}};
  for (const Field& field : fields) {
    chars = nullptr;
    length = 0;
    HRESULT hr = (from->*field.get)(index, &chars, &length);
    if (FAILED(hr)) return hr;
    // A negative length, or a null pointer with a positive length, would make the copy below read
    // memory that is not there.
    if (length < 0 || (length > 0 && !chars)) return E_UNEXPECTED;
    // After the check above, null can only come with length 0, and assign still wants a valid
    // pointer for it.
    field.target->assign(chars ? chars : u"", static_cast<size_t>(length));
  }
  return S_OK;
}

}  // namespace

// Turns a SAX pointer and length into a view. A negative length means the text ends at its null
// character, so "abc" with -1 gives three characters; null is accepted as empty unless the length
// is positive. The view borrows the caller's memory.
bool CountedText(const char16_t* text, int length, std::u16string_view* view) {
  if (!text) {
    if (length > 0) return false;
    *view = {};
    return true;
  }
  *view = length < 0 ? std::u16string_view(text) : std::u16string_view(text, static_cast<size_t>(length));
  return true;
}

// Sets the logical size to count and returns the first slot for the caller to fill. The vector
// grows but never shrinks here, so slots beyond count_ remain as spares whose strings can be
// reused. The slots still hold old values and must be overwritten. Unlike Append and Edit, this
// leaves edits_ alone.
AttributeEntry* CMXAttributes::Refill(size_t count) {
  if (entries_.size() < count) entries_.resize(count);
  count_ = count;
  return entries_.data();
}

// Reuses a spare slot if there is one: with 5 entries and count_ 3, slot 3 is returned and count_
// becomes 4. A reused slot keeps its old strings, so the caller must assign the whole entry.
AttributeEntry& CMXAttributes::Append() {
  ++edits_;
  if (count_ == entries_.size()) entries_.emplace_back();
  return entries_[count_++];
}

// The bound is count_, not the vector's size, so that spare slots stay invisible to readers.
const AttributeEntry* CMXAttributes::At(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= count_) return nullptr;
  return &entries_[static_cast<size_t>(index)];
}

// The access path for changes to an existing entry. It counts an edit even when the index is out
// of range and null is returned.
AttributeEntry* CMXAttributes::Edit(int index) {
  ++edits_;
  if (index < 0 || static_cast<size_t>(index) >= count_) return nullptr;
  return &entries_[static_cast<size_t>(index)];
}

// Both parts must match exactly, including case. The first match wins when the list holds
// duplicates, and -1 means none.
int CMXAttributes::FindByName(std::u16string_view uri, std::u16string_view local_name) const {
  for (size_t i = 0; i < count_; ++i)
    if (entries_[i].uri == uri && entries_[i].local_name == local_name) return static_cast<int>(i);
  return -1;
}

int CMXAttributes::FindByQName(std::u16string_view qname) const {
  for (size_t i = 0; i < count_; ++i)
    if (entries_[i].qname == qname) return static_cast<int>(i);
  return -1;
}

HRESULT CMXAttributes::addAttribute(BSTR uri, BSTR local_name, BSTR qname, BSTR type, BSTR value) {
  Append() = {FromBstr(uri), FromBstr(local_name), FromBstr(qname), FromBstr(type), FromBstr(value)};
  return S_OK;
}

// The entry is copied out completely before Append runs. The source may be this very list, and
// growing the vector would invalidate the pointers its getters return. A failed read adds nothing.
HRESULT CMXAttributes::addAttributeFromIndex(VARIANT attributes, int index) {
  ComPtr<ISAXAttributes> from;
  HRESULT hr = AttributesFromVariant(attributes, &from);
  if (FAILED(hr)) return hr;
  AttributeEntry entry;
  hr = ReadEntry(from.Get(), index, &entry);
  if (FAILED(hr)) return hr;
  Append() = std::move(entry);
  return S_OK;
}

HRESULT CMXAttributes::clear() {
  ++edits_;
  // Only the count is reset; the entries stay behind as spares for Append and Refill.
  count_ = 0;
  return S_OK;
}

HRESULT CMXAttributes::removeAttribute(int index) {
  if (!Edit(index)) return E_INVALIDARG;
  // Erasing shifts later entries down by one, spares included, so both sizes drop by one and
  // count_ never exceeds the vector's size.
  entries_.erase(entries_.begin() + index);
  --count_;
  return S_OK;
}

HRESULT CMXAttributes::setAttribute(int index, BSTR uri, BSTR local_name, BSTR qname, BSTR type, BSTR value) {
  AttributeEntry* entry = Edit(index);
  if (!entry) return E_INVALIDARG;
  *entry = {FromBstr(uri), FromBstr(local_name), FromBstr(qname), FromBstr(type), FromBstr(value)};
  return S_OK;
}

HRESULT CMXAttributes::setAttributes(VARIANT attributes) {
  ComPtr<ISAXAttributes> from;
  HRESULT hr = AttributesFromVariant(attributes, &from);
  if (FAILED(hr)) return hr;
  // Copying from ourselves leaves the list as it is.
  if (IsSameObject(from.Get(), static_cast<ISAXAttributes*>(this))) return S_OK;
  int length = 0;
  hr = from->getLength(&length);
  if (FAILED(hr)) return hr;
  // Read into a separate vector, so a source that fails half way leaves the present list
  // unchanged.
  std::vector<AttributeEntry> copy;
  for (int i = 0; i < length; ++i) {
    AttributeEntry entry;
    hr = ReadEntry(from.Get(), i, &entry);
    if (FAILED(hr)) return hr;
    copy.push_back(std::move(entry));
  }
  entries_ = std::move(copy);
  // The new vector has no spares, so the count equals its size.
  count_ = entries_.size();
  ++edits_;
  return S_OK;
}

HRESULT CMXAttributes::setLocalName(int index, BSTR local_name) {
  AttributeEntry* entry = Edit(index);
  if (!entry) return E_INVALIDARG;
  entry->local_name = FromBstr(local_name);
  return S_OK;
}

HRESULT CMXAttributes::setQName(int index, BSTR qname) {
  AttributeEntry* entry = Edit(index);
  if (!entry) return E_INVALIDARG;
  entry->qname = FromBstr(qname);
  return S_OK;
}

HRESULT CMXAttributes::setType(int index, BSTR type) {
  AttributeEntry* entry = Edit(index);
  if (!entry) return E_INVALIDARG;
  entry->type = FromBstr(type);
  return S_OK;
}

HRESULT CMXAttributes::setURI(int index, BSTR uri) {
  AttributeEntry* entry = Edit(index);
  if (!entry) return E_INVALIDARG;
  entry->uri = FromBstr(uri);
  return S_OK;
}

HRESULT CMXAttributes::setValue(int index, BSTR value) {
  AttributeEntry* entry = Edit(index);
  if (!entry) return E_INVALIDARG;
  entry->value = FromBstr(value);
  return S_OK;
}

HRESULT CMXAttributes::getLength(int* length) {
  if (!length) return E_POINTER;
  *length = static_cast<int>(count_);
  return S_OK;
}

HRESULT CMXAttributes::getURI(int index, const char16_t** uri, int* uri_length) {
  const AttributeEntry* entry = At(index);
  if (!entry) return E_INVALIDARG;
  return Out(entry->uri, uri, uri_length);
}

HRESULT CMXAttributes::getLocalName(int index, const char16_t** local_name, int* local_name_length) {
  const AttributeEntry* entry = At(index);
  if (!entry) return E_INVALIDARG;
  return Out(entry->local_name, local_name, local_name_length);
}

HRESULT CMXAttributes::getQName(int index, const char16_t** qname, int* qname_length) {
  const AttributeEntry* entry = At(index);
  if (!entry) return E_INVALIDARG;
  return Out(entry->qname, qname, qname_length);
}

// The three pairs are filled in turn, so a null pointer in a later pair returns E_POINTER after
// the earlier pairs have been written.
HRESULT CMXAttributes::getName(int index, const char16_t** uri, int* uri_length, const char16_t** local_name,
                               int* local_name_length, const char16_t** qname, int* qname_length) {
  const AttributeEntry* entry = At(index);
  if (!entry) return E_INVALIDARG;
  HRESULT hr = Out(entry->uri, uri, uri_length);
  if (FAILED(hr)) return hr;
  hr = Out(entry->local_name, local_name, local_name_length);
  if (FAILED(hr)) return hr;
  return Out(entry->qname, qname, qname_length);
}

// A lookup without a match stores -1 in *index and also returns E_INVALIDARG. Text that
// CountedText rejects returns the same code but leaves *index untouched.
HRESULT CMXAttributes::getIndexFromName(const char16_t* uri, int uri_length, const char16_t* local_name,
                                        int local_name_length, int* index) {
  if (!index) return E_POINTER;
  std::u16string_view uri_view, local_view;
  if (!CountedText(uri, uri_length, &uri_view) || !CountedText(local_name, local_name_length, &local_view))
    return E_INVALIDARG;
  *index = FindByName(uri_view, local_view);
  return *index < 0 ? E_INVALIDARG : S_OK;
}

HRESULT CMXAttributes::getIndexFromQName(const char16_t* qname, int qname_length, int* index) {
  if (!index) return E_POINTER;
  std::u16string_view view;
  if (!CountedText(qname, qname_length, &view)) return E_INVALIDARG;
  *index = FindByQName(view);
  return *index < 0 ? E_INVALIDARG : S_OK;
}

HRESULT CMXAttributes::getType(int index, const char16_t** type, int* type_length) {
  const AttributeEntry* entry = At(index);
  if (!entry) return E_INVALIDARG;
  return Out(entry->type, type, type_length);
}

// Resolves the name to an index first, so an unknown name fails before either output is written.
// The other lookups by name or qualified name follow the same two steps.
HRESULT CMXAttributes::getTypeFromName(const char16_t* uri, int uri_length, const char16_t* local_name,
                                       int local_name_length, const char16_t** type, int* type_length) {
  int index = -1;
  HRESULT hr = getIndexFromName(uri, uri_length, local_name, local_name_length, &index);
  if (FAILED(hr)) return hr;
  return getType(index, type, type_length);
}

HRESULT CMXAttributes::getTypeFromQName(const char16_t* qname, int qname_length, const char16_t** type,
                                        int* type_length) {
  int index = -1;
  HRESULT hr = getIndexFromQName(qname, qname_length, &index);
  if (FAILED(hr)) return hr;
  return getType(index, type, type_length);
}

HRESULT CMXAttributes::getValue(int index, const char16_t** value, int* value_length) {
  const AttributeEntry* entry = At(index);
  if (!entry) return E_INVALIDARG;
  return Out(entry->value, value, value_length);
}

HRESULT CMXAttributes::getValueFromName(const char16_t* uri, int uri_length, const char16_t* local_name,
                                        int local_name_length, const char16_t** value, int* value_length) {
  int index = -1;
  HRESULT hr = getIndexFromName(uri, uri_length, local_name, local_name_length, &index);
  if (FAILED(hr)) return hr;
  return getValue(index, value, value_length);
}

HRESULT CMXAttributes::getValueFromQName(const char16_t* qname, int qname_length, const char16_t** value,
                                         int* value_length) {
  int index = -1;
  HRESULT hr = getIndexFromQName(qname, qname_length, &index);
  if (FAILED(hr)) return hr;
  return getValue(index, value, value_length);
}

HRESULT CreateSaxAttributesInstance(IUnknown* outer, REFIID riid, void** out) {
  return CMXAttributes::CreateInstance(outer, riid, out);
}

}  // namespace zelvo::xml

HRESULT CreateSaxAttributes(IMXAttributes** attributes) {
  if (!attributes) return E_POINTER;
  *attributes = nullptr;
  // The cast to void** is sound because the interface asked for is the one the pointer is declared
  // with.
  return zelvo::xml::CMXAttributes::CreateInstance(nullptr, IidOf<IMXAttributes>(),
                                                   reinterpret_cast<void**>(attributes));
}
