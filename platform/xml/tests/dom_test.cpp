// The document object model through its interfaces: creating classes, building and changing
// trees, the text forms, node identity and lifetimes, loading, saving and typed values.
#include "platform/xml/dom.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/com_runtime.h"
#include "platform/com/enumerators.h"
#include "platform/com/safearray.h"
#include "platform/com/stream.h"
#include "platform/sys/text.h"
#include "platform/xml/sax.h"
#include "platform/xml/tests/bstr_text.h"
#include "testing/hr_matchers.h"

namespace {

// Literals here are UTF-8, so "é" may stand in them directly. As an argument the result is a
// temporary that lives until the call it is passed to has returned.
Bstr B(const char* utf8) {
  return Bstr::FromUtf8(utf8);
}

// As in the other helpers, a failed call is recorded but does not stop the test: the caller gets
// an empty string and its own comparison then fails too.
std::string XmlOf(IXMLDOMNode* node) {
  Bstr xml;
  EXPECT_HR(S_OK, node->get_xml(xml.Out()));
  return Utf8(xml);
}

std::string TextOf(IXMLDOMNode* node) {
  Bstr text;
  EXPECT_HR(S_OK, node->get_text(text.Out()));
  return Utf8(text);
}

std::string NameOf(IXMLDOMNode* node) {
  Bstr name;
  EXPECT_HR(S_OK, node->get_nodeName(name.Out()));
  return Utf8(name);
}

// COM promises one IUnknown pointer per object, while its other interface pointers may differ.
// Node identity is therefore compared through this and not through the pointers the tests hold.
ComPtr<IUnknown> IdentityOf(IUnknown* object) {
  ComPtr<IUnknown> identity;
  EXPECT_HR(S_OK, object->QueryInterface(IidOf<IUnknown>(), identity.OutVoid()));
  return identity;
}

ComPtr<IXMLDOMDocument2> NewDocument() {
  ComPtr<IXMLDOMDocument2> document;
  EXPECT_HR(S_OK, CreateDomDocument(document.Out()));
  return document;
}

// For texts that must load; a test of a failing load calls loadXML itself. The text is a C string
// and so ends at the first zero byte.
ComPtr<IXMLDOMDocument2> Parse(const char* text) {
  ComPtr<IXMLDOMDocument2> document = NewDocument();
  VARIANT_BOOL ok = VARIANT_FALSE;
  EXPECT_HR(S_OK, document->loadXML(B(text), &ok));
  EXPECT_EQ(VARIANT_TRUE, ok);
  return document;
}

// A query that matches nothing is a test failure here, since S_OK is expected. Callers that use
// the result directly depend on there being a match.
ComPtr<IXMLDOMNode> SelectOne(IXMLDOMNode* context, const char* query) {
  ComPtr<IXMLDOMNode> node;
  EXPECT_HR(S_OK, context->selectSingleNode(B(query), node.Out()));
  return node;
}

// Gives a null pointer, with a failure recorded, when the object does not answer for I.
template <class I>
ComPtr<I> As(IUnknown* object) {
  ComPtr<I> result;
  EXPECT_HR(S_OK, object->QueryInterface(IidOf<I>(), result.OutVoid()));
  return result;
}

// The process id keeps runs in parallel from overwriting each other's files; removing the file is
// up to the caller.
std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + "dom_" + std::to_string(getpid()) + "_" + name;
}

// Binary mode keeps CR LF and non-ASCII bytes as they are. A file that cannot be opened gives an
// empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// The bytes written to a memory stream.
std::string StreamBytes(IStream* stream) {
  // The writer leaves the position after its last byte, so the stream is rewound first.
  LARGE_INTEGER start{0};
  EXPECT_HR(S_OK, stream->Seek(start, STREAM_SEEK_SET, nullptr));
  std::string bytes;
  char buffer[4096];
  for (;;) {
    ULONG read = 0;
    // The end shows as S_OK with zero bytes read. The position is then at the end again: whoever
    // reads the stream next must rewind it, as WritesTheDeclaredEncoding does.
    EXPECT_HR(S_OK, stream->Read(buffer, sizeof buffer, &read));
    if (read == 0) break;
    bytes.append(buffer, read);
  }
  return bytes;
}

TEST(DomClassesTest, EveryDocumentClassIsBuiltIn) {
  struct Case {
    const char* name;
    const CLSID* clsid;
    const char16_t* selection_language;
  };
  // The version decides the default query language: XPath for 4.0 and XSLPattern for 3.0, with the
  // free-threaded classes following their plain counterparts.
  const Case cases[] = {
      {"DOMDocument40", &CLSID_DOMDocument40, u"XPath"},
      {"FreeThreadedDOMDocument40", &CLSID_FreeThreadedDOMDocument40, u"XPath"},
      {"DOMDocument30", &CLSID_DOMDocument30, u"XSLPattern"},
      {"FreeThreadedDOMDocument30", &CLSID_FreeThreadedDOMDocument30, u"XSLPattern"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<IXMLDOMDocument2> document;
    ASSERT_HR(S_OK, CoCreateInstance(*c.clsid, document.Out()));
    // The interfaces it descends from, and IDispatch, all answer.
    EXPECT_TRUE(As<IXMLDOMDocument>(document.Get()));
    EXPECT_TRUE(As<IXMLDOMNode>(document.Get()));
    EXPECT_TRUE(As<IDispatch>(document.Get()));
    // Starts as the opposite of the expected default, so the check fails if get_async writes
    // nothing.
    VARIANT_BOOL async = VARIANT_FALSE;
    EXPECT_HR(S_OK, document->get_async(&async));
    EXPECT_EQ(VARIANT_TRUE, async);
    Variant language;
    EXPECT_HR(S_OK, document->getProperty(B("SelectionLanguage"), language.Out()));
    ASSERT_EQ(VT_BSTR, language.vt);
    EXPECT_EQ(std::u16string_view(c.selection_language), std::u16string_view(language.bstrVal));
  }
}

TEST(DomBuildTest, BuildsATreeAndWritesItsText) {
  ComPtr<IXMLDOMDocument2> document = NewDocument();
  ComPtr<IXMLDOMProcessingInstruction> declaration;
  // The encoding is given on purpose, to show that get_xml leaves it out.
  ASSERT_HR(S_OK, document->createProcessingInstruction(B("xml"), B("version=\"1.0\" encoding=\"UTF-8\""),
                                                        declaration.Out()));
  ASSERT_HR(S_OK, document->appendChild(declaration.Get(), nullptr));

  ComPtr<IXMLDOMNode> root;
  // The prefix s is bound to the URI of the third argument; no declaration attribute is set, yet
  // the text written below has xmlns:s.
  ASSERT_HR(S_OK,
            document->createNode(Variant(LONG{NODE_ELEMENT}), B("s:Envelope"), B("urn:soap"), root.Out()));
  ASSERT_HR(S_OK, document->appendChild(root.Get(), nullptr));
  ComPtr<IXMLDOMElement> body;
  ASSERT_HR(S_OK, document->createElement(B("Body"), body.Out()));
  ASSERT_HR(S_OK, body->setAttribute(B("id"), Variant(LONG{7})));
  // The value needs three escapes in an attribute in double quotes: <, & and the quote itself.
  ASSERT_HR(S_OK, body->setAttribute(B("note"), Variant(u"a<b & \"c\"")));
  ASSERT_HR(S_OK, root->appendChild(body.Get(), nullptr));
  ComPtr<IXMLDOMText> text;
  ASSERT_HR(S_OK, document->createTextNode(B("x < y & é"), text.Out()));
  ASSERT_HR(S_OK, body->appendChild(text.Get(), nullptr));
  ComPtr<IXMLDOMComment> comment;
  ASSERT_HR(S_OK, document->createComment(B(" c "), comment.Out()));
  ASSERT_HR(S_OK, root->appendChild(comment.Get(), nullptr));
  ComPtr<IXMLDOMCDATASection> cdata;
  ASSERT_HR(S_OK, document->createCDATASection(B("<raw>"), cdata.Out()));
  ASSERT_HR(S_OK, root->appendChild(cdata.Get(), nullptr));

  // The declaration leaves out the encoding (the text is UTF-16) and top-level nodes end in
  // CRLF.
  EXPECT_EQ(
      "<?xml version=\"1.0\"?>\r\n"
      "<s:Envelope xmlns:s=\"urn:soap\"><Body id=\"7\" note=\"a&lt;b &amp; &quot;c&quot;\">x &lt; y &amp; "
      "é</Body>"
      "<!-- c --><![CDATA[<raw>]]></s:Envelope>\r\n",
      XmlOf(document.Get()));
  // An element's text carries the declarations it takes from its ancestors.
  ComPtr<IXMLDOMNode> inner;
  ASSERT_HR(S_OK,
            document->createNode(Variant(LONG{NODE_ELEMENT}), B("s:Header"), B("urn:soap"), inner.Out()));
  ASSERT_HR(S_OK, body->appendChild(inner.Get(), nullptr));
  // In the tree the declaration stands on the Envelope, but this text could not be parsed by
  // itself without it.
  EXPECT_EQ("<s:Header xmlns:s=\"urn:soap\"/>", XmlOf(inner.Get()));
  // The text is unescaped, and the empty Header just added contributes nothing to it.
  EXPECT_EQ("x < y & é", TextOf(body.Get()));
  EXPECT_EQ("id=\"7\"", XmlOf(SelectOne(body.Get(), "@id").Get()));
}

TEST(DomBuildTest, AnElementInNoNamespaceStaysThereUnderADefaultNamespace) {
  ComPtr<IXMLDOMDocument2> document = Parse("<r xmlns='urn:d'/>");
  ComPtr<IXMLDOMElement> root;
  ASSERT_HR(S_OK, document->get_documentElement(root.Out()));
  ComPtr<IXMLDOMElement> plain;
  ASSERT_HR(S_OK, document->createElement(B("plain"), plain.Out()));
  ASSERT_HR(S_OK, root->appendChild(plain.Get(), nullptr));
  ComPtr<IXMLDOMNode> in_default;
  ASSERT_HR(S_OK, document->createNode(Variant(LONG{NODE_ELEMENT}), B("same"), B("urn:d"), in_default.Out()));
  ASSERT_HR(S_OK, root->appendChild(in_default.Get(), nullptr));
  // Without xmlns="" the element plain would fall into urn:d when read back. The element same is
  // in urn:d already and needs no declaration.
  EXPECT_EQ("<r xmlns=\"urn:d\"><plain xmlns=\"\"/><same/></r>", XmlOf(root.Get()));

  // Read back, each keeps its namespace.
  ComPtr<IXMLDOMDocument2> again = Parse(XmlOf(document.Get()).c_str());
  // In XPath a name without a prefix means no namespace, whatever default the document declares.
  // So "plain" matches below only if xmlns="" did its work, and urn:d needs the prefix bound here.
  ASSERT_HR(S_OK, again->setProperty(B("SelectionNamespaces"), Variant(u"xmlns:d='urn:d'")));
  EXPECT_TRUE(SelectOne(again.Get(), "/d:r/plain"));
  EXPECT_TRUE(SelectOne(again.Get(), "/d:r/d:same"));
}

TEST(DomBuildTest, InsertsReplacesAndRemovesChildren) {
  ComPtr<IXMLDOMDocument2> document = Parse("<r><a/><b/><c/></r>");
  ComPtr<IXMLDOMNode> root = SelectOne(document.Get(), "/r");
  ComPtr<IXMLDOMNode> a = SelectOne(root.Get(), "a");
  ComPtr<IXMLDOMNode> b = SelectOne(root.Get(), "b");
  ComPtr<IXMLDOMNode> c = SelectOne(root.Get(), "c");

  ComPtr<IXMLDOMElement> n;
  ASSERT_HR(S_OK, document->createElement(B("n"), n.Out()));
  ComPtr<IXMLDOMNode> returned;
  // The reference child travels as a VARIANT holding an IUnknown, which is why the pointer is cast
  // before it is wrapped.
  ASSERT_HR(S_OK, root->insertBefore(n.Get(), Variant(static_cast<IUnknown*>(b.Get())), returned.Out()));
  EXPECT_EQ(IdentityOf(n.Get()), IdentityOf(returned.Get()));
  EXPECT_EQ("<r><a/><n/><b/><c/></r>", XmlOf(root.Get()));

  // Moving a node that is already in the tree takes it out of its old place.
  ASSERT_HR(S_OK, root->insertBefore(c.Get(), Variant(static_cast<IUnknown*>(a.Get())), nullptr));
  EXPECT_EQ("<r><c/><a/><n/><b/></r>", XmlOf(root.Get()));

  ComPtr<IXMLDOMNode> old;
  // The new child comes first and the old one second. Here c is itself in the tree, so it leaves
  // the front and takes the place of b: c a n b becomes a n c.
  ASSERT_HR(S_OK, root->replaceChild(c.Get(), b.Get(), old.Out()));
  EXPECT_EQ(IdentityOf(b.Get()), IdentityOf(old.Get()));
  EXPECT_EQ("<r><a/><n/><c/></r>", XmlOf(root.Get()));

  ASSERT_HR(S_OK, root->removeChild(a.Get(), old.Out()));
  EXPECT_EQ("<r><n/><c/></r>", XmlOf(root.Get()));
  ComPtr<IXMLDOMNode> parent;
  // The removed node is still usable through a, but has no parent; S_FALSE with a null pointer
  // says so.
  EXPECT_HR(S_FALSE, a->get_parentNode(parent.Out()));
  EXPECT_FALSE(parent);

  // A fragment gives its children, in order.
  ComPtr<IXMLDOMDocumentFragment> fragment;
  ASSERT_HR(S_OK, document->createDocumentFragment(fragment.Out()));
  ASSERT_HR(S_OK, fragment->appendChild(a.Get(), nullptr));
  ASSERT_HR(S_OK, fragment->appendChild(b.Get(), nullptr));
  // The fragment itself does not enter the tree: a and b follow n and c, and the fragment is left
  // empty and reusable.
  ASSERT_HR(S_OK, root->appendChild(fragment.Get(), nullptr));
  EXPECT_EQ("<r><n/><c/><a/><b/></r>", XmlOf(root.Get()));
  VARIANT_BOOL has_children = VARIANT_TRUE;
  EXPECT_HR(S_FALSE, fragment->hasChildNodes(&has_children));
  EXPECT_EQ(VARIANT_FALSE, has_children);
  // Nor into itself.
  ASSERT_HR(S_OK, fragment->appendChild(a.Get(), nullptr));
  EXPECT_HR(E_FAIL, fragment->appendChild(fragment.Get(), nullptr));
  // The node a is a child of the fragment again, so this would put the fragment below its own
  // child.
  EXPECT_HR(E_FAIL, a->appendChild(fragment.Get(), nullptr));
}

TEST(DomBuildTest, TheDeclarationOnlyGoesFirst) {
  ComPtr<IXMLDOMDocument2> document = Parse("<r/>");
  ComPtr<IXMLDOMProcessingInstruction> declaration;
  ASSERT_HR(S_OK, document->createProcessingInstruction(B("xml"), B("version='1.0'"), declaration.Out()));
  // At the end of the document the declaration would follow the root, so it is refused, as it is
  // inside an element on the next line.
  EXPECT_HR(E_FAIL, document->appendChild(declaration.Get(), nullptr));
  EXPECT_HR(E_FAIL, SelectOne(document.Get(), "/r")->appendChild(declaration.Get(), nullptr));
  ComPtr<IXMLDOMNode> root = SelectOne(document.Get(), "/r");
  // In front of the root is the first position, so the same node is now accepted.
  ASSERT_HR(S_OK,
            document->insertBefore(declaration.Get(), Variant(static_cast<IUnknown*>(root.Get())), nullptr));
  ComPtr<IXMLDOMComment> comment;
  ASSERT_HR(S_OK, document->createComment(B("c"), comment.Out()));
  // Putting anything before the declaration would take the first place from it, so the comment is
  // refused here and accepted between the declaration and the root.
  EXPECT_HR(E_FAIL, document->insertBefore(comment.Get(), Variant(static_cast<IUnknown*>(declaration.Get())),
                                           nullptr));
  ASSERT_HR(S_OK,
            document->insertBefore(comment.Get(), Variant(static_cast<IUnknown*>(root.Get())), nullptr));
  // The declaration was made with single quotes and is written with double ones.
  EXPECT_EQ("<?xml version=\"1.0\"?>\r\n<!--c-->\r\n<r/>\r\n", XmlOf(document.Get()));
  // Replacing the declaration by another one.
  ComPtr<IXMLDOMProcessingInstruction> other;
  ASSERT_HR(S_OK, document->createProcessingInstruction(B("xml"), B("version=\"1.0\" standalone=\"yes\""),
                                                        other.Out()));
  // The replacement takes over the first position, so the rule that a declaration comes first
  // still holds.
  ASSERT_HR(S_OK, document->replaceChild(other.Get(), declaration.Get(), nullptr));
  EXPECT_EQ("<?xml version=\"1.0\" standalone=\"yes\"?>\r\n<!--c-->\r\n<r/>\r\n", XmlOf(document.Get()));
}

TEST(DomBuildTest, RefusesInsertionsATreeCannotHold) {
  ComPtr<IXMLDOMDocument2> document = Parse("<r><a><b/></a>text</r>");
  ComPtr<IXMLDOMNode> a = SelectOne(document.Get(), "/r/a");
  ComPtr<IXMLDOMNode> b = SelectOne(document.Get(), "/r/a/b");
  ComPtr<IXMLDOMNode> text = SelectOne(document.Get(), "/r/text()");
  ComPtr<IXMLDOMNode> attribute;
  {
    ComPtr<IXMLDOMAttribute> made;
    ASSERT_HR(S_OK, document->createAttribute(B("x"), made.Out()));
    // Only the IXMLDOMNode pointer is kept from the block, the type that the table below needs.
    attribute = As<IXMLDOMNode>(made.Get());
  }
  ComPtr<IXMLDOMElement> other_root;
  ASSERT_HR(S_OK, document->createElement(B("second"), other_root.Out()));

  // The pointers are borrowed: the ComPtr variables above must outlive the table.
  struct Case {
    const char* name;
    IXMLDOMNode* parent;
    IXMLDOMNode* child;
    HRESULT hr;
  };
  // Each row breaks one rule of the tree: no cycles, no children under text, no attribute or
  // document as a child, one document element, and no text beside it.
  const Case cases[] = {
      {"an ancestor into its descendant", b.Get(), a.Get(), E_FAIL},
      {"a node into itself", a.Get(), a.Get(), E_FAIL},
      {"a child under text", text.Get(), b.Get(), E_FAIL},
      {"an attribute as a child", a.Get(), attribute.Get(), E_FAIL},
      {"the document as a child", a.Get(), document.Get(), E_FAIL},
      {"a second document element", document.Get(), other_root.Get(), E_FAIL},
      {"text at the top of the document", document.Get(), text.Get(), E_FAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_HR(c.hr, c.parent->appendChild(c.child, nullptr));
  }
  // A reference node that is not a child.
  EXPECT_HR(E_INVALIDARG,
            a->insertBefore(other_root.Get(), Variant(static_cast<IUnknown*>(text.Get())), nullptr));
  // The text node is a child of r and not of a. Naming a node that is not a child is a bad
  // argument, unlike the E_FAIL for a shape the tree cannot have.
  EXPECT_HR(E_INVALIDARG, a->removeChild(text.Get(), nullptr));
  // Checked after the refusals, so that a refused call which had already detached or moved a node
  // would be noticed.
  EXPECT_EQ("<r><a><b/></a>text</r>", XmlOf(SelectOne(document.Get(), "/r").Get()));
}

TEST(DomBuildTest, SetsAndRemovesAttributes) {
  ComPtr<IXMLDOMDocument2> document = Parse("<r xmlns:p='urn:p' a='1'/>");
  ComPtr<IXMLDOMElement> root;
  ASSERT_HR(S_OK, document->get_documentElement(root.Out()));

  ASSERT_HR(S_OK, root->setAttribute(B("a"), Variant(u"2")));
  // The prefix is resolved through the declaration of p on the element, as the namespace URI
  // checked below shows.
  ASSERT_HR(S_OK, root->setAttribute(B("p:q"), Variant(u"3")));
  ASSERT_HR(S_OK, root->setAttribute(B("xmlns:n"), Variant(u"urn:n")));
  // Declarations are written ahead of the attributes, in whatever order they were set: xmlns:n was
  // set last and still precedes a.
  EXPECT_EQ("<r xmlns:p=\"urn:p\" xmlns:n=\"urn:n\" a=\"2\" p:q=\"3\"/>", XmlOf(root.Get()));
  // Matching by local name avoids having to bind the prefix p for queries.
  ComPtr<IXMLDOMNode> q = SelectOne(root.Get(), "@*[local-name()='q']");
  ASSERT_TRUE(q);
  Bstr uri;
  EXPECT_HR(S_OK, q->get_namespaceURI(uri.Out()));
  EXPECT_EQ("urn:p", Utf8(uri));

  Variant value;
  EXPECT_HR(S_OK, root->getAttribute(B("xmlns:p"), value.Out()));
  EXPECT_EQ(u"urn:p", std::u16string_view(value.bstrVal));
  // A missing attribute is not an error: the answer is S_FALSE, and the value held from the call
  // before is replaced by VT_NULL.
  EXPECT_HR(S_FALSE, root->getAttribute(B("missing"), value.Out()));
  EXPECT_EQ(VT_NULL, value.vt);

  // The declaration of p is in use by p:q.
  EXPECT_HR(E_FAIL, root->removeAttribute(B("xmlns:p")));
  EXPECT_HR(S_OK, root->removeAttribute(B("p:q")));
  // Accepted now, because p:q, which used the prefix, is gone.
  EXPECT_HR(S_OK, root->removeAttribute(B("xmlns:p")));
  EXPECT_HR(S_FALSE, root->removeAttribute(B("p:q")));
  EXPECT_EQ("<r xmlns:n=\"urn:n\" a=\"2\"/>", XmlOf(root.Get()));

  // Attribute nodes: one of the same name is replaced and handed back.
  ComPtr<IXMLDOMAttribute> a2;
  ASSERT_HR(S_OK, document->createAttribute(B("a"), a2.Out()));
  ASSERT_HR(S_OK, a2->put_value(Variant(u"new")));
  ComPtr<IXMLDOMAttribute> replaced;
  // The attribute a now has the value "2", so a new node of that name displaces it. The old node
  // comes back detached but readable.
  ASSERT_HR(S_OK, root->setAttributeNode(a2.Get(), replaced.Out()));
  ASSERT_TRUE(replaced);
  Variant old_value;
  EXPECT_HR(S_OK, replaced->get_value(old_value.Out()));
  EXPECT_EQ(u"2", std::u16string_view(old_value.bstrVal));
  EXPECT_EQ("<r xmlns:n=\"urn:n\" a=\"new\"/>", XmlOf(root.Get()));
  // An attribute that belongs to an element cannot join another.
  ComPtr<IXMLDOMElement> other;
  ASSERT_HR(S_OK, document->createElement(B("o"), other.Out()));
  // An attribute node has at most one owner; it has to be removed from the first element before
  // another can take it, as happens at the end.
  EXPECT_HR(E_FAIL, other->setAttributeNode(a2.Get(), nullptr));

  ComPtr<IXMLDOMNamedNodeMap> attributes;
  ASSERT_HR(S_OK, root->get_attributes(attributes.Out()));
  LONG length = 0;
  EXPECT_HR(S_OK, attributes->get_length(&length));
  // The element still declares xmlns:n, but the map counts just the attribute a.
  EXPECT_EQ(1, length);
  ComPtr<IXMLDOMNode> removed;
  EXPECT_HR(S_OK, attributes->removeNamedItem(B("a"), removed.Out()));
  // What comes back is the very object that was set, not a copy made for the caller.
  EXPECT_EQ(IdentityOf(a2.Get()), IdentityOf(removed.Get()));
  EXPECT_HR(S_FALSE, attributes->removeNamedItem(B("a"), removed.Out()));
  EXPECT_HR(S_OK, attributes->get_length(&length));
  EXPECT_EQ(0, length);
  // The removed attribute joins another element.
  EXPECT_HR(S_OK, other->setAttributeNode(a2.Get(), nullptr));
  EXPECT_EQ("<o a=\"new\"/>", XmlOf(other.Get()));
}

TEST(DomBuildTest, ListsFollowTheTreeAndSnapshotsDoNot) {
  ComPtr<IXMLDOMDocument2> document = Parse("<r><a/><b/></r>");
  ComPtr<IXMLDOMNode> root = SelectOne(document.Get(), "/r");
  ComPtr<IXMLDOMNodeList> children;
  // Both lists are taken before c is added. The child list is live and will count 3, while the
  // query's result stays at the 2 nodes it found.
  ASSERT_HR(S_OK, root->get_childNodes(children.Out()));
  ComPtr<IXMLDOMNodeList> selected;
  ASSERT_HR(S_OK, root->selectNodes(B("*"), selected.Out()));

  ComPtr<IXMLDOMElement> c;
  ASSERT_HR(S_OK, document->createElement(B("c"), c.Out()));
  ASSERT_HR(S_OK, root->appendChild(c.Get(), nullptr));
  LONG length = 0;
  EXPECT_HR(S_OK, children->get_length(&length));
  EXPECT_EQ(3, length);
  EXPECT_HR(S_OK, selected->get_length(&length));
  EXPECT_EQ(2, length);

  std::vector<std::string> names;
  ComPtr<IXMLDOMNode> next;
  while (children->nextNode(next.Out()) == S_OK) names.push_back(NameOf(next.Get()));
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), names);
  // The end is S_FALSE with a null node, and the list stays there until reset puts it back before
  // the first child.
  EXPECT_HR(S_FALSE, children->nextNode(next.Out()));
  EXPECT_FALSE(next);
  EXPECT_HR(S_OK, children->reset());
  EXPECT_HR(S_OK, children->nextNode(next.Out()));
  EXPECT_EQ("a", NameOf(next.Get()));
  // Valid positions are 0 to 2. One past the end and a negative one both give S_FALSE, not a
  // failing HRESULT.
  EXPECT_HR(S_FALSE, children->get_item(3, next.Out()));
  EXPECT_HR(S_FALSE, children->get_item(-1, next.Out()));

  ComPtr<IUnknown> enumerator_unknown;
  ASSERT_HR(S_OK, selected->get__newEnum(enumerator_unknown.Out()));
  ComPtr<IEnumVARIANT> enumerator = As<IEnumVARIANT>(enumerator_unknown.Get());
  Variant item;
  ULONG fetched = 0;
  EXPECT_HR(S_OK, enumerator->Next(1, &item, &fetched));
  // Enumerated nodes come as IDispatch, so the node interface has to be asked for before use.
  ASSERT_EQ(VT_DISPATCH, item.vt);
  EXPECT_EQ("a", NameOf(As<IXMLDOMNode>(item.pdispVal).Get()));
}

TEST(DomIdentityTest, TheSameNodeIsTheSameObject) {
  ComPtr<IXMLDOMDocument2> document = Parse("<r><a id='1'><b/></a></r>");
  ComPtr<IXMLDOMNode> first = SelectOne(document.Get(), "//a");
  // Both halves of the union reach the same element, one by its attribute and one up from its
  // child b. The object must not depend on the path that found it.
  ComPtr<IXMLDOMNode> second = SelectOne(document.Get(), "/r/a[@id='1'] | //b/..");
  EXPECT_EQ(IdentityOf(first.Get()), IdentityOf(second.Get()));

  ComPtr<IXMLDOMElement> root;
  ASSERT_HR(S_OK, document->get_documentElement(root.Out()));
  ComPtr<IXMLDOMNode> child;
  ASSERT_HR(S_OK, root->get_firstChild(child.Out()));
  EXPECT_EQ(IdentityOf(first.Get()), IdentityOf(child.Get()));

  // Up to the document: the same object as the document itself.
  ComPtr<IXMLDOMNode> parent;
  ASSERT_HR(S_OK, root->get_parentNode(parent.Out()));
  // The document is held as IXMLDOMDocument2 and the parent as IXMLDOMNode, so this holds only
  // through their common IUnknown.
  EXPECT_EQ(IdentityOf(document.Get()), IdentityOf(parent.Get()));
  ComPtr<IXMLDOMDocument> owner;
  ASSERT_HR(S_OK, first->get_ownerDocument(owner.Out()));
  EXPECT_EQ(IdentityOf(document.Get()), IdentityOf(owner.Get()));

  // Attributes too; a clone is a different node.
  ComPtr<IXMLDOMNode> attribute = SelectOne(first.Get(), "@id");
  EXPECT_EQ(IdentityOf(attribute.Get()), IdentityOf(SelectOne(document.Get(), "//@id").Get()));
  ComPtr<IXMLDOMNode> clone;
  // A deep clone takes the children along. The shallow one below keeps the attributes and drops
  // the children.
  ASSERT_HR(S_OK, first->cloneNode(VARIANT_TRUE, clone.Out()));
  EXPECT_NE(IdentityOf(first.Get()), IdentityOf(clone.Get()));
  EXPECT_EQ("<a id=\"1\"><b/></a>", XmlOf(clone.Get()));
  ASSERT_HR(S_OK, first->cloneNode(VARIANT_FALSE, clone.Out()));
  EXPECT_EQ("<a id=\"1\"/>", XmlOf(clone.Get()));
}

TEST(DomLifetimeTest, ARemovedNodeLivesOnWhileHeld) {
  ComPtr<IXMLDOMNode> kept;
  ComPtr<IXMLDOMNode> kept_child;
  {
    // The prefix p is declared on r and not on the element that will be removed, so the
    // declaration has to be carried over for the removed node to stay well formed.
    ComPtr<IXMLDOMDocument2> document = Parse("<r xmlns:p='urn:p'><p:a x='1'><p:b>text</p:b></p:a><c/></r>");
    ComPtr<IXMLDOMNode> root = SelectOne(document.Get(), "/r");
    ASSERT_HR(S_OK, root->get_firstChild(kept.Out()));
    ASSERT_HR(S_OK, root->removeChild(kept.Get(), nullptr));
    // Fetched after the removal, so its object is made for a node that is already outside the
    // document's tree.
    ASSERT_HR(S_OK, kept->get_firstChild(kept_child.Out()));
    // The whole old tree goes: the document element is replaced.
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_HR(S_OK, document->loadXML(B("<other/>"), &ok));
  }
  // The document object is only held by the removed nodes now; their namespace declarations
  // came along.
  EXPECT_EQ("<p:a xmlns:p=\"urn:p\" x=\"1\"><p:b>text</p:b></p:a>", XmlOf(kept.Get()));
  ComPtr<IXMLDOMDocument> owner;
  // The node was removed and its old tree replaced, yet it still leads to its document, which
  // shows what was loaded since.
  ASSERT_HR(S_OK, kept->get_ownerDocument(owner.Out()));
  EXPECT_EQ("<other/>\r\n", XmlOf(owner.Get()));

  // Dropping the parent first leaves the child usable.
  kept.Reset();
  // After this only kept_child is held by the test; the document has no other holder here.
  owner.Reset();
  EXPECT_EQ("text", TextOf(kept_child.Get()));
  ComPtr<IXMLDOMNode> parent;
  // Holding the child keeps its parent too: p:a can be reached although the test's own reference
  // to it is gone.
  ASSERT_HR(S_OK, kept_child->get_parentNode(parent.Out()));
  EXPECT_EQ("p:a", NameOf(parent.Get()));
}

TEST(DomLifetimeTest, NodesOfAReloadedDocumentLeaveIt) {
  ComPtr<IXMLDOMDocument2> document = Parse("<r><a>1</a></r>");
  ComPtr<IXMLDOMNode> a = SelectOne(document.Get(), "//a");
  VARIANT_BOOL ok = VARIANT_FALSE;
  ASSERT_HR(S_OK, document->loadXML(B("<s/>"), &ok));
  ComPtr<IXMLDOMNode> parent;
  ASSERT_HR(S_OK, a->get_parentNode(parent.Out()));
  // The held node keeps its old surroundings: a is still below r. But r has no parent any more,
  // since the document now has another tree.
  EXPECT_EQ("r", NameOf(parent.Get()));
  ComPtr<IXMLDOMNode> top;
  EXPECT_HR(S_FALSE, parent->get_parentNode(top.Out()));
  // And may join the new tree.
  ComPtr<IXMLDOMNode> s = SelectOne(document.Get(), "/s");
  // The move takes a out of the old tree and needs no import, although the two trees come from
  // different loads.
  ASSERT_HR(S_OK, s->appendChild(a.Get(), nullptr));
  EXPECT_EQ("<s><a>1</a></s>\r\n", XmlOf(document.Get()));
}

TEST(DomLifetimeTest, NodesMoveBetweenDocuments) {
  ComPtr<IXMLDOMDocument2> target = Parse("<t xmlns:q='urn:q'/>");
  ComPtr<IXMLDOMNode> moved;
  {
    // Both prefixes are declared on s, outside the element that moves. The target declares q with
    // the same URI but knows nothing of z, so z has to come along.
    ComPtr<IXMLDOMDocument2> source = Parse("<s xmlns:q='urn:q' xmlns:z='urn:z'><q:m z:k='v'><n/></q:m></s>");
    moved = SelectOne(source.Get(), "/s/*");
    ASSERT_HR(S_OK, SelectOne(target.Get(), "/t")->appendChild(moved.Get(), nullptr));
  }
  ComPtr<IXMLDOMDocument> owner;
  ASSERT_HR(S_OK, moved->get_ownerDocument(owner.Out()));
  // The source document's variable is gone by now, and the moved node belongs to the target.
  EXPECT_EQ(IdentityOf(target.Get()), IdentityOf(owner.Get()));
  std::string xml = XmlOf(target.Get());
  // Searched for in parts, so the test does not fix which element carries the declarations.
  EXPECT_NE(std::string::npos, xml.find("<q:m")) << xml;
  EXPECT_NE(std::string::npos, xml.find("xmlns:z=\"urn:z\"")) << xml;
  // Read again, the names keep their namespaces.
  ComPtr<IXMLDOMDocument2> again = Parse(xml.c_str());
  ASSERT_HR(S_OK, again->setProperty(B("SelectionNamespaces"), Variant(u"xmlns:a='urn:q' xmlns:b='urn:z'")));
  // The query uses the prefixes a and b where the text has q and z, so it matches by namespace URI
  // alone.
  EXPECT_TRUE(SelectOne(again.Get(), "/t/a:m[@b:k='v']/n"));
}

TEST(DomLifetimeTest, TheDocumentsChildListFollowsLoads) {
  ComPtr<IXMLDOMDocument2> document = Parse("<!-- a --><r/>");
  ComPtr<IXMLDOMNodeList> children;
  ASSERT_HR(S_OK, document->get_childNodes(children.Out()));
  ComPtr<IXMLDOMNode> item;
  // An item of the old tree is fetched first, so that a position or node the list might remember
  // from it would spoil the answers after the load.
  ASSERT_HR(S_OK, children->get_item(1, item.Out()));
  item.Reset();
  VARIANT_BOOL ok = VARIANT_FALSE;
  ASSERT_HR(S_OK, document->loadXML(B("<?xml version='1.0'?><s/>"), &ok));
  LONG length = 0;
  EXPECT_HR(S_OK, children->get_length(&length));
  // The declaration counts as a child: it is item 0, and s is item 1.
  EXPECT_EQ(2, length);
  ASSERT_HR(S_OK, children->get_item(1, item.Out()));
  EXPECT_EQ("s", NameOf(item.Get()));
}

TEST(DomLifetimeTest, ThreadsShareAFreeThreadedDocument) {
  ComPtr<IXMLDOMDocument2> document;
  // The threads below use one document object directly, so this has to be the free-threaded class.
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_FreeThreadedDOMDocument40, document.Out()));
  std::string text = "<r>";
  for (int i = 0; i < 50; ++i) text += "<a n='" + std::to_string(i) + "'>x</a>";
  text += "</r>";
  VARIANT_BOOL ok = VARIANT_FALSE;
  ASSERT_HR(S_OK, document->loadXML(B(text.c_str()), &ok));
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value, because the loop variable changes while threads
    // start. The document and the counter are captured by reference and outlive the threads, which
    // are joined before the test ends.
    threads.emplace_back([&document, &failures, t] {
      for (int round = 0; round < 50; ++round) {
        ComPtr<IXMLDOMNodeList> list;
        if (document->selectNodes(Bstr(u"//a"), list.Out()) != S_OK) ++failures;
        ComPtr<IXMLDOMNode> node;
        // A query's list does not follow the tree, so a walk keeps its nodes while thread 0 moves
        // them. The check for null covers a query that failed.
        while (list && list->nextNode(node.Out()) == S_OK) {
          Bstr value;
          if (node->get_text(value.Out()) != S_OK) ++failures;
        }
        // One thread also changes the tree the others read.
        if (t == 0) {
          // Moves the first child to the end: the number of elements stays 50, while the links
          // between siblings change under the readers.
          ComPtr<IXMLDOMNode> first;
          ComPtr<IXMLDOMNode> root;
          document->selectSingleNode(Bstr(u"/r"), root.Out());
          root->get_firstChild(first.Out());
          root->appendChild(first.Get(), nullptr);
        }
      }
    });
  }
  // The joins come before the counter is read, so it includes what the threads did to the end.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(0, failures.load());
}

// Lines count from 1, and 0 means that there is no line to point at. The last field is the whole
// source line at fault, without its line break.
struct LoadErrorCase {
  const char* name;
  const char* text;
  HRESULT code;
  LONG line;
  const char* source_text;
};

TEST(DomLoadTest, AFailedLoadReportsWhereAndWhy) {
  const LoadErrorCase cases[] = {
      {"end tag mismatch", "<r>\n  <a></b>\n</r>", XML_E_ENDTAGMISMATCH, 2, "  <a></b>"},
      {"unclosed", "<r>\n<a>", XML_E_UNCLOSEDTAG, 2, "<a>"},
      {"no root", "<?xml version='1.0'?>\n<!-- only -->", XML_E_MISSINGROOT, 2, "<!-- only -->"},
      {"empty", "", XML_E_MISSINGROOT, 0, ""},
      {"two roots", "<a/>\n<b/>", XML_E_INVALIDATROOTLEVEL, 2, "<b/>"},
      {"undeclared prefix", "<p:r/>", XML_E_UNDECLAREDPREFIX, 1, "<p:r/>"},
      {"undeclared entity", "<r>&nope;</r>", XML_E_ENTITYUNDEFINED, 1, "<r>&nope;</r>"},
      {"bad character reference", "<r>&#0;</r>", XML_E_BADCHARINDATA, 1, "<r>&#0;</r>"},
  };
  for (const LoadErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<IXMLDOMDocument2> document = NewDocument();
    // Starts as true, so the check below proves that a failed load writes false.
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_HR(S_FALSE, document->loadXML(B(c.text), &ok));
    EXPECT_EQ(VARIANT_FALSE, ok);
    ComPtr<IXMLDOMParseError> error;
    ASSERT_HR(S_OK, document->get_parseError(error.Out()));
    LONG code = 0;
    EXPECT_HR(S_OK, error->get_errorCode(&code));
    EXPECT_HR(c.code, code);
    LONG line = -1;
    EXPECT_HR(S_OK, error->get_line(&line));
    EXPECT_EQ(c.line, line);
    LONG position = 0;
    EXPECT_HR(S_OK, error->get_linepos(&position));
    // The position counts from 1 within the line, so it is checked just where there is a line; the
    // empty document has none.
    if (c.line > 0) {
      EXPECT_GT(position, 0);
    }
    Bstr reason;
    EXPECT_HR(S_OK, error->get_reason(reason.Out()));
    EXPECT_FALSE(reason.Empty());
    Bstr source;
    error->get_srcText(source.Out());
    EXPECT_EQ(c.source_text, Utf8(source));
    ComPtr<IXMLDOMElement> root;
    // After a failed load no partial tree is left to be reached.
    EXPECT_HR(S_FALSE, document->get_documentElement(root.Out()));
  }
}

TEST(DomLoadTest, ASuccessfulLoadClearsTheError) {
  ComPtr<IXMLDOMDocument2> document = NewDocument();
  VARIANT_BOOL ok = VARIANT_FALSE;
  // This failure leaves an error behind, which the next load on the same document has to clear.
  EXPECT_HR(S_FALSE, document->loadXML(B("<r>"), &ok));
  EXPECT_HR(S_OK, document->loadXML(B("<r/>"), &ok));
  ComPtr<IXMLDOMParseError> error;
  ASSERT_HR(S_OK, document->get_parseError(error.Out()));
  LONG code = -1;
  EXPECT_HR(S_OK, error->get_errorCode(&code));
  EXPECT_EQ(0, code);
  Bstr reason;
  // With no error there is no reason, and S_FALSE says so; the code is then 0.
  EXPECT_HR(S_FALSE, error->get_reason(reason.Out()));
}

TEST(DomLoadTest, LoadsFilesStreamsAndByteArrays) {
  std::string path = TempPath("load.xml");
  // The byte E9 is é in ISO-8859-1 and not valid UTF-8 before "<", so reading "café" proves that
  // the declared encoding was used.
  std::ofstream(path, std::ios::binary) << "<?xml version='1.0' encoding='ISO-8859-1'?><r>caf\xE9</r>";
  struct Case {
    const char* name;
    Variant source;
  };
  ComPtr<IStream> stream;
  ASSERT_HR(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, stream.Out()));
  std::string bytes = ReadFile(path);
  ASSERT_HR(S_OK, stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr));
  LARGE_INTEGER start{0};
  // Writing left the position at the end, and the load starts where the stream stands.
  ASSERT_HR(S_OK, stream->Seek(start, STREAM_SEEK_SET, nullptr));
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  void* data = nullptr;
  ASSERT_HR(S_OK, SafeArrayAccessData(array, &data));
  std::copy(bytes.begin(), bytes.end(), static_cast<char*>(data));
  SafeArrayUnaccessData(array);
  Variant array_source;
  // The type has to say both array and byte, since it alone tells how the union member parray is
  // to be read.
  array_source.vt = VT_ARRAY | VT_UI1;
  array_source.parray = array;

  // The four sources hold the same bytes, so one set of checks serves them. The stream is read
  // once and would need rewinding for a second load.
  Case cases[] = {
      {"path", Variant(std::u16string_view(Utf8ToUtf16(path)))},
      {"file URL", Variant(std::u16string_view(Utf8ToUtf16("file://" + path)))},
      {"stream", Variant(static_cast<IUnknown*>(stream.Get()))},
      {"byte array", array_source},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<IXMLDOMDocument2> document = NewDocument();
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_HR(S_OK, document->load(c.source, &ok));
    EXPECT_EQ(VARIANT_TRUE, ok);
    EXPECT_EQ("café", TextOf(document.Get()));
    // The declaration is the first child, and keeps the encoding it named.
    ComPtr<IXMLDOMNode> first;
    ASSERT_HR(S_OK, document->get_firstChild(first.Out()));
    EXPECT_EQ("xml", NameOf(first.Get()));
    Variant value;
    EXPECT_HR(S_OK, first->get_nodeValue(value.Out()));
    // The node's value is the declaration's inner text with its quotes made double. It keeps the
    // encoding that get_xml leaves out.
    EXPECT_EQ(u"version=\"1.0\" encoding=\"ISO-8859-1\"", std::u16string_view(value.bstrVal));
  }
  std::remove(path.c_str());
}

TEST(DomLoadTest, LoadsNothingFromTheNetworkAndReportsMissingFiles) {
  struct Case {
    const char* name;
    std::string url;
    HRESULT code;
  };
  // The network addresses are refused with an access error before it matters whether anything
  // answers there, unlike the missing file, which has a code of its own.
  const Case cases[] = {
      {"missing file", TempPath("missing.xml"), static_cast<HRESULT>(0x800C0006u)},
      {"http", "http://127.0.0.1:9/doc.xml", E_ACCESSDENIED},
      {"ftp", "ftp://example.invalid/doc.xml", E_ACCESSDENIED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<IXMLDOMDocument2> document = NewDocument();
    VARIANT_BOOL ok = VARIANT_TRUE;
    // A source that cannot be had is reported like a document that cannot be parsed: S_FALSE, with
    // the cause in the parse error.
    EXPECT_HR(S_FALSE, document->load(Variant(std::u16string_view(Utf8ToUtf16(c.url))), &ok));
    EXPECT_EQ(VARIANT_FALSE, ok);
    ComPtr<IXMLDOMParseError> error;
    ASSERT_HR(S_OK, document->get_parseError(error.Out()));
    LONG code = 0;
    EXPECT_HR(S_OK, error->get_errorCode(&code));
    EXPECT_HR(c.code, code);
  }
  ComPtr<IXMLDOMDocument2> document = NewDocument();
  VARIANT_BOOL ok = VARIANT_TRUE;
  // A number is no kind of source at all, so the call itself fails.
  EXPECT_HR(E_INVALIDARG, document->load(Variant(LONG{3}), &ok));
}

TEST(DomLoadTest, WhiteSpaceIsDroppedUnlessPreserved) {
  struct Case {
    const char* name;
    bool preserve;
    const char* text;
    const char* xml;
  };
  // What is dropped is text made of white space alone: " x " survives whole, while <b>  </b>
  // becomes <b/>. In the last case the document asks for its white space with xml:space although
  // the property is off.
  const Case cases[] = {
      {"dropped", false, "<r>\n  <a> x </a>\n  <b>  </b>\n</r>", "<r><a> x </a><b/></r>\r\n"},
      {"kept", true, "<r>\n  <a> x </a>\n</r>", "<r>\n  <a> x </a>\n</r>\r\n"},
      {"xml:space", false, "<r xml:space='preserve'> <a/> </r>", "<r xml:space=\"preserve\"> <a/> </r>\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<IXMLDOMDocument2> document = NewDocument();
    ASSERT_HR(S_OK, document->put_preserveWhiteSpace(c.preserve ? VARIANT_TRUE : VARIANT_FALSE));
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_HR(S_OK, document->loadXML(B(c.text), &ok));
    EXPECT_EQ(c.xml, XmlOf(document.Get()));
  }
  // The text of an element leaves out white space at its ends unless it is preserved.
  ComPtr<IXMLDOMDocument2> document = Parse("<r>  padded  </r>");
  EXPECT_EQ("padded", TextOf(SelectOne(document.Get(), "/r").Get()));
  Variant value;
  // The trimming belongs to get_text; the node itself still has the spaces.
  EXPECT_HR(S_OK, SelectOne(document.Get(), "/r/text()")->get_nodeValue(value.Out()));
  EXPECT_EQ(u"  padded  ", std::u16string_view(value.bstrVal));
}

TEST(DomLoadTest, ExpandsInternalEntitiesWithinBounds) {
  ComPtr<IXMLDOMDocument2> document =
      Parse("<!DOCTYPE r [<!ENTITY who 'world'><!ENTITY greet 'hello &who;'>]><r a='&greet;'>&greet;!</r>");
  ComPtr<IXMLDOMNode> root = SelectOne(document.Get(), "/r");
  EXPECT_EQ("hello world!", TextOf(root.Get()));
  LONG length = 0;
  ComPtr<IXMLDOMNodeList> children;
  ASSERT_HR(S_OK, root->get_childNodes(children.Out()));
  EXPECT_HR(S_OK, children->get_length(&length));
  // The expanded entity and the "!" after it form one text node, and no reference node is left
  // between them.
  EXPECT_EQ(1, length);
  Variant a;
  EXPECT_HR(S_OK, As<IXMLDOMElement>(root.Get())->getAttribute(B("a"), a.Out()));
  EXPECT_EQ(u"hello world", std::u16string_view(a.bstrVal));

  // Exponential expansion fails instead of filling memory.
  std::string laughs = "<!DOCTYPE r [<!ENTITY l0 'haha'>";
  // Each level repeats the one below ten times, so l12 would stand for 4 * 10^12 characters.
  for (int i = 1; i <= 12; ++i) {
    laughs += "<!ENTITY l" + std::to_string(i) + " '";
    for (int j = 0; j < 10; ++j) laughs += "&l" + std::to_string(i - 1) + ";";
    laughs += "'>";
  }
  laughs += "]><r>&l12;</r>";
  ComPtr<IXMLDOMDocument2> bomb = NewDocument();
  VARIANT_BOOL ok = VARIANT_TRUE;
  EXPECT_HR(S_FALSE, bomb->loadXML(B(laughs.c_str()), &ok));
  ComPtr<IXMLDOMParseError> error;
  ASSERT_HR(S_OK, bomb->get_parseError(error.Out()));
  LONG code = 0;
  EXPECT_HR(S_OK, error->get_errorCode(&code));
  // The code names entity expansion, so a caller can tell this from an ordinary syntax error.
  EXPECT_HR(XML_E_ENTITYEXPANSION, code);
}

TEST(DomLoadTest, ProhibitDtdRefusesADoctype) {
  ComPtr<IXMLDOMDocument2> document = NewDocument();
  ASSERT_HR(S_OK, document->setProperty(B("ProhibitDTD"), Variant(true)));
  VARIANT_BOOL ok = VARIANT_TRUE;
  EXPECT_HR(S_FALSE, document->loadXML(B("<!DOCTYPE r [<!ENTITY e 'x'>]><r>&e;</r>"), &ok));
  // The property refuses the DOCTYPE and not the load as such: a document without one loads while
  // it is still on.
  EXPECT_HR(S_OK, document->loadXML(B("<r/>"), &ok));
  ASSERT_HR(S_OK, document->setProperty(B("ProhibitDTD"), Variant(false)));
  // The same text that failed above loads once the property is off, so the setting counts for each
  // load anew.
  EXPECT_HR(S_OK, document->loadXML(B("<!DOCTYPE r [<!ENTITY e 'x'>]><r>&e;</r>"), &ok));
  ComPtr<IXMLDOMDocumentType> doctype;
  ASSERT_HR(S_OK, document->get_doctype(doctype.Out()));
  Bstr name;
  EXPECT_HR(S_OK, doctype->get_name(name.Out()));
  EXPECT_EQ("r", Utf8(name));
}

TEST(DomSaveTest, WritesTheDeclaredEncoding) {
  struct Case {
    const char* name;
    const char* text;
    std::string bytes;
  };
  // The same é is written three ways: two bytes in UTF-8, E9 in Windows-1252, and &#233; in ASCII,
  // which has no such character. The euro sign is 80 in Windows-1252. A document without a
  // declaration gains one on saving.
  const Case cases[] = {
      {"no declaration: UTF-8 with one", "<r>é</r>",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<r>\xC3\xA9</r>\r\n"},
      {"declared Windows-1252", "<?xml version='1.0' encoding='windows-1252'?><r>é€</r>",
       "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n<r>\xE9\x80</r>\r\n"},
      {"declared ASCII: character references", "<?xml version='1.0' encoding='US-ASCII'?><r a='é'>é</r>",
       "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>\r\n<r a=\"&#233;\">&#233;</r>\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The text is handed over as a UTF-16 string, so the declared encoding does not govern this
    // reading; it is kept for the save.
    ComPtr<IXMLDOMDocument2> document = Parse(c.text);
    std::string path = TempPath("save.xml");
    ASSERT_HR(S_OK, document->save(Variant(std::u16string_view(Utf8ToUtf16(path)))));
    EXPECT_EQ(c.bytes, ReadFile(path));
    std::remove(path.c_str());

    ComPtr<IStream> stream;
    ASSERT_HR(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, stream.Out()));
    ASSERT_HR(S_OK, document->save(Variant(static_cast<IUnknown*>(stream.Get()))));
    EXPECT_EQ(c.bytes, StreamBytes(stream.Get()));

    // What was saved loads back the same.
    ComPtr<IXMLDOMDocument2> again = NewDocument();
    VARIANT_BOOL ok = VARIANT_FALSE;
    LARGE_INTEGER start{0};
    // StreamBytes has read to the end, so the stream is rewound before it is loaded.
    ASSERT_HR(S_OK, stream->Seek(start, STREAM_SEEK_SET, nullptr));
    EXPECT_HR(S_OK, again->load(Variant(static_cast<IUnknown*>(stream.Get())), &ok));
    // The root elements are compared and not the documents, since the first case has a declaration
    // after saving that it did not have before.
    EXPECT_EQ(XmlOf(SelectOne(document.Get(), "/*").Get()), XmlOf(SelectOne(again.Get(), "/*").Get()));
  }
  ComPtr<IXMLDOMDocument2> unknown = Parse("<?xml version='1.0'?><r/>");
  ComPtr<IXMLDOMNode> declaration;
  ASSERT_HR(S_OK, unknown->get_firstChild(declaration.Out()));
  // The unknown name is accepted as the node's value; it is the save that fails, when the text has
  // to be encoded.
  ASSERT_HR(S_OK, declaration->put_nodeValue(Variant(u"version=\"1.0\" encoding=\"no-such-encoding\"")));
  ComPtr<IStream> stream;
  ASSERT_HR(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, stream.Out()));
  EXPECT_HR(E_FAIL, unknown->save(Variant(static_cast<IUnknown*>(stream.Get()))));
}

TEST(DomTypedValueTest, Base64RoundTrip) {
  ComPtr<IXMLDOMDocument2> document = Parse("<r><data/></r>");
  ComPtr<IXMLDOMNode> data = SelectOne(document.Get(), "//data");
  // The type is set before the value, because it decides what put_nodeTypedValue accepts and how
  // it is stored.
  ASSERT_HR(S_OK, data->put_dataType(B("bin.base64")));

  std::vector<BYTE> bytes(300);
  // Multiplying by 7 and keeping the low byte runs through all 256 values in the first 256
  // elements: element 37 is 259, stored as 3. So every byte value makes the round trip.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>(i * 7);
  Variant value;
  value.vt = VT_ARRAY | VT_UI1;
  value.parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  void* raw = nullptr;
  ASSERT_HR(S_OK, SafeArrayAccessData(value.parray, &raw));
  std::copy(bytes.begin(), bytes.end(), static_cast<BYTE*>(raw));
  SafeArrayUnaccessData(value.parray);
  ASSERT_HR(S_OK, data->put_nodeTypedValue(value));

  // Stored as text in lines, with its data type as an attribute.
  std::string text = TextOf(data.Get());
  // The first three bytes are 00 07 0E, which base64 writes as "AAcO".
  EXPECT_EQ(0u, text.find("AAcOFRwjKjE4P0ZNVFti"));
  // A line holds 72 characters, the encoding of 54 bytes; the 300 bytes make 400 characters and so
  // need several lines.
  EXPECT_EQ(72u, text.find('\n'));
  std::string xml = XmlOf(data.Get());
  EXPECT_NE(std::string::npos,
            xml.find("xmlns:dt=\"urn:schemas-microsoft-com:datatypes\" dt:dt=\"bin.base64\""))
      << xml;

  // Back from the node, and from the text read again.
  ComPtr<IXMLDOMDocument2> again = Parse(XmlOf(document.Get()).c_str());
  ComPtr<IXMLDOMNode> data_again = SelectOne(again.Get(), "//data");
  // The second node was parsed from text, so its type can come only from the dt:dt attribute
  // written there.
  for (IXMLDOMNode* node : {data.Get(), data_again.Get()}) {
    Variant typed;
    ASSERT_HR(S_OK, node->get_nodeTypedValue(typed.Out()));
    ASSERT_EQ(VT_ARRAY | VT_UI1, typed.vt);
    LONG upper = -1;
    SafeArrayGetUBound(typed.parray, 1, &upper);
    // The upper bound is the last index and not the count: 299 for 300 bytes counted from 0.
    ASSERT_EQ(static_cast<LONG>(bytes.size()) - 1, upper);
    ASSERT_HR(S_OK, SafeArrayAccessData(typed.parray, &raw));
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), static_cast<const BYTE*>(raw)));
    SafeArrayUnaccessData(typed.parray);
  }
  Variant type;
  EXPECT_HR(S_OK, data->get_dataType(type.Out()));
  EXPECT_EQ(u"bin.base64", std::u16string_view(type.bstrVal));

  // Text that is not base64, and values that are not bytes.
  ASSERT_HR(S_OK, data->put_text(B("not*base64")));
  Variant typed;
  // The node is still typed bin.base64, and "*" is outside that alphabet. Setting the plain text
  // was allowed; reading it as bytes fails.
  EXPECT_HR(E_FAIL, data->get_nodeTypedValue(typed.Out()));
  EXPECT_HR(DISP_E_TYPEMISMATCH, data->put_nodeTypedValue(Variant(u"text")));
  EXPECT_HR(E_FAIL, data->put_dataType(B("no.such.type")));
}

TEST(DomTypedValueTest, OtherTypesAndNone) {
  ComPtr<IXMLDOMDocument2> document = Parse(
      "<r xmlns:dt='urn:schemas-microsoft-com:datatypes'><i dt:dt='i4'> 42 </i><b dt:dt='boolean'>1</b>"
      "<n dt:dt='r8'>2.5</n><s>plain</s></r>");
  struct Case {
    const char* path;
    VARTYPE vt;
    double number;
  };
  // The expected values are compared as doubles. A true VARIANT_BOOL is -1, hence -1 for the
  // boolean, and the spaces around 42 are ignored. An element without a type gives its text.
  const Case cases[] = {{"//i", VT_I4, 42}, {"//b", VT_BOOL, -1}, {"//n", VT_R8, 2.5}, {"//s", VT_BSTR, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Variant typed;
    ASSERT_HR(S_OK, SelectOne(document.Get(), c.path)->get_nodeTypedValue(typed.Out()));
    ASSERT_EQ(c.vt, typed.vt);
    // "plain" has no numeric form, so the conversion below would fail for it.
    if (c.vt == VT_BSTR) continue;
    ASSERT_HR(S_OK, typed.ChangeType(VT_R8, 0x0409));
    EXPECT_EQ(c.number, typed.dblVal);
  }
  Variant type;
  // No type is S_FALSE with VT_NULL, the same pattern as for a missing attribute.
  EXPECT_HR(S_FALSE, SelectOne(document.Get(), "//s")->get_dataType(type.Out()));
  EXPECT_EQ(VT_NULL, type.vt);
}

TEST(DomCharacterDataTest, EditsTextInUtf16Units) {
  // In units: "héllo w" takes 7, the emoji 2 and "rld" 3, which makes the 12 checked below.
  ComPtr<IXMLDOMDocument2> document = Parse("<r>h\xC3\xA9llo w\xF0\x9F\x98\x80rld</r>");
  ComPtr<IXMLDOMText> text = As<IXMLDOMText>(SelectOne(document.Get(), "/r/text()").Get());
  LONG length = 0;
  EXPECT_HR(S_OK, text->get_length(&length));
  EXPECT_EQ(12, length);  // the emoji is two units
  Bstr part;
  EXPECT_HR(S_OK, text->substringData(1, 4, part.Out()));
  EXPECT_EQ("éllo", Utf8(part));
  // Offset 10 is the "l" of "rld"; a count that runs past the end is cut to the 2 units left.
  EXPECT_HR(S_OK, text->substringData(10, 100, part.Out()));
  EXPECT_EQ("ld", Utf8(part));
  // A start past the length of 12 is an error, unlike a count that is too long; so is a negative
  // count on the next line.
  EXPECT_HR(E_INVALIDARG, text->substringData(13, 1, part.Out()));
  EXPECT_HR(E_INVALIDARG, text->substringData(0, -1, part.Out()));
  // The three edits build on each other: ">" goes in front of "h", then the "h" at 1 is deleted,
  // then the ">" at 0 is replaced by "H".
  EXPECT_HR(S_OK, text->insertData(0, B(">")));
  EXPECT_HR(S_OK, text->deleteData(1, 1));
  EXPECT_HR(S_OK, text->replaceData(0, 1, B("H")));
  EXPECT_EQ("Héllo w\xF0\x9F\x98\x80rld", TextOf(text.Get()));

  ComPtr<IXMLDOMText> rest;
  // The first five units, "Héllo", stay in this node and the rest moves to a new one right after
  // it, so the document's text is unchanged.
  ASSERT_HR(S_OK, text->splitText(5, rest.Out()));
  EXPECT_EQ("<r>Héllo w\xF0\x9F\x98\x80rld</r>\r\n", XmlOf(document.Get()));
  ComPtr<IXMLDOMNode> next;
  ASSERT_HR(S_OK, text->get_nextSibling(next.Out()));
  EXPECT_EQ(IdentityOf(rest.Get()), IdentityOf(next.Get()));
  // The leading space is kept: a text node's text is not trimmed as an element's is.
  EXPECT_EQ(" w\xF0\x9F\x98\x80rld", TextOf(rest.Get()));
}

TEST(DomPropertiesTest, AcceptsKnownPropertiesOnly) {
  ComPtr<IXMLDOMDocument2> document = NewDocument();
  struct Case {
    const char* name;
    Variant value;
    HRESULT hr;
  };
  // The rows run in order on one document. The two malformed namespace lists come after a good
  // one, so they also test that a refused value does not replace the one in force.
  const Case cases[] = {
      {"NewParser", Variant(true), S_OK},
      {"SelectionLanguage", Variant(u"XPath"), S_OK},
      {"SelectionLanguage", Variant(u"Basic"), E_FAIL},
      {"SelectionNamespaces", Variant(u"xmlns:a='urn:a'  xmlns:b=\"urn:b\""), S_OK},
      {"SelectionNamespaces", Variant(u"xmlns:a="), E_FAIL},
      {"SelectionNamespaces", Variant(u"a='urn:a'"), E_FAIL},
      {"ProhibitDTD", Variant(true), S_OK},
      {"AllowDocumentFunction", Variant(false), S_OK},
      {"NoSuchProperty", Variant(true), E_FAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_HR(c.hr, document->setProperty(B(c.name), c.value));
  }
  Variant value;
  // The name is given in lower case, so property names are matched without regard to case. The
  // value comes back exactly as set, with its two spaces and mixed quotes.
  EXPECT_HR(S_OK, document->getProperty(B("selectionnamespaces"), value.Out()));
  EXPECT_EQ(u"xmlns:a='urn:a'  xmlns:b=\"urn:b\"", std::u16string_view(value.bstrVal));
  EXPECT_HR(S_OK, document->getProperty(B("NewParser"), value.Out()));
  EXPECT_EQ(VT_BOOL, value.vt);
  EXPECT_EQ(VARIANT_TRUE, value.boolVal);
  EXPECT_HR(E_FAIL, document->getProperty(B("NoSuchProperty"), value.Out()));
}

TEST(DomDispatchTest, MembersAreReachedByName) {
  ComPtr<IXMLDOMDocument2> document = Parse("<r><a>1</a><a>2</a></r>");
  ComPtr<IDispatch> dispatch = As<IDispatch>(document.Get());
  // Spelled in capitals to show that names are found whatever their case. The cast is needed
  // because the parameter type is not const, though the literal must not be written to.
  LPOLESTR names[] = {const_cast<LPOLESTR>(u"SELECTNODES")};
  DISPID id = DISPID_UNKNOWN;
  ASSERT_HR(S_OK, dispatch->GetIDsOfNames(IID_NULL, names, 1, 0x0409, &id));
  // Detach hands the string over to a plain VARIANT, which frees nothing by itself.
  VARIANT query[] = {Variant(u"//a").Detach()};
  Variant result;
  HRESULT hr = DispCall(dispatch.Get(), id, DISPATCH_METHOD, query, &result);
  // Cleared before the result is asserted, because a failing ASSERT leaves the test at once and
  // would leak the string.
  VariantClear(&query[0]);
  ASSERT_HR(S_OK, hr);
  ASSERT_EQ(VT_DISPATCH, result.vt);
  ComPtr<IXMLDOMNodeList> list = As<IXMLDOMNodeList>(result.pdispVal);
  LONG length = 0;
  EXPECT_HR(S_OK, list->get_length(&length));
  EXPECT_EQ(2, length);

  // A property of a node reached from the list.
  ComPtr<IXMLDOMNode> second;
  ASSERT_HR(S_OK, list->get_item(1, second.Out()));
  ComPtr<IDispatch> node_dispatch = As<IDispatch>(second.Get());
  LPOLESTR text_name[] = {const_cast<LPOLESTR>(u"text")};
  ASSERT_HR(S_OK, node_dispatch->GetIDsOfNames(IID_NULL, text_name, 1, 0x0409, &id));
  Variant text;
  // A property read takes no arguments, hence the empty list; the flag asks for the value and not
  // for a method call.
  ASSERT_HR(S_OK, DispCall(node_dispatch.Get(), id, DISPATCH_PROPERTYGET, {}, &text));
  EXPECT_EQ(u"2", std::u16string_view(text.bstrVal));
}

}  // namespace
