// XSLT transforms from DOM nodes: output as text, into a document and into a stream, and
// stylesheets that try to read or write files or reach the network.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/com/com_runtime.h"
#include "platform/com/stream.h"
#include "platform/sys/interrupt.h"
#include "platform/sys/text.h"
#include "platform/xml/dom.h"
#include "platform/xml/tests/bstr_text.h"
#include "testing/hr_matchers.h"
#include "testing/program_output.h"

namespace {

constexpr char kXsltMarker[] = "XSLT-MARKER-8d20";

ComPtr<IXMLDOMDocument2> Load(const std::string& text) {
  ComPtr<IXMLDOMDocument2> document;
  EXPECT_HR(S_OK, CreateDomDocument(document.Out()));
  VARIANT_BOOL ok = VARIANT_FALSE;
  EXPECT_HR(S_OK, document->loadXML(Bstr::FromUtf8(text), &ok));
  return document;
}

bool FileExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

std::string Stylesheet(const std::string& body, const std::string& output = "<xsl:output method='xml'/>",
                       const std::string& extra_namespaces = "") {
  return "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform' " +
         extra_namespaces + ">" + output + body + "</xsl:stylesheet>";
}

constexpr char kSource[] = "<order id='7'><item price='2'>pen</item><item price='5'>ink</item></order>";

TEST(XsltTest, TransformsIntoText) {
  ComPtr<IXMLDOMDocument2> source = Load(kSource);
  struct Case {
    const char* name;
    std::string stylesheet;
    std::string expected;
  };
  const Case cases[] = {
      {"text output",
       Stylesheet("<xsl:template match='/'>Order <xsl:value-of select='order/@id'/>: "
                  "<xsl:value-of select='sum(//@price)'/></xsl:template>",
                  "<xsl:output method='text'/>"),
       "Order 7: 7"},
      {"XML output names UTF-16",
       Stylesheet("<xsl:template match='/'><total n='{count(//item)}'>é</total></xsl:template>",
                  "<xsl:output method='xml' encoding='ISO-8859-1'/>"),
       "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<total n=\"2\">é</total>\n"},
      {"node-set of the platform's namespace",
       Stylesheet("<xsl:template match='/'><xsl:variable name='v'><a>x</a><a>y</a></xsl:variable>"
                  "<xsl:value-of select='count(msxsl:node-set($v)/a)'/></xsl:template>",
                  "<xsl:output method='text'/>", "xmlns:msxsl='urn:schemas-microsoft-com:xslt'"),
       "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<IXMLDOMDocument2> style = Load(c.stylesheet);
    Bstr output;
    ASSERT_HR(S_OK, source->transformNode(style.Get(), output.Out()));
    EXPECT_EQ(c.expected, Utf8(output));
  }
}

TEST(XsltTest, TransformsANodeAsTheRootOfItsOwnDocument) {
  ComPtr<IXMLDOMDocument2> source = Load(kSource);
  ComPtr<IXMLDOMNode> second;
  ASSERT_HR(S_OK, source->selectSingleNode(Bstr(u"//item[2]"), second.Out()));
  ComPtr<IXMLDOMDocument2> style = Load(Stylesheet(
      "<xsl:template match='/'><xsl:value-of select='name(*)'/>=<xsl:value-of select='*'/></xsl:template>",
      "<xsl:output method='text'/>"));
  // The stylesheet may also be given as its element.
  ComPtr<IXMLDOMElement> style_element;
  ASSERT_HR(S_OK, style->get_documentElement(style_element.Out()));
  Bstr output;
  ASSERT_HR(S_OK, second->transformNode(style_element.Get(), output.Out()));
  EXPECT_EQ("item=ink", Utf8(output));
  // The source is untouched by the stylesheet's white space stripping.
  ComPtr<IXMLDOMDocument2> spaced;
  ASSERT_HR(S_OK, CreateDomDocument(spaced.Out()));
  ASSERT_HR(S_OK, spaced->put_preserveWhiteSpace(VARIANT_TRUE));
  VARIANT_BOOL ok = VARIANT_FALSE;
  ASSERT_HR(S_OK, spaced->loadXML(Bstr(u"<r> <a/> </r>"), &ok));
  ComPtr<IXMLDOMNode> blank;
  ASSERT_HR(S_OK, spaced->selectSingleNode(Bstr(u"/r/text()"), blank.Out()));
  ComPtr<IXMLDOMDocument2> stripping =
      Load(Stylesheet("<xsl:strip-space elements='*'/><xsl:template match='/'><xsl:value-of "
                      "select='count(r/node())'/></xsl:template>",
                      "<xsl:output method='text'/>"));
  ASSERT_HR(S_OK, spaced->transformNode(stripping.Get(), output.Out()));
  EXPECT_EQ("1", Utf8(output));
  Bstr xml;
  EXPECT_HR(S_OK, spaced->get_xml(xml.Out()));
  EXPECT_EQ("<r> <a/> </r>\r\n", Utf8(xml));
  Variant value;
  EXPECT_HR(S_OK, blank->get_nodeValue(&value));
}

TEST(XsltTest, TransformsIntoADocumentAndAStream) {
  ComPtr<IXMLDOMDocument2> source = Load(kSource);
  ComPtr<IXMLDOMDocument2> style =
      Load(Stylesheet("<xsl:template match='/'><list><xsl:for-each select='//item'><name>"
                      "<xsl:value-of select='.'/></name></xsl:for-each></list></xsl:template>",
                      "<xsl:output method='xml' encoding='UTF-8'/>"));
  ComPtr<IXMLDOMDocument2> target;
  ASSERT_HR(S_OK, CreateDomDocument(target.Out()));
  ASSERT_HR(S_OK, source->transformNodeToObject(style.Get(), Variant(static_cast<IUnknown*>(target.Get()))));
  ComPtr<IXMLDOMNodeList> names;
  ASSERT_HR(S_OK, target->selectNodes(Bstr(u"/list/name"), names.Out()));
  LONG length = 0;
  EXPECT_HR(S_OK, names->get_length(&length));
  EXPECT_EQ(2, length);
  // The document keeps the declaration the output had, encoding included.
  ComPtr<IXMLDOMNode> declaration;
  ASSERT_HR(S_OK, target->get_firstChild(declaration.Out()));
  Bstr data;
  ASSERT_HR(S_OK, declaration->get_text(data.Out()));
  EXPECT_EQ("version=\"1.0\" encoding=\"UTF-8\"", Utf8(data));

  ComPtr<IStream> stream;
  ASSERT_HR(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, stream.Out()));
  ASSERT_HR(S_OK, source->transformNodeToObject(style.Get(), Variant(static_cast<IUnknown*>(stream.Get()))));
  LARGE_INTEGER start{0};
  ASSERT_HR(S_OK, stream->Seek(start, STREAM_SEEK_SET, nullptr));
  char buffer[256] = {};
  ULONG read = 0;
  ASSERT_HR(S_OK, stream->Read(buffer, sizeof buffer - 1, &read));
  EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<list><name>pen</name><name>ink</name></list>\n",
            std::string(buffer, read));

  // Output that is not a document cannot go into one.
  ComPtr<IXMLDOMDocument2> text_style =
      Load(Stylesheet("<xsl:template match='/'>just text</xsl:template>", "<xsl:output method='text'/>"));
  EXPECT_HR(E_FAIL,
            source->transformNodeToObject(text_style.Get(), Variant(static_cast<IUnknown*>(target.Get()))));
  EXPECT_HR(E_INVALIDARG, source->transformNodeToObject(style.Get(), Variant(LONG{1})));
}

TEST(XsltTest, BadStylesheetsFailWithTheirReason) {
  ComPtr<IXMLDOMDocument2> source = Load(kSource);
  struct Case {
    const char* name;
    std::string stylesheet;
  };
  const Case cases[] = {
      {"not a stylesheet", "<html/>"},
      {"bad XPath", Stylesheet("<xsl:template match='/'><xsl:value-of select='//['/></xsl:template>")},
      {"unknown function",
       Stylesheet("<xsl:template match='/'><xsl:value-of select='nothing-like-it()'/></xsl:template>")},
      {"endless recursion",
       Stylesheet("<xsl:template match='/'><xsl:call-template name='r'/></xsl:template>"
                  "<xsl:template name='r'><xsl:call-template name='r'/></xsl:template>")},
      {"xsl:message terminate",
       Stylesheet("<xsl:template match='/'><xsl:message terminate='yes'>stop</xsl:message>"
                  "</xsl:template>")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<IXMLDOMDocument2> style = Load(c.stylesheet);
    Bstr output;
    EXPECT_HR(E_FAIL, source->transformNode(style.Get(), output.Out()));
    ComPtr<IErrorInfo> info;
    ASSERT_HR(S_OK, GetErrorInfo(0, info.Out()));
    Bstr description;
    EXPECT_HR(S_OK, info->GetDescription(description.Out()));
    EXPECT_FALSE(description.Empty());
  }
}

// Runs a transform that must fail: the description of its error ("" when none is attached),
// and in *took how long it ran.
std::chrono::nanoseconds ThreadProcessorTime() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

std::string FailedTransform(IXMLDOMDocument2* source, IXMLDOMDocument2* style,
                            std::chrono::steady_clock::duration* took = nullptr) {
  const auto start = std::chrono::steady_clock::now();
  Bstr output;
  EXPECT_HR(E_FAIL, source->transformNode(style, output.Out()));
  if (took) *took = std::chrono::steady_clock::now() - start;
  ComPtr<IErrorInfo> info;
  Bstr description;
  if (GetErrorInfo(0, info.Out()) != S_OK || !info || FAILED(info->GetDescription(description.Out()))) return "";
  return Utf8(description);
}

// A stylesheet is a program: one that runs away (deep recursion, a string or a tree doubled
// at each call, loops within loops, costly match patterns) is stopped with a clear error
// within seconds and within bounded memory, never reported as a success.
TEST(XsltTest, RunawayStylesheetsAreStoppedWithAClearError) {
  std::string text = "<r>";
  for (int i = 0; i < 3000; ++i) text += "<a/>";
  text += "</r>";
  ComPtr<IXMLDOMDocument2> source = Load(text);
  const std::string kRecursion =
      "<xsl:template name='down'><xsl:param name='n'/><xsl:if test='$n &gt; 0'>"
      "<xsl:call-template name='down'><xsl:with-param name='n' select='$n - 1'/></xsl:call-template>"
      "</xsl:if></xsl:template>";
  const std::string kTooManyOperations = "The transform takes too many operations; it was stopped.";
  const std::string kTooMuchMemory = "The transform needs more than 256 MB of memory; it was stopped.";
  struct Case {
    const char* name;
    std::string body;
    std::string description;  // "" for libxslt's own
  };
  const Case kCases[] = {
      {"a string doubled at each call",
       "<xsl:template match='/'><xsl:call-template name='d'><xsl:with-param name='s' select=\"'ab'\"/>"
       "</xsl:call-template></xsl:template>"
       "<xsl:template name='d'><xsl:param name='s'/><xsl:call-template name='d'>"
       "<xsl:with-param name='s' select='concat($s, $s)'/></xsl:call-template></xsl:template>",
       kTooMuchMemory},
      {"a tree doubled at each call",
       "<xsl:template match='/'><xsl:call-template name='d'><xsl:with-param name='t'><a/></xsl:with-param>"
       "</xsl:call-template></xsl:template>"
       "<xsl:template name='d'><xsl:param name='t'/><xsl:call-template name='d'><xsl:with-param name='t'>"
       "<xsl:copy-of select='$t'/><xsl:copy-of select='$t'/></xsl:with-param></xsl:call-template>"
       "</xsl:template>",
       kTooMuchMemory},
      {"loops within loops",
       "<xsl:template match='/'><xsl:for-each select='//a'><xsl:for-each select='//a'>"
       "<xsl:for-each select='//a'><xsl:if test='false()'>x</xsl:if></xsl:for-each></xsl:for-each>"
       "</xsl:for-each></xsl:template>",
       kTooManyOperations},
      {"a costly match pattern",
       "<xsl:template match='/'><xsl:apply-templates select='//a'/></xsl:template>"
       "<xsl:template match='a[count(//a[count(//a) &gt; 0]) &gt; 0]'>x</xsl:template>"
       "<xsl:template match='a'>y</xsl:template>",
       kTooManyOperations},
      {"recursion 1200 calls deep",
       "<xsl:template match='/'><xsl:call-template name='down'><xsl:with-param name='n' select='1200'/>"
       "</xsl:call-template></xsl:template>" +
           kRecursion,
       ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ComPtr<IXMLDOMDocument2> style = Load(Stylesheet(c.body, "<xsl:output method='text'/>"));
    std::chrono::steady_clock::duration took{};
    const std::string description = FailedTransform(source.Get(), style.Get(), &took);
    // Stopped by its count of operations or its memory, not by a clock: this only tells a stop
    // from a run without end, with room for a busy machine.
    EXPECT_LT(took, std::chrono::seconds(120));
    if (!c.description.empty()) {
      EXPECT_EQ(c.description, description);
    } else {
      EXPECT_FALSE(description.empty());
    }
  }

  // Recursion within the bound runs.
  ComPtr<IXMLDOMDocument2> style = Load(Stylesheet(
      "<xsl:template match='/'><xsl:call-template name='down'><xsl:with-param name='n' select='500'/>"
      "</xsl:call-template>done</xsl:template>" +
          kRecursion,
      "<xsl:output method='text'/>"));
  Bstr output;
  ASSERT_HR(S_OK, source->transformNode(style.Get(), output.Out()));
  EXPECT_EQ("done", Utf8(output));
}

// xsl:number counts by walking the source itself, which no count of operations sees: each of
// its forms over a flat source of 80,000 elements is stopped by the transform's time bound, as
// the same count written in XPath is stopped by its count of operations.
TEST(XsltTest, NumberingOverALargeSourceIsStoppedWithinItsBound) {
  std::string text = "<r>";
  for (int i = 0; i < 80000; ++i) text += "<e/>";
  text += "</r>";
  ComPtr<IXMLDOMDocument2> source = Load(text);
  const char* const kForms[] = {
      "<xsl:number level='any' count='e' from='r'/>",
      "<xsl:number level='any'/>",
      "<xsl:number level='multiple' count='r|e'/>",
      "<xsl:number/>",
      "<xsl:number count='e' format='i'/>",
      "<xsl:value-of select='count(preceding::e)'/>",
  };
  for (const char* form : kForms) {
    SCOPED_TRACE(form);
    ComPtr<IXMLDOMDocument2> style = Load(Stylesheet(
        std::string("<xsl:template match='/'><xsl:for-each select='//e'>") + form + "</xsl:for-each></xsl:template>",
        "<xsl:output method='text'/>"));
    std::chrono::steady_clock::duration took{};
    const std::chrono::nanoseconds processor_before = ThreadProcessorTime();
    EXPECT_EQ("The transform takes too many operations; it was stopped.",
              FailedTransform(source.Get(), style.Get(), &took));
    // The bound is the thread's processor time, a few seconds; unbounded, each form runs for
    // minutes of it. The time on the clock only tells a stop from a run without end, with room
    // for a busy machine, where a second of processor time may take many.
    EXPECT_LT(ThreadProcessorTime() - processor_before, std::chrono::seconds(10));
    EXPECT_LT(took, std::chrono::seconds(120));
  }

  // Numbering a small source runs to its end.
  ComPtr<IXMLDOMDocument2> small = Load("<r><e/><e/><e/></r>");
  ComPtr<IXMLDOMDocument2> style = Load(Stylesheet(
      "<xsl:template match='/'><xsl:for-each select='//e'><xsl:number level='any' count='e' from='r'/>"
      "<xsl:text>,</xsl:text></xsl:for-each></xsl:template>",
      "<xsl:output method='text'/>"));
  Bstr output;
  ASSERT_HR(S_OK, small->transformNode(style.Get(), output.Out()));
  EXPECT_EQ("1,2,3,", Utf8(output));
}

// When the program's interrupt comes (Ctrl-C) a transform stops at once, long before its
// bound of processor time, and says so.
std::chrono::steady_clock::time_point g_first_asked;
std::chrono::steady_clock::time_point g_pressed;
// Answers true from a tenth of a second after it was first asked: the transform is under way.
bool InterruptUnderWay() {
  const auto now = std::chrono::steady_clock::now();
  if (g_first_asked == std::chrono::steady_clock::time_point{}) g_first_asked = now;
  if (now - g_first_asked < std::chrono::milliseconds(100)) return false;
  if (g_pressed == std::chrono::steady_clock::time_point{}) g_pressed = now;
  return true;
}

TEST(XsltTest, AnInterruptStopsATransform) {
  std::string text = "<r>";
  for (int i = 0; i < 80000; ++i) text += "<e/>";
  text += "</r>";
  ComPtr<IXMLDOMDocument2> source = Load(text);
  ComPtr<IXMLDOMDocument2> style = Load(
      Stylesheet("<xsl:template match='/'><xsl:for-each select='//e'><xsl:number level='any'/></xsl:for-each>"
                 "</xsl:template>",
                 "<xsl:output method='text'/>"));
  zelvo::sys::SetInterruptCheck(&InterruptUnderWay);
  Bstr output;
  const HRESULT hr = source->transformNode(style.Get(), output.Out());
  const auto returned = std::chrono::steady_clock::now();
  zelvo::sys::SetInterruptCheck(nullptr);
  EXPECT_HR(HRESULT_FROM_WIN32(ERROR_CANCELLED), hr);
  ComPtr<IErrorInfo> info;
  Bstr description;
  ASSERT_EQ(S_OK, GetErrorInfo(0, info.Out()));
  ASSERT_HR(S_OK, info->GetDescription(description.Out()));
  EXPECT_EQ("The transform was interrupted.", Utf8(description));
  ASSERT_NE(std::chrono::steady_clock::time_point{}, g_pressed);
  EXPECT_LT(returned - g_pressed, std::chrono::seconds(2));
}

// A result that fits while it is made but not once written out (32 MB of quotes in an
// attribute, each written as "&quot;") is stopped by the memory budget as it is written, and
// says so as any transform the budget stops does.
TEST(XsltTest, AResultTooLargeToWriteGivesTheBudgetsMessage) {
  ComPtr<IXMLDOMDocument2> source = Load("<r/>");
  ComPtr<IXMLDOMDocument2> style = Load(Stylesheet(
      "<xsl:template match='/'><xsl:call-template name='d'><xsl:with-param name='s'>\"</xsl:with-param>"
      "<xsl:with-param name='n' select='25'/></xsl:call-template></xsl:template>"
      "<xsl:template name='d'><xsl:param name='s'/><xsl:param name='n'/><xsl:choose>"
      "<xsl:when test='$n &gt; 0'><xsl:call-template name='d'><xsl:with-param name='s' select='concat($s, $s)'/>"
      "<xsl:with-param name='n' select='$n - 1'/></xsl:call-template></xsl:when>"
      "<xsl:otherwise><a v='{$s}'/></xsl:otherwise></xsl:choose></xsl:template>"));
  EXPECT_EQ("The transform needs more than 256 MB of memory; it was stopped.",
            FailedTransform(source.Get(), style.Get()));
}

TEST(XsltTest, AnExpressionThatCannotBeEvaluatedFailsTheTransform) {
  ComPtr<IXMLDOMDocument2> source = Load(kSource);
  ComPtr<IXMLDOMDocument2> style = Load(
      Stylesheet("<xsl:template match='/'><xsl:value-of select='dyn:evaluate(\"//[\")'/>ok</xsl:template>",
                 "<xsl:output method='text'/>", "xmlns:dyn='http://exslt.org/dynamic'"));
  Bstr output;
  EXPECT_HR(E_FAIL, source->transformNode(style.Get(), output.Out()));
  EXPECT_TRUE(output.Empty());
}

class XsltSecurityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = ::testing::TempDir() + "xslt_security_" + std::to_string(getpid());
    marker_path_ = base_ + "_marker.xml";
    std::ofstream(marker_path_) << "<m>" << kXsltMarker << "</m>";
    out_path_ = base_ + "_written.xml";
    std::remove(out_path_.c_str());
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ASSERT_EQ(0, listen(fd_, 8));
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    network_url_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/d.xml";
  }
  void TearDown() override {
    close(fd_);
    std::remove(marker_path_.c_str());
    std::remove(out_path_.c_str());
  }
  bool NetworkReached() const {
    int client = accept(fd_, nullptr, nullptr);
    if (client < 0) return false;
    close(client);
    return true;
  }

  // The transform's output, or "" when it failed.
  std::string Run(const std::string& stylesheet) {
    ComPtr<IXMLDOMDocument2> source = Load(kSource);
    ComPtr<IXMLDOMDocument2> style = Load(stylesheet);
    Bstr output;
    HRESULT hr = source->transformNode(style.Get(), output.Out());
    EXPECT_TRUE(hr == S_OK || hr == E_FAIL) << HResultName(hr);
    return Utf8(output);
  }

  std::string base_;
  std::string marker_path_;
  std::string out_path_;
  std::string network_url_;
  int fd_ = -1;
};

TEST_F(XsltSecurityTest, StylesheetsWriteNoFiles) {
  struct Case {
    const char* name;
    std::string stylesheet;
    std::string made;
  };
  const Case cases[] = {
      {"exsl:document",
       Stylesheet("<xsl:template match='/'><exsl:document href='" + out_path_ +
                      "'><x/></exsl:document>done"
                      "</xsl:template>",
                  "<xsl:output method='text'/>",
                  "xmlns:exsl='http://exslt.org/common' extension-element-prefixes='exsl'"),
       out_path_},
      {"xsl:document",
       "<xsl:stylesheet version='1.1' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
       "<xsl:template match='/'><xsl:document href='" +
           out_path_ +
           "'><x/></xsl:document>done</xsl:template>"
           "</xsl:stylesheet>",
       out_path_},
      {"in a new directory",
       Stylesheet("<xsl:template match='/'><exsl:document href='" + base_ +
                      "_dir/sub/f.xml'><x/></exsl:document>"
                      "</xsl:template>",
                  "<xsl:output method='text'/>",
                  "xmlns:exsl='http://exslt.org/common' extension-element-prefixes='exsl'"),
       base_ + "_dir"},
      {"over the network",
       Stylesheet("<xsl:template match='/'><exsl:document href='" + network_url_ +
                      "'><x/></exsl:document>"
                      "</xsl:template>",
                  "<xsl:output method='text'/>",
                  "xmlns:exsl='http://exslt.org/common' extension-element-prefixes='exsl'"),
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<IXMLDOMDocument2> source = Load(kSource);
    ComPtr<IXMLDOMDocument2> style = Load(c.stylesheet);
    Bstr output;
    EXPECT_HR(E_FAIL, source->transformNode(style.Get(), output.Out()));
    if (!c.made.empty()) {
      EXPECT_FALSE(FileExists(c.made));
    }
  }
  EXPECT_FALSE(NetworkReached());
}

TEST_F(XsltSecurityTest, StylesheetsReadNoFilesOrUrls) {
  struct Case {
    const char* name;
    std::string stylesheet;
  };
  auto reading = [](const std::string& expression) {
    return Stylesheet(
        "<xsl:template match='/'>[<xsl:value-of select=\"" + expression + "\"/>]</xsl:template>",
        "<xsl:output method='text'/>");
  };
  const Case cases[] = {
      {"document() of a file URL", reading("document('file://" + marker_path_ + "')")},
      {"document() of a path", reading("document('" + marker_path_ + "')")},
      {"document() of /etc/passwd", reading("document('file:///etc/passwd')")},
      {"document() over the network", reading("document('" + network_url_ + "')")},
      {"xsl:import",
       "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
       "<xsl:import href='" +
           marker_path_ +
           "'/><xsl:template match='/'>x</xsl:template>"
           "</xsl:stylesheet>"},
      {"xsl:include",
       "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
       "<xsl:include href='" +
           network_url_ +
           "'/><xsl:template match='/'>x</xsl:template>"
           "</xsl:stylesheet>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string output = Run(c.stylesheet);
    EXPECT_EQ(std::string::npos, output.find(kXsltMarker)) << output;
    EXPECT_EQ(std::string::npos, output.find("root:")) << output;
  }
  EXPECT_FALSE(NetworkReached());
}

// libxslt and libexslt are loaded by the first transform, not with the layer: a fresh process
// (the probe) that loaded and queried documents has not mapped them before and has after.
TEST(XsltTest, LibrariesAreLoadedByTheFirstTransform) {
  std::string said;
  EXPECT_EQ(0, zelvo::testing::RunForOutput(TRANSFORM_PROBE_PATH, &said)) << said;
}

// A library the loader finds but cannot load (an empty file first on the search path): the
// operation fails with an error, twice, and one line on stderr says why.
TEST(XsltTest, WithoutTheLibraryTransformsFailCleanly) {
  const zelvo::testing::UnloadableLibraryRun run =
      zelvo::testing::RunWithUnloadableLibrary("libxslt.so.1", TRANSFORM_PROBE_PATH, ::testing::TempDir());
  EXPECT_EQ(2, run.status) << run.said;
  // The line names the file, as the loader tells why it refused it.
  EXPECT_EQ(1, run.folder_named) << run.said;
}

}  // namespace
