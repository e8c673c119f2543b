// The reader of the XML diagram document: one recursive descent over the element tree that
// fills a plain diagram. Element names compare without regard to ASCII case; elements the
// reader does not know are skipped.
#include "dgmdoc/src/xml_dgm_internal.h"

#include <charconv>
#include <limits>
#include <unordered_map>

#include "dgmdoc/src/dgm_object.h"

namespace dgmdoc {
namespace {

// Turns the texts and attributes of a diagram document into the fields of CZDiagram and
// CZDgmObject. ReadDiagram checks the root element and runs one Reader, whose methods walk child
// elements with ForEachElement and either copy a text or convert it with the Parse functions.
// Objects enter a shared key map as they are met, before their own children, so a Link attribute
// can name only an object that began earlier in document order. The first failing HRESULT ends the
// walk and is returned, leaving the diagram filled up to that point.
std::u16string_view Trimmed(std::u16string_view text) {
  auto space = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

// Folds both sides, so the spelling in the expected name does not matter: u"HiddenLeveL" matches
// "hiddenlevel" and "HIDDENLEVEL" alike. Letters outside ASCII must be identical.
bool NameIs(std::u16string_view name, std::u16string_view expected) {
  if (name.size() != expected.size()) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (LowerAscii(name[i]) != LowerAscii(expected[i])) return false;
  return true;
}

// Leaves *value untouched on failure. A leading "-" is accepted but a leading "+" is not, because
// from_chars does not take one.
HRESULT ParseInteger(std::u16string_view text, int64_t min, int64_t max, int64_t* value) {
  text = Trimmed(text);
  std::string ascii;
  for (char16_t c : text) {
    // Tested before the narrowing cast: U+0131 cut to one byte would be 0x31, the digit "1", and
    // would pass as a number.
    if (c > 0x7F) return E_FAIL;
    ascii.push_back(static_cast<char>(c));
  }
  int64_t parsed = 0;
  const char* begin = ascii.data();
  const char* end = begin + ascii.size();
  auto [stop, error] = std::from_chars(begin, end, parsed);
  // from_chars stops at the first character it cannot use, so the stop position must be the end;
  // otherwise "12px" would read as 12. A number too large for int64_t sets error and fails here
  // too.
  if (ascii.empty() || error != std::errc() || stop != end) return E_FAIL;
  if (parsed < min || parsed > max) return E_FAIL;
  *value = parsed;
  return S_OK;
}

// The words are tried first, then a number over the whole int64_t range, so "2" and "-1" are true,
// "0" is false, and "yes" or an empty text is E_FAIL.
HRESULT ParseBoolean(std::u16string_view text, bool* value) {
  text = Trimmed(text);
  if (NameIs(text, u"True")) return *value = true, S_OK;
  if (NameIs(text, u"False")) return *value = false, S_OK;
  int64_t number = 0;
  HRESULT hr = ParseInteger(text, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), &number);
  if (FAILED(hr)) return hr;
  *value = number != 0;
  return S_OK;
}

// Example: "#ff8000" gives red 255, green 128 and blue 0. RGB puts red in the low byte, so the
// value is 0x000080FF, the reverse of the order in the text.
HRESULT ParseColour(std::u16string_view text, OLE_COLOR* value) {
  text = Trimmed(text);
  // Seven characters are "#" and the six digits; the check also keeps text[i + 1] below within
  // bounds.
  if (text.size() != 7 || text[0] != u'#') return E_FAIL;
  uint32_t digits[6];
  for (size_t i = 0; i < 6; ++i) {
    const char16_t c = LowerAscii(text[i + 1]);
    if (c >= u'0' && c <= u'9') digits[i] = c - u'0';
    else if (c >= u'a' && c <= u'f') digits[i] = c - u'a' + 10;
    else return E_FAIL;
  }
  const BYTE red = static_cast<BYTE>(digits[0] * 16 + digits[1]);
  const BYTE green = static_cast<BYTE>(digits[2] * 16 + digits[3]);
  const BYTE blue = static_cast<BYTE>(digits[4] * 16 + digits[5]);
  *value = RGB(red, green, blue);
  return S_OK;
}

// CY counts ten-thousandths, so the whole part is scaled by 10000 and the decimals are added.
// "10.5" gives 10 * 10000 + 5000 = 105000.
HRESULT ParseFontSize(std::u16string_view text, CY* size) {
  text = Trimmed(text);
  const size_t dot = text.find(u'.');
  int64_t whole = 0;
  // Sizes above a million points are no font size.
  constexpr int64_t kMaxPoints = 1000000;
  // Without a dot, substr(0, npos) is the whole text. The part before the dot may not be empty, so
  // ".5" fails, and the minimum of 0 refuses negative sizes.
  HRESULT hr = ParseInteger(text.substr(0, dot), 0, kMaxPoints, &whole);
  if (FAILED(hr)) return hr;
  int64_t fraction = 0;
  if (dot != std::u16string_view::npos) {
    std::u16string_view digits = text.substr(dot + 1);
    // A dot must be followed by one to four digits: "12." fails, and so does a fifth decimal,
    // which CY could not hold.
    if (digits.empty() || digits.size() > 4) return E_FAIL;
    // Runs four times whatever the number of digits, so short fractions are padded with zeros: "5"
    // goes 5, 50, 500, 5000, and "25" ends as 2500.
    for (size_t i = 0; i < 4; ++i) {
      fraction *= 10;
      if (i < digits.size()) {
        if (digits[i] < u'0' || digits[i] > u'9') return E_FAIL;
        fraction += digits[i] - u'0';
      }
    }
  }
  size->int64 = whole * 10000 + fraction;
  return S_OK;
}

namespace {

using Element = ComPtr<IXMLDOMNode>;

// Folds every success code into S_OK, so a reader that returns this result directly yields either
// S_OK or a failure.
HRESULT TextOf(IXMLDOMNode* node, Bstr* text) {
  HRESULT hr = node->get_text(text->Out());
  return FAILED(hr) ? hr : S_OK;
}

// The default limits are those of the field's own type, so the cast below cannot cut the value. An
// unreadable or out-of-range number fails the whole read instead of leaving a default in place.
template <class T>
HRESULT ReadInteger(IXMLDOMNode* node, T* field, int64_t min = std::numeric_limits<T>::min(),
                    int64_t max = std::numeric_limits<T>::max()) {
  Bstr text;
  HRESULT hr = TextOf(node, &text);
  if (FAILED(hr)) return hr;
  int64_t value = 0;
  hr = ParseInteger(text.View(), min, max, &value);
  if (FAILED(hr)) return hr;
  *field = static_cast<T>(value);
  return S_OK;
}

/// The writer writes the line fields as unsigned 16-bit values; both forms read back.
HRESULT ReadLineField(IXMLDOMNode* node, LONG* field) {
  SHORT value = 0;
  Bstr text;
  HRESULT hr = TextOf(node, &text);
  if (FAILED(hr)) return hr;
  int64_t number = 0;
  // The range joins the signed and unsigned 16-bit forms, -32768 to 65535. The casts below then
  // map both to one value: "65535" and "-1" each end as -1, and "40000" as -25536.
  hr = ParseInteger(text.View(), std::numeric_limits<SHORT>::min(), std::numeric_limits<USHORT>::max(), &number);
  if (FAILED(hr)) return hr;
  value = static_cast<SHORT>(static_cast<uint16_t>(number));
  *field = value;
  return S_OK;
}

// Only sets the bit: a false value leaves *flags as it was, so the result relies on the bit being
// clear beforehand. The other bits are kept, as several elements share one flags byte.
HRESULT ReadFlag(IXMLDOMNode* node, uint8_t bit, uint8_t* flags) {
  Bstr text;
  HRESULT hr = TextOf(node, &text);
  if (FAILED(hr)) return hr;
  bool on = false;
  hr = ParseBoolean(text.View(), &on);
  if (FAILED(hr)) return hr;
  if (on) *flags = static_cast<uint8_t>(*flags | bit);
  return S_OK;
}

HRESULT ReadColour(IXMLDOMNode* node, OLE_COLOR* field) {
  Bstr text;
  HRESULT hr = TextOf(node, &text);
  if (FAILED(hr)) return hr;
  return ParseColour(text.View(), field);
}

// Serves one document: keys_ grows through the walk, and every Link is resolved against it. The
// diagram and the vision text are borrowed and must outlive the reader; the objects in keys_ are
// held by reference until it is destroyed.
class Reader {
 public:
  Reader(CZDiagram* diagram, Bstr* vision) : diagram_(diagram), vision_(vision) {}

  // Top-level objects get no parent and go into the diagram's roots_. The vision text goes to the
  // caller's Bstr, not into the diagram.
  HRESULT ReadRoot(IXMLDOMNode* root) {
    Variant state;
    ComPtr<IXMLDOMElement> element;
    HRESULT hr = root->QueryInterface(element.Out());
    if (FAILED(hr)) return hr;
    hr = element->getAttribute(Bstr(u"State"), state.Out());
    if (FAILED(hr)) return hr;
    // The variant holds a text only when the attribute is there; otherwise state_ keeps what it
    // had. Link and Key are tested the same way in ReadObject.
    if (state.vt == VT_BSTR) {
      hr = diagram_->state_.Assign(state.bstrVal);
      if (FAILED(hr)) return hr;
    }
    return ForEachElement(root, [&](std::u16string_view name, IXMLDOMNode* node) -> HRESULT {
      if (NameIs(name, u"Name")) return TextOf(node, &diagram_->name_);
      if (NameIs(name, u"Open")) return TextOf(node, &diagram_->open_);
      if (NameIs(name, u"Vision")) return TextOf(node, vision_);
      if (NameIs(name, u"ZDiagramLayout")) return ReadLayout(node);
      if (NameIs(name, u"ZObject")) return ReadObject(node, nullptr, &diagram_->roots_, nullptr);
      return S_OK;
    });
  }

 private:
  HRESULT ReadLayout(IXMLDOMNode* layout) {
    struct Field {
      const char16_t* name;
      bool CZDiagram::*field;
    };
    // Pairs each element name with the member it sets, so another on/off setting needs only a row
    // here.
    static constexpr Field kFields[] = {
        {u"ShowGrid", &CZDiagram::show_grid_},
        {u"HorizontalGrid", &CZDiagram::horizontal_grid_},
        {u"VerticalGrid", &CZDiagram::vertical_grid_},
        {u"FillFirstColumn", &CZDiagram::fill_first_column_},
        {u"FillFirstRow", &CZDiagram::fill_first_row_},
    };
    return ForEachElement(layout, [&](std::u16string_view name, IXMLDOMNode* node) -> HRESULT {
      for (const Field& field : kFields) {
        if (!NameIs(name, field.name)) continue;
        Bstr text;
        HRESULT hr = TextOf(node, &text);
        if (FAILED(hr)) return hr;
        bool on = false;
        hr = ParseBoolean(text.View(), &on);
        if (FAILED(hr)) return hr;
        diagram_->*field.field = on;
        // Set only once a known setting has been read, so a layout element with none of them
        // leaves has_layout_ alone.
        diagram_->has_layout_ = true;
      }
      return S_OK;
    });
  }

  /// Reads one object element under parent into list (either may be null); *read (may be
  /// null) is the object read or linked.
  HRESULT ReadObject(IXMLDOMNode* node, CZDgmObject* parent, DgmObjectList* list, ComPtr<IZDgmObject>* read) {
    ComPtr<IXMLDOMElement> element;
    HRESULT hr = node->QueryInterface(element.Out());
    if (FAILED(hr)) return hr;
    Variant link;
    hr = element->getAttribute(Bstr(u"Link"), link.Out());
    if (FAILED(hr)) return hr;
    // An element with a Link stands for an object already read. Its Key and its children are not
    // looked at; the object found is attached at this place as well.
    if (link.vt == VT_BSTR) {
      // Uses the same sort key as the lists' index, so a link matches a key exactly when a list
      // would treat the two as equal.
      auto found = keys_.find(DgmSortKey(lcid_, std::u16string_view(link.bstrVal, SysStringLen(link.bstrVal))));
      // Links to objects further on in the document are not deferred: an unknown key fails the
      // read.
      if (found == keys_.end()) return E_FAIL;
      if (read) *read = ComPtr<IZDgmObject>(found->second.Get());
      return found->second->Attach(parent, list);
    }
    ComPtr<CZDgmObject> object;
    hr = CZDgmObject::Create(&object);
    if (FAILED(hr)) return hr;
    Variant key;
    hr = element->getAttribute(Bstr(u"Key"), key.Out());
    if (FAILED(hr)) return hr;
    if (key.vt == VT_BSTR) {
      hr = object->key_.Assign(key.bstrVal);
      if (FAILED(hr)) return hr;
      // try_emplace keeps the first object under a repeated key, so later links go to that one.
      // Entering it before the children are read lets a descendant link back to an object that
      // encloses it.
      keys_.try_emplace(DgmSortKey(lcid_, std::u16string_view(key.bstrVal, SysStringLen(key.bstrVal))), object);
    }
    // Attached with its key, so the lists index it; a list that already indexes the key still
    // gets the object, unindexed.
    hr = object->Attach(parent, list, /*append_duplicate=*/true);
    if (FAILED(hr)) return hr;
    if (read) *read = ComPtr<IZDgmObject>(object.Get());
    return ReadObjectChildren(node, object.Get());
  }

  // Dispatches by element name, the plain text fields first. Nested ZObject elements come back
  // through ReadObject with this object as parent and its children_ as list, which is how the tree
  // is built.
  HRESULT ReadObjectChildren(IXMLDOMNode* node, CZDgmObject* object) {
    struct TextField {
      const char16_t* name;
      Bstr CZDgmObject::*field;
    };
    static constexpr TextField kTexts[] = {
        {u"Id", &CZDgmObject::id_},     {u"IdState", &CZDgmObject::id_state_},
        {u"Open", &CZDgmObject::open_}, {u"Text", &CZDgmObject::text_},
        {u"Description", &CZDgmObject::description_},
    };
    return ForEachElement(node, [&](std::u16string_view name, IXMLDOMNode* child) -> HRESULT {
      for (const TextField& field : kTexts)
        if (NameIs(name, field.name)) return TextOf(child, &(object->*field.field));
      if (NameIs(name, u"HiddenLeveL")) return ReadInteger(child, &object->hidden_level_);
      if (NameIs(name, u"ProjectLeveL")) return ReadInteger(child, &object->project_level_);
      if (NameIs(name, u"Multiline")) return ReadFlag(child, CZDgmObject::kMultiline, &object->flags_);
      if (NameIs(name, u"ZObject")) return ReadObject(child, object, &object->children_, nullptr);
      if (NameIs(name, u"ZObjectInfo")) return ReadInfo(child, object);
      // Both elements share one routine, so X, Y, CX and CY are accepted in either.
      if (NameIs(name, u"ZPoint") || NameIs(name, u"ZSize")) return ReadGeometry(child, object);
      if (NameIs(name, u"ZHierarchicalInfo")) return ReadHierarchy(child, object);
      if (NameIs(name, u"ZLayout")) return ReadLayout(child, object);
      if (NameIs(name, u"ZFlows")) return ReadFlows(child, object);
      if (NameIs(name, u"ZFlow")) return ReadFlow(child, object);
      if (NameIs(name, u"ZResponsible")) return ReadResponsibles(child, object);
      return S_OK;
    });
  }

  HRESULT ReadInfo(IXMLDOMNode* node, CZDgmObject* object) {
    // Matched by position: the index of a name is cast to CZDgmObjectInfo::Field, so the order
    // here must follow that enum, with one name for each of its kFieldCount fields.
    static constexpr const char16_t* kNames[CZDgmObjectInfo::kFieldCount] = {
        u"Class",          u"Format",          u"NameClass",  u"NameFormat", u"NameState",  u"NameFolder",
        u"NameStateClass", u"NameFolderClass", u"CreateDate", u"UpdateDate", u"DeleteDate", u"ApplyDate",
        u"CreateUser",     u"UpdateUser",      u"DeleteUser", u"ApplyUser"};
    ComPtr<CZDgmObjectInfo> info;
    HRESULT hr = CZDgmObjectInfo::Create(&info);
    if (FAILED(hr)) return hr;
    hr = ForEachElement(node, [&](std::u16string_view name, IXMLDOMNode* child) -> HRESULT {
      for (int i = 0; i < CZDgmObjectInfo::kFieldCount; ++i)
        if (NameIs(name, kNames[i])) return TextOf(child, &info->Text(static_cast<CZDgmObjectInfo::Field>(i)));
      return S_OK;
    });
    if (FAILED(hr)) return hr;
    // Stored only after all children were read, so a failure leaves the earlier info_ in place. A
    // second ZObjectInfo replaces the first as a whole; the two are not merged.
    object->info_ = std::move(info);
    return S_OK;
  }

  HRESULT ReadGeometry(IXMLDOMNode* node, CZDgmObject* object) {
    return ForEachElement(node, [&](std::u16string_view name, IXMLDOMNode* child) -> HRESULT {
      if (NameIs(name, u"X")) return ReadInteger(child, &object->x_);
      if (NameIs(name, u"Y")) return ReadInteger(child, &object->y_);
      if (NameIs(name, u"CX")) return ReadInteger(child, &object->cx_);
      if (NameIs(name, u"CY")) return ReadInteger(child, &object->cy_);
      return S_OK;
    });
  }

  HRESULT ReadHierarchy(IXMLDOMNode* node, CZDgmObject* object) {
    return ForEachElement(node, [&](std::u16string_view name, IXMLDOMNode* child) -> HRESULT {
      if (NameIs(name, u"Collapsed")) return ReadFlag(child, CZDgmObject::kCollapsed, &object->flags_);
      if (NameIs(name, u"Beside")) return ReadFlag(child, CZDgmObject::kBeside, &object->flags_);
      return S_OK;
    });
  }

  HRESULT ReadLayout(IXMLDOMNode* node, CZDgmObject* object) {
    return ForEachElement(node, [&](std::u16string_view name, IXMLDOMNode* child) -> HRESULT {
      if (NameIs(name, u"ForeColor")) return ReadColour(child, &object->fore_color_);
      if (NameIs(name, u"FillColor")) return ReadColour(child, &object->fill_color_);
      if (NameIs(name, u"Alignment")) return ReadInteger(child, &object->alignment_);
      if (NameIs(name, u"Font")) return ReadFont(child, object);
      return S_OK;
    });
  }

  // Collects face, size and styles first and makes the font afterwards, since the elements may
  // come in any order and the font is created from one complete FONTDESC. Missing parts fall back
  // to Arial, 12 points and no styles.
  HRESULT ReadFont(IXMLDOMNode* node, CZDgmObject* object) {
    Bstr face;
    CY size{.int64 = 12 * 10000};
    uint8_t styles = 0;
    // Bits local to this method, so that ReadFlag can gather the styles; they are unrelated to the
    // object's own flags_.
    constexpr uint8_t kBold = 1, kItalic = 2, kUnderline = 4, kStrike = 8;
    HRESULT hr = ForEachElement(node, [&](std::u16string_view name, IXMLDOMNode* child) -> HRESULT {
      if (NameIs(name, u"Face")) return TextOf(child, &face);
      if (NameIs(name, u"Size")) {
        Bstr text;
        HRESULT read = TextOf(child, &text);
        if (FAILED(read)) return read;
        return ParseFontSize(text.View(), &size);
      }
      if (NameIs(name, u"Bold")) return ReadFlag(child, kBold, &styles);
      if (NameIs(name, u"Italic")) return ReadFlag(child, kItalic, &styles);
      if (NameIs(name, u"Underline")) return ReadFlag(child, kUnderline, &styles);
      if (NameIs(name, u"Strikethrough")) return ReadFlag(child, kStrike, &styles);
      return S_OK;
    });
    if (FAILED(hr)) return hr;
    // Must stay alive until OleCreateFontIndirect returns, because desc.lpstrName only points into
    // it.
    Bstr name(face.Empty() ? Bstr(u"Arial") : std::move(face));
    FONTDESC desc{.cbSizeofstruct = sizeof(FONTDESC),
                  .lpstrName = name.Get(),
                  .cySize = size,
                  .sWeight = static_cast<SHORT>(styles & kBold ? 700 : 400),
                  .sCharset = 1,
                  .fItalic = (styles & kItalic) != 0,
                  .fUnderline = (styles & kUnderline) != 0,
                  .fStrikethrough = (styles & kStrike) != 0};
    ComPtr<IFontDisp> font;
    hr = OleCreateFontIndirect(&desc, IidOf<IFontDisp>(), font.OutVoid());
    if (FAILED(hr)) return hr;
    object->font_ = std::move(font);
    return S_OK;
  }

  /// Reads every ZObject child of node with no parent and no list into list.
  HRESULT ReadDetached(IXMLDOMNode* node, DgmObjectList* list) {
    return ForEachElement(node, [&](std::u16string_view name, IXMLDOMNode* child) -> HRESULT {
      if (!NameIs(name, u"ZObject")) return S_OK;
      ComPtr<IZDgmObject> read;
      HRESULT hr = ReadObject(child, nullptr, nullptr, &read);
      if (FAILED(hr)) return hr;
      // Add skips an object whose key the list already indexes and still answers S_OK, so a
      // repeated link in one list counts once. Objects without a key are appended each time.
      return list->Add(read.Get());
    });
  }

  HRESULT ReadFlows(IXMLDOMNode* node, CZDgmObject* object) {
    return ForEachElement(node, [&](std::u16string_view name, IXMLDOMNode* child) -> HRESULT {
      if (NameIs(name, u"InnerFlows")) return ReadDetached(child, &object->inner_flows_);
      if (NameIs(name, u"OuterFlows")) return ReadDetached(child, &object->outer_flows_);
      return S_OK;
    });
  }

  HRESULT ReadResponsibles(IXMLDOMNode* node, CZDgmObject* object) {
    return ForEachElement(node, [&](std::u16string_view name, IXMLDOMNode* child) -> HRESULT {
      if (NameIs(name, u"Responsibles")) return ReadDetached(child, &object->responsibles_);
      return S_OK;
    });
  }

  // Fills flow fields that sit directly in CZDgmObject. Source, Target and Component may each be a
  // Link or a full object; either way they get no parent and no list, and only the member's
  // reference is set here.
  HRESULT ReadFlow(IXMLDOMNode* node, CZDgmObject* object) {
    return ForEachElement(node, [&](std::u16string_view name, IXMLDOMNode* child) -> HRESULT {
      if (NameIs(name, u"From")) return TextOf(child, &object->from_);
      if (NameIs(name, u"To")) return TextOf(child, &object->to_);
      if (NameIs(name, u"Legend")) return TextOf(child, &object->legend_);
      if (NameIs(name, u"Format")) return ReadInteger(child, &object->format_);
      if (NameIs(name, u"Alternate")) return ReadFlag(child, CZDgmObject::kAlternate, &object->flags_);
      if (NameIs(name, u"AlternateText")) return ReadFlag(child, CZDgmObject::kAlternateText, &object->flags_);
      if (NameIs(name, u"TypeLine")) return ReadLineField(child, &object->type_line_);
      if (NameIs(name, u"WidthLine")) return ReadLineField(child, &object->width_line_);
      if (NameIs(name, u"BeginArrow")) return ReadLineField(child, &object->begin_arrow_);
      if (NameIs(name, u"EndArrow")) return ReadLineField(child, &object->end_arrow_);
      if (NameIs(name, u"ColorLine")) return ReadColour(child, &object->color_line_);
      if (NameIs(name, u"Source")) return ReadObject(child, nullptr, nullptr, &object->source_);
      if (NameIs(name, u"Target")) return ReadObject(child, nullptr, nullptr, &object->target_);
      if (NameIs(name, u"Component")) return ReadObject(child, nullptr, nullptr, &object->component_);
      return S_OK;
    });
  }

  CZDiagram* diagram_;
  Bstr* vision_;
  // Fetched once so that all sort keys of the read are made under the same locale; keys made under
  // different ones could not be compared.
  const LCID lcid_ = GetUserDefaultLCID();
  // Sort key of each Key attribute to the first object that carried it. Objects without a Key are
  // not entered, so no link can reach them.
  std::unordered_map<std::string, ComPtr<CZDgmObject>> keys_;
};

}  // namespace

// A document without a root, or with another root element, answers S_OK with the diagram
// untouched, so success alone does not mean that anything was read. On failure the partly filled
// diagram is left to the caller, and CZXMLDGM::Load closes it to break its cycles.
HRESULT ReadDiagram(IXMLDOMDocument* document, CZDiagram* diagram, Bstr* vision) {
  ComPtr<IXMLDOMElement> root;
  HRESULT hr = document->get_documentElement(root.Out());
  if (FAILED(hr)) return hr;
  if (!root) return S_OK;
  Bstr name;
  hr = root->get_nodeName(name.Out());
  if (FAILED(hr)) return hr;
  if (!NameIs(name.View(), u"ZDiagram")) return S_OK;
  Reader reader(diagram, vision);
  return reader.ReadRoot(root.Get());
}

}  // namespace dgmdoc
