// The element operations of activity documents over the DOM: loading stored documents (with
// and without declaration), booleans, nids, keys, lists and fragments.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/shared/zshared.h"
#include "diagrams/src/activity_elements.h"
#include "diagrams/src/content_document.h"
#include "platform/com/com_runtime.h"
#include "platform/com/stream.h"
#include "platform/com/variant.h"
#include "platform/sys/text.h"
#include "testing/hr_matchers.h"

namespace zelvo::zdiagram {
namespace {

// The length comes from the BSTR itself, so text with embedded nulls is kept whole; a null BSTR,
// which is how COM may hand out an empty string, reads as "".
std::string Utf8(BSTR text) {
  return text ? Utf16ToUtf8(std::u16string_view(text, SysStringLen(text))) : "";
}

ComPtr<IStream> StreamOf(const std::string& text) {
  ComPtr<IStream> stream;
  // TRUE ties the memory block to the stream, so releasing the last reference frees it and the
  // tests have nothing to clean up.
  EXPECT_HR(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, stream.Out()));
  ULONG written = 0;
  EXPECT_HR(S_OK, stream->Write(text.data(), static_cast<ULONG>(text.size()), &written));
  // Writing leaves the position at the end of the stream; without this seek a loader would start
  // there and find no text.
  LARGE_INTEGER start{};
  EXPECT_HR(S_OK, stream->Seek(start, STREAM_SEEK_SET, nullptr));
  return stream;
}

class ActivityElementsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitialize(nullptr);
    // Error information belongs to the thread and outlives a test, so it is cleared on both sides
    // to keep one test's failure out of the next.
    SetErrorInfo(0, nullptr);
  }
  void TearDown() override {
    // The DOM objects must go before CoUninitialize. Left to the fixture's destructor, they would
    // be released after COM has shut down on this thread.
    document_.Reset();
    root_.Reset();
    SetErrorInfo(0, nullptr);
    CoUninitialize();
  }
  // Each call starts from a fresh document, so a test may load several texts in turn. The stream
  // is a temporary that lives until the loader returns.
  HRESULT Load(const std::string& text) {
    EXPECT_HR(S_OK, NewContentDocument(&document_));
    return LoadActivityDocument(StreamOf(text).Get(), document_.Get(), &root_);
  }
  /// The element the XPath selects.
  ComPtr<IXMLDOMNode> At(const char16_t* path) {
    ComPtr<IXMLDOMNode> node;
    EXPECT_HR(S_OK, document_->selectSingleNode(Bstr(path).Get(), node.Out())) << Utf16ToUtf8(path);
    return node;
  }
  std::string Xml(IXMLDOMNode* node) {
    Bstr xml;
    EXPECT_HR(S_OK, node->get_xml(xml.Out()));
    return Utf8(xml.Get());
  }
  std::string Key(IXMLDOMNode* node) {
    Bstr key;
    EXPECT_HR(S_OK, GetKey(node, key.Out()));
    return Utf8(key.Get());
  }

  ComPtr<IXMLDOMDocument2> document_;
  ComPtr<IXMLDOMNode> root_;
};

TEST_F(ActivityElementsTest, StoredDocumentsAreReadFromTheirDocumentElement) {
  struct Case {
    const char* text;
    HRESULT expected;
  };
  // The third text shows that element names match without regard to case and that the root element
  // need not be the first child. The rejected ones fail in three ways: text that does not parse,
  // another document element, and an "Ac" without "Root".
  const Case cases[] = {
      {"<Ac><Root/><blockquote><p key=\"A\">x</p></blockquote></Ac>", S_OK},
      // Saved once: the declaration loads as the first child.
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Ac><Root/></Ac>\r\n", S_OK},
      {"<!-- a note --><AC><x/><ROOT/></AC>", S_OK},
      {"not xml at all", ZDGM_E_NOT_A_DOCUMENT},
      {"<Vision><Root/></Vision>", ZDGM_E_NOT_A_DOCUMENT},
      {"<Ac><p/></Ac>", ZDGM_E_NOT_A_DOCUMENT},
      {"<!DOCTYPE Ac [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><Ac><Root>&e;</Root></Ac>", S_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_HR(c.expected, Load(c.text));
    // root_ still holds the previous case's element when Load is called, so a rejected text must
    // also clear it, not merely return the error.
    EXPECT_EQ(c.expected == S_OK, static_cast<bool>(root_));
    if (root_) {
      EXPECT_TRUE(IsElementNamed(root_.Get(), u"ROOT"));
      // Only the last case has anything inside its root element, an external entity reference; it
      // has to load as empty text and without an error.
      Bstr text;
      EXPECT_HR(S_OK, root_->get_text(text.Out()));
      EXPECT_EQ("", Utf8(text.Get()));  // no external entity is read
    }
  }
  // Without content: "Ac" holding an empty "Root".
  ASSERT_HR(S_OK, NewContentDocument(&document_));
  // A null stream stands for an object without content. The loader then builds the minimal
  // document in the caller's DOM and still answers S_OK.
  ASSERT_HR(S_OK, LoadActivityDocument(nullptr, document_.Get(), &root_));
  ComPtr<IXMLDOMElement> ac;
  ASSERT_HR(S_OK, document_->get_documentElement(ac.Out()));
  EXPECT_EQ("<Ac><Root/></Ac>", Xml(ac.Get()));
}

TEST_F(ActivityElementsTest, BooleansReadAbsentAsFalseAndRoundTrip) {
  ASSERT_HR(S_OK,
            Load("<Ac><Root/><blockquote><p key=\"1\" Collapsed=\"True\" Beside=\"0\"/>"
                 "<p key=\"2\" Collapsed=\"-1\" Beside=\"nonsense\"/><p key=\"3\"/></blockquote></Ac>"));
  struct Case {
    const char16_t* path;
    const char16_t* name;
    HRESULT hr;
    VARIANT_BOOL value;
  };
  const Case cases[] = {
      {u"//p[@key='1']", u"Collapsed", S_OK, VARIANT_TRUE},
      {u"//p[@key='1']", u"Beside", S_OK, VARIANT_FALSE},
      {u"//p[@key='2']", u"Collapsed", S_OK, VARIANT_TRUE},
      {u"//p[@key='2']", u"Beside", DISP_E_TYPEMISMATCH, 0},
      {u"//p[@key='3']", u"Collapsed", S_OK, VARIANT_FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.path) + " " + Utf16ToUtf8(c.name));
    // 1 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a getter that succeeds without
    // writing the value fails the comparison below.
    VARIANT_BOOL value = 1;
    EXPECT_HR(c.hr, GetBoolAttribute(At(c.path).Get(), c.name, &value));
    if (c.hr == S_OK) {
      EXPECT_EQ(c.value, value);
    }
  }
  // Writing creates the attribute or changes it; only 0xFFFF in the low bits is true.
  struct Write {
    LONG written;
    VARIANT_BOOL read;
  };
  // The value is cut to 16 bits: 0x1FFFF keeps 0xFFFF, which is VARIANT_TRUE, while 1 keeps 0x0001
  // and is stored as false even though it is not zero.
  for (const Write& w : {Write{VARIANT_TRUE, VARIANT_TRUE}, Write{1, VARIANT_FALSE},
                         Write{0x1FFFF, VARIANT_TRUE}, Write{0, VARIANT_FALSE}}) {
    SCOPED_TRACE(w.written);
    // On the first pass key 1 already has the attribute and key 3 does not, so both changing and
    // creating it are covered.
    for (const char16_t* path : {u"//p[@key='1']", u"//p[@key='3']"}) {
      ASSERT_HR(S_OK, SetBoolAttribute(At(path).Get(), u"Beside", w.written));
      // A new document over the saved text reads the same.
      Bstr xml;
      ASSERT_HR(S_OK, document_->get_xml(xml.Out()));
      ComPtr<IXMLDOMDocument2> again;
      ASSERT_HR(S_OK, NewContentDocument(&again));
      VARIANT_BOOL loaded = VARIANT_FALSE;
      ASSERT_HR(S_OK, again->loadXML(xml.Get(), &loaded));
      ComPtr<IXMLDOMNode> element;
      ASSERT_HR(S_OK, again->selectSingleNode(Bstr(path).Get(), element.Out()));
      VARIANT_BOOL value = 1;
      EXPECT_HR(S_OK, GetBoolAttribute(element.Get(), u"Beside", &value));
      EXPECT_EQ(w.read, value);
    }
  }
}

TEST_F(ActivityElementsTest, NidsInEitherIdentifierFormAndNothingElse) {
  const ZID id = MakeGuid("01234567-89AB-CDEF-0123-456789ABCDEF");
  Bstr text;
  // The unbraced form is taken from ZIdToText instead of being spelled out, so the parser is held
  // to the text the shared code really produces.
  ASSERT_HR(S_OK, ZIdToText(id, text.Out(), false));
  struct Case {
    std::u16string nid;
    bool parsed;
    ZID id;
  };
  const std::u16string digits(text.Get(), SysStringLen(text.Get()));
  std::u16string lower = digits;
  // In ASCII a lower-case letter lies 32 above its capital ('A' 65, 'a' 97); the range test leaves
  // the decimal digits as they are.
  for (char16_t& c : lower) c = static_cast<char16_t>(c >= u'A' && c <= u'F' ? c + 32 : c);
  const Case cases[] = {
      {u"{01234567-89AB-CDEF-0123-456789ABCDEF}", true, id},
      {u"{01234567-89ab-cdef-0123-456789abcdef}", true, id},
      {digits, true, id},
      {lower, true, id},
      {u".rinvoke", true, ZIdKey(".rinvoke")},
      {u"", false, {}},
      {digits.substr(1), false, {}},
      {digits + u"0", false, {}},
      {u"ZZ" + digits.substr(2), false, {}},
      {u"{01234567-89AB-CDEF-0123-456789ABCDEF", false, {}},
      {u"{not a guid at all, but 38 characters}", false, {}},
      {u".Not a key", false, {}},
      {u".waytoolongforatypekey", false, {}},
  };
  // Most rejected texts are near misses: one digit short, one too many, two non-hex letters at the
  // right length, a missing closing brace. The 38-character one has the braces and length of a
  // GUID, so a check of the shape alone would let it through.
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.nid));
    ZID parsed{};
    EXPECT_EQ(c.parsed, ParseNid(c.nid, &parsed));
    // Compared for rejected texts as well: their expected identifier is all zero, so a failed
    // parse must not leave a half-read value in the output.
    EXPECT_TRUE(InlineIsEqualZID(c.id, parsed));
  }
  // ReadNid raises: no attribute, or a text that names nothing.
  ASSERT_HR(S_OK, Load("<Ac><Root/><blockquote><ZObject key=\"1\"/><ZObject key=\"2\" nid=\"xyz\"/>"
                       "</blockquote></Ac>"));
  ZID read{};
  // The two failures stay distinct: an element without the attribute gives one code, an attribute
  // whose text is no identifier gives another.
  EXPECT_HR(ZDGM_E_NO_ATTRIBUTE, ReadNid(At(u"//ZObject[@key='1']").Get(), &read));
  EXPECT_HR(ZDGM_E_NID_NOT_FOUND, ReadNid(At(u"//ZObject[@key='2']").Get(), &read));
  EXPECT_HR(ZDGM_E_NO_ATTRIBUTE, GetKey(root_.Get(), text.Out()));
}

TEST_F(ActivityElementsTest, RenewedKeysAreNewAndOnlyWhereThereWereKeys) {
  ASSERT_HR(S_OK, Load("<Ac><Root/><blockquote><p key=\"A\">t</p><blockquote><p key=\"B\"/>"
                       "<x/><ZObject key=\"C\" nid=\"1\"/></blockquote></blockquote></Ac>"));
  ComPtr<IXMLDOMNode> list = At(u"/Ac/blockquote");
  // Called once on the outer list, it has to reach the nested list too, since B and C lie one
  // level further down.
  ASSERT_HR(S_OK, RenewKeys(list.Get()));
  std::set<std::string> keys;
  // The elements are found by text and structure because their old keys can no longer be used to
  // select them.
  for (const char16_t* path : {u"//p[text()='t']", u"//blockquote/blockquote/p", u"//ZObject"}) {
    const std::string key = Key(At(path).Get());
    // The old keys were one character long, so a length of 32 also proves that each was replaced.
    EXPECT_EQ(32u, key.size());
    EXPECT_EQ(std::string::npos, key.find_first_not_of("0123456789ABCDEF")) << key;
    keys.insert(key);
  }
  // A set drops duplicates, so three entries mean that the three new keys differ from one another.
  EXPECT_EQ(3u, keys.size());
  ComPtr<IXMLDOMNode> plain = At(u"//x");
  Bstr key;
  // Renewal must not hand a key to an element that had none, neither to x inside the list nor to
  // the root, which lies outside it.
  EXPECT_HR(ZDGM_E_NO_ATTRIBUTE, GetKey(plain.Get(), key.Out()));
  EXPECT_HR(ZDGM_E_NO_ATTRIBUTE, GetKey(root_.Get(), key.Out()));
}

TEST_F(ActivityElementsTest, ItemsArePlacedByThePositionsOwnElement) {
  // "gone" stands for an object whose relation is gone: an item without node. A place taken
  // from the index among the items would land one element off.
  const char kDocument[] =
      "<Ac><Root/><blockquote><p key=\"a\"/><ZObject key=\"gone\" nid=\"00\"/><p key=\"b\"/>"
      "<blockquote><p key=\"b1\"/></blockquote><p key=\"c\"/></blockquote></Ac>";
  struct Case {
    const char16_t* position;  // null: no position
    bool before;
    const char* order;  // keys of the outer list after the placement
  };
  const Case cases[] = {
      {u"//p[@key='b']", true, "a gone new b c"},
      {u"//p[@key='b']", false, "a gone b new c"},  // after b and its own list
      {u"//p[@key='c']", false, "a gone b c new"},
      {u"//p[@key='a']", true, "new a gone b c"},
      {nullptr, true, "a gone b c new"},
      {u"//p[@key='b1']", true, "a gone b c new"},  // not in this list: to the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.order));
    // Placing an item changes the document, so each case loads it again.
    ASSERT_HR(S_OK, Load(kDocument));
    ComPtr<IXMLDOMNode> item;
    ASSERT_HR(S_OK, NewItemElement(root_.Get(), u"p", u"nuevo", u"", &item));
    ComPtr<IXMLDOMElement> as_element;
    ASSERT_HR(S_OK, item.As(&as_element));
    // A fixed key makes the expected order strings possible.
    ASSERT_HR(S_OK, as_element->setAttribute(Bstr(u"key").Get(), Variant(u"new")));
    ComPtr<IXMLDOMNode> position = c.position ? At(c.position) : ComPtr<IXMLDOMNode>();
    ASSERT_HR(S_OK, PlaceItem(root_.Get(), item.Get(), position.Get(), c.before));
    ComPtr<IXMLDOMNodeList> items;
    // Only direct children with a key are selected, which leaves out the nested list and b1 inside
    // it but keeps "gone".
    ASSERT_HR(S_OK, document_->selectNodes(Bstr(u"/Ac/blockquote/*[@key]").Get(), items.Out()));
    std::string order;
    for (LONG i = 0;; ++i) {
      ComPtr<IXMLDOMNode> node;
      // Past the last item get_item answers S_FALSE rather than a failure, so the loop ends on
      // anything but S_OK.
      if (items->get_item(i, node.Out()) != S_OK) break;
      order += (order.empty() ? "" : " ") + Key(node.Get());
    }
    EXPECT_EQ(c.order, order);
  }
}

TEST_F(ActivityElementsTest, ListsAreMadeOnceAndSubListsMoveAlong) {
  ASSERT_HR(S_OK, Load("<Ac><Root/></Ac>"));
  ComPtr<IXMLDOMNode> list;
  // Without the create flag a missing list is a normal answer, S_FALSE, and nothing is added to
  // the document.
  EXPECT_HR(S_FALSE, ListOf(root_.Get(), false, &list));
  ComPtr<IXMLDOMNode> first, second;
  ASSERT_HR(S_OK, NewItemElement(root_.Get(), u"p", u"uno", u"", &first));
  ASSERT_HR(S_OK, PlaceItem(root_.Get(), first.Get(), nullptr, false));
  ASSERT_HR(S_OK, NewItemElement(root_.Get(), u"ZObject", u"", u".rinvoke", &second));
  // The first placement had to make the list; this one, before the first item, must reuse it,
  // which the count of 1 below checks.
  ASSERT_HR(S_OK, PlaceItem(root_.Get(), second.Get(), first.Get(), true));
  ComPtr<IXMLDOMNodeList> lists;
  ASSERT_HR(S_OK, document_->selectNodes(Bstr(u"//blockquote").Get(), lists.Out()));
  LONG count = 0;
  lists->get_length(&count);
  EXPECT_EQ(1, count);
  EXPECT_EQ("ZObject p", [&] {
    std::string names;
    // Walks the siblings from the first child; the loop has no step of its own, because node is
    // moved on at the end of the body. Names are joined in document order, so a stray element in
    // the list would show up in the string.
    for (ComPtr<IXMLDOMNode> node = At(u"/Ac/blockquote/*[1]"); node;) {
      Bstr name;
      node->get_nodeName(name.Out());
      names += (names.empty() ? "" : " ") + Utf8(name.Get());
      ComPtr<IXMLDOMNode> next;
      if (node->get_nextSibling(next.Out()) != S_OK) break;
      node = std::move(next);
    }
    return names;
  }());
  // A fragment from another document brings its own list along.
  ComPtr<IXMLDOMDocument2> fragment;
  ComPtr<IXMLDOMNode> item;
  ASSERT_HR(S_OK, LoadFragment(
                      Bstr(u"<Ac><p key=\"K1\">f</p><blockquote><p key=\"K2\">g</p></blockquote></Ac>").Get(),
                      &fragment, &item));
  // Loading a fragment gives its elements new keys, so pasting the same text twice cannot bring
  // one key into a document twice.
  EXPECT_NE("K1", Key(item.Get()));
  ASSERT_HR(S_OK, PlaceItem(root_.Get(), item.Get(), second.Get(), false));
  ComPtr<IXMLDOMNode> moved = At(u"/Ac/blockquote/p[text()='f']");
  ASSERT_TRUE(moved);
  ComPtr<IXMLDOMNode> moved_list;
  // An item's list is the blockquote that follows it as a sibling, not a child, so it has to be
  // moved together with the item to remain its list.
  ASSERT_HR(S_OK, ListOf(moved.Get(), false, &moved_list));
  EXPECT_EQ(32u, Key(At(u"/Ac/blockquote/blockquote/p").Get()).size());
  ComPtr<IXMLDOMNode> after;
  // The item and its list go in between the ZObject and "uno". If the list were left behind or put
  // at the end, "uno" would not come right after it.
  ASSERT_HR(S_OK, moved_list->get_nextSibling(after.Out()));
  EXPECT_EQ("uno", [&] {
    Bstr text;
    after->get_text(text.Out());
    return Utf8(text.Get());
  }());
  ComPtr<IXMLDOMDocument2> bad;
  // The first text does not parse; the second does, but its document element is not "Ac". Both
  // give the same error.
  EXPECT_HR(ZDGM_E_NOT_A_DOCUMENT, LoadFragment(Bstr(u"<Ac><p>").Get(), &bad, &item));
  EXPECT_HR(ZDGM_E_NOT_A_DOCUMENT, LoadFragment(Bstr(u"<p/>").Get(), &bad, &item));
}

TEST_F(ActivityElementsTest, FragmentsCarryTheElementAndItsList) {
  ASSERT_HR(S_OK, Load("<Ac><Root/><blockquote><p key=\"a\">x</p><p key=\"b\">y</p><blockquote><p key=\"c\"/>"
                       "</blockquote></blockquote></Ac>"));
  struct Case {
    const char16_t* path;
    const char* xml;
  };
  // An element followed by another item travels alone, as a does; b takes the list after it. The
  // root element brings the whole outer list, so its fragment equals the full document. Keys are
  // written unchanged here, as new ones are given only when a fragment is loaded.
  const Case cases[] = {
      {u"//p[@key='a']", "<Ac><p key=\"a\">x</p></Ac>"},
      {u"//p[@key='b']", "<Ac><p key=\"b\">y</p><blockquote><p key=\"c\"/></blockquote></Ac>"},
      {u"/Ac/Root",
       "<Ac><Root/><blockquote><p key=\"a\">x</p><p key=\"b\">y</p><blockquote><p key=\"c\"/></blockquote>"
       "</blockquote></Ac>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    Bstr xml;
    EXPECT_HR(S_OK, FragmentXml(At(c.path).Get(), xml.Out()));
    EXPECT_EQ(c.xml, Utf8(xml.Get()));
  }
  EXPECT_HR(E_POINTER, FragmentXml(root_.Get(), nullptr));
}

}  // namespace
}  // namespace zelvo::zdiagram
