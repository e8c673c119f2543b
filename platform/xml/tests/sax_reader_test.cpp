// The SAX reader through its public interfaces: recorded event sequences, attributes, input
// kinds, handler failures and malformed documents.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/com/com_runtime.h"
#include "platform/com/safearray.h"
#include "platform/sys/text.h"
#include "platform/xml/mx_writer.h"
#include "platform/xml/sax.h"
#include "platform/xml/tests/sax_recorder.h"
#include "testing/hr_matchers.h"

namespace {

using zelvo::xml::testing::Hex;
using zelvo::xml::testing::MemoryStream;
using zelvo::xml::testing::SaxRecorder;
using zelvo::xml::testing::SequentialStream;
using zelvo::xml::testing::Text;
using Events = std::vector<std::string>;

// The top bit is set, so this counts as a failure HRESULT. No other expectation in these tests
// uses the value, so getting it back from parse shows that the handler's own code came through
// unchanged.
constexpr HRESULT kHandlerFailure = static_cast<HRESULT>(0x80041234u);

// Wraps raw bytes as a byte array variant, so the reader has to work out the encoding itself
// instead of being given characters. The array is not destroyed here: the returned Variant carries
// the pointer to it.
Variant BytesVariant(std::string_view bytes) {
  Variant v;
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  void* data = nullptr;
  // Access locks the array while its data pointer is in use, so the matching unaccess has to come
  // before the array is handed over in the variant.
  SafeArrayAccessData(array, &data);
  std::copy(bytes.begin(), bytes.end(), static_cast<char*>(data));
  SafeArrayUnaccessData(array);
  v.vt = VT_ARRAY | VT_UI1;
  v.parray = array;
  return v;
}

// One recorder serves as both content handler and error handler, so content events and errors land
// in a single list in the order they happened. That is what lets a test check that text comes
// before an error. The list grows across parses, so a test that compares events after a second
// parse clears it first.
class SaxReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_HR(S_OK, CreateSaxReader(reader_.Out()));
    ASSERT_HR(S_OK, SaxRecorder::Create(&recorder_));
    ASSERT_HR(S_OK, reader_->putContentHandler(recorder_.Get()));
    ASSERT_HR(S_OK, reader_->putErrorHandler(recorder_.Get()));
  }

  // Passes the text as characters; the overload below takes a ready variant for the other input
  // kinds. Both hand back the HRESULT of parse untouched.
  HRESULT Parse(std::u16string_view text) { return reader_->parse(Variant(text)); }
  HRESULT Parse(const VARIANT& input) { return reader_->parse(input); }

  // Matches by the start of the recorded string, so the opening parenthesis belongs in the prefix.
  // For "characters(x)", "comment(c)" and "characters(z)", Count("characters(") gives 2 whatever
  // the texts are.
  size_t Count(std::string_view prefix) const {
    size_t n = 0;
    for (const std::string& e : recorder_->events) n += e.starts_with(prefix) ? 1 : 0;
    return n;
  }

  // Handlers, features and properties put on the reader stay in force from one parse to the next,
  // so a test sets them once and may then loop over many documents.
  ComPtr<ISAXXMLReader> reader_;
  ComPtr<SaxRecorder> recorder_;
};

TEST_F(SaxReaderTest, ReportsNamespacesPrefixesAndAttributesInDocumentOrder) {
  ASSERT_HR(S_OK, Parse(u"<?xml version=\"1.0\"?>\n"
                        u"<?app run=\"1\"?>\n"
                        u"<!DOCTYPE root [<!ATTLIST root d CDATA 'dv'>]>\n"
                        u"<root xmlns=\"urn:default\" xmlns:p=\"urn:p\" p:attr=\"v1\" plain=\"v2\">\n"
                        u" <p:child/>\n"
                        u" <other xmlns=\"\"><?empty?>text</other>\n"
                        u"</root>"));
  // Prefix mappings come before the start of the element that declares them and end after its end
  // tag, here in the order they were declared. The xmlns declarations are listed as attributes
  // too, and the DTD's default d="dv" comes last. The XML declaration is not reported as a
  // processing instruction, and line breaks outside the root give no characters event. xmlns=""
  // gives a mapping of the empty prefix to nothing, which leaves "other" without a namespace.
  const Events expected = {
      "startDocument",
      "processingInstruction(app,run=\"1\")",
      "startPrefixMapping(,urn:default)",
      "startPrefixMapping(p,urn:p)",
      "startElement({urn:default}root,root) xmlns=\"urn:default\" xmlns:p=\"urn:p\" {urn:p}p:attr=\"v1\" "
      "plain=\"v2\" d=\"dv\"",
      "characters(\n )",
      "startElement({urn:p}child,p:child)",
      "endElement({urn:p}child,p:child)",
      "characters(\n )",
      "startPrefixMapping(,)",
      "startElement(other,other) xmlns=\"\"",
      "processingInstruction(empty,)",
      "characters(text)",
      "endElement(other,other)",
      "endPrefixMapping()",
      "characters(\n)",
      "endElement({urn:default}root,root)",
      "endPrefixMapping()",
      "endPrefixMapping(p)",
      "endDocument",
  };
  EXPECT_EQ(expected, recorder_->events);
}

TEST_F(SaxReaderTest, TextOfOneNodeArrivesInOneCharactersCall) {
  struct Case {
    const char16_t* document;
    const char* text;
  };
  // Character references, entities and CDATA sections all join the text around them. In the third
  // case &amp; stays as written because it stands inside a section. In the fifth, o expands to a +
  // in + b, so x&o;&o;y becomes x, ainb, ainb, y. Both \r\n and a lone \r become \n.
  const Case cases[] = {
      {u"<a>x&amp;y&#65;&#x42;z</a>", "x&yABz"},
      {u"<a>&lt;tag&gt; &quot;q&apos;</a>", "<tag> \"q'"},
      {u"<a>1<![CDATA[<2>&amp;]]>3<![CDATA[]]>4</a>", "1<2>&amp;34"},
      {u"<!DOCTYPE a [<!ENTITY e 'mid'>]><a>pre&e;post</a>", "premidpost"},
      {u"<!DOCTYPE a [<!ENTITY i 'in'><!ENTITY o 'a&i;b'>]><a>x&o;&o;y</a>", "xainbainby"},
      {u"<!DOCTYPE a [<!ENTITY e 'E'>]><a>&e;</a>", "E"},
      {u"<a>\u00e9\u20ac\U0001F600</a>", "\u00e9\u20ac\U0001F600"},
      {u"<a>line1\r\nline2\rline3</a>", "line1\nline2\nline3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.document));
    // Without this the first characters event and the count would still include those of the
    // earlier cases.
    recorder_->events.clear();
    ASSERT_HR(S_OK, Parse(c.document));
    EXPECT_EQ(c.text, recorder_->FirstCharacters());
    // The count rules out any further call after the one compared above, even one with empty text.
    EXPECT_EQ(1u, Count("characters("));
  }
}

TEST_F(SaxReaderTest, MarkupBetweenTextSplitsIt) {
  // The recorder implements several interfaces, so the cast names the one whose pointer goes into
  // the variant. The reader has to ask that object for the lexical interface; an object without it
  // is refused with E_NOINTERFACE, as FeaturesAndPropertiesRefuseUnknownNames checks.
  ASSERT_HR(S_OK, reader_->putProperty(u"http://xml.org/sax/properties/lexical-handler",
                                       Variant(static_cast<ISAXContentHandler*>(recorder_.Get()))));
  ASSERT_HR(S_OK, Parse(u"<!DOCTYPE a [<!ENTITY e '<b>in</b>'>]><a>x&e;y<!--c-->z</a>"));
  // The entity holds markup, so its element is reported as if written in place and cuts the text
  // into x, in and y; the comment then cuts y from z. The DTD and comment events appear because a
  // lexical handler is set.
  const Events expected = {
      "startDocument",     "startDTD(a,,)",   "endDTD",          "startElement(a,a)", "characters(x)",
      "startElement(b,b)", "characters(in)",  "endElement(b,b)", "characters(y)",     "comment(c)",
      "characters(z)",     "endElement(a,a)", "endDocument",
  };
  EXPECT_EQ(expected, recorder_->events);
}

// With a lexical handler each CDATA section comes as one: its boundaries around its own text,
// apart from the text beside it, so that a writer can write it back as a section.
TEST_F(SaxReaderTest, ALexicalHandlerGetsEachCdataSectionAsOne) {
  ASSERT_HR(S_OK, reader_->putProperty(u"http://xml.org/sax/properties/lexical-handler",
                                       Variant(static_cast<ISAXContentHandler*>(recorder_.Get()))));
  struct Case {
    const char* what;
    const char16_t* document;
    Events inside;  // the events between the root's start and end
  };
  // The first document is also parsed in TextOfOneNodeArrivesInOneCharactersCall, where no lexical
  // handler is set and everything joins into 1<2>&amp;34. Here the sections stay apart: an empty
  // one still gives its start and end with no characters between, and two neighbours are not
  // merged.
  const Case kCases[] = {
      {"text, a section, text, an empty section, text",
       u"<a>1<![CDATA[<2>&amp;]]>3<![CDATA[]]>4</a>",
       {"characters(1)", "startCDATA", "characters(<2>&amp;)", "endCDATA", "characters(3)", "startCDATA",
        "endCDATA", "characters(4)"}},
      {"two sections side by side", u"<a><![CDATA[x]]><![CDATA[y]]></a>",
       {"startCDATA", "characters(x)", "endCDATA", "startCDATA", "characters(y)", "endCDATA"}},
      {"line breaks normalised, markup and non-Latin text kept",
       u"<a><![CDATA[l1\r\nl2 <b>&#65; \u0141\u00f3d\u017a \u6f22\u5b57]]></a>",
       {"startCDATA", "characters(l1\nl2 <b>&#65; \u0141\u00f3d\u017a \u6f22\u5b57)", "endCDATA"}},
      {"a section in an entity's text", u"<!DOCTYPE a [<!ENTITY e 'p<![CDATA[<q>]]>'>]><a>&e;</a>",
       {"characters(p)", "startCDATA", "characters(<q>)", "endCDATA"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    recorder_->events.clear();
    ASSERT_HR(S_OK, Parse(c.document));
    Events inside;
    bool in_root = false;
    // The order of the three checks keeps the root's own events out of the result: the end tag
    // turns collecting off before the push, and the start tag turns it on after. Comparing whole
    // strings works because each document's root is an "a" with no attributes.
    for (const std::string& e : recorder_->events) {
      if (e == "endElement(a,a)") in_root = false;
      if (in_root) inside.push_back(e);
      if (e == "startElement(a,a)") in_root = true;
    }
    EXPECT_EQ(c.inside, inside);
  }

  // A lexical handler that refuses the section ends the parse with its code, before the text.
  recorder_->events.clear();
  recorder_->fail_at = "startCDATA";
  recorder_->fail_code = kHandlerFailure;
  EXPECT_HR(kHandlerFailure, Parse(u"<a>x<![CDATA[y]]>z</a>"));
  // The refused event itself is recorded, then nothing more: x had to be delivered before the
  // section began, and neither y nor z follows.
  const Events refused = {"startDocument", "startElement(a,a)", "characters(x)", "startCDATA"};
  EXPECT_EQ(refused, recorder_->events);
}

TEST_F(SaxReaderTest, AttributesAnswerByQualifiedNameNameAndIndex) {
  // The expectations on the attributes run inside a callback. This flag proves that the callback
  // was reached; otherwise the test would pass without having checked anything.
  bool checked = false;
  recorder_->on_attributes = [&](ISAXAttributes* attributes) {
    checked = true;
    int length = 0;
    EXPECT_HR(S_OK, attributes->getLength(&length));
    // The namespace declaration counts as an attribute. The order is xmlns:p, a, p:b, c, n, at
    // indexes 0 to 4, which the lookups below rely on.
    EXPECT_EQ(5, length);

    const char16_t* chars = nullptr;
    int count = 0;
    // Both outputs are reset before each call, so an answer left over from the previous lookup
    // cannot pass for a new one. A failure comes back as the text of its HRESULT, so found and
    // missing names can be compared the same way.
    auto value_of_qname = [&](const char16_t* qname) {
      chars = nullptr;
      count = -1;
      HRESULT hr = attributes->getValueFromQName(qname, static_cast<int>(StrLen16(qname)), &chars, &count);
      return SUCCEEDED(hr) ? Text(chars, count) : Hex(hr);
    };
    EXPECT_EQ("1 & 2", value_of_qname(u"a"));
    // The declaration of e turns its first &#38; into an ampersand, leaving E&#38; as the entity's
    // text. Using the entity then gives E&. With &lt; and &#65; in front, the value is <AE&.
    EXPECT_EQ("<AE&", value_of_qname(u"p:b"));
    EXPECT_EQ("\"q\"", value_of_qname(u"c"));
    // A tab written as &#9; is kept, while the literal line break before the 4 is normalised to a
    // space.
    EXPECT_EQ("1\t2 3 4", value_of_qname(u"n"));
    EXPECT_EQ(Hex(E_INVALIDARG), value_of_qname(u"b"));  // the qualified name is p:b

    int index = -1;
    // Names are passed with their length in characters, 3 for p:b and 5 for urn:p, not as
    // terminated strings.
    EXPECT_HR(S_OK, attributes->getIndexFromQName(u"p:b", 3, &index));
    EXPECT_EQ(2, index);
    EXPECT_HR(S_OK, attributes->getIndexFromName(u"urn:p", 5, u"b", 1, &index));
    EXPECT_EQ(2, index);
    // The local name alone does not match: b is in urn:p, so asking for it with an empty namespace
    // finds nothing.
    EXPECT_HR(E_INVALIDARG, attributes->getIndexFromName(u"", 0, u"b", 1, &index));
    EXPECT_HR(S_OK, attributes->getValueFromName(u"urn:p", 5, u"b", 1, &chars, &count));
    EXPECT_EQ("<AE&", Text(chars, count));

    EXPECT_HR(S_OK, attributes->getURI(2, &chars, &count));
    EXPECT_EQ("urn:p", Text(chars, count));
    EXPECT_HR(S_OK, attributes->getLocalName(2, &chars, &count));
    EXPECT_EQ("b", Text(chars, count));
    EXPECT_HR(S_OK, attributes->getQName(0, &chars, &count));
    EXPECT_EQ("xmlns:p", Text(chars, count));
    EXPECT_HR(S_OK, attributes->getType(1, &chars, &count));
    EXPECT_EQ("CDATA", Text(chars, count));
    EXPECT_HR(S_OK, attributes->getValue(4, &chars, &count));
    EXPECT_EQ("1\t2 3 4", Text(chars, count));

    // One below the first index, the first one past the end of five attributes, and one far beyond
    // it.
    for (int bad : {-1, 5, 1000}) {
      SCOPED_TRACE(bad);
      EXPECT_HR(E_INVALIDARG, attributes->getValue(bad, &chars, &count));
      EXPECT_HR(E_INVALIDARG, attributes->getQName(bad, &chars, &count));
    }
    // Index 0 exists, so the failure comes from the null output pointer alone.
    EXPECT_HR(E_POINTER, attributes->getValue(0, nullptr, &count));
  };
  ASSERT_HR(S_OK, Parse(u"<!DOCTYPE r [<!ENTITY e 'E&#38;#38;'>]>"
                        u"<r xmlns:p='urn:p' a='1 &amp; 2' p:b='&lt;&#65;&e;' c='\"q\"' n='1&#9;2 3\n4'/>"));
  EXPECT_TRUE(checked);
}

// The list handed to startElement is refilled for each tag: names that move between places,
// places that go unused and come back, and a handler that rewrites the list through
// IMXAttributes must each leave the next tag's names as the document has them.
TEST_F(SaxReaderTest, EachTagReportsItsOwnAttributeNames) {
  // The hook rewrites the first attribute in place when it is named "edit". The expected list
  // still has edit="9" and edit="10", so the new name "otro" must not show up in that tag's record
  // or in the next tag's.
  recorder_->on_attributes = [](ISAXAttributes* attributes) {
    ComPtr<IMXAttributes> editable;
    if (FAILED(attributes->QueryInterface(editable.Out()))) return;
    const char16_t* qname = nullptr;
    int length = 0;
    // Asking for index 0 fails on a tag without attributes, such as the plain <a/>, so the result
    // is tested before the name is read.
    if (SUCCEEDED(attributes->getQName(0, &qname, &length)) && Text(qname, length) == "edit") {
      Bstr other(u"otro");
      editable->setQName(0, other);
      editable->setLocalName(0, other);
      editable->setURI(0, other);
    }
  };
  ASSERT_HR(S_OK, Parse(u"<r xmlns:p='urn:p'><a x='1' y='2'/><a y='3' x='4'/><a x='5' p:y='6'/>"
                        u"<a/><a x='7' y='8'/><a edit='9'/><a edit='10'/>"
                        u"<a xmlns:q='urn:q' q:x='11' y='12'/><a x='13' y='14'/></r>"));
  // The sequence reuses places on purpose. The second attribute goes from x in no namespace to p:y
  // in urn:p, then is unused for <a/>, then returns as y, which must not keep urn:p. The tag
  // declaring q needs three places, and the one after it drops back to two.
  const Events expected = {
      "startDocument",
      "startPrefixMapping(p,urn:p)",
      "startElement(r,r) xmlns:p=\"urn:p\"",
      "startElement(a,a) x=\"1\" y=\"2\"",
      "endElement(a,a)",
      "startElement(a,a) y=\"3\" x=\"4\"",
      "endElement(a,a)",
      "startElement(a,a) x=\"5\" {urn:p}p:y=\"6\"",
      "endElement(a,a)",
      "startElement(a,a)",
      "endElement(a,a)",
      "startElement(a,a) x=\"7\" y=\"8\"",
      "endElement(a,a)",
      "startElement(a,a) edit=\"9\"",
      "endElement(a,a)",
      "startElement(a,a) edit=\"10\"",
      "endElement(a,a)",
      "startPrefixMapping(q,urn:q)",
      "startElement(a,a) xmlns:q=\"urn:q\" {urn:q}q:x=\"11\" y=\"12\"",
      "endElement(a,a)",
      "endPrefixMapping(q)",
      "startElement(a,a) x=\"13\" y=\"14\"",
      "endElement(a,a)",
      "endElement(r,r)",
      "endPrefixMapping(p)",
      "endDocument",
  };
  EXPECT_EQ(expected, recorder_->events);
}

TEST_F(SaxReaderTest, ReadsEveryKindOfInput) {
  std::u16string utf16_document = u"\uFEFF<a>\u00e9</a>";
  std::string utf16_bytes;
  // Writes each unit low byte first, so the leading U+FEFF becomes the bytes FF FE, the mark that
  // identifies little-endian UTF-16. The letter U+00E9 becomes E9 00.
  for (char16_t c : utf16_document) {
    utf16_bytes += static_cast<char>(c & 0xFF);
    utf16_bytes += static_cast<char>(c >> 8);
  }
  ComPtr<MemoryStream> trickle;
  MemoryStream::Create(&trickle);
  trickle->data = "<?xml version='1.0' encoding='UTF-8'?><a>\xC3\xA9</a>";
  // With one byte per read, the two bytes of the letter, C3 and A9, arrive in separate reads and
  // the reader has to join them.
  trickle->read_chunk = 1;
  ComPtr<SequentialStream> sequential;
  SequentialStream::Create(&sequential);
  sequential->data = "<a>\xC3\xA9</a>";
  Bstr by_ref_text(u"<a>\u00e9</a>");
  // The by-reference variants point at these locals instead of holding the text themselves. They
  // are declared outside the case table so that they stay alive for as long as the loop parses
  // from them.
  BSTR by_ref_bstr = by_ref_text.Get();
  Variant by_ref;
  by_ref.vt = VT_BYREF | VT_BSTR;
  by_ref.pbstrVal = &by_ref_bstr;
  Variant inner(u"<a>\u00e9</a>");
  Variant by_ref_variant;
  by_ref_variant.vt = VT_BYREF | VT_VARIANT;
  by_ref_variant.pvarVal = &inner;

  struct Case {
    const char* name;
    Variant input;
  };
  // Every input spells the same letter in its own way: C3 A9 in UTF-8, E9 in windows-1252, E9 00
  // in UTF-16. One expected text therefore covers them all. Bytes with neither a declaration nor a
  // byte order mark are read as UTF-8, the XML default.
  const Case cases[] = {
      // A text's declared encoding does not apply: it is already characters.
      {"text", Variant(u"<?xml version='1.0' encoding='windows-1252'?><a>\u00e9</a>")},
      {"utf-8 bytes", BytesVariant("<a>\xC3\xA9</a>")},
      {"declared windows-1252 bytes",
       BytesVariant("<?xml version='1.0' encoding='windows-1252'?><a>\xE9</a>")},
      {"utf-16 bytes", BytesVariant(utf16_bytes)},
      {"stream read a byte at a time", Variant(static_cast<IUnknown*>(static_cast<IStream*>(trickle.Get())))},
      {"sequential stream", Variant(static_cast<IUnknown*>(sequential.Get()))},
      {"text by reference", by_ref},
      {"variant by reference", by_ref_variant},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder_->events.clear();
    EXPECT_HR(S_OK, Parse(c.input));
    EXPECT_EQ("\u00e9", recorder_->FirstCharacters());
  }

  // Inputs of the wrong kind: a number, and below it an object variant whose pointer is null.
  Variant number(LONG{5});
  EXPECT_HR(E_INVALIDARG, Parse(number));
  EXPECT_HR(E_INVALIDARG, Parse(Variant(static_cast<IUnknown*>(nullptr))));
  // An object that is no stream.
  EXPECT_HR(E_INVALIDARG,
            Parse(Variant(static_cast<IUnknown*>(static_cast<ISAXContentHandler*>(recorder_.Get())))));
}

TEST_F(SaxReaderTest, ParsesLocalFilesByPathOrFileUrl) {
  // The spaces in the name make the plain path and its URL form differ, so the test shows that %20
  // is decoded for a URL. The process id keeps parallel runs from sharing a file.
  std::string path = ::testing::TempDir() + "sax reader " + std::to_string(getpid()) + ".xml";
  {
    // The enclosing block closes the file, so its text is written out before the first parse opens
    // it.
    std::ofstream file(path, std::ios::binary);
    file << "<a><b>from file</b>\n</a>";
  }
  std::string escaped_path;
  for (char c : path) escaped_path += c == ' ' ? std::string("%20") : std::string(1, c);
  // A file URL may have an empty host or localhost. Another host name is refused further down.
  const std::string urls[] = {path, "file://" + escaped_path, "file://localhost" + escaped_path};
  for (const std::string& url : urls) {
    SCOPED_TRACE(url);
    recorder_->events.clear();
    std::u16string url16 = Utf8ToUtf16(url);
    ASSERT_HR(S_OK, reader_->parseURL(url16.c_str()));
    EXPECT_EQ("from file", recorder_->FirstCharacters());
    const char16_t* system_id = nullptr;
    ASSERT_TRUE(recorder_->locator);
    EXPECT_HR(S_OK, recorder_->locator->getSystemId(&system_id));
    // The system identifier is the string given to parseURL, with its escapes left in, not the
    // path it was resolved to.
    EXPECT_EQ(url16, system_id ? system_id : u"");
  }
  std::remove(path.c_str());

  // The file has just been removed, so the same path now gives "not found". Clearing the list here
  // lets the last check show that none of the refused calls produced even a startDocument.
  recorder_->events.clear();
  EXPECT_HR(STG_E_FILENOTFOUND, reader_->parseURL(Utf8ToUtf16(path).c_str()));
  // Network addresses, a file on another host and an empty string are refused as invalid
  // arguments, a different answer from that for a missing local file.
  for (const char16_t* url : {u"http://127.0.0.1:1/a.xml", u"https://example.invalid/a.xml",
                              u"ftp://host/a.xml", u"file://otherhost/etc/hostname", u""}) {
    SCOPED_TRACE(Utf16ToUtf8(url));
    EXPECT_HR(E_INVALIDARG, reader_->parseURL(url));
  }
  EXPECT_TRUE(recorder_->events.empty());
}

TEST_F(SaxReaderTest, LocatorGivesTheLineOfTheEvent) {
  std::vector<int> lines;
  // The line is read inside the callback because the locator follows the parser, which has moved
  // on once the event is over.
  recorder_->on_event = [&](const std::string& event) {
    if (!event.starts_with("startElement")) return;
    int line = 0;
    recorder_->locator->getLineNumber(&line);
    lines.push_back(line);
  };
  ASSERT_HR(S_OK, Parse(u"<a>\n\n<b/>\n<c\n/></a>"));
  EXPECT_EQ((std::vector<int>{1, 3, 5}), lines);
}

TEST_F(SaxReaderTest, AHandlerFailureEndsTheParseWithItsCode) {
  struct Case {
    const char* name;
    const char16_t* document;
    const char* fail_at;
    Events expected;
  };
  // In each case the event that failed is the last one recorded. No fatalError follows, although
  // an error handler is set, because a handler's refusal is not an error in the document. In the
  // entity case neither the rest of the entity (c) nor the element after it (d) is reported.
  const Case cases[] = {
      {"start element",
       u"<a><b/><c/></a>",
       "startElement(b",
       {"startDocument", "startElement(a,a)", "startElement(b,b)"}},
      {"characters", u"<a>x<b/></a>", "characters(", {"startDocument", "startElement(a,a)", "characters(x)"}},
      {"inside entity content",
       u"<!DOCTYPE a [<!ENTITY e '<b>in</b><c/>'>]><a>&e;<d/></a>",
       "startElement(b",
       {"startDocument", "startElement(a,a)", "startElement(b,b)"}},
      {"start document", u"<a/>", "startDocument", {"startDocument"}},
      {"end element",
       u"<a><b/></a>",
       "endElement(a",
       {"startDocument", "startElement(a,a)", "startElement(b,b)", "endElement(b,b)", "endElement(a,a)"}},
      {"prefix mapping",
       u"<a xmlns:p='urn:p'/>",
       "startPrefixMapping",
       {"startDocument", "startPrefixMapping(p,urn:p)"}},
      {"processing instruction",
       u"<a><?pi?><b/></a>",
       "processingInstruction",
       {"startDocument", "startElement(a,a)", "processingInstruction(pi,)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder_->events.clear();
    recorder_->fail_at = c.fail_at;
    recorder_->fail_code = kHandlerFailure;
    EXPECT_HR(kHandlerFailure, Parse(c.document));
    EXPECT_EQ(c.expected, recorder_->events);
  }
}

TEST_F(SaxReaderTest, AnErrorHandlerFailureOnARecoverableErrorEndsTheParse) {
  // An undeclared entity in a document whose external DTD is not read is an error, not a
  // fatal one: the entity is skipped.
  const char16_t* document = u"<!DOCTYPE a SYSTEM 'a.dtd'><a>x&undeclared;y</a>";
  ASSERT_HR(S_OK, Parse(document));
  // The parse still succeeds. The skipped entity splits the text into x and y, with the error
  // reported before the skip. Without a DOCTYPE an undeclared entity is fatal instead, as the
  // &nope; case in the next test has it.
  const Events expected = {
      "startDocument",
      "startElement(a,a)",
      "characters(x)",
      "error(" + Hex(XML_E_ENTITYUNDEFINED) + ")",
      "skippedEntity(undeclared)",
      "characters(y)",
      "endElement(a,a)",
      "endDocument",
  };
  EXPECT_EQ(expected, recorder_->events);

  recorder_->events.clear();
  recorder_->fail_at = "error(";
  recorder_->fail_code = kHandlerFailure;
  EXPECT_HR(kHandlerFailure, Parse(document));
  // The parse stops at the refused error itself: the entity is not reported as skipped and the
  // document never ends.
  EXPECT_EQ(0u, Count("endDocument"));
  EXPECT_EQ(0u, Count("skippedEntity"));
}

TEST_F(SaxReaderTest, AMalformedDocumentReachesFatalErrorAndFails) {
  struct Case {
    const char16_t* document;
    HRESULT code;
  };
  // Different faults may share a code: an empty text and a lone XML declaration both lack a root,
  // a reference to character 0 counts like a literal control character, and a repeated attribute
  // is a syntax error like a missing quote.
  const Case cases[] = {
      {u"", XML_E_MISSINGROOT},
      {u"<?xml version='1.0'?>", XML_E_MISSINGROOT},
      {u"<a>", XML_E_UNCLOSEDTAG},
      {u"<a><!-- x", XML_E_UNCLOSEDTAG},
      {u"<a></b>", XML_E_ENDTAGMISMATCH},
      {u"<a/><b/>", XML_E_INVALIDATROOTLEVEL},
      {u"<a/>text", XML_E_INVALIDATROOTLEVEL},
      {u"<a>&nope;</a>", XML_E_ENTITYUNDEFINED},
      {u"<p:a/>", XML_E_UNDECLAREDPREFIX},
      {u"<a p:b='1'/>", XML_E_UNDECLAREDPREFIX},
      {u"<a>\x01</a>", XML_E_BADCHARINDATA},
      {u"<a>&#0;</a>", XML_E_BADCHARINDATA},
      {u"<1a/>", XML_E_BADNAMECHAR},
      {u"<a b='1' b='2'/>", XML_E_SYNTAXERROR},
      {u"<a b=1/>", XML_E_SYNTAXERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.document));
    recorder_->events.clear();
    recorder_->messages.clear();
    EXPECT_HR(c.code, Parse(c.document));
    ASSERT_FALSE(recorder_->events.empty());
    // The fatal error carries the same code that parse returns, is the last event, and comes
    // exactly once.
    EXPECT_EQ("fatalError(" + Hex(c.code) + ")", recorder_->events.back());
    EXPECT_EQ(1u, Count("fatalError("));
    EXPECT_EQ(0u, Count("endDocument"));
    ASSERT_FALSE(recorder_->messages.empty());
    // The message must say something and stay on a single line, with no line break at its end
    // either.
    EXPECT_FALSE(recorder_->messages.back().empty());
    EXPECT_EQ(std::string::npos, recorder_->messages.back().find('\n'));
  }

  // The same code without an error handler.
  ASSERT_HR(S_OK, reader_->putErrorHandler(nullptr));
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.document));
    EXPECT_HR(c.code, Parse(c.document));
  }
}

TEST_F(SaxReaderTest, TextBeforeAnErrorIsReportedBeforeIt) {
  // The input stops right after "<", where a name should start, so the code is the one for a bad
  // name and not the one for an unclosed tag. The text collected so far, te&xt, is handed over
  // first.
  EXPECT_HR(XML_E_BADNAMECHAR, Parse(u"<a>te&amp;xt<"));
  const Events expected = {"startDocument", "startElement(a,a)", "characters(te&xt)",
                           "fatalError(" + Hex(XML_E_BADNAMECHAR) + ")"};
  EXPECT_EQ(expected, recorder_->events);
}

TEST_F(SaxReaderTest, AFailingStreamEndsTheParseWithItsCode) {
  ComPtr<MemoryStream> stream;
  MemoryStream::Create(&stream);
  // The document is 100014 bytes long and reading fails after 50000, in the middle of the long
  // text. The root is still open at that point, yet the answer must be the stream's own code and
  // not an XML error about an unclosed tag.
  stream->data = "<a><b>" + std::string(100000, 'x') + "</b></a>";
  stream->read_chunk = 4096;
  stream->fail_read_after = 50000;
  stream->fail_code = STG_E_READFAULT;
  EXPECT_HR(STG_E_READFAULT, Parse(Variant(static_cast<IUnknown*>(static_cast<IStream*>(stream.Get())))));
  EXPECT_EQ(0u, Count("endDocument"));
}

TEST_F(SaxReaderTest, NamespacesOffReportsQualifiedNamesOnly) {
  VARIANT_BOOL value = VARIANT_FALSE;
  EXPECT_HR(S_OK, reader_->getFeature(u"http://xml.org/sax/features/namespaces", &value));
  // Namespace processing is on by default, so a caller has to turn it off explicitly.
  EXPECT_EQ(VARIANT_TRUE, value);
  ASSERT_HR(S_OK, reader_->putFeature(u"http://xml.org/sax/features/namespaces", VARIANT_FALSE));
  // Without namespace processing an undeclared prefix is just part of a name.
  ASSERT_HR(S_OK, Parse(u"<p:a xmlns:q='urn:q' p:b='&amp;'>t</p:a>"));
  // The namespace and local name are empty and the qualified name stands alone. The xmlns:q
  // declaration remains as an ordinary attribute, and no prefix mapping is reported. Entities in
  // attribute values are still expanded.
  const Events expected = {
      "startDocument", "startElement(,p:a) xmlns:q=\"urn:q\" p:b=\"&\"", "characters(t)", "endElement(,p:a)",
      "endDocument",
  };
  EXPECT_EQ(expected, recorder_->events);
}

TEST_F(SaxReaderTest, FeaturesAndPropertiesRefuseUnknownNames) {
  // Starts as true so that the false expected further down can only come from getFeature writing
  // it.
  VARIANT_BOOL value = VARIANT_TRUE;
  EXPECT_HR(E_INVALIDARG, reader_->getFeature(u"no-such-feature", &value));
  EXPECT_HR(E_INVALIDARG, reader_->putFeature(u"no-such-feature", VARIANT_TRUE));
  // External entities are never loaded, whatever a caller asks for.
  EXPECT_HR(S_OK,
            reader_->putFeature(u"http://xml.org/sax/features/external-general-entities", VARIANT_TRUE));
  EXPECT_HR(S_OK, reader_->getFeature(u"http://xml.org/sax/features/external-general-entities", &value));
  EXPECT_EQ(VARIANT_FALSE, value);
  Variant property;
  EXPECT_HR(E_INVALIDARG, reader_->getProperty(u"no-such-property", property.Out()));
  EXPECT_HR(E_INVALIDARG, reader_->putProperty(u"no-such-property", Variant(LONG{1})));
  // The property name is known here, but the reader object passed as its value is no lexical
  // handler, hence a different code from that for an unknown name.
  EXPECT_HR(E_NOINTERFACE, reader_->putProperty(u"http://xml.org/sax/properties/lexical-handler",
                                                Variant(static_cast<IUnknown*>(reader_.Get()))));
  ComPtr<ISAXContentHandler> handler;
  EXPECT_HR(S_OK, reader_->getContentHandler(handler.Out()));
  // Compares object identity, since two interface pointers to one COM object need not be equal.
  EXPECT_TRUE(IsSameObject(handler.Get(), static_cast<ISAXContentHandler*>(recorder_.Get())));
}

TEST_F(SaxReaderTest, ParsingFromInsideAHandlerIsRefused) {
  // Starts as S_OK, so the check at the end also fails if the nested call was never made.
  HRESULT nested = S_OK;
  recorder_->on_event = [&](const std::string& event) {
    // If the nested parse were let in, its own startDocument would run this hook again. The
    // refusal must leave the outer parse undisturbed, which still ends with S_OK.
    if (event == "startDocument") nested = reader_->parse(Variant(u"<b/>"));
  };
  EXPECT_HR(S_OK, Parse(u"<a/>"));
  EXPECT_HR(E_UNEXPECTED, nested);
}

TEST(SaxClassesTest, AreCreatableByClassIdentifierWithoutTheRegistry) {
  ComPtr<ISAXXMLReader> reader;
  EXPECT_HR(S_OK, CoCreateInstance(CLSID_SAXXMLReader40, reader.Out()));
  ComPtr<IMXWriter> writer;
  EXPECT_HR(S_OK, CoCreateInstance(CLSID_MXXMLWriter40, writer.Out()));
  ComPtr<ISAXContentHandler> handler;
  // The writer has to offer the content handler interface on the same object, which is what allows
  // it to be set as the target of a reader.
  EXPECT_HR(S_OK, writer.As(&handler));
  ComPtr<IMXAttributes> attributes;
  EXPECT_HR(S_OK, CoCreateInstance(CLSID_SAXAttributes40, attributes.Out()));
  ComPtr<ISAXAttributes> sax_attributes;
  EXPECT_HR(S_OK, attributes.As(&sax_attributes));
}

}  // namespace
