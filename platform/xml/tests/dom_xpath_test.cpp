// Selecting nodes with XPath: paths, unions, attributes, predicates, namespaces from
// SelectionNamespaces, and the answers for no match and for bad expressions.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/com/com_runtime.h"
#include "platform/sys/text.h"
#include "platform/xml/dom.h"
#include "platform/xml/tests/bstr_text.h"
#include "testing/hr_matchers.h"

namespace {

// The description of the thread's error information; "" when there is none.
std::string LastErrorDescription() {
  ComPtr<IErrorInfo> info;
  Bstr description;
  if (GetErrorInfo(0, info.Out()) == S_OK && info) info->GetDescription(description.Out());
  return Utf8(description);
}

constexpr char kDocument[] =
    "<catalog xmlns:b='urn:books' xmlns='urn:default'>"
    "<b:book id='1' lang='en'><b:title>One</b:title><price>10</price></b:book>"
    "<b:book id='2'><b:title>Two</b:title><price>25</price></b:book>"
    "<magazine id='3'><title>Three</title></magazine>"
    "<!-- note --><?pi data?>"
    "</catalog>";

class DomXPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_HR(S_OK, CreateDomDocument(document_.Out()));
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_HR(S_OK, document_->loadXML(Bstr::FromUtf8(kDocument), &ok));
    ASSERT_HR(S_OK, document_->setProperty(Bstr(u"SelectionNamespaces"),
                                           Variant(u"xmlns:bk='urn:books' xmlns:d='urn:default'")));
  }

  // "name=text" for each node selected, in order.
  std::vector<std::string> Select(IXMLDOMNode* context, const char* query) {
    std::vector<std::string> found;
    ComPtr<IXMLDOMNodeList> list;
    EXPECT_HR(S_OK, context->selectNodes(Bstr::FromUtf8(query), list.Out()));
    if (!list) return found;
    ComPtr<IXMLDOMNode> node;
    while (list->nextNode(node.Out()) == S_OK) {
      Bstr name;
      Bstr text;
      node->get_nodeName(name.Out());
      node->get_text(text.Out());
      found.push_back(Utf8(name) + "=" + Utf8(text));
    }
    return found;
  }

  ComPtr<IXMLDOMDocument2> document_;
};

TEST_F(DomXPathTest, SelectsWhatTheExpressionNames) {
  using List = std::vector<std::string>;
  struct Case {
    const char* query;
    List expected;
  };
  const Case cases[] = {
      {"/d:catalog/bk:book/bk:title", {"b:title=One", "b:title=Two"}},
      {"//bk:book[d:price > 20]/@id", {"id=2"}},
      {"//bk:book/@id | //d:magazine/@id", {"id=1", "id=2", "id=3"}},
      // A union comes back in document order whatever order it was written in.
      {"//d:magazine | //bk:title", {"b:title=One", "b:title=Two", "magazine=Three"}},
      {"//*[@lang]", {"b:book=One10"}},
      {"//bk:book[last()]/d:price", {"price=25"}},
      {"/d:catalog/comment() | /d:catalog/processing-instruction()", {"#comment= note ", "pi=data"}},
      {"//bk:book[@id='9']", {}},
      // Names without a prefix are in no namespace, as XPath 1.0 has it.
      {"//price", {}},
      {"//*[local-name()='price']", {"price=10", "price=25"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(c.expected, Select(document_.Get(), c.query));
  }
}

TEST_F(DomXPathTest, ARelativePathStartsAtTheNode) {
  ComPtr<IXMLDOMNode> second;
  ASSERT_HR(S_OK, document_->selectSingleNode(Bstr(u"//bk:book[2]"), second.Out()));
  EXPECT_EQ((std::vector<std::string>{"b:title=Two"}), Select(second.Get(), "bk:title"));
  EXPECT_EQ((std::vector<std::string>{"b:book=One10"}), Select(second.Get(), "preceding-sibling::*"));
  EXPECT_EQ((std::vector<std::string>{"catalog=One10Two25Three"}), Select(second.Get(), ".."));
  // From an attribute.
  ComPtr<IXMLDOMNode> id;
  ASSERT_HR(S_OK, second->selectSingleNode(Bstr(u"@id"), id.Out()));
  EXPECT_EQ((std::vector<std::string>{"b:book=Two25"}), Select(id.Get(), ".."));
}

TEST_F(DomXPathTest, NoMatchGivesFalseAndNull) {
  ComPtr<IXMLDOMNode> node;
  EXPECT_HR(S_FALSE, document_->selectSingleNode(Bstr(u"//bk:missing"), node.Out()));
  EXPECT_FALSE(node);
  ComPtr<IXMLDOMNodeList> list;
  EXPECT_HR(S_OK, document_->selectNodes(Bstr(u"//bk:missing"), list.Out()));
  LONG length = -1;
  EXPECT_HR(S_OK, list->get_length(&length));
  EXPECT_EQ(0, length);
}

TEST_F(DomXPathTest, BadExpressionsFail) {
  struct Case {
    const char16_t* query;
    HRESULT hr;
  };
  const Case cases[] = {
      {u"//bk:book[", E_FAIL},         {u"//undeclared:x", E_FAIL},
      {u"count(//bk:book)", E_FAIL},  // a number, not nodes
      {u"no-such-function()", E_FAIL}, {u"", E_INVALIDARG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.query));
    ComPtr<IXMLDOMNodeList> list;
    EXPECT_HR(c.hr, document_->selectNodes(Bstr(c.query), list.Out()));
    EXPECT_FALSE(list);
    ComPtr<IXMLDOMNode> node;
    EXPECT_HR(c.hr, document_->selectSingleNode(Bstr(c.query), node.Out()));
  }
  // The reason is left as error information.
  ComPtr<IXMLDOMNodeList> list;
  ASSERT_HR(E_FAIL, document_->selectNodes(Bstr(u"//bk:book["), list.Out()));
  EXPECT_FALSE(LastErrorDescription().empty());
}

TEST(DomXPathLimitTest, AnExpressionOfRunawayCostIsStoppedWithAClearError) {
  std::string text = "<r>";
  for (int i = 0; i < 3000; ++i) text += "<a/>";
  text += "</r>";
  ComPtr<IXMLDOMDocument2> document;
  ASSERT_HR(S_OK, CreateDomDocument(document.Out()));
  VARIANT_BOOL ok = VARIANT_FALSE;
  ASSERT_HR(S_OK, document->loadXML(Bstr::FromUtf8(text), &ok));

  // A count for each node (millions of steps) is work a query may do.
  ComPtr<IXMLDOMNodeList> list;
  ASSERT_HR(S_OK, document->selectNodes(Bstr(u"//a[count(//a) = 3000]"), list.Out()));
  LONG length = 0;
  EXPECT_HR(S_OK, list->get_length(&length));
  EXPECT_EQ(3000, length);

  // A count of a count for each node (tens of billions) is stopped instead of running for
  // minutes.
  const auto start = std::chrono::steady_clock::now();
  list.Reset();
  EXPECT_HR(E_FAIL, document->selectNodes(Bstr(u"//a[count(//a[count(//a) > 0]) > 0]"), list.Out()));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_FALSE(list);
  EXPECT_EQ("The expression takes too many operations to evaluate; it was stopped.", LastErrorDescription());
}

TEST_F(DomXPathTest, NamespacesComeFromTheProperty) {
  // Without the property's declarations, the prefixes of the document mean nothing.
  ComPtr<IXMLDOMDocument2> other;
  ASSERT_HR(S_OK, CreateDomDocument(other.Out()));
  VARIANT_BOOL ok = VARIANT_FALSE;
  ASSERT_HR(S_OK, other->loadXML(Bstr::FromUtf8(kDocument), &ok));
  ComPtr<IXMLDOMNodeList> list;
  EXPECT_HR(E_FAIL, other->selectNodes(Bstr(u"//b:book"), list.Out()));
  ASSERT_HR(S_OK, other->setProperty(Bstr(u"SelectionNamespaces"), Variant(u"xmlns:x=\"urn:books\"")));
  EXPECT_EQ(2u, Select(other.Get(), "//x:book").size());
  // Changing the property changes the selection.
  ASSERT_HR(S_OK, other->setProperty(Bstr(u"SelectionNamespaces"), Variant(u"xmlns:x='urn:default'")));
  EXPECT_EQ((std::vector<std::string>{"magazine=Three"}), Select(other.Get(), "//x:magazine"));
  EXPECT_TRUE(Select(other.Get(), "//x:book").empty());
}

}  // namespace
