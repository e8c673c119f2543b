// The query document: what a query ("ZQL") and a condition node ("Item") write as SAX events
// and read back as content handlers.
//
//   <ZQL name=".." loop=".." from=".." to=".." accesscheck="..">
//     <Select fields="Id, Name"/>
//     <Where>
//       <Parent deep="0">text</Parent>
//       <Item op="AND"><Item op="="><Value>Name</Value><Value>x</Value></Item>...</Item>
//       <FullText fields="Name">text, or an Item or ZQL element</FullText>
//     </Where>
//     <Order fields="Name DESC, Id ASC"/>
//     <Parameter .../>
//     <ZQL>...</ZQL>
//   </ZQL>
//
// Attributes are written only when they differ from a new query's values. On reading, element
// names and operator words are compared without regard to case over the length written in the
// document, so a name that is the beginning of an expected one stands for it.
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/shared/zshared.h"
#include "common/src/classes.h"
#include "common/src/zql.h"
#include "common/src/zql_item.h"

namespace {

constexpr HRESULT kUnknownQueryElement = static_cast<HRESULT>(0xC0400033u);
constexpr HRESULT kQueryNotAfterField = static_cast<HRESULT>(0xC040001Du);
constexpr HRESULT kThirdOperand = static_cast<HRESULT>(0xC040001Eu);
constexpr HRESULT kUnknownOperator = static_cast<HRESULT>(0xC040001Fu);

// Widening char by char is enough because to_string gives only ASCII digits and a minus sign: -1
// becomes the two characters "-1". The user's locale plays no part, so no group separators get
// into the document.
std::u16string Decimal(LONG value) {
  std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

// Empty text sends no event at all. The readers make up for it: a Value that ends without text
// gets empty text in endElement, and FullText starts out with empty text.
HRESULT Characters(ISAXContentHandler* handler, std::u16string_view text) {
  if (text.empty()) return S_OK;
  return handler->characters(text.data(), static_cast<int>(text.size()));
}

// The name from the document may be shorter than expected, which makes the order of the tests in
// startElement matter: "Par" is taken as Parent because Parent is tested before Parameter, while
// "Para" no longer fits Parent and is read as Parameter.
bool Is(std::u16string_view name, std::u16string_view expected) {
  return ZqlNameMatches(name.data(), static_cast<int>(name.size()), expected);
}

Variant TextOf(std::u16string_view text) {
  Variant v(text);
  return v;
}

// An operand inside an "Item" element: nothing when empty, the element of an object that
// writes itself, or a "Value" element with the text of the value.
HRESULT WriteOperand(ISAXContentHandler* handler, const VARIANT& operand) {
  if (operand.vt == VT_EMPTY) return S_OK;
  if (operand.vt == VT_DISPATCH || operand.vt == VT_UNKNOWN) {
    if (!operand.punkVal) return S_OK;
    ComPtr<IZXMLWriter> writer;
    if (FAILED(operand.punkVal->QueryInterface(writer.Out()))) return S_OK;
    return writer->Save(handler);
  }
  Variant text;
  // Converted before the start event, so a value without a text form fails before a Value element
  // is opened.
  HRESULT hr = VariantChangeTypeEx(&text, &operand, LOCALE_USER_DEFAULT, 0, VT_BSTR);
  if (FAILED(hr)) return hr;
  hr = SaxStartElement(handler, u"Value", nullptr);
  if (FAILED(hr)) return hr;
  hr = Characters(handler, text.bstrVal ? std::u16string_view(text.bstrVal, SysStringLen(text.bstrVal))
                                        : std::u16string_view());
  if (FAILED(hr)) return hr;
  return SaxEndElement(handler, u"Value");
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The node's element

HRESULT CZQLItem::StartItem(ISAXContentHandler* handler, IMXAttributes* list, ISAXAttributes* view) const {
  HRESULT hr = list->clear();
  if (FAILED(hr)) return hr;
  hr = SaxAddAttribute(list, u"op", ZqlOperatorWord(op_));
  if (FAILED(hr)) return hr;
  return SaxStartElement(handler, u"Item", view);
}

// Writes the start events from this node down its Left operands, then the operands and end events
// on the way back up. For ((a = 1) AND (b = 2)) AND (c = 3) it sends three Item starts, the Values
// a and 1 and an end, then the Item b = 2 and an end, then the Item c = 3 and the last end.
HRESULT CZQLItem::Save(ISAXContentHandler* handler) {
  if (!handler) return E_INVALIDARG;
  // Bounds the calls that still nest, since a node on the Right is written by its own Save. This
  // also ends a cycle that runs through Right operands, which the check on open does not see.
  ZqlNestingGuard guard;
  if (guard.Exceeded()) return kZqlTooDeep;
  SaxAttributeList attributes;
  HRESULT hr = CreateSaxAttributeList(&attributes);
  if (FAILED(hr)) return hr;
  // A chain whose Left operands are our own nodes is written going down and closed coming back
  // up, so that its length does not nest calls.
  std::vector<ComPtr<CZQLItem>> chain;
  std::unordered_set<const CZQLItem*> open;
  ComPtr<CZQLItem> node(this);
  for (;;) {
    hr = node->StartItem(handler, attributes.list.Get(), attributes.view.Get());
    if (FAILED(hr)) return hr;
    ComPtr<CZQLItem> left = ZqlOwnItem(node->left_);
    if (!left) break;
    // A chain that runs into itself would never end.
    if (!open.insert(node.Get()).second || left.Get() == node.Get() || open.count(left.Get()))
      return kZqlTooDeep;
    chain.push_back(node);
    node = std::move(left);
  }
  // Only the deepest node still needs its Left written; for the nodes above it the descent has
  // already done so.
  hr = WriteOperand(handler, node->left_);
  if (FAILED(hr)) return hr;
  for (;;) {
    hr = WriteOperand(handler, node->right_);
    if (FAILED(hr)) return hr;
    hr = SaxEndElement(handler, u"Item");
    if (FAILED(hr)) return hr;
    if (chain.empty()) return S_OK;
    node = std::move(chain.back());
    chain.pop_back();
  }
}

// The first Item event is the node's own element; later ones, while it is open, are operands. An
// Item or Value operand goes to the first of left_ and right_ that is still VT_EMPTY, so document
// order decides the side. When both are filled, another Item fails the read but another Value is
// passed over.
HRESULT CZQLItem::startElement(const char16_t* uri, int uri_length, const char16_t* local_name,
                               int local_name_length, const char16_t* qname, int qname_length,
                               ISAXAttributes* attributes) {
  if (nested_.Active())
    return nested_.StartElement(uri, uri_length, local_name, local_name_length, qname, qname_length,
                                attributes);
  // Elements inside a Value, and elements the node does not read, are passed over with
  // everything inside them.
  if (skip_ > 0 || value_target_ != Operand::kNone) {
    ++skip_;
    return S_OK;
  }
  const std::u16string_view name = ZqlElementName(local_name, local_name_length, qname, qname_length);

  if (Is(name, u"Item")) {
    if (!own_open_) {
      own_open_ = true;
      std::u16string_view word;
      HRESULT hr = SaxGetAttribute(attributes, u"op", &word);
      if (FAILED(hr)) return hr;
      LONG op = zqlOpEqual;
      if (!ZqlOperatorFromWord(word, &op)) return ZRaise(kUnknownOperator, std::u16string(word).c_str());
      op_ = op;
      return S_OK;
    }
    Variant* slot = left_.vt == VT_EMPTY ? &left_ : right_.vt == VT_EMPTY ? &right_ : nullptr;
    if (!slot) return ZRaise(kThirdOperand);
    ComPtr<CZQLItem> child;
    HRESULT hr = Make(&child);
    if (FAILED(hr)) return hr;
    *slot = ZqlDispatchOf(child.Get());
    // The child gets this same start event again and takes it as its own Item, with its own op. It
    // is already in its slot, so the next operand finds that slot filled.
    return nested_.BeginElement(child.Get(), uri, uri_length, local_name, local_name_length, qname,
                                qname_length, attributes);
  }

  if (Is(name, u"Value")) {
    Operand target = left_.vt == VT_EMPTY    ? Operand::kLeft
                     : right_.vt == VT_EMPTY ? Operand::kRight
                                             : Operand::kNone;
    if (target == Operand::kNone) {
      skip_ = 1;
      return S_OK;
    }
    // The operand counts as filled from here on (a text not made yet); an element without
    // text leaves it empty text, made at its end.
    Variant* slot = OperandSlot(target);
    slot->vt = VT_BSTR;
    slot->bstrVal = nullptr;
    value_target_ = target;
    value_seen_ = false;
    return S_OK;
  }

  if (Is(name, u"ZQL")) {
    // A subquery is the right operand of a field, as in an Item with op="IN" that holds a Value Id
    // and then a ZQL. It replaces a right operand read before it.
    if (left_.vt != VT_BSTR) return ZRaise(kQueryNotAfterField, u"ZQL");
    ComPtr<CZQL> query;
    HRESULT hr = CZQL::Make(&query);
    if (FAILED(hr)) return hr;
    Variant old = std::move(right_);
    right_ = ZqlDispatchOf(static_cast<IZQL*>(query.Get()));
    ZqlReleaseDeferred(&old);
    return nested_.BeginElement(static_cast<ISAXContentHandler*>(query.Get()), uri, uri_length, local_name,
                                local_name_length, qname, qname_length, attributes);
  }

  skip_ = 1;
  return S_OK;
}

HRESULT CZQLItem::endElement(const char16_t* uri, int uri_length, const char16_t* local_name,
                             int local_name_length, const char16_t* qname, int qname_length) {
  if (nested_.Active())
    return nested_.EndElement(uri, uri_length, local_name, local_name_length, qname, qname_length);
  if (skip_ > 0) {
    --skip_;
    return S_OK;
  }
  if (value_target_ != Operand::kNone) {
    const Operand target = std::exchange(value_target_, Operand::kNone);
    if (!value_seen_) *OperandSlot(target) = TextOf(u"");
    return S_OK;
  }
  own_open_ = false;
  return S_OK;
}

HRESULT CZQLItem::characters(const char16_t* chars, int length) {
  if (nested_.Active()) return nested_.Characters(chars, length);
  if (skip_ > 0 || value_target_ == Operand::kNone || value_seen_) return S_OK;
  value_seen_ = true;
  if (length < 0) return E_INVALIDARG;
  Variant text = TextOf(chars && length > 0 ? std::u16string_view(chars, static_cast<size_t>(length))
                                            : std::u16string_view());
  if (!text.bstrVal && length > 0) return E_OUTOFMEMORY;
  *OperandSlot(value_target_) = std::move(text);
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// The query's element

HRESULT CZQL::WriteFullText(ISAXContentHandler* handler, IMXAttributes* list, ISAXAttributes* view) {
  // The lookup of the writer and the conversion to text are done before the FullText start event,
  // so a value that fails there leaves no open FullText element.
  HRESULT hr = list->clear();
  if (FAILED(hr)) return hr;
  hr = SaxAddNamesAttribute(list, u"fields", full_text_fields_mask_, ZMaskToText);
  if (FAILED(hr)) return hr;
  ComPtr<IZXMLWriter> writer;
  if (full_text_.vt == VT_DISPATCH || full_text_.vt == VT_UNKNOWN) {
    if (!full_text_.punkVal) return E_UNEXPECTED;
    hr = full_text_.punkVal->QueryInterface(writer.Out());
    if (FAILED(hr)) return hr;
  } else if (full_text_.vt != VT_BSTR) {
    // Written as text, and kept as text from now on.
    hr = full_text_.ChangeType(VT_BSTR, LOCALE_USER_DEFAULT);
    if (FAILED(hr)) return hr;
  }
  hr = SaxStartElement(handler, u"FullText", view);
  if (FAILED(hr)) return hr;
  if (writer) {
    hr = writer->Save(handler);
  } else {
    hr = Characters(handler, full_text_.bstrVal
                                 ? std::u16string_view(full_text_.bstrVal, SysStringLen(full_text_.bstrVal))
                                 : std::u16string_view());
  }
  if (FAILED(hr)) return hr;
  return SaxEndElement(handler, u"FullText");
}

// Sends the parts in a fixed order: root attributes, Select, Where with parent, condition and full
// text, then Order, result and subquery. All elements share list and view, so list is cleared
// wherever an element would otherwise inherit the attributes of an earlier one. A failure returns
// at once, and the elements open at that moment get no end event.
HRESULT CZQL::Save(ISAXContentHandler* handler) {
  if (!handler) return E_INVALIDARG;
  ZqlNestingGuard guard;
  if (guard.Exceeded()) return kZqlTooDeep;
  SaxAttributeList attributes;
  HRESULT hr = CreateSaxAttributeList(&attributes);
  if (FAILED(hr)) return hr;
  IMXAttributes* list = attributes.list.Get();
  ISAXAttributes* view = attributes.view.Get();

  struct NumberAttribute {
    std::u16string_view name;
    LONG value;
    LONG default_value;
  };
  if (!name_.Empty()) {
    hr = SaxAddAttribute(list, u"name", name_.View());
    if (FAILED(hr)) return hr;
  }
  // The defaults have to agree with the member initializers in the class, since the reader leaves
  // a field alone when its attribute is absent. With loop 1, from 0 and to 9, only to="9" is
  // written.
  for (const NumberAttribute& number :
       {NumberAttribute{u"loop", loop_level_, 1}, NumberAttribute{u"from", from_, 0},
        NumberAttribute{u"to", to_, -1}}) {
    if (number.value == number.default_value) continue;
    hr = SaxAddAttribute(list, number.name, Decimal(number.value));
    if (FAILED(hr)) return hr;
  }
  hr = SaxAddNamesAttribute(list, u"accesscheck", access_check_, ZAccessToText);
  if (FAILED(hr)) return hr;
  hr = SaxStartElement(handler, u"ZQL", view);
  if (FAILED(hr)) return hr;

  hr = list->clear();
  if (FAILED(hr)) return hr;
  hr = SaxAddNamesAttribute(list, u"fields", fields_mask_, ZMaskToText);
  if (FAILED(hr)) return hr;
  hr = SaxStartElement(handler, u"Select", view);
  if (FAILED(hr)) return hr;
  hr = SaxEndElement(handler, u"Select");
  if (FAILED(hr)) return hr;

  hr = list->clear();
  if (FAILED(hr)) return hr;
  hr = SaxStartElement(handler, u"Where", view);
  if (FAILED(hr)) return hr;
  if (!parent_.Empty()) {
    // A negative depth is not written; the reader sets -1 again for a Parent without deep. Without
    // a parent text the depth is not written either.
    if (parent_deep_ >= 0) {
      hr = SaxAddAttribute(list, u"deep", Decimal(parent_deep_));
      if (FAILED(hr)) return hr;
    }
    hr = SaxStartElement(handler, u"Parent", view);
    if (FAILED(hr)) return hr;
    hr = Characters(handler, parent_.View());
    if (FAILED(hr)) return hr;
    hr = SaxEndElement(handler, u"Parent");
    if (FAILED(hr)) return hr;
  }
  if (item_) {
    ComPtr<IZXMLWriter> writer;
    hr = item_.As(&writer);
    if (FAILED(hr)) return hr;
    hr = writer->Save(handler);
    if (FAILED(hr)) return hr;
  }
  // VT_EMPTY alone means no full text. An empty string still writes a FullText element, which
  // brings back an empty string on reading.
  if (full_text_.vt != VT_EMPTY) {
    hr = WriteFullText(handler, list, view);
    if (FAILED(hr)) return hr;
  }
  hr = SaxEndElement(handler, u"Where");
  if (FAILED(hr)) return hr;

  if (!order_.empty()) {
    Bstr order;
    hr = get_OrderString(order.Out());
    if (FAILED(hr)) return hr;
    hr = list->clear();
    if (FAILED(hr)) return hr;
    hr = SaxAddAttribute(list, u"fields", order.View());
    if (FAILED(hr)) return hr;
    hr = SaxStartElement(handler, u"Order", view);
    if (FAILED(hr)) return hr;
    hr = SaxEndElement(handler, u"Order");
    if (FAILED(hr)) return hr;
  }
  for (IUnknown* nested : {static_cast<IUnknown*>(result_.Get()), static_cast<IUnknown*>(sub_.Get())}) {
    if (!nested) continue;
    ComPtr<IZXMLWriter> writer;
    hr = nested->QueryInterface(writer.Out());
    if (FAILED(hr)) return hr;
    hr = writer->Save(handler);
    if (FAILED(hr)) return hr;
  }
  return SaxEndElement(handler, u"ZQL");
}

HRESULT CZQL::ReadRootAttributes(ISAXAttributes* attributes) {
  std::u16string_view text;
  if (SUCCEEDED(SaxGetAttribute(attributes, u"name", &text))) {
    Bstr name(text);
    HRESULT hr = put_Name(name);
    if (FAILED(hr)) return hr;
  }
  for (auto [attribute, field] : {std::pair<std::u16string_view, LONG*>{u"loop", &loop_level_},
                                  std::pair<std::u16string_view, LONG*>{u"from", &from_},
                                  std::pair<std::u16string_view, LONG*>{u"to", &to_}}) {
    if (FAILED(SaxGetAttribute(attributes, attribute, &text))) continue;
    // The view need not end in a null character, and VarI4FromStr needs one, hence the copy. Text
    // that is not a number, or does not fit a LONG, fails the read and leaves the field unchanged.
    std::u16string digits(text);
    LONG value = 0;
    HRESULT hr = VarI4FromStr(digits.c_str(), LOCALE_USER_DEFAULT, 0, &value);
    if (FAILED(hr)) return hr;
    *field = value;
  }
  if (SUCCEEDED(SaxGetAttribute(attributes, u"accesscheck", &text)))
    access_check_ = ZAccessFromText(std::u16string(text).c_str());
  return S_OK;
}

// read_depth_ says where the reader stands: -1 before the query, 0 inside ZQL, 1 inside Where, 2
// inside a Parent or FullText there. Elements read here raise it and endElement lowers it; nested
// and skipped elements leave it alone, because nested_ and skip_ deal with their end events.
HRESULT CZQL::startElement(const char16_t* uri, int uri_length, const char16_t* local_name,
                           int local_name_length, const char16_t* qname, int qname_length,
                           ISAXAttributes* attributes) {
  if (nested_.Active())
    return nested_.StartElement(uri, uri_length, local_name, local_name_length, qname, qname_length,
                                attributes);
  if (skip_ > 0) {
    ++skip_;
    return S_OK;
  }
  const std::u16string_view name = ZqlElementName(local_name, local_name_length, qname, qname_length);
  // Hands the element that starts now, with all it holds, to a nested object.
  auto nest = [&](ISAXContentHandler* reader) {
    return nested_.BeginElement(reader, uri, uri_length, local_name, local_name_length, qname, qname_length,
                                attributes);
  };
  // Decides where an Item goes. With FullText opened at depth 2, an Item met at depth 2 becomes
  // full_text_; once FullText closes, full_text_depth_ is -1 and an Item is meant for the root
  // condition again.
  const bool in_full_text = full_text_depth_ >= 0 && read_depth_ >= full_text_depth_;
  std::u16string_view text;

  if (read_depth_ < 0 && Is(name, u"ZQL")) {
    ++read_depth_;
    return ReadRootAttributes(attributes);
  }
  if (Is(name, u"Select")) {
    ++read_depth_;
    if (SUCCEEDED(SaxGetAttribute(attributes, u"fields", &text))) fields_mask_ = ZMaskFromText(text);
    return S_OK;
  }
  if (Is(name, u"Order")) {
    ++read_depth_;
    if (FAILED(SaxGetAttribute(attributes, u"fields", &text))) return S_OK;
    Bstr order(text);
    return put_OrderString(order);
  }
  if (Is(name, u"Where")) {
    ++read_depth_;
    return S_OK;
  }
  if (Is(name, u"Parent")) {
    // A later Parent replaces an earlier one, depth included, whereas a second root Item,
    // FullText, Parameter or subquery is passed over.
    ++read_depth_;
    parent_deep_ = -1;
    parent_.Reset();
    text_target_ = TextTarget::kParent;
    // The characters method takes text only at this exact depth, so the text of an element inside
    // Parent is not mistaken for the parent.
    text_depth_ = read_depth_;
    text_seen_ = false;
    if (SUCCEEDED(SaxGetAttribute(attributes, u"deep", &text))) {
      std::u16string digits(text);
      // Going through a Variant adds the range check of a SHORT: deep="2" becomes 2, deep="40000"
      // fails the read.
      Variant deep(std::u16string_view{digits});
      HRESULT hr = deep.ChangeType(VT_I2, LOCALE_USER_DEFAULT);
      if (FAILED(hr)) return hr;
      parent_deep_ = deep.iVal;
    }
    return S_OK;
  }
  if (Is(name, u"Item")) {
    if (!in_full_text && item_) {
      skip_ = 1;
      return S_OK;
    }
    ComPtr<CZQLItem> node;
    HRESULT hr = CZQLItem::Make(&node);
    if (FAILED(hr)) return hr;
    if (in_full_text) {
      full_text_ = ZqlDispatchOf(node.Get());
    } else {
      item_ = ComPtr<IZQLItem>(node.Get());
    }
    return nest(node.Get());
  }
  if (Is(name, u"FullText")) {
    if (full_text_.vt != VT_EMPTY) {
      skip_ = 1;
      return S_OK;
    }
    ++read_depth_;
    if (SUCCEEDED(SaxGetAttribute(attributes, u"fields", &text)))
      full_text_fields_mask_ = ZMaskFromText(text);
    // Set at once, so an element without text still counts as a full text, and a second FullText
    // is recognized by it.
    full_text_ = TextOf(u"");
    full_text_depth_ = read_depth_;
    text_target_ = TextTarget::kFullText;
    text_depth_ = read_depth_;
    text_seen_ = false;
    return S_OK;
  }
  if (Is(name, u"Parameter")) {
    if (result_) {
      skip_ = 1;
      return S_OK;
    }
    ComPtr<ISAXContentHandler> reader;
    HRESULT hr = CreateZParameter(nullptr, IidOf<ISAXContentHandler>(), reader.OutVoid());
    if (FAILED(hr)) return hr;
    hr = reader.As(&result_);
    if (FAILED(hr)) return hr;
    return nest(reader.Get());
  }
  if (Is(name, u"ZQL")) {
    if (sub_) {
      skip_ = 1;
      return S_OK;
    }
    ComPtr<CZQL> query;
    HRESULT hr = Make(&query);
    if (FAILED(hr)) return hr;
    // The subquery receives this start event again while its own depth is still -1, and so takes
    // the ZQL element as its root.
    sub_ = ComPtr<IZQL>(query.Get());
    return nest(query.Get());
  }
  // Anything else (a Value directly under Where, say) belongs to the root condition.
  if (!item_) return ZRaise(kUnknownQueryElement);
  // The root condition goes on reading after its own Item has ended. If that Item held only the
  // Value Name, a Value x directly under Where fills the free right operand and gives Name = x.
  ComPtr<ISAXContentHandler> reader;
  HRESULT hr = item_.As(&reader);
  if (FAILED(hr)) return hr;
  return nest(reader.Get());
}

HRESULT CZQL::endElement(const char16_t* uri, int uri_length, const char16_t* local_name,
                         int local_name_length, const char16_t* qname, int qname_length) {
  if (nested_.Active())
    return nested_.EndElement(uri, uri_length, local_name, local_name_length, qname, qname_length);
  if (skip_ > 0) {
    --skip_;
    return S_OK;
  }
  // The depth is compared before it is lowered, because read_depth_ still stands for the element
  // that is closing. For a Parent at depth 2 the text target ends here, then the depth goes back
  // to 1.
  if (read_depth_ == text_depth_) {
    text_target_ = TextTarget::kNone;
    text_depth_ = -1;
  }
  if (read_depth_ == full_text_depth_) full_text_depth_ = -1;
  if (read_depth_ >= 0) --read_depth_;
  return S_OK;
}

HRESULT CZQL::characters(const char16_t* chars, int length) {
  if (nested_.Active()) return nested_.Characters(chars, length);
  // Text between elements, such as the line breaks of an indented document, arrives here too and
  // is dropped, as no target is set for it.
  if (skip_ > 0 || text_target_ == TextTarget::kNone || read_depth_ != text_depth_ || text_seen_) return S_OK;
  text_seen_ = true;
  if (length < 0) return E_INVALIDARG;
  std::u16string_view text =
      chars && length > 0 ? std::u16string_view(chars, static_cast<size_t>(length)) : std::u16string_view();
  if (text_target_ == TextTarget::kParent) {
    parent_ = Bstr(text);
    if (!parent_.Get() && !text.empty()) return E_OUTOFMEMORY;
    return S_OK;
  }
  // The text counts only while no Item element has made FullText a condition.
  if (full_text_.vt == VT_BSTR) full_text_ = TextOf(text);
  return S_OK;
}
