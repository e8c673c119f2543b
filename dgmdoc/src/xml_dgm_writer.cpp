// The writer of the XML diagram document: any diagram, asked through its interfaces, into a
// DOM tree. A failing getter only leaves its element out; a failure of the document ends the
// whole write.
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "dgmdoc/src/dgm_objects.h"
#include "dgmdoc/src/xml_dgm_internal.h"
#include "common/shared/zshared.h"

namespace dgmdoc {

// Turns an OLE colour into lower-case "#rrggbb". OleTranslateColor resolves system colour indexes
// to real RGB first. A COLORREF keeps red in its low byte, so 0x000080ff gives the parts ff, 80,
// 00 and the text "#ff8000". On failure text is left untouched.
HRESULT ColourText(OLE_COLOR colour, std::u16string* text) {
  COLORREF rgb = 0;
  HRESULT hr = OleTranslateColor(colour, nullptr, &rgb);
  if (FAILED(hr)) return hr;
  static constexpr char16_t kDigits[] = u"0123456789abcdef";
  const BYTE parts[3] = {GetRValue(rgb), GetGValue(rgb), GetBValue(rgb)};
  // Seven characters without a terminator, so the string must be built with the explicit length.
  char16_t written[7] = {u'#'};
  for (int i = 0; i < 3; ++i) {
    // Each part takes two places after the hash: part 0 fills 1 and 2, part 1 fills 3 and 4, part
    // 2 fills 5 and 6.
    written[1 + 2 * i] = kDigits[parts[i] >> 4];
    written[2 + 2 * i] = kDigits[parts[i] & 15];
  }
  *text = std::u16string(written, 7);
  return S_OK;
}

// A CY is an integer scaled by 10000. The whole part and the fraction are split with integer
// arithmetic, so no rounding and no locale's decimal sign gets in: 120000 becomes "12" and 82500
// becomes "8.25".
std::u16string FontSizeText(CY size) {
  // Sizes are not negative (the font refuses them); a negative one is written whole.
  const int64_t value = size.int64 < 0 ? 0 : size.int64;
  char text[32];
  int length = std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value / 10000));
  int fraction = static_cast<int>(value % 10000);
  if (fraction) {
    // Trailing zeros are dropped and digits shrinks with them, so that the padding below can put
    // back the leading zeros that still count. For 120500 the fraction 500 becomes 5 with digits
    // 2, printed as "05", which gives "12.05" and not "12.5".
    int digits = 4;
    while (fraction % 10 == 0) fraction /= 10, --digits;
    length += std::snprintf(text + length, sizeof text - static_cast<size_t>(length), ".%0*d", digits, fraction);
  }
  // The text holds only ASCII digits and a point, so widening char by char is a correct conversion
  // to UTF-16.
  return std::u16string(text, text + length);
}

namespace {

// Takes 64 bits so that the SHORT, LONG, enum and unsigned 16-bit values passed to it all keep
// their value and sign.
std::u16string Number(int64_t value) {
  const std::string text = std::to_string(value);
  return std::u16string(text.begin(), text.end());
}

// One instance writes one document. The Write methods call each other down the diagram and share
// two records: the keys already written, which decide between a full element and a link, and the
// objects whose children were written. Through most of them S_OK also means "nothing to write", so
// a failure code is kept for what must end the write.
class Writer {
 public:
  explicit Writer(IXMLDOMDocument* document) : document_(document) {}

  // Builds the tree in a fixed order: declaration, State attribute, Name, Open, Vision, layout,
  // then the root object with everything below it. The ZDiagram element joins the document only in
  // the last step, so a failure on the way leaves the document without a root element.
  HRESULT Write(IZDiagram* diagram, std::u16string_view encoding) {
    std::u16string declaration = u"version='1.0' encoding='";
    // The encoding is put between the quotes as given: "utf-8" yields version='1.0'
    // encoding='utf-8'.
    declaration.append(encoding).append(u"'");
    ComPtr<IXMLDOMProcessingInstruction> prolog;
    HRESULT hr = document_->createProcessingInstruction(Bstr(u"xml"), Bstr(declaration), prolog.Out());
    if (FAILED(hr)) return hr;
    // An XML declaration is valid only at the very start, so it goes in ahead of the root element.
    hr = document_->appendChild(prolog.Get(), nullptr);
    if (FAILED(hr)) return hr;
    ComPtr<IXMLDOMElement> root;
    hr = NewElement(u"ZDiagram", root.Out());
    if (FAILED(hr)) return hr;

    Bstr state;
    // An empty state leaves the attribute out, whereas an empty name below still gets its element.
    if (SUCCEEDED(diagram->get_State(state.Out())) && !state.Empty()) {
      hr = root->setAttribute(Bstr(u"State"), Variant(state.View()));
      if (FAILED(hr)) return hr;
    }
    Bstr name;
    if (SUCCEEDED(diagram->get_Name(name.Out()))) {
      hr = AppendText(root.Get(), u"Name", name.View());
      if (FAILED(hr)) return hr;
    }
    // The diagram type is kept so that a document read and written again opens the same way.
    Bstr open;
    // The test is on the pointer and not on the length: a null string leaves Open out, while a
    // string of no characters still gives an empty element.
    if (SUCCEEDED(diagram->get_Open(open.Out())) && open.Get()) {
      hr = AppendText(root.Get(), u"Open", open.View());
      if (FAILED(hr)) return hr;
    }
    hr = WriteVision(diagram, root.Get());
    if (FAILED(hr)) return hr;
    hr = WriteLayout(diagram, root.Get());
    if (FAILED(hr)) return hr;
    ComPtr<IZDgmObject> top;
    // A diagram without a root object is no error; its document simply ends after the layout.
    if (SUCCEEDED(diagram->get_Root(top.Out())) && top) {
      hr = WriteObject(top.Get(), u"ZObject", true, root.Get());
      if (FAILED(hr)) return hr;
    }
    return document_->appendChild(root.Get(), nullptr);
  }

 private:
  // The element belongs to the document but has no parent yet. Until a caller appends it, an early
  // return drops it together with whatever was put below it.
  HRESULT NewElement(const char16_t* name, IXMLDOMElement** element) {
    return document_->createElement(Bstr(name), element);
  }

  // Appends the element even when text is empty, only without a text node. A caller that wants
  // empty values left out has to test for them before the call.
  HRESULT AppendText(IXMLDOMNode* parent, const char16_t* name, std::u16string_view text) {
    ComPtr<IXMLDOMElement> element;
    HRESULT hr = NewElement(name, element.Out());
    if (FAILED(hr)) return hr;
    if (!text.empty()) {
      hr = element->put_text(Bstr(text));
      if (FAILED(hr)) return hr;
    }
    return parent->appendChild(element.Get(), nullptr);
  }

  // Any value other than zero counts as true, so both VARIANT_TRUE (-1) and 1 are written as True.
  HRESULT AppendBoolean(IXMLDOMNode* parent, const char16_t* name, VARIANT_BOOL value) {
    return AppendText(parent, name, value ? u"True" : u"False");
  }

  HRESULT AppendColour(IXMLDOMNode* parent, const char16_t* name, OLE_COLOR value) {
    std::u16string text;
    // A colour that cannot be translated is treated like a getter that failed: the element is left
    // out and the write goes on.
    if (FAILED(ColourText(value, &text))) return S_OK;
    return AppendText(parent, name, text);
  }

  // Writes the identifier of the diagram's vision. A diagram without the interface, without a
  // vision object or without an identifier is written without the element; once there is an
  // identifier, failing to turn it into text ends the write.
  HRESULT WriteVision(IZDiagram* diagram, IXMLDOMNode* root) {
    ComPtr<IZVision> vision;
    if (FAILED(diagram->QueryInterface(vision.Out()))) return S_OK;
    ComPtr<IZObject> object;
    if (FAILED(vision->get_Vision(object.Out())) || !object) return S_OK;
    ZID id{};
    if (FAILED(object->GetId(ZMASK_ID, &id))) return S_OK;
    Bstr text;
    HRESULT hr = ZIdToText(id, text.Out(), true);
    if (FAILED(hr)) return hr;
    return AppendText(root, u"Vision", text.View());
  }

  // The ZDiagramLayout element is appended whenever the diagram has the interface, even if none of
  // its getters answers. The flags are driven by a table of names and member pointers, whose order
  // is the order of the elements.
  HRESULT WriteLayout(IZDiagram* diagram, IXMLDOMNode* root) {
    ComPtr<IZDiagramLayout> layout;
    if (FAILED(diagram->QueryInterface(layout.Out()))) return S_OK;
    ComPtr<IXMLDOMElement> element;
    HRESULT hr = NewElement(u"ZDiagramLayout", element.Out());
    if (FAILED(hr)) return hr;
    struct Field {
      const char16_t* name;
      HRESULT (STDMETHODCALLTYPE IZDiagramLayout::*get)(VARIANT_BOOL*);
    };
    static constexpr Field kFields[] = {
        {u"ShowGrid", &IZDiagramLayout::get_ShowGrid},
        {u"HorizontalGrid", &IZDiagramLayout::get_HorizontalGrid},
        {u"VerticalGrid", &IZDiagramLayout::get_VerticalGrid},
        {u"FillFirstRow", &IZDiagramLayout::get_FillFirstRow},
        {u"FillFirstColumn", &IZDiagramLayout::get_FillFirstColumn},
    };
    for (const Field& field : kFields) {
      VARIANT_BOOL value = VARIANT_FALSE;
      if (FAILED((layout.Get()->*field.get)(&value))) continue;
      hr = AppendBoolean(element.Get(), field.name, value);
      if (FAILED(hr)) return hr;
    }
    return root->appendChild(element.Get(), nullptr);
  }

  // Writes one object under the given element name and is the point where all recursion meets. The
  // first object with key A gets Key="A" and its parts; a later one with that key gets only
  // Link="A". With descend false, as for list items and flow ends, no children follow.
  HRESULT WriteObject(IZDgmObject* object, const char16_t* name, bool descend, IXMLDOMNode* parent) {
    SHORT hidden = 0;
    // A hidden object is skipped with its parts and its whole subtree, and its key is not
    // recorded. An object that cannot tell its level counts as visible.
    if (SUCCEEDED(object->get_HiddenLevel(&hidden)) && hidden != 0) return S_OK;
    // COM promises one IUnknown pointer per object, whichever interface it is asked through, while
    // other interface pointers may differ. So only this one can serve to recognise the object
    // again in descended_.
    ComPtr<IUnknown> identity;
    HRESULT hr = object->QueryInterface(identity.Out());
    if (FAILED(hr)) return hr;
    ComPtr<IXMLDOMElement> element;
    hr = NewElement(name, element.Out());
    if (FAILED(hr)) return hr;
    Bstr key;
    // Without a key there is nothing a link could name, so such an object is written in full each
    // time it is met.
    bool full = true;
    if (SUCCEEDED(object->get_Key(key.Out()))) {
      // The key is recorded before the parts are written. A flow among those parts that leads back
      // to this object then finds the key and writes a link, which ends the recursion. Keys are
      // compared by their sort key, so two spellings with equal sort keys count as one object.
      full = written_keys_.insert(DgmSortKey(lcid_, key.View())).second;
      hr = element->setAttribute(Bstr(full ? u"Key" : u"Link"), Variant(key.View()));
      if (FAILED(hr)) return hr;
    }
    if (full) {
      hr = WriteParts(object, element.Get());
      if (FAILED(hr)) return hr;
    }
    // An object's children are written once, under the first element of it that descends: a
    // link stands for the object with the children written under its key (the reader reads
    // nothing below a link), and an object without a key met again is written without them.
    // So an object shared by many parents, or its own ancestor, costs one walk of its
    // children, and the document grows with the objects and links, not with the paths.
    if (descend && full && descended_.try_emplace(identity.Get(), identity).second) {
      // The element name is handed down, so the whole tree below a ZObject consists of ZObject
      // elements.
      hr = WriteChildren(object, name, element.Get());
      if (FAILED(hr)) return hr;
    }
    // The element is attached after its parts and children are complete, so a failure below leaves
    // no half-written object in the parent.
    return parent->appendChild(element.Get(), nullptr);
  }

  // Walks the children as a linked list: the object's browser gives the first child, then each
  // child's own browser gives the next sibling. A getter that fails, or a child without a browser,
  // ends the list quietly and keeps the children written so far.
  HRESULT WriteChildren(IZDgmObject* object, const char16_t* name, IXMLDOMNode* element) {
    ComPtr<IZDgmBrowser> browser;
    if (FAILED(object->QueryInterface(browser.Out()))) return S_OK;
    ComPtr<IZDgmObject> child;
    if (FAILED(browser->get_FirstChild(child.Out()))) return S_OK;
    while (child) {
      // The sibling is asked of the child itself and not of its element, so a hidden child, which
      // writes nothing, does not cut off those after it.
      HRESULT hr = WriteObject(child.Get(), name, true, element);
      if (FAILED(hr)) return hr;
      ComPtr<IZDgmBrowser> child_browser;
      if (FAILED(child->QueryInterface(child_browser.Out()))) break;
      ComPtr<IZDgmObject> next;
      if (FAILED(child_browser->get_NextSibling(next.Out()))) break;
      child = std::move(next);
    }
    return S_OK;
  }

  // Writes what an object holds apart from its key and children. Called only for a full element,
  // never for a link.
  HRESULT WriteParts(IZDgmObject* object, IXMLDOMElement* element) {
    struct TextPart {
      const char16_t* name;
      HRESULT (STDMETHODCALLTYPE IZDgmObject::*get)(BSTR*);
    };
    static constexpr TextPart kTexts[] = {
        {u"Id", &IZDgmObject::get_Id},     {u"IdState", &IZDgmObject::get_IdState},
        {u"Text", &IZDgmObject::get_Text}, {u"Description", &IZDgmObject::get_Description},
        {u"Open", &IZDgmObject::get_Open},
    };
    HRESULT hr = S_OK;
    for (const TextPart& part : kTexts) {
      Bstr text;
      // An empty text is left out here, unlike the ObjectInfo fields, which are written even when
      // empty.
      if (FAILED((object->*part.get)(text.Out())) || text.Empty()) continue;
      hr = AppendText(element, part.name, text.View());
      if (FAILED(hr)) return hr;
    }
    // The constant is enough: WriteObject has already returned for any object that reported
    // another level. One whose getter failed is written as 0 too.
    hr = AppendText(element, u"HiddenLeveL", u"0");
    if (FAILED(hr)) return hr;
    SHORT project = 0;
    if (SUCCEEDED(object->get_ProjectLevel(&project))) {
      hr = AppendText(element, u"ProjectLeveL", Number(project));
      if (FAILED(hr)) return hr;
    }
    VARIANT_BOOL multiline = VARIANT_FALSE;
    if (SUCCEEDED(object->get_Multiline(&multiline))) {
      hr = AppendBoolean(element, u"Multiline", multiline);
      if (FAILED(hr)) return hr;
    }
    // The order of this list is the order of the elements. All entries must share one signature,
    // as they are called through the same member pointer type. The responsibles and flow parts
    // lead back into WriteObject.
    for (auto part : {&Writer::WritePoint, &Writer::WriteSize, &Writer::WriteHierarchy, &Writer::WriteInfo,
                      &Writer::WriteLayoutPart, &Writer::WriteResponsibles, &Writer::WriteFlows,
                      &Writer::WriteFlow}) {
      hr = (this->*part)(object, element);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }

  /// Appends the element made by fill to parent, when the object answers I.
  template <class I, class Fill>
  HRESULT Part(IZDgmObject* object, IXMLDOMNode* parent, const char16_t* name, Fill fill) {
    ComPtr<I> part;
    // An object that lacks the interface gets no element at all, so the presence of the element
    // tells which interfaces the object had.
    if (FAILED(object->QueryInterface(part.Out()))) return S_OK;
    ComPtr<IXMLDOMElement> element;
    HRESULT hr = NewElement(name, element.Out());
    if (FAILED(hr)) return hr;
    // The element is not attached yet while fill works on it. If fill returns S_OK without adding
    // anything, an empty element is still appended: an object with IZDgmFlows but no lists gets an
    // empty ZFlows.
    hr = fill(part.Get(), element.Get());
    if (FAILED(hr)) return hr;
    return parent->appendChild(element.Get(), nullptr);
  }

  // Both coordinates come from a single call, so they are written together or, when it fails, the
  // ZPoint element stays empty.
  HRESULT WritePoint(IZDgmObject* object, IXMLDOMElement* parent) {
    return Part<IZPoint>(object, parent, u"ZPoint", [&](IZPoint* point, IXMLDOMElement* element) -> HRESULT {
      tagPOINT value{};
      if (FAILED(point->GetPoint(&value))) return S_OK;
      HRESULT hr = AppendText(element, u"X", Number(value.x));
      if (FAILED(hr)) return hr;
      return AppendText(element, u"Y", Number(value.y));
    });
  }

  // Width and height are separate getters, so one may be written without the other. The shared
  // variable is read only after a getter has succeeded.
  HRESULT WriteSize(IZDgmObject* object, IXMLDOMElement* parent) {
    return Part<IZSize>(object, parent, u"ZSize", [&](IZSize* size, IXMLDOMElement* element) -> HRESULT {
      LONG value = 0;
      if (SUCCEEDED(size->get_CX(&value))) {
        HRESULT hr = AppendText(element, u"CX", Number(value));
        if (FAILED(hr)) return hr;
      }
      if (SUCCEEDED(size->get_CY(&value))) return AppendText(element, u"CY", Number(value));
      return S_OK;
    });
  }

  HRESULT WriteHierarchy(IZDgmObject* object, IXMLDOMElement* parent) {
    return Part<IZHierarchicalInfo>(object, parent, u"ZHierarchicalInfo",
                                    [&](IZHierarchicalInfo* info, IXMLDOMElement* element) -> HRESULT {
                                      VARIANT_BOOL value = VARIANT_FALSE;
                                      if (SUCCEEDED(info->get_Collapsed(&value))) {
                                        HRESULT hr = AppendBoolean(element, u"Collapsed", value);
                                        if (FAILED(hr)) return hr;
                                      }
                                      // Reset, so that a getter that succeeds without setting its
                                      // result yields False and not the value of Collapsed.
                                      value = VARIANT_FALSE;
                                      if (SUCCEEDED(info->get_Beside(&value)))
                                        return AppendBoolean(element, u"Beside", value);
                                      return S_OK;
                                    });
  }

  // Does not go through Part, because the info is a separate object handed out by a getter and not
  // another interface of the object itself. A failed getter or a null info leaves ZObjectInfo out.
  HRESULT WriteInfo(IZDgmObject* object, IXMLDOMElement* parent) {
    ComPtr<IZDgmObjectInfo> info;
    if (FAILED(object->get_ObjectInfo(info.Out())) || !info) return S_OK;
    ComPtr<IXMLDOMElement> element;
    HRESULT hr = NewElement(u"ZObjectInfo", element.Out());
    if (FAILED(hr)) return hr;
    using I = IZDgmObjectInfo;
    struct Field {
      const char16_t* name;
      HRESULT (STDMETHODCALLTYPE I::*get)(BSTR*);
    };
    static constexpr Field kFields[] = {
        {u"Class", &I::get_Class},
        {u"Format", &I::get_Format},
        {u"NameClass", &I::get_NameClass},
        {u"NameFormat", &I::get_NameFormat},
        {u"NameState", &I::get_NameState},
        {u"NameFolder", &I::get_NameFolder},
        {u"NameStateClass", &I::get_NameStateClass},
        {u"NameFolderClass", &I::get_NameFolderClass},
        {u"CreateDate", &I::get_CreateDate},
        {u"CreateUser", &I::get_CreateUser},
        {u"UpdateDate", &I::get_UpdateDate},
        {u"UpdateUser", &I::get_UpdateUser},
        {u"DeleteDate", &I::get_DeleteDate},
        {u"DeleteUser", &I::get_DeleteUser},
        {u"ApplyDate", &I::get_ApplyDate},
        {u"ApplyUser", &I::get_ApplyUser},
    };
    // Only a failing getter drops a field; an empty string still gives an empty element.
    for (const Field& field : kFields) {
      Bstr text;
      if (FAILED((info.Get()->*field.get)(text.Out()))) continue;
      hr = AppendText(element.Get(), field.name, text.View());
      if (FAILED(hr)) return hr;
    }
    return parent->appendChild(element.Get(), nullptr);
  }

  // The getters here are compared with S_OK and not tested with SUCCEEDED: a success code such as
  // S_FALSE also leaves the element out, so a value is written only when the layout plainly
  // returned one.
  HRESULT WriteLayoutPart(IZDgmObject* object, IXMLDOMElement* parent) {
    return Part<IZLayout>(object, parent, u"ZLayout", [&](IZLayout* layout, IXMLDOMElement* element) -> HRESULT {
      SHORT alignment = 0;
      HRESULT hr = S_OK;
      if (layout->get_Alignment(&alignment) == S_OK) {
        hr = AppendText(element, u"Alignment", Number(alignment));
        if (FAILED(hr)) return hr;
      }
      OLE_COLOR colour = 0;
      if (layout->get_FillColor(&colour) == S_OK) {
        hr = AppendColour(element, u"FillColor", colour);
        if (FAILED(hr)) return hr;
      }
      // The variable still holds the fill colour here, but it is read only if this getter returns
      // S_OK.
      if (layout->get_ForeColor(&colour) == S_OK) {
        hr = AppendColour(element, u"ForeColor", colour);
        if (FAILED(hr)) return hr;
      }
      ComPtr<IFontDisp> font;
      if (layout->get_Font(font.Out()) == S_OK && font) return WriteFont(font.Get(), element);
      return S_OK;
    });
  }

  // IFontDisp is the dispatch side of a font and has no typed getters, so the properties are read
  // through IFont. A font object without that interface is left out.
  HRESULT WriteFont(IFontDisp* font_disp, IXMLDOMElement* parent) {
    ComPtr<IFont> font;
    if (FAILED(font_disp->QueryInterface(font.Out()))) return S_OK;
    ComPtr<IXMLDOMElement> element;
    HRESULT hr = NewElement(u"Font", element.Out());
    if (FAILED(hr)) return hr;
    Bstr face;
    if (SUCCEEDED(font->get_Name(face.Out()))) {
      hr = AppendText(element.Get(), u"Face", face.View());
      if (FAILED(hr)) return hr;
    }
    CY size{};
    if (SUCCEEDED(font->get_Size(&size))) {
      hr = AppendText(element.Get(), u"Size", FontSizeText(size));
      if (FAILED(hr)) return hr;
    }
    struct Style {
      const char16_t* name;
      HRESULT (STDMETHODCALLTYPE IFont::*get)(BOOL*);
    };
    static constexpr Style kStyles[] = {
        {u"Bold", &IFont::get_Bold},
        {u"Italic", &IFont::get_Italic},
        {u"Underline", &IFont::get_Underline},
        {u"Strikethrough", &IFont::get_Strikethrough},
    };
    // Only styles that are on are written, as "1". A missing element therefore means off, or a
    // getter that failed.
    for (const Style& style : kStyles) {
      BOOL on = FALSE;
      if (FAILED((font.Get()->*style.get)(&on)) || !on) continue;
      hr = AppendText(element.Get(), style.name, u"1");
      if (FAILED(hr)) return hr;
    }
    return parent->appendChild(element.Get(), nullptr);
  }

  /// Writes each object of a list (without children) as ZObject under a new element name.
  HRESULT AppendList(IZDgmObjects* list, const char16_t* name, IXMLDOMElement* parent) {
    ComPtr<IXMLDOMElement> element;
    HRESULT hr = NewElement(name, element.Out());
    if (FAILED(hr)) return hr;
    LONG count = 0;
    // The list element is appended even when the count fails or is zero. Indexes start at 0, and
    // an item that fails or is null is passed over without ending the list.
    if (SUCCEEDED(list->get_Count(&count))) {
      for (LONG i = 0; i < count; ++i) {
        ComPtr<IZDgmObject> item;
        if (FAILED(list->get_Item(i, item.Out())) || !item) continue;
        // Passing false for descend keeps a list from pulling in the subtrees of its items. Items
        // whose key was written before become links.
        hr = WriteObject(item.Get(), u"ZObject", false, element.Get());
        if (FAILED(hr)) return hr;
      }
    }
    return parent->appendChild(element.Get(), nullptr);
  }

  // Nests the list as ZResponsible, then Responsibles, then one ZObject per object. With no list,
  // ZResponsible stays empty.
  HRESULT WriteResponsibles(IZDgmObject* object, IXMLDOMElement* parent) {
    return Part<IZDgmResponsible>(object, parent, u"ZResponsible",
                                  [&](IZDgmResponsible* part, IXMLDOMElement* element) -> HRESULT {
                                    ComPtr<IZDgmObjects> list;
                                    if (FAILED(part->get_Responsibles(list.Out())) || !list) return S_OK;
                                    return AppendList(list.Get(), u"Responsibles", element);
                                  });
  }

  HRESULT WriteFlows(IZDgmObject* object, IXMLDOMElement* parent) {
    return Part<IZDgmFlows>(object, parent, u"ZFlows", [&](IZDgmFlows* flows, IXMLDOMElement* element) -> HRESULT {
      ComPtr<IZDgmObjects> list;
      if (SUCCEEDED(flows->get_InnerFlows(list.Out())) && list) {
        HRESULT hr = AppendList(list.Get(), u"InnerFlows", element);
        if (FAILED(hr)) return hr;
      }
      // The inner list is released and the pointer emptied before it is used again, so the test
      // below speaks of the outer flows alone.
      list.Reset();
      if (SUCCEEDED(flows->get_OuterFlows(list.Out())) && list) return AppendList(list.Get(), u"OuterFlows", element);
      return S_OK;
    });
  }

  // Writes an object that is itself a flow: the objects it joins first, then its captions, its
  // format and its line. Each value depends on its own getter, so one that fails does not hold
  // back the rest.
  HRESULT WriteFlow(IZDgmObject* object, IXMLDOMElement* parent) {
    return Part<IZDgmFlow>(object, parent, u"ZFlow", [&](IZDgmFlow* flow, IXMLDOMElement* element) -> HRESULT {
      struct End {
        const char16_t* name;
        HRESULT (STDMETHODCALLTYPE IZDgmFlow::*get)(IZDgmObject**);
      };
      static constexpr End kEnds[] = {
          {u"Source", &IZDgmFlow::get_Source},
          {u"Target", &IZDgmFlow::get_Target},
          {u"Component", &IZDgmFlow::get_Component},
      };
      HRESULT hr = S_OK;
      for (const End& end : kEnds) {
        ComPtr<IZDgmObject> item;
        if (FAILED((flow->*end.get)(item.Out())) || !item) continue;
        // The end's role becomes the element name in place of ZObject. If the source has key A and
        // was written before, the result is a Source element with Link="A" and nothing below it.
        hr = WriteObject(item.Get(), end.name, false, element);
        if (FAILED(hr)) return hr;
      }
      Bstr text;
      if (SUCCEEDED(flow->get_From(text.Out()))) {
        hr = AppendText(element, u"From", text.View());
        if (FAILED(hr)) return hr;
      }
      if (SUCCEEDED(flow->get_To(text.Out()))) {
        hr = AppendText(element, u"To", text.View());
        if (FAILED(hr)) return hr;
      }
      ZDgmFlowFormat format = zlvDgmFlowNothing;
      if (SUCCEEDED(flow->get_Format(&format))) {
        hr = AppendText(element, u"Format", Number(format));
        if (FAILED(hr)) return hr;
      }
      VARIANT_BOOL flag = VARIANT_FALSE;
      if (SUCCEEDED(flow->get_Alternate(&flag))) {
        hr = AppendBoolean(element, u"Alternate", flag);
        if (FAILED(hr)) return hr;
      }
      // Reset for the same reason as in WriteHierarchy: the value of Alternate must not show up
      // under AlternateText.
      flag = VARIANT_FALSE;
      if (SUCCEEDED(flow->get_AlternateText(&flag))) {
        hr = AppendBoolean(element, u"AlternateText", flag);
        if (FAILED(hr)) return hr;
      }
      if (SUCCEEDED(flow->get_Legend(text.Out()))) {
        hr = AppendText(element, u"Legend", text.View());
        if (FAILED(hr)) return hr;
      }
      // The four line getters return different types; the template parameter is deduced from each
      // member pointer.
      hr = AppendLine(flow, &IZDgmFlow::get_TypeLine, u"TypeLine", element);
      if (FAILED(hr)) return hr;
      hr = AppendLine(flow, &IZDgmFlow::get_WidthLine, u"WidthLine", element);
      if (FAILED(hr)) return hr;
      hr = AppendLine(flow, &IZDgmFlow::get_BeginArrow, u"BeginArrow", element);
      if (FAILED(hr)) return hr;
      hr = AppendLine(flow, &IZDgmFlow::get_EndArrow, u"EndArrow", element);
      if (FAILED(hr)) return hr;
      OLE_COLOR colour = 0;
      if (SUCCEEDED(flow->get_ColorLine(&colour))) return AppendColour(element, u"ColorLine", colour);
      return S_OK;
    });
  }

  /// The line fields are written as unsigned 16-bit values.
  template <class E>
  HRESULT AppendLine(IZDgmFlow* flow, HRESULT (STDMETHODCALLTYPE IZDgmFlow::*get)(E*), const char16_t* name,
                     IXMLDOMElement* element) {
    E value{};
    if (FAILED((flow->*get)(&value))) return S_OK;
    // The cast wraps a negative value into the unsigned range: -1 is written as 65535.
    return AppendText(element, name, Number(static_cast<uint16_t>(value)));
  }

  // Borrowed and not counted, so the document must outlive the writer.
  IXMLDOMDocument* document_;
  // Read once, so that all sort keys of a document are made under the same locale and can be
  // compared.
  const LCID lcid_ = GetUserDefaultLCID();
  // Holds sort keys and not the key texts, matching the comparison made in WriteObject.
  std::unordered_set<std::string> written_keys_;
  /// The objects whose children were written, held so that no other object takes the address
  /// of one while the document is written (a live diagram may make its nodes as it is walked).
  std::unordered_map<IUnknown*, ComPtr<IUnknown>> descended_;
};

}  // namespace

// Each call gets a new Writer, so a link can only name a key written in the same document. The
// document must come without a root element, since XML allows just one and Write appends its own
// at the end.
HRESULT WriteDiagram(IZDiagram* diagram, IXMLDOMDocument* document, std::u16string_view encoding) {
  Writer writer(document);
  return writer.Write(diagram, encoding);
}

}  // namespace dgmdoc
