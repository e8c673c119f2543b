// The reader on hostile documents: nothing is fetched from files or the network, entity
// expansion and nesting stay bounded, and each refusal fails like a malformed document.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/com/safearray.h"
#include "platform/sys/text.h"
#include "platform/xml/sax.h"
#include "platform/xml/sax_handler_base.h"
#include "platform/xml/tests/sax_recorder.h"
#include "testing/hr_matchers.h"

namespace {

using zelvo::xml::testing::Hex;
using zelvo::xml::testing::MemoryStream;
using zelvo::xml::testing::SaxRecorder;

// Feeds the reader documents that try to reach files, reach the network or grow without limit, and
// checks both the returned code and the events. The fixture puts this marker into a plain file and
// into a DTD before each test, and the documents point at those files, so a marker in any event or
// message proves that one was read. Network access is watched by a real listening socket instead.
// The limits on entities, text size and nesting are tested with generated documents, on both sides
// of the bound where it is known.
constexpr char kSaxMarker[] = "MARKER-7f3a-SECRET";

// A loopback listener that no one should ever connect to.
class TrapListener {
 public:
  TrapListener() {
    // Non-blocking, so that accept in Connected returns at once when nobody has connected instead
    // of hanging the test.
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in address is still zero, which lets the kernel choose a free one; getsockname
    // below reads back which one it was. Test runs side by side therefore do not collide.
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // The backlog holds connections until Connected asks, so the listener needs no thread of its
    // own while the reader parses.
    listen(fd_, 16);
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~TrapListener() { close(fd_); }
  std::string Url(const char* path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  /// True when a connection came in (the kernel completes it even before accept).
  bool Connected() const {
    // Takes one waiting connection out of the queue, so a second call answers for the next one,
    // not for the same one again.
    int client = accept(fd_, nullptr, nullptr);
    if (client >= 0) {
      close(client);
      return true;
    }
    return false;
  }
  // The constructor cannot report a failure, so a test asserts this first; without a working
  // listener, a missing connection would prove nothing.
  bool Ready() const { return fd_ >= 0 && port_ != 0; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// GoogleTest builds a new fixture for each test, so a property, feature or handler set in one test
// does not carry over into another. Within a test the reader and recorder are reused, and the
// tests clear events between cases.
class SaxSecurityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_HR(S_OK, CreateSaxReader(reader_.Out()));
    ASSERT_HR(S_OK, SaxRecorder::Create(&recorder_));
    ASSERT_HR(S_OK, reader_->putContentHandler(recorder_.Get()));
    ASSERT_HR(S_OK, reader_->putErrorHandler(recorder_.Get()));
    // The recorder has several interface bases, and the cast names the one whose pointer goes into
    // the variant.
    ASSERT_HR(S_OK, reader_->putProperty(u"http://xml.org/sax/properties/lexical-handler",
                                         Variant(static_cast<ISAXContentHandler*>(recorder_.Get()))));
    // The process id keeps test processes that run at the same time from overwriting or deleting
    // each other's files.
    marker_path_ = ::testing::TempDir() + "sax_marker_" + std::to_string(getpid()) + ".txt";
    // The temporary stream is closed at the end of the statement, so the file is complete before a
    // test parses anything.
    std::ofstream(marker_path_) << kSaxMarker;
    dtd_path_ = ::testing::TempDir() + "sax_marker_" + std::to_string(getpid()) + ".dtd";
    std::ofstream(dtd_path_) << "<!ENTITY m '" << kSaxMarker << "'>";
  }
  void TearDown() override {
    std::remove(marker_path_.c_str());
    std::remove(dtd_path_.c_str());
  }

  // Packs the bytes into a byte array variant, so the reader gets the encoded document itself and
  // not UTF-16 text as in Parse.
  static Variant BytesOf(std::string_view bytes) {
    Variant v;
    v.parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    void* data = nullptr;
    SafeArrayAccessData(v.parray, &data);
    std::copy(bytes.begin(), bytes.end(), static_cast<char*>(data));
    // Ends the lock taken by SafeArrayAccessData; a locked array cannot be destroyed.
    SafeArrayUnaccessData(v.parray);
    // The type is set last, when parray holds the filled array, since it is what declares that
    // member valid.
    v.vt = VT_ARRAY | VT_UI1;
    return v;
  }

  HRESULT Parse(const std::string& document) {
    // The converted text is a temporary that lives until the end of this statement, so the view
    // stays valid throughout the parse.
    return reader_->parse(Variant(std::u16string_view(Utf8ToUtf16(document))));
  }

  // Messages are searched as well, since an error text could quote content that never became an
  // event.
  bool MarkerSeen() const {
    for (const std::string& e : recorder_->events)
      if (e.find(kSaxMarker) != std::string::npos) return true;
    for (const std::string& m : recorder_->messages)
      if (m.find(kSaxMarker) != std::string::npos) return true;
    return false;
  }

  ComPtr<ISAXXMLReader> reader_;
  ComPtr<SaxRecorder> recorder_;
  std::string marker_path_;
  std::string dtd_path_;
};

TEST_F(SaxSecurityTest, ExternalEntitiesAreSkippedAndNeverRead) {
  struct Case {
    const char* name;
    std::string document;
    HRESULT hr;
  };
  const Case cases[] = {
      {"general entity by path", "<!DOCTYPE r [<!ENTITY ext SYSTEM '" + marker_path_ + "'>]><r>a&ext;b</r>",
       S_OK},
      {"general entity by file URL",
       "<!DOCTYPE r [<!ENTITY ext SYSTEM 'file://" + marker_path_ + "'>]><r>a&ext;b</r>", S_OK},
      {"public entity", "<!DOCTYPE r [<!ENTITY ext PUBLIC '-//X//Y' '" + marker_path_ + "'>]><r>a&ext;b</r>",
       S_OK},
      {"external entity inside an internal one",
       "<!DOCTYPE r [<!ENTITY ext SYSTEM '" + marker_path_ + "'><!ENTITY in 'a&ext;b'>]><r>&in;</r>", S_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder_->events.clear();
    EXPECT_HR(c.hr, Parse(c.document));
    EXPECT_FALSE(MarkerSeen());
    // The text before the reference must arrive as an event of its own: "a", not "ab", with the
    // skipped entity reported separately. In the last case the same holds inside the expansion of
    // the internal entity.
    EXPECT_EQ("a", recorder_->FirstCharacters());
    EXPECT_NE(recorder_->events.end(),
              std::find(recorder_->events.begin(), recorder_->events.end(), "skippedEntity(ext)"));
  }
}

TEST_F(SaxSecurityTest, ExternalSubsetsAndParameterEntitiesAreNotRead) {
  // Were the DTD read, &m; would expand to the marker. With an external subset the
  // undeclared entity is skipped; libxml2 counts it as fatal when only an unread parameter
  // entity could have declared it.
  struct Case {
    std::string document;
    HRESULT hr;
    const char* last_event;
  };
  const Case cases[] = {
      {"<!DOCTYPE r SYSTEM '" + dtd_path_ + "'><r>&m;</r>", S_OK, "endDocument"},
      {"<!DOCTYPE r [<!ENTITY % p SYSTEM '" + dtd_path_ + "'> %p;]><r>&m;</r>", XML_E_ENTITYUNDEFINED,
       "fatalError(0xC00CE50E)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    recorder_->events.clear();
    recorder_->messages.clear();
    EXPECT_HR(c.hr, Parse(c.document));
    EXPECT_FALSE(MarkerSeen());
    // Stops here when nothing was recorded, because back() needs at least one event.
    ASSERT_FALSE(recorder_->events.empty());
    EXPECT_EQ(c.last_event, recorder_->events.back());
  }
}

// In content an unread entity can be reported as skipped, but an attribute value has no such
// event, and XML forbids external references there. Any failure code is accepted.
TEST_F(SaxSecurityTest, AnExternalEntityInAnAttributeValueIsRefused) {
  HRESULT hr = Parse("<!DOCTYPE r [<!ENTITY ext SYSTEM '" + marker_path_ + "'>]><r a='&ext;'/>");
  EXPECT_TRUE(FAILED(hr)) << Hex(hr);
  EXPECT_FALSE(MarkerSeen());
}

TEST_F(SaxSecurityTest, NothingIsFetchedFromTheNetwork) {
  TrapListener trap;
  ASSERT_TRUE(trap.Ready());
  const std::string documents[] = {
      "<!DOCTYPE r SYSTEM '" + trap.Url("/r.dtd") + "'><r>&m;</r>",
      "<!DOCTYPE r PUBLIC '-//W3C//DTD XHTML 1.0 Strict//EN' '" + trap.Url("/xhtml.dtd") + "'><r/>",
      "<!DOCTYPE r [<!ENTITY net SYSTEM '" + trap.Url("/e.xml") + "'>]><r>&net;</r>",
      "<!DOCTYPE r [<!ENTITY % net SYSTEM '" + trap.Url("/p.dtd") + "'> %net;]><r/>",
      "<r xmlns:xi='http://www.w3.org/2001/XInclude'><xi:include href='" + trap.Url("/x.xml") + "'/></r>",
  };
  for (const std::string& document : documents) {
    SCOPED_TRACE(document);
    HRESULT hr = Parse(document);
    // Success is expected for all of these: an external subset or entity is passed over, and
    // xi:include is treated as an ordinary element.
    EXPECT_HR(S_OK, hr);
  }
  EXPECT_HR(E_INVALIDARG, reader_->parseURL(Utf8ToUtf16(trap.Url("/doc.xml")).c_str()));
  // One check after all the documents is enough, since an earlier connection would still be
  // waiting in the backlog.
  EXPECT_FALSE(trap.Connected());
}

// Each level refers ten times to the one below, so lol1 stands for 30 characters, lol2 for 300 and
// lol9 for 3,000,000,000, from a document of less than 1 KB.
std::string BillionLaughs(bool in_attribute) {
  std::string document = "<!DOCTYPE lolz [<!ENTITY lol0 'lol'>";
  for (int level = 1; level <= 9; ++level) {
    document += "<!ENTITY lol" + std::to_string(level) + " '";
    for (int i = 0; i < 10; ++i) document += "&lol" + std::to_string(level - 1) + ";";
    document += "'>";
  }
  document += "]>";
  document += in_attribute ? "<lolz a='&lol9;'/>" : "<lolz>&lol9;</lolz>";
  return document;
}

// Many references to one large entity: each costs a few bytes of input and brings 50 KB.
std::string QuadraticBlowup() {
  std::string document = "<!DOCTYPE r [<!ENTITY big '" + std::string(50000, 'x') + "'>]><r>";
  // The input is about 650 KB: the 50,000-byte entity and 50,000 elements of 12 bytes. Expanded it
  // would be 2,500,000,000 characters, without any nesting of entities.
  for (int i = 0; i < 50000; ++i) document += "<a>&big;</a>";
  return document + "</r>";
}

TEST_F(SaxSecurityTest, EntityExpansionIsBounded) {
  struct Case {
    const char* name;
    std::string document;
    HRESULT code;
  };
  const Case cases[] = {
      {"billion laughs in content", BillionLaughs(false), XML_E_ENTITYEXPANSION},
      {"billion laughs in an attribute", BillionLaughs(true), XML_E_ENTITYEXPANSION},
      {"quadratic blowup", QuadraticBlowup(), XML_E_ENTITYEXPANSION},
      {"entity referring to itself", "<!DOCTYPE r [<!ENTITY a '&b;'><!ENTITY b '&a;'>]><r>&a;</r>",
       XML_E_ENTITYEXPANSION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder_->events.clear();
    size_t characters = 0;
    // Captures this iteration's counter by reference, so the hook is replaced for each case before
    // its parse starts.
    recorder_->on_event = [&](const std::string& e) {
      characters += e.starts_with("characters(") ? e.size() : 0;
    };
    auto start = std::chrono::steady_clock::now();
    EXPECT_HR(c.code, Parse(c.document));
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(elapsed, std::chrono::seconds(10));
    // Limits what reached the handler before the refusal to 64 MB, counted as the length of the
    // recorded lines. The right code alone would not show that expansion stopped early.
    EXPECT_LT(characters, size_t{64} << 20);
    ASSERT_FALSE(recorder_->events.empty());
    EXPECT_EQ("fatalError(" + Hex(c.code) + ")", recorder_->events.back());
  }
}

// libxml2 refuses, unless told otherwise, a text node or attribute value over 10,000,000
// bytes; the reader takes them up to its own bound, from memory and from a stream, while a
// document with a DTD still meets every check on entities (EntityExpansionIsBounded).
// Counts what it is handed, without keeping it.
class TextCounter final : public SaxHandlerBase<TextCounter> {
 public:
  size_t text = 0;       // UTF-16 units of character data
  size_t attribute = 0;  // of the value of v
  // Last unit seen in text or value. The test documents end their text with z, so it shows that
  // the end arrived and not only the right number of units.
  char16_t last = 0;

  HRESULT STDMETHODCALLTYPE startElement(const char16_t*, int, const char16_t*, int, const char16_t*, int,
                                         ISAXAttributes* attributes) override {
    const char16_t* value = nullptr;
    int length = 0;
    if (SUCCEEDED(attributes->getValueFromQName(u"v", 1, &value, &length)) && length > 0) {
      attribute = static_cast<size_t>(length);
      last = value[length - 1];
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE characters(const char16_t* chars, int length) override {
    // Adds up, because a long text may be delivered in several calls.
    text += static_cast<size_t>(length);
    if (length > 0) last = chars[length - 1];
    return S_OK;
  }
};

TEST_F(SaxSecurityTest, TextsPastTenMillionBytesAreRead) {
  // 12,582,912 bytes, comfortably above the 10,000,000 at which libxml2 stops by default.
  constexpr size_t kBytes = size_t{12} << 20;
  const std::string ascii(kBytes, 'a');
  std::string accented;
  while (accented.size() < kBytes) accented += "\xC3\xA9";
  struct Case {
    const char* name;
    std::string document;
    bool stream;
    size_t characters;  // UTF-16 units of the text or the attribute value
    bool attribute;
  };
  // The accented letter takes two bytes in UTF-8 but one UTF-16 unit, so that text counts kBytes /
  // 2 units, 6,291,456, plus one for the z.
  const Case cases[] = {
      {"plain ASCII text", "<r>" + ascii + "z</r>", false, kBytes + 1, false},
      {"plain ASCII text from a stream", "<r>" + ascii + "z</r>", true, kBytes + 1, false},
      {"text outside ASCII", "<r>" + accented + "z</r>", false, kBytes / 2 + 1, false},
      {"a CDATA section, reported as one", "<r><![CDATA[" + ascii + "z]]></r>", false, kBytes + 1, false},
      {"attribute value", "<r v='" + ascii + "z'/>", false, kBytes + 1, true},
      {"attribute value from a stream", "<r v='" + ascii + "z'/>", true, kBytes + 1, true},
  };
  ComPtr<TextCounter> counter;
  ASSERT_HR(S_OK, TextCounter::Create(&counter));
  // Takes the recorder's place, so these long texts are not copied into events; errors still go to
  // the recorder.
  ASSERT_HR(S_OK, reader_->putContentHandler(counter.Get()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Needed because the counter serves all the cases, and text adds up across parses.
    counter->text = counter->attribute = 0;
    counter->last = 0;
    ComPtr<MemoryStream> source;
    ASSERT_HR(S_OK, MemoryStream::Create(&source));
    source->data = c.document;
    EXPECT_HR(S_OK, c.stream
                        ? reader_->parse(Variant(static_cast<IUnknown*>(static_cast<IStream*>(source.Get()))))
                        : reader_->parse(BytesOf(c.document)));
    EXPECT_EQ(c.characters, c.attribute ? counter->attribute : counter->text);
    EXPECT_EQ(u'z', counter->last);
  }
}

TEST_F(SaxSecurityTest, NestingDepthIsBounded) {
  auto nested = [](int depth) {
    std::string document;
    for (int i = 0; i < depth; ++i) document += "<a>";
    for (int i = 0; i < depth; ++i) document += "</a>";
    return document;
  };
  // The default limit is inclusive: 256 open elements pass and the 257th is refused.
  EXPECT_HR(S_OK, Parse(nested(256)));
  recorder_->events.clear();
  EXPECT_HR(XML_E_RESOURCELIMIT, Parse(nested(257)));
  EXPECT_EQ("fatalError(" + Hex(XML_E_RESOURCELIMIT) + ")", recorder_->events.back());
  EXPECT_HR(XML_E_RESOURCELIMIT, Parse(nested(100000)));

  Variant depth(LONG{3});
  ASSERT_HR(S_OK, reader_->putProperty(u"max-element-depth", depth));
  // The property replaces the default and is inclusive too: 3 levels pass and 4 fail.
  EXPECT_HR(S_OK, Parse(nested(3)));
  recorder_->events.clear();
  EXPECT_HR(XML_E_RESOURCELIMIT, Parse(nested(4)));
  EXPECT_EQ("fatalError(" + Hex(XML_E_RESOURCELIMIT) + ")", recorder_->events.back());
}

TEST_F(SaxSecurityTest, ProhibitDtdRefusesAnyDoctype) {
  ASSERT_HR(S_OK, reader_->putFeature(u"prohibit-dtd", VARIANT_TRUE));
  EXPECT_HR(S_OK, Parse("<r/>"));
  EXPECT_HR(XML_E_SYNTAXERROR, Parse("<!DOCTYPE r><r/>"));
  // The code is the syntax error and not XML_E_ENTITYEXPANSION, which shows that the doctype is
  // refused before any entity is expanded.
  EXPECT_HR(XML_E_SYNTAXERROR, Parse(BillionLaughs(false)));
}

}  // namespace
