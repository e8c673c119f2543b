// The XML writer and the attribute list: declaration and settings, escaping, indentation,
// string and stream outputs and their encodings, and round trips through the reader.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/com/dispatch_table.h"
#include "platform/com/safearray.h"
#include "platform/sys/text.h"
#include "platform/xml/mx_writer.h"
#include "platform/xml/sax.h"
#include "platform/xml/tests/sax_recorder.h"
#include "testing/hr_matchers.h"

namespace {

using zelvo::xml::testing::MemoryStream;
using zelvo::xml::testing::SaxRecorder;
using zelvo::xml::testing::SequentialStream;

class WriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_HR(S_OK, CreateMXWriter(writer_.Out()));
    ASSERT_HR(S_OK, writer_.As(&handler_));
    ASSERT_HR(S_OK, CreateSaxAttributes(attributes_.Out()));
    ASSERT_HR(S_OK, attributes_.As(&sax_attributes_));
  }

  std::u16string Output() {
    Variant output;
    EXPECT_HR(S_OK, writer_->get_output(output.Out()));
    EXPECT_EQ(VT_BSTR, output.vt);
    return output.vt == VT_BSTR ? std::u16string(output.bstrVal, SysStringLen(output.bstrVal)) : u"";
  }
  std::string Output8() { return Utf16ToUtf8(Output()); }

  void Start(std::u16string_view name) {
    EXPECT_HR(S_OK, handler_->startElement(u"", 0, name.data(), static_cast<int>(name.size()), name.data(),
                                           static_cast<int>(name.size()), sax_attributes_.Get()));
    attributes_->clear();
  }
  void End(std::u16string_view name) {
    EXPECT_HR(S_OK, handler_->endElement(u"", 0, name.data(), static_cast<int>(name.size()), name.data(),
                                         static_cast<int>(name.size())));
  }
  void Chars(std::u16string_view text) {
    EXPECT_HR(S_OK, handler_->characters(text.data(), static_cast<int>(text.size())));
  }
  void Attribute(const char16_t* name, const char16_t* value) {
    Bstr empty(u""), qname(name), text(value);
    EXPECT_HR(S_OK, attributes_->addAttribute(empty, qname, qname, empty, text));
  }

  ComPtr<IMXWriter> writer_;
  ComPtr<ISAXContentHandler> handler_;
  ComPtr<IMXAttributes> attributes_;
  ComPtr<ISAXAttributes> sax_attributes_;
};

TEST_F(WriterTest, DeclarationFollowsTheSettings) {
  struct Case {
    const char* name;
    std::function<void(IMXWriter*)> set;
    const char* expected;
  };
  const Case cases[] = {
      {"defaults", [](IMXWriter*) {}, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<a/>"},
      {"standalone", [](IMXWriter* w) { w->put_standalone(VARIANT_TRUE); },
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<a/>"},
      {"standalone set off", [](IMXWriter* w) { w->put_standalone(VARIANT_FALSE); },
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\r\n<a/>"},
      {"encoding as given", [](IMXWriter* w) { w->put_encoding(Bstr(u"utf-16")); },
       "<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n<a/>"},
      {"windows-1252", [](IMXWriter* w) { w->put_encoding(Bstr(u"windows-1252")); },
       "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n<a/>"},
      {"version", [](IMXWriter* w) { w->put_version(Bstr(u"1.1")); },
       "<?xml version=\"1.1\" encoding=\"UTF-8\"?>\r\n<a/>"},
      {"omitted", [](IMXWriter* w) { w->put_omitXMLDeclaration(VARIANT_TRUE); }, "<a/>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_HR(S_OK, CreateMXWriter(writer_.Out()));
    ASSERT_HR(S_OK, writer_.As(&handler_));
    c.set(writer_.Get());
    EXPECT_HR(S_OK, handler_->startDocument());
    Start(u"a");
    End(u"a");
    EXPECT_HR(S_OK, handler_->endDocument());
    EXPECT_EQ(c.expected, Output8());
  }
}

TEST_F(WriterTest, SettingsReadBackAndRefuseWhatTheyCannotHold) {
  Bstr encoding;
  EXPECT_HR(S_OK, writer_->get_encoding(encoding.Out()));
  EXPECT_EQ(u"UTF-8", encoding.View());
  for (const char16_t* name : {u"UTF-8", u"utf-16", u"Windows-1252", u"iso-8859-1", u"US-ASCII"}) {
    SCOPED_TRACE(Utf16ToUtf8(name));
    EXPECT_HR(S_OK, writer_->put_encoding(Bstr(name)));
  }
  for (const char16_t* name : {u"", u"EBCDIC", u"UTF-32", u"shift_jis"}) {
    SCOPED_TRACE(Utf16ToUtf8(name));
    EXPECT_HR(E_INVALIDARG, writer_->put_encoding(Bstr(name)));
  }
  EXPECT_HR(S_OK, writer_->get_encoding(encoding.Out()));
  EXPECT_EQ(u"US-ASCII", encoding.View());

  VARIANT_BOOL value = VARIANT_FALSE;
  EXPECT_HR(S_OK, writer_->get_byteOrderMark(&value));
  EXPECT_EQ(VARIANT_TRUE, value);
  EXPECT_HR(S_OK, writer_->get_indent(&value));
  EXPECT_EQ(VARIANT_FALSE, value);
  EXPECT_HR(S_OK, writer_->put_indent(VARIANT_TRUE));
  EXPECT_HR(S_OK, writer_->get_indent(&value));
  EXPECT_EQ(VARIANT_TRUE, value);

  EXPECT_HR(E_INVALIDARG, writer_->put_output(Variant(LONG{1})));
  EXPECT_HR(E_INVALIDARG, writer_->put_output(Variant(u"text")));
  EXPECT_HR(E_INVALIDARG, writer_->put_output(Variant(static_cast<IUnknown*>(attributes_.Get()))));
}

TEST_F(WriterTest, EscapesTextAndAttributeValues) {
  Attribute(u"a", u"\"x\" & <y> 'z'\t\n\r\x01");
  Start(u"e");
  Chars(u"a&b<c>d\"e'\tf\r\n");
  End(u"e");
  EXPECT_EQ("<e a=\"&quot;x&quot; &amp; &lt;y&gt; 'z'&#9;&#10;&#13;&#1;\">a&amp;b&lt;c&gt;d\"e'\tf\r\n</e>",
            Output8());

  ASSERT_HR(S_OK, writer_->put_output(Variant()));
  ASSERT_HR(S_OK, writer_->put_disableOutputEscaping(VARIANT_TRUE));
  Start(u"e");
  Chars(u"<raw>&amp;");
  End(u"e");
  EXPECT_EQ("<e><raw>&amp;</e>", Output8());
}

TEST_F(WriterTest, WritesEmptyElementsProcessingInstructionsAndLexicalEvents) {
  ComPtr<ISAXLexicalHandler> lexical;
  ASSERT_HR(S_OK, writer_.As(&lexical));
  EXPECT_HR(S_OK, lexical->startDTD(u"r", 1, u"", 0, u"r.dtd", 5));
  EXPECT_HR(S_OK, lexical->endDTD());
  Start(u"r");
  EXPECT_HR(S_OK, handler_->processingInstruction(u"pi", 2, u"x=\"1\"", 5));
  EXPECT_HR(S_OK, handler_->processingInstruction(u"bare", 4, nullptr, 0));
  Start(u"empty");
  End(u"empty");
  Start(u"full");
  Chars(u"t");
  End(u"full");
  EXPECT_HR(S_OK, lexical->comment(u" note ", 6));
  EXPECT_HR(S_OK, lexical->startCDATA());
  Chars(u"<&]]>x");
  EXPECT_HR(S_OK, lexical->endCDATA());
  End(u"r");
  EXPECT_EQ(
      "<!DOCTYPE r SYSTEM \"r.dtd\">\r\n<r><?pi x=\"1\"?><?bare?><empty/><full>t</full><!-- note -->"
      "<![CDATA[<&]]]]><![CDATA[>x]]></r>",
      Output8());
}

TEST_F(WriterTest, IndentPutsMarkupOnLinesOfItsDepth) {
  ASSERT_HR(S_OK, writer_->put_indent(VARIANT_TRUE));
  EXPECT_HR(S_OK, handler_->startDocument());
  Start(u"a");
  Start(u"b");
  Start(u"c");
  End(u"c");
  Start(u"d");
  Chars(u"text");
  End(u"d");
  End(u"b");
  Start(u"e");
  Chars(u"x");
  Start(u"f");
  End(u"f");
  Chars(u"y");
  End(u"e");
  End(u"a");
  EXPECT_HR(S_OK, handler_->endDocument());
  EXPECT_EQ(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
      "<a>\r\n"
      "\t<b>\r\n"
      "\t\t<c/>\r\n"
      "\t\t<d>text</d>\r\n"
      "\t</b>\r\n"
      "\t<e>x<f/>y</e>\r\n"
      "</a>",
      Output8());
}

TEST_F(WriterTest, PrefixMappingsBecomeDeclarationsOnceOnly) {
  EXPECT_HR(S_OK, handler_->startPrefixMapping(u"p", 1, u"urn:p", 5));
  EXPECT_HR(S_OK, handler_->startPrefixMapping(u"", 0, u"urn:d", 5));
  Attribute(u"xmlns:p", u"urn:p");
  Start(u"p:a");
  Start(u"b");
  End(u"b");
  End(u"p:a");
  EXPECT_EQ("<p:a xmlns=\"urn:d\" xmlns:p=\"urn:p\"><b/></p:a>", Output8());
}

struct EncodingCase {
  const char16_t* encoding;
  bool byte_order_mark;
  const char16_t* text;
  std::string bytes;  // after the declaration
};

TEST_F(WriterTest, StreamOutputIsEncodedAsDeclared) {
  const EncodingCase cases[] = {
      {u"UTF-8", true, u"\u00e9\u20ac", "<a>\xC3\xA9\xE2\x82\xAC</a>"},
      {u"windows-1252", true, u"\u00e9\u20ac\u03a9", "<a>\xE9\x80&#937;</a>"},
      {u"ISO-8859-1", true, u"\u00e9\u20ac", "<a>\xE9&#8364;</a>"},
      {u"US-ASCII", true, u"\u00e9\U0001F600", "<a>&#233;&#128512;</a>"},
      {u"UTF-16", false, u"\u00e9", std::string("<\0a\0>\0\xE9\0<\0/\0a\0>\0", 16)},
  };
  for (const EncodingCase& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.encoding));
    ComPtr<MemoryStream> stream;
    ASSERT_HR(S_OK, MemoryStream::Create(&stream));
    ASSERT_HR(S_OK, CreateMXWriter(writer_.Out()));
    ASSERT_HR(S_OK, writer_.As(&handler_));
    ASSERT_HR(S_OK,
              writer_->put_output(Variant(static_cast<IUnknown*>(static_cast<IStream*>(stream.Get())))));
    ASSERT_HR(S_OK, writer_->put_encoding(Bstr(c.encoding)));
    ASSERT_HR(S_OK, writer_->put_byteOrderMark(c.byte_order_mark ? VARIANT_TRUE : VARIANT_FALSE));
    ASSERT_HR(S_OK, writer_->put_omitXMLDeclaration(VARIANT_TRUE));
    EXPECT_HR(S_OK, handler_->startDocument());
    Start(u"a");
    Chars(c.text);
    End(u"a");
    EXPECT_HR(S_OK, handler_->endDocument());
    EXPECT_EQ(c.bytes, stream->data);
  }
}

TEST_F(WriterTest, Utf16StreamStartsWithAByteOrderMark) {
  ComPtr<MemoryStream> stream;
  ASSERT_HR(S_OK, MemoryStream::Create(&stream));
  ASSERT_HR(S_OK, writer_->put_output(Variant(static_cast<IUnknown*>(static_cast<IStream*>(stream.Get())))));
  ASSERT_HR(S_OK, writer_->put_encoding(Bstr(u"UTF-16")));
  EXPECT_HR(S_OK, handler_->startDocument());
  Start(u"a");
  End(u"a");
  EXPECT_HR(S_OK, writer_->flush());
  std::u16string expected = u"\uFEFF<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<a/>";
  ASSERT_EQ(expected.size() * 2, stream->data.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    char16_t unit = static_cast<char16_t>(static_cast<unsigned char>(stream->data[2 * i]) |
                                          (static_cast<unsigned char>(stream->data[2 * i + 1]) << 8));
    EXPECT_EQ(expected[i], unit) << "at " << i;
  }

  Variant output;
  EXPECT_HR(S_OK, writer_->get_output(output.Out()));
  ASSERT_EQ(VT_UNKNOWN, output.vt);
  EXPECT_TRUE(IsSameObject(output.punkVal, static_cast<IStream*>(stream.Get())));
}

TEST_F(WriterTest, ACharacterSplitAcrossCallsSurvivesTheStreamBuffer) {
  ComPtr<MemoryStream> stream;
  ASSERT_HR(S_OK, MemoryStream::Create(&stream));
  ASSERT_HR(S_OK, writer_->put_output(Variant(static_cast<IUnknown*>(static_cast<IStream*>(stream.Get())))));
  Start(u"a");
  // Enough text that the writer passes it on at the end of the call, ending inside a pair.
  std::u16string first(40000, u'x');
  first += u'\xD83D';
  Chars(first);
  Chars(u"\xDE00y");
  End(u"a");
  EXPECT_HR(S_OK, writer_->flush());
  EXPECT_EQ("<a>" + std::string(40000, 'x') + "\xF0\x9F\x98\x80y</a>", stream->data);
}

TEST_F(WriterTest, AStringOutputIsTextWhateverTheEncoding) {
  ASSERT_HR(S_OK, writer_->put_encoding(Bstr(u"windows-1252")));
  Start(u"a");
  Chars(u"\u03a9\U0001F600");
  End(u"a");
  EXPECT_EQ(u"<a>\u03a9\U0001F600</a>", Output());
}

TEST_F(WriterTest, ASequentialStreamTakesTheOutputAndAFailingOneFailsTheEvent) {
  ComPtr<SequentialStream> sequential;
  ASSERT_HR(S_OK, SequentialStream::Create(&sequential));
  ASSERT_HR(S_OK, writer_->put_output(Variant(static_cast<IUnknown*>(sequential.Get()))));
  Start(u"a");
  End(u"a");
  EXPECT_HR(S_OK, handler_->endDocument());
  EXPECT_EQ("<a/>", sequential->data);

  ComPtr<MemoryStream> failing;
  ASSERT_HR(S_OK, MemoryStream::Create(&failing));
  failing->fail_write = true;
  failing->fail_code = STG_E_MEDIUMFULL;
  ASSERT_HR(S_OK, writer_->put_output(Variant(static_cast<IUnknown*>(static_cast<IStream*>(failing.Get())))));
  Start(u"a");
  End(u"a");
  EXPECT_HR(STG_E_MEDIUMFULL, writer_->flush());
  // Large output reaches the stream while the document is written.
  std::u16string big(100000, u'x');
  HRESULT hr = S_OK;
  for (int i = 0; i < 4 && SUCCEEDED(hr); ++i)
    hr = handler_->characters(big.data(), static_cast<int>(big.size()));
  EXPECT_HR(STG_E_MEDIUMFULL, hr);
}

TEST_F(WriterTest, AnswersThroughIDispatch) {
  ComPtr<IDispatch> dispatch;
  ASSERT_HR(S_OK, writer_.As(&dispatch));
  DISPID id = 0;
  LPOLESTR names[] = {const_cast<LPOLESTR>(u"OMITXMLDECLARATION")};
  ASSERT_HR(S_OK, dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id));
  std::vector<VARIANT> args = {Variant(true)};
  EXPECT_HR(S_OK, DispCall(dispatch.Get(), id, DISPATCH_PROPERTYPUT, args, nullptr));
  Start(u"a");
  End(u"a");
  LPOLESTR output_name[] = {const_cast<LPOLESTR>(u"output")};
  ASSERT_HR(S_OK, dispatch->GetIDsOfNames(IID_NULL, output_name, 1, 0, &id));
  Variant output;
  EXPECT_HR(S_OK, DispCall(dispatch.Get(), id, DISPATCH_PROPERTYGET, {}, output.Out()));
  ASSERT_EQ(VT_BSTR, output.vt);
  EXPECT_EQ(u"<a/>", std::u16string_view(output.bstrVal));
}

TEST_F(WriterTest, AttributeListIsBuiltEditedAndCopied) {
  Bstr uri(u"urn:x"), local(u"b"), qname(u"x:b"), type(u"CDATA"), value(u"2");
  Attribute(u"a", u"1");
  EXPECT_HR(S_OK, attributes_->addAttribute(uri, local, qname, type, value));
  int length = 0;
  EXPECT_HR(S_OK, sax_attributes_->getLength(&length));
  EXPECT_EQ(2, length);
  const char16_t* chars = nullptr;
  int count = 0;
  EXPECT_HR(S_OK, sax_attributes_->getValueFromName(u"urn:x", 5, u"b", 1, &chars, &count));
  EXPECT_EQ(u"2", std::u16string_view(chars, count));
  EXPECT_HR(S_OK, sax_attributes_->getLocalName(0, &chars, &count));
  EXPECT_EQ(u"a", std::u16string_view(chars, count));
  EXPECT_HR(S_OK, sax_attributes_->getURI(0, &chars, &count));
  EXPECT_EQ(0, count);

  EXPECT_HR(S_OK, attributes_->setValue(0, Bstr(u"one")));
  EXPECT_HR(S_OK, sax_attributes_->getValueFromQName(u"a", 1, &chars, &count));
  EXPECT_EQ(u"one", std::u16string_view(chars, count));
  for (int bad : {-1, 2}) {
    SCOPED_TRACE(bad);
    EXPECT_HR(E_INVALIDARG, attributes_->setValue(bad, Bstr(u"v")));
    EXPECT_HR(E_INVALIDARG, attributes_->removeAttribute(bad));
    EXPECT_HR(E_INVALIDARG, attributes_->addAttributeFromIndex(
                                Variant(static_cast<IUnknown*>(sax_attributes_.Get())), bad));
  }

  ComPtr<IMXAttributes> copy;
  ASSERT_HR(S_OK, CreateSaxAttributes(copy.Out()));
  EXPECT_HR(S_OK, copy->setAttributes(Variant(static_cast<IUnknown*>(sax_attributes_.Get()))));
  EXPECT_HR(S_OK, copy->addAttributeFromIndex(Variant(static_cast<IUnknown*>(sax_attributes_.Get())), 1));
  ComPtr<ISAXAttributes> copy_sax;
  ASSERT_HR(S_OK, copy.As(&copy_sax));
  EXPECT_HR(S_OK, copy_sax->getLength(&length));
  EXPECT_EQ(3, length);
  EXPECT_HR(S_OK, copy_sax->getQName(2, &chars, &count));
  EXPECT_EQ(u"x:b", std::u16string_view(chars, count));

  EXPECT_HR(S_OK, attributes_->removeAttribute(0));
  EXPECT_HR(S_OK, sax_attributes_->getQName(0, &chars, &count));
  EXPECT_EQ(u"x:b", std::u16string_view(chars, count));
  EXPECT_HR(S_OK, attributes_->clear());
  EXPECT_HR(S_OK, sax_attributes_->getLength(&length));
  EXPECT_EQ(0, length);
  // The copy is its own.
  EXPECT_HR(S_OK, copy_sax->getLength(&length));
  EXPECT_EQ(3, length);
}

// Parses text with a recorder and gives its events.
std::vector<std::string> EventsOf(const VARIANT& input) {
  ComPtr<ISAXXMLReader> reader;
  EXPECT_HR(S_OK, CreateSaxReader(reader.Out()));
  ComPtr<SaxRecorder> recorder;
  SaxRecorder::Create(&recorder);
  reader->putContentHandler(recorder.Get());
  reader->putErrorHandler(recorder.Get());
  EXPECT_HR(S_OK, reader->parse(input));
  return recorder->events;
}

constexpr char16_t kRoundTripDocument[] =
    u"<?xml version=\"1.0\"?>\n"
    u"<!DOCTYPE r [<!ENTITY e 'entity &#38;#38; text'>]>\n"
    u"<r xmlns=\"urn:d\" xmlns:p=\"urn:p\" p:a=\"&quot;q&quot; &amp; &lt;\" b=\"tab&#9;nl&#10;\">\n"
    u"  <?target some data?>\n"
    u"  <p:c>&e; &#x3A9;\U0001F600 <![CDATA[<cdata> & ]]]]></p:c>\n"
    u"  <empty/><p:empty xmlns:p=\"urn:other\"/>\n"
    u"  <d>a&lt;b&gt;c&amp;d\u00e9</d>\n"
    u"</r>";

// The writer fed by the reader writes a document that reads back as the same events.
TEST(WriterRoundTripTest, WriterOutputReadsBackAsTheSameEvents) {
  Variant original(kRoundTripDocument);
  const std::vector<std::string> expected = EventsOf(original);
  ASSERT_GT(expected.size(), 10u);

  struct Case {
    const char* name;
    const char16_t* encoding;  // null for a string output
  };
  const Case cases[] = {{"string", nullptr},
                        {"UTF-8 stream", u"UTF-8"},
                        {"windows-1252 stream", u"windows-1252"},
                        {"US-ASCII stream", u"US-ASCII"},
                        {"UTF-16 stream", u"UTF-16"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<IMXWriter> writer;
    ASSERT_HR(S_OK, CreateMXWriter(writer.Out()));
    ComPtr<MemoryStream> stream;
    MemoryStream::Create(&stream);
    if (c.encoding) {
      ASSERT_HR(S_OK,
                writer->put_output(Variant(static_cast<IUnknown*>(static_cast<IStream*>(stream.Get())))));
      ASSERT_HR(S_OK, writer->put_encoding(Bstr(c.encoding)));
    }
    ComPtr<ISAXContentHandler> handler;
    ASSERT_HR(S_OK, writer.As(&handler));
    ComPtr<ISAXXMLReader> reader;
    ASSERT_HR(S_OK, CreateSaxReader(reader.Out()));
    ASSERT_HR(S_OK, reader->putContentHandler(handler.Get()));
    ASSERT_HR(S_OK, reader->parse(original));

    Variant written;
    if (c.encoding) {
      SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(stream->data.size()));
      void* data = nullptr;
      SafeArrayAccessData(array, &data);
      std::copy(stream->data.begin(), stream->data.end(), static_cast<char*>(data));
      SafeArrayUnaccessData(array);
      written.vt = VT_ARRAY | VT_UI1;
      written.parray = array;
    } else {
      ASSERT_HR(S_OK, writer->get_output(written.Out()));
    }
    EXPECT_EQ(expected, EventsOf(written));
  }
}

}  // namespace
