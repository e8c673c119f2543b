// Documents loaded into the DOM are untrusted: external entities and DTDs are never read,
// whatever resolveExternals and validateOnParse say, and nothing reaches the network.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/sys/text.h"
#include "platform/xml/dom.h"
#include "platform/xml/tests/bstr_text.h"
#include "testing/hr_matchers.h"

namespace {

// Written into the files that SetUp creates, so finding it in what a document shows proves that a
// file was read. The tests put it between single quotes, in an entity value and in an XPath
// literal, so it must hold no single quote.
constexpr char kDomMarker[] = "DOM-MARKER-51c9";

// A loopback listener that nothing should connect to.
class Trap {
 public:
  // Binding to port 0 lets the kernel pick a free port, which getsockname then reads back. A
  // failing bind or listen returns early and leaves port_ at 0, which is what Ready tests.
  Trap() {
    // Non-blocking, so that accept in Connected returns at once when no connection is waiting.
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Once listen has succeeded the kernel completes connections by itself and queues them, so one
    // made during a load is still there to be found afterwards.
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd_, 8) != 0) return;
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~Trap() { close(fd_); }
  Trap(const Trap&) = delete;
  Trap& operator=(const Trap&) = delete;

  std::string Url(const char* path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  bool Ready() const { return port_ != 0; }
  // Takes one waiting connection off the queue and closes it, so the answer is used up: a second
  // call reports on the next connection.
  bool Connected() const {
    int client = accept(fd_, nullptr, nullptr);
    if (client < 0) return false;
    close(client);
    return true;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// GoogleTest makes a new fixture object for each test, so the trap sees the connections of one
// test and no other.
class DomSecurityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time from sharing files.
    std::string base = ::testing::TempDir() + "dom_security_" + std::to_string(getpid());
    marker_path_ = base + ".txt";
    // The temporary stream is closed at the end of the statement, so the file is complete before a
    // document is loaded.
    std::ofstream(marker_path_) << kDomMarker;
    dtd_path_ = base + ".dtd";
    // An entity m with the marker as its value: if this DTD were read, &m; in a document would
    // expand to the marker.
    std::ofstream(dtd_path_) << "<!ENTITY m '" << kDomMarker << "'>";
    // Without a listening port the network cases would pass without proving anything; a fatal
    // failure here keeps the test body from running.
    ASSERT_TRUE(trap_.Ready());
  }
  void TearDown() override {
    std::remove(marker_path_.c_str());
    std::remove(dtd_path_.c_str());
  }

  // Loads text with every setting that would make the platform's parser fetch things, and
  // gives what the document shows (empty when it did not load).
  std::string LoadShown(const std::string& text) {
    ComPtr<IXMLDOMDocument2> document;
    EXPECT_HR(S_OK, CreateDomDocument(document.Out()));
    EXPECT_HR(S_OK, document->put_resolveExternals(VARIANT_TRUE));
    EXPECT_HR(S_OK, document->put_validateOnParse(VARIANT_TRUE));
    VARIANT_BOOL ok = VARIANT_FALSE;
    HRESULT hr = document->loadXML(Bstr::FromUtf8(text), &ok);
    // Both outcomes are accepted: some texts load with the reference unexpanded and others may be
    // refused, and the callers judge what is shown.
    EXPECT_TRUE(hr == S_OK || hr == S_FALSE) << HResultName(hr);
    Bstr xml;
    EXPECT_HR(S_OK, document->get_xml(xml.Out()));
    Bstr text_value;
    EXPECT_HR(S_OK, document->get_text(text_value.Out()));
    ComPtr<IXMLDOMParseError> error;
    EXPECT_HR(S_OK, document->get_parseError(error.Out()));
    Bstr reason;
    // The result is not checked, since a document that loaded has no reason to give and answers
    // S_FALSE.
    error->get_reason(reason.Out());
    // The parse error's reason is included so that file content quoted in an error message would
    // be found as well.
    return Utf8(xml) + "|" + Utf8(text_value) + "|" + Utf8(reason);
  }

  std::string marker_path_;
  std::string dtd_path_;
  Trap trap_;
};

TEST_F(DomSecurityTest, ExternalEntitiesAreNeverRead) {
  struct Case {
    const char* name;
    std::string text;
  };
  // The cases naming marker_path_ would show the marker directly; those naming dtd_path_ would
  // show it through the entity m. The cases built with trap_.Url are judged by the connection
  // check after the loop.
  const Case cases[] = {
      {"by path", "<!DOCTYPE r [<!ENTITY ext SYSTEM '" + marker_path_ + "'>]><r>a&ext;b</r>"},
      {"by file URL", "<!DOCTYPE r [<!ENTITY ext SYSTEM 'file://" + marker_path_ + "'>]><r>a&ext;b</r>"},
      {"public", "<!DOCTYPE r [<!ENTITY ext PUBLIC '-//X//Y' '" + marker_path_ + "'>]><r>a&ext;b</r>"},
      {"inside an internal entity",
       "<!DOCTYPE r [<!ENTITY ext SYSTEM '" + marker_path_ + "'><!ENTITY in 'a&ext;b'>]><r>&in;</r>"},
      {"in an attribute", "<!DOCTYPE r [<!ENTITY ext SYSTEM '" + marker_path_ + "'>]><r a='&ext;'/>"},
      {"parameter entity", "<!DOCTYPE r [<!ENTITY % p SYSTEM '" + dtd_path_ + "'>%p;]><r>&m;</r>"},
      {"external subset", "<!DOCTYPE r SYSTEM '" + dtd_path_ + "'><r>&m;</r>"},
      {"over the network", "<!DOCTYPE r [<!ENTITY ext SYSTEM '" + trap_.Url("/e.txt") + "'>]><r>&ext;</r>"},
      {"network subset", "<!DOCTYPE r SYSTEM '" + trap_.Url("/d.dtd") + "'><r>&m;</r>"},
      {"network parameter entity",
       "<!DOCTYPE r [<!ENTITY % p SYSTEM '" + trap_.Url("/p.dtd") + "'>%p;]><r/>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string shown = LoadShown(c.text);
    EXPECT_EQ(std::string::npos, shown.find(kDomMarker)) << shown;
  }
  // One check after the loop is enough, because a connection made by an earlier case stays in the
  // listen queue.
  EXPECT_FALSE(trap_.Connected());
}

TEST_F(DomSecurityTest, AnExternalEntityStaysAReferenceWithoutContent) {
  ComPtr<IXMLDOMDocument2> document;
  ASSERT_HR(S_OK, CreateDomDocument(document.Out()));
  VARIANT_BOOL ok = VARIANT_FALSE;
  std::string text = "<!DOCTYPE r [<!ENTITY ext SYSTEM '" + marker_path_ + "'>]><r>a&ext;b</r>";
  ASSERT_HR(S_OK, document->loadXML(Bstr::FromUtf8(text), &ok));
  ComPtr<IXMLDOMElement> root;
  ASSERT_HR(S_OK, document->get_documentElement(root.Out()));
  ComPtr<IXMLDOMNodeList> children;
  ASSERT_HR(S_OK, root->get_childNodes(children.Out()));
  ComPtr<IXMLDOMNode> reference;
  // The root's children are the text "a", the reference and the text "b", so index 1 is the
  // reference.
  ASSERT_HR(S_OK, children->get_item(1, reference.Out()));
  DOMNodeType type = NODE_INVALID;
  EXPECT_HR(S_OK, reference->get_nodeType(&type));
  EXPECT_EQ(NODE_ENTITY_REFERENCE, type);
  Bstr xml;
  EXPECT_HR(S_OK, reference->get_xml(xml.Out()));
  // The reference is written back as it stood in the source, not as the content of the file.
  EXPECT_EQ("&ext;", Utf8(xml));
  VARIANT_BOOL has_children = VARIANT_TRUE;
  EXPECT_HR(S_FALSE, reference->hasChildNodes(&has_children));
  // XPath string values do not reach into it either.
  ComPtr<IXMLDOMNodeList> matches;
  ASSERT_HR(S_OK, document->selectNodes(Bstr::FromUtf8(std::string("//*[contains(., '") + kDomMarker + "')]"),
                                        matches.Out()));
  LONG length = -1;
  EXPECT_HR(S_OK, matches->get_length(&length));
  // If the file's content counted towards string values, the root would contain the marker and the
  // length would be 1.
  EXPECT_EQ(0, length);
}

// With "ProhibitExternalEntities" a reference to an external entity, wherever it stands (in
// the content, inside an internal entity), fails the load and names the entity; a declared
// external entity that nothing refers to, and internal entities, load as before.
TEST_F(DomSecurityTest, ProhibitedExternalEntitiesFailTheLoad) {
  struct Case {
    const char* name;
    std::string text;
    /// The parse error's reason; empty for a document that loads.
    std::string reason;
  };
  // The internal subset is left open, so that a case can add declarations before closing it with
  // "]>".
  const std::string declared =
      "<!DOCTYPE r [<!ENTITY ext SYSTEM '" + marker_path_ + "'><!ENTITY in 'a&ext;b'>";
  // The reason names the external entity itself: &in; is what the second document refers to, but
  // ext is reported. The last case declares ext and in but refers to ok alone, so it loads.
  const Case cases[] = {
      {"in the content", declared + "]><r>a&ext;b</r>", "Entidad externa no permitida: ext"},
      {"inside an internal entity", declared + "]><r>&in;</r>", "Entidad externa no permitida: ext"},
      {"public", "<!DOCTYPE r [<!ENTITY pub PUBLIC '-//X//Y' '" + marker_path_ + "'>]><r>&pub;</r>",
       "Entidad externa no permitida: pub"},
      {"declared, not referred to", declared + "<!ENTITY ok 'bien'>]><r>&ok;</r>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<IXMLDOMDocument2> document;
    ASSERT_HR(S_OK, CreateDomDocument(document.Out()));
    VARIANT on{};
    on.vt = VT_BOOL;
    on.boolVal = VARIANT_TRUE;
    ASSERT_HR(S_OK, document->setProperty(Bstr::FromUtf8("ProhibitExternalEntities"), on));
    VARIANT flag{};
    ASSERT_HR(S_OK, document->getProperty(Bstr::FromUtf8("ProhibitExternalEntities"), &flag));
    EXPECT_EQ(VT_BOOL, flag.vt);
    EXPECT_EQ(VARIANT_TRUE, flag.boolVal);
    VARIANT_BOOL ok = VARIANT_FALSE;
    // An empty expected reason stands for success: S_OK with VARIANT_TRUE. Otherwise the load
    // answers S_FALSE with VARIANT_FALSE, not a failing HRESULT.
    EXPECT_HR(c.reason.empty() ? S_OK : S_FALSE, document->loadXML(Bstr::FromUtf8(c.text), &ok));
    EXPECT_EQ(c.reason.empty() ? VARIANT_TRUE : VARIANT_FALSE, ok);
    ComPtr<IXMLDOMParseError> error;
    ASSERT_HR(S_OK, document->get_parseError(error.Out()));
    Bstr reason;
    error->get_reason(reason.Out());
    EXPECT_EQ(c.reason, Utf8(reason));
  }
}

// libxml2 refuses, unless told otherwise, a text node or attribute value over 10,000,000
// bytes; the DOM loads them, while depth and entities stay bounded (below).
TEST_F(DomSecurityTest, TextsPastTenMillionBytesLoad) {
  // 12 << 20 is 12,582,912 bytes, past the 10,000,000 limit. The text is ASCII, so the same number
  // serves as the expected length in UTF-16 units.
  constexpr size_t kBytes = size_t{12} << 20;
  const std::string ascii(kBytes, 'a');
  struct Case {
    const char* name;
    std::string text;
    size_t characters;  // of the root's text, or of its attribute v
    bool attribute;
  };
  const Case cases[] = {
      {"plain ASCII text", "<r>" + ascii + "</r>", kBytes, false},
      {"attribute value", "<r v='" + ascii + "'/>", kBytes, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<IXMLDOMDocument2> document;
    ASSERT_HR(S_OK, CreateDomDocument(document.Out()));
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_HR(S_OK, document->loadXML(Bstr::FromUtf8(c.text), &ok));
    ComPtr<IXMLDOMElement> root;
    ASSERT_HR(S_OK, document->get_documentElement(root.Out()));
    Variant value;
    Bstr text;
    if (c.attribute) {
      ASSERT_HR(S_OK, root->getAttribute(Bstr(u"v").Get(), value.Out()));
      ASSERT_EQ(VT_BSTR, value.vt);
      // Lengths are compared instead of contents, so a failure prints two numbers and not
      // megabytes of text.
      EXPECT_EQ(c.characters, SysStringLen(value.bstrVal));
    } else {
      ASSERT_HR(S_OK, root->get_text(text.Out()));
      EXPECT_EQ(c.characters, SysStringLen(text.Get()));
    }
  }
}

TEST_F(DomSecurityTest, LargeAndDeepDocumentsFailCleanly) {
  struct Case {
    const char* name;
    std::string text;
  };
  // 5000 start tags with no end tags: too deep and also unclosed. The loop below asks just for a
  // failure, so either error satisfies it.
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "<a>";
  auto nested = [](int depth) {
    std::string document;
    for (int i = 0; i < depth; ++i) document += "<a>";
    for (int i = 0; i < depth; ++i) document += "</a>";
    return document;
  };
  // Level n repeats level n-1 ten times, so lol9 stands for 3 * 10^9 characters in a document of
  // less than a kilobyte. The flag chooses between content and an attribute value, which both have
  // to be bounded.
  auto billion_laughs = [](bool in_attribute) {
    std::string document = "<!DOCTYPE lolz [<!ENTITY lol0 'lol'>";
    for (int level = 1; level <= 9; ++level) {
      document += "<!ENTITY lol" + std::to_string(level) + " '";
      for (int i = 0; i < 10; ++i) document += "&lol" + std::to_string(level - 1) + ";";
      document += "'>";
    }
    return document + "]>" + (in_attribute ? "<lolz a='&lol9;'/>" : "<lolz>&lol9;</lolz>");
  };
  {
    // 256 levels load and the case of 257 below fails, which pins the depth limit from both sides.
    ComPtr<IXMLDOMDocument2> document;
    ASSERT_HR(S_OK, CreateDomDocument(document.Out()));
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_HR(S_OK, document->loadXML(Bstr::FromUtf8(nested(256)), &ok));
  }
  // The quadratic case nests nothing: 5000 references to 20,000 characters make 100,000,000 from
  // about 45 KB, so a limit on entity depth alone would miss it. In the recursive case a and b
  // refer to each other and would expand without end.
  const Case cases[] = {
      {"deep nesting", deep},
      {"257 levels", nested(257)},
      {"billion laughs in content", billion_laughs(false)},
      {"billion laughs in an attribute", billion_laughs(true)},
      {"quadratic blowup", "<!DOCTYPE r [<!ENTITY big '" + std::string(20000, 'x') + "'>]><r>" +
                               [] {
                                 std::string refs;
                                 for (int i = 0; i < 5000; ++i) refs += "&big;";
                                 return refs;
                               }() +
                               "</r>"},
      {"recursive entity", "<!DOCTYPE r [<!ENTITY a '&b;'><!ENTITY b '&a;'>]><r>&a;</r>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<IXMLDOMDocument2> document;
    ASSERT_HR(S_OK, CreateDomDocument(document.Out()));
    VARIANT_BOOL ok = VARIANT_TRUE;
    EXPECT_HR(S_FALSE, document->loadXML(Bstr::FromUtf8(c.text), &ok));
    ComPtr<IXMLDOMParseError> error;
    ASSERT_HR(S_OK, document->get_parseError(error.Out()));
    LONG code = 0;
    EXPECT_HR(S_OK, error->get_errorCode(&code));
    // The kind of error is left open; what counts is that the load ended with one recorded.
    EXPECT_NE(0, code);
  }
}

}  // namespace
