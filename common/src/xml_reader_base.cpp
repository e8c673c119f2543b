/*
 * Routes SAX notifications to nested content handlers, and holds small helpers for raising errors,
 * matching names, and reading and writing attributes and elements. A NestedXmlReader keeps a stack
 * of levels and calls the innermost handler directly. When that handler begins a nested object
 * during the call, a thread-local note of the running call lets Push put the new level on the
 * calling reader's stack. Depth counting then decides which levels an end event closes.
 */
#include "common/src/xml_reader_base.h"

#include "common/shared/zshared.h"

HRESULT RaiseSaxErrorInfo(HRESULT code, const char16_t* message, HRESULT inner) {
  Variant argument;
  if (message) argument = Variant(message);
  // Without a message no argument is passed at all, rather than an empty one.
  return CreateZError(ZGetThisModule(), code, message ? &argument : nullptr, inner);
}

// ---------------------------------------------------------------------------------------------
// NestedXmlReader

namespace {

// The reader calling a nested object at the moment, and the object: a reader whose owner is
// that object was begun by it, and is taken over by the calling reader.
struct NestedCall {
  NestedXmlReader* reader = nullptr;
  ISAXContentHandler* handler = nullptr;
};
// Per thread, so parses running on different threads do not mistake each other's calls for their
// own.
thread_local NestedCall t_nested_call;

}  // namespace

template <class Call>
HRESULT NestedXmlReader::CallInnermost(Call call) {
  // Copied out of the level first: the call may push further levels, and the vector may then move
  // its storage.
  ISAXContentHandler* handler = levels_.back().handler.Get();
  NestedCall& current = t_nested_call;
  // Calls nest, since a handler may begin an object whose start event is sent before its own call
  // returns. The outer note is therefore put back afterwards, not cleared.
  const NestedCall outer = current;
  current = {this, handler};
  HRESULT hr = call(handler);
  current = outer;
  return hr;
}

NestedXmlReader* NestedXmlReader::Push(ISAXContentHandler* handler, bool whole_element) {
  // A reader has at most one nested object of its own, so beginning another drops the former.
  Reset();
  const NestedCall& current = t_nested_call;
  NestedXmlReader* keeper = this;
  // True when another reader is calling this reader's owner right now. That reader keeps the
  // level, and this one only remembers where it went.
  if (owner_ && current.handler == owner_ && current.reader && current.reader != this) {
    keeper = current.reader;
    taken_over_by_ = keeper;
  } else {
    depth_ = 1;
  }
  // The base is the depth outside the new element. With the keeper at depth 3 on this element,
  // base is 2, and the end event that brings depth_ back to 2 closes the level.
  keeper->levels_.push_back({ComPtr<ISAXContentHandler>(handler), this, keeper->depth_ - 1, whole_element});
  return keeper;
}

void NestedXmlReader::Pop() {
  Level level = std::move(levels_.back());
  levels_.pop_back();
  // The reader that began the level stops being active here, so its owner handles later
  // notifications itself.
  if (level.begun_by != this) level.begun_by->taken_over_by_ = nullptr;
  if (levels_.empty()) depth_ = 0;
  // level.handler goes last, when nothing refers to it any more.
}

HRESULT NestedXmlReader::BeginElement(ISAXContentHandler* handler, const char16_t* uri, int uri_length,
                                      const char16_t* local_name, int local_name_length,
                                      const char16_t* qname, int qname_length, ISAXAttributes* attributes) {
  if (!handler) return E_INVALIDARG;
  NestedXmlReader* keeper = Push(handler, true);
  // Goes through the keeper, whose innermost level is now handler, so objects begun inside this
  // start event land on the same stack.
  HRESULT hr = keeper->CallInnermost([&](ISAXContentHandler* innermost) {
    return innermost->startElement(uri, uri_length, local_name, local_name_length, qname, qname_length,
                                   attributes);
  });
  if (FAILED(hr)) Reset();
  return hr;
}

void NestedXmlReader::BeginContent(ISAXContentHandler* handler) {
  // With no handler the reader is left inactive, and the content stays with the owner.
  if (!handler) {
    Reset();
    return;
  }
  Push(handler, false);
}

HRESULT NestedXmlReader::StartElement(const char16_t* uri, int uri_length, const char16_t* local_name,
                                      int local_name_length, const char16_t* qname, int qname_length,
                                      ISAXAttributes* attributes) {
  if (taken_over_by_)
    return taken_over_by_->StartElement(uri, uri_length, local_name, local_name_length, qname, qname_length,
                                        attributes);
  if (levels_.empty()) return E_UNEXPECTED;
  // Counted before the call, because an object begun during it takes depth_ - 1 as its base.
  ++depth_;
  return CallInnermost([&](ISAXContentHandler* innermost) {
    return innermost->startElement(uri, uri_length, local_name, local_name_length, qname, qname_length,
                                   attributes);
  });
}

HRESULT NestedXmlReader::EndElement(const char16_t* uri, int uri_length, const char16_t* local_name,
                                    int local_name_length, const char16_t* qname, int qname_length) {
  if (taken_over_by_)
    return taken_over_by_->EndElement(uri, uri_length, local_name, local_name_length, qname, qname_length);
  if (levels_.empty()) return E_UNEXPECTED;
  --depth_;
  HRESULT hr = S_OK;
  // After the decrement, a depth above the base means an inner element closed; a depth equal to it
  // means the level's own element did, which only a whole_element handler is told. For content
  // begun at depth 1 (base 0), the end that brings depth_ to 0 is not sent. The levels are popped
  // below even when the handler fails.
  if (depth_ > levels_.back().base || levels_.back().whole_element) {
    hr = CallInnermost([&](ISAXContentHandler* innermost) {
      return innermost->endElement(uri, uri_length, local_name, local_name_length, qname, qname_length);
    });
  }
  // Objects whose element is closed have had everything they read (an object whose content
  // and whose own element end together leaves with the one nested in it).
  while (!levels_.empty() && depth_ <= levels_.back().base) Pop();
  return hr;
}

HRESULT NestedXmlReader::Characters(const char16_t* chars, int length) {
  if (taken_over_by_) return taken_over_by_->Characters(chars, length);
  if (levels_.empty()) return E_UNEXPECTED;
  return CallInnermost([&](ISAXContentHandler* innermost) { return innermost->characters(chars, length); });
}

void NestedXmlReader::Reset() {
  // If the keeper holds A, B, C and this reader began B, index stops at 2, and C and then B are
  // popped while A stays.
  if (NestedXmlReader* keeper = taken_over_by_) {
    // Drops this reader's level at the keeper, with the levels begun inside it.
    size_t index = keeper->levels_.size();
    while (index > 0 && keeper->levels_[index - 1].begun_by != this) --index;
    while (index > 0 && keeper->levels_.size() >= index) keeper->Pop();
    taken_over_by_ = nullptr;
    return;
  }
  while (!levels_.empty()) Pop();
  depth_ = 0;
}

// ---------------------------------------------------------------------------------------------
// Names and attributes

bool SaxNameIs(const char16_t* name, int length, std::u16string_view expected) {
  if (!name || length < 0 || static_cast<size_t>(length) != expected.size()) return false;
  for (size_t i = 0; i < expected.size(); ++i) {
    char16_t a = name[i], b = expected[i];
    // Both sides are folded, A to Z only, so the result does not depend on the locale; other
    // letters must match exactly.
    if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a - u'A' + u'a');
    if (b >= u'A' && b <= u'Z') b = static_cast<char16_t>(b - u'A' + u'a');
    if (a != b) return false;
  }
  return true;
}

HRESULT SaxGetAttribute(ISAXAttributes* attributes, std::u16string_view qname, std::u16string_view* value) {
  *value = {};
  if (!attributes) return E_INVALIDARG;
  const char16_t* text = nullptr;
  int length = 0;
  HRESULT hr = attributes->getValueFromQName(qname.data(), static_cast<int>(qname.size()), &text, &length);
  if (FAILED(hr)) return hr;
  // An attribute present with empty text also leaves *value empty, but with a success code; the
  // result is what tells it from an absent one.
  if (text && length > 0) *value = std::u16string_view(text, static_cast<size_t>(length));
  return hr;
}

bool SaxHasAttributes(ISAXAttributes* attributes) {
  if (!attributes) return false;
  int length = 0;
  // A failing getLength counts as having no attributes.
  return SUCCEEDED(attributes->getLength(&length)) && length > 0;
}

// ---------------------------------------------------------------------------------------------
// Writing

HRESULT CreateSaxAttributeList(SaxAttributeList* out) {
  HRESULT hr = CreateSaxAttributes(out->list.Out());
  if (FAILED(hr)) return hr;
  // Both pointers lead to the same list, so attributes added through list are seen through view.
  return out->list.As(&out->view);
}

HRESULT SaxAddAttribute(IMXAttributes* list, std::u16string_view name, std::u16string_view value) {
  Bstr name_text(name);
  Bstr value_text(value);
  if (!name_text.Get() || !value_text.Get()) return E_OUTOFMEMORY;
  return list->addAttribute(nullptr, name_text, name_text, nullptr, value_text);
}

HRESULT SaxAddNamesAttribute(IMXAttributes* list, std::u16string_view name, uint32_t value,
                             HRESULT (*to_text)(uint32_t, BSTR*)) {
  if (value == 0) return S_OK;
  Bstr text;
  HRESULT hr = to_text(value, text.Out());
  if (FAILED(hr)) return hr;
  if (text.Empty()) return S_OK;
  return SaxAddAttribute(list, name, text.View());
}

HRESULT SaxStartElement(ISAXContentHandler* handler, std::u16string_view name, ISAXAttributes* attributes) {
  // Lengths go with the pointers, so name need not be zero-terminated. handler must not be null.
  return handler->startElement(u"", 0, name.data(), static_cast<int>(name.size()), name.data(),
                               static_cast<int>(name.size()), attributes);
}

HRESULT SaxEndElement(ISAXContentHandler* handler, std::u16string_view name) {
  return handler->endElement(u"", 0, name.data(), static_cast<int>(name.size()), name.data(),
                             static_cast<int>(name.size()));
}
