// The reader of SOAP answers as they arrive: the same parameters and decoded bytes whether the
// body comes whole or a byte at a time, in any encoding the XML declares; the envelope's shape,
// bad XML and the depth limit refused.
#include "common/soap/soap_reply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/base64.h"
#include "platform/xml/push_parser.h"
#include "platform/xml/sax.h"
#include "testing/hr_matchers.h"

namespace {

using zelvo::zio::SoapBytesSink;
using zelvo::zio::SoapReplyReader;
using zelvo::zio::SoapResponse;

/// Keeps what it is given, and how many times the parameter began.
class Collect final : public SoapBytesSink {
 public:
  // The flag is kept apart from the bytes because a nil parameter and an empty one both leave
  // bytes empty.
  HRESULT Begin(bool is_nil) override {
    ++begun;
    nil = is_nil;
    return S_OK;
  }
  // Appends, because the decoded bytes may come in several calls whose sizes follow how the body
  // was cut.
  HRESULT Write(std::span<const uint8_t> more) override {
    bytes.append(more.begin(), more.end());
    return S_OK;
  }
  HRESULT End() override {
    ++ended;
    return S_OK;
  }

  // Holds raw bytes, zeros included, and serves as a string only to be compared with the expected
  // ones.
  std::string bytes;
  int begun = 0;
  int ended = 0;
  bool nil = false;
};

// Both arguments are pasted in as raw markup, so a caller can pass broken XML on purpose. The xsi
// prefix is declared here so that a body may use xsi:nil.
std::string Envelope(const std::string& body, const std::string& header = "") {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
         "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">" +
         header + "<soap:Body>" + body + "</soap:Body></soap:Envelope>";
}

// The element name is the action plus "Response", which is what a reader made for "Search"
// accepts.
std::string Response(const std::string& params) {
  return Envelope("<snp:SearchResponse xmlns:snp=\"urn:ZKnowledgeBaseService\">" + params +
                  "</snp:SearchResponse>");
}

/// Reads body through a reader of "Search" with "return" decoded into sink, in pieces of
/// piece bytes.
HRESULT Read(const std::string& body, size_t piece, Collect* sink, SoapResponse* response) {
  SoapReplyReader reader(u"Search");
  reader.DecodeInto(u"return", sink);
  // The piece must not be zero, or the loop would never advance. An empty body skips the loop, so
  // Finish alone has to report that nothing came.
  for (size_t at = 0; at < body.size(); at += piece) {
    // substr shortens the last piece: 16 bytes in pieces of 7 are fed as 7, 7 and 2.
    HRESULT hr = reader.Feed(std::string_view(body).substr(at, piece));
    // The first failure ends the reading without Finish, so the response stays as the caller gave
    // it.
    if (FAILED(hr)) return hr;
  }
  return reader.Finish(response);
}

// Writes the byte order mark and then each unit low byte first: U+20AC becomes AC 20. A character
// beyond U+FFFF is already two units in the source text, so U+1D11E comes out as 34 D8 1E DD.
std::string Utf16Le(const std::u16string& text) {
  std::string out = "\xFF\xFE";
  for (char16_t c : text) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

TEST(SoapReplyTest, ReadsParametersAndDecodesTheBufferWhereverTheBodyIsCut) {
  std::string records;
  // The cast keeps the low eight bits, so i = 9 gives 279, stored as 23. As 31 is odd, any 256
  // consecutive values of i yield all 256 byte values, including zero and those above 127.
  for (int i = 0; i < 3000; ++i) records.push_back(static_cast<char>(i * 31));
  std::string text;
  // 3000 bytes become 4000 base64 characters, broken by CR LF after every 76, so the decoder must
  // skip line ends wherever a piece is cut.
  ASSERT_HR(S_OK, Base64Encode(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(records.data()),
                                                        records.size()),
                               Base64Lines::kCrLfEvery76, &text));
  // Here the answer element has no prefix or namespace, unlike the one Response builds, and is
  // accepted as well.
  const std::u16string utf16_body =
      u"<?xml version=\"1.0\" encoding=\"utf-16\"?><soap:Envelope "
      u"xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><SearchResponse>"
      u"<ZQL>año € 𝄞</ZQL><return>QUJD</return></SearchResponse></soap:Body></soap:Envelope>";
  struct Case {
    const char* what;
    std::string body;
    std::u16string zql;  // the text of ZQL
    std::string decoded;
    bool nil;
  };
  const Case kCases[] = {
      {"utf-8, entities, CDATA and a header skipped",
       Envelope("<snp:SearchResponse xmlns:snp=\"urn:x\"><ZQL>a &amp; b &lt;c&gt; &#241;<![CDATA[<d>]]> ñ€𝄞</ZQL>"
                "<return>" + text + "</return></snp:SearchResponse>",
                "<soap:Header><a><b><c/></b></a></soap:Header>"),
       u"a & b <c> ñ<d> ñ€𝄞", records, false},
      {"nil buffer", Response("<ZQL/><return xsi:nil=\"true\"/>"), u"", "", true},
      {"utf-16 with a byte order mark", Utf16Le(utf16_body), u"año € 𝄞", "ABC", false},
      {"latin-1 declared",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><soap:Envelope "
       "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><SearchResponse><ZQL>a\xF1o</ZQL>"
       "<return>QUJD</return></SearchResponse></soap:Body></soap:Envelope>",
       u"año", "ABC", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // The whole body comes first as the plain case. Single bytes split tags, entities, multi-byte
    // characters and base64 groups at every possible point, and 7, sharing no factor with 2 or 4,
    // moves the cut through UTF-16 units and base64 groups.
    for (size_t piece : {c.body.size(), size_t{1}, size_t{7}, size_t{4096}}) {
      SCOPED_TRACE(piece);
      Collect sink;
      SoapResponse response;
      ASSERT_HR(S_OK, Read(c.body, piece, &sink, &response));
      ASSERT_NE(nullptr, response.Find(u"ZQL"));
      EXPECT_EQ(c.zql, response.Find(u"ZQL")->text);
      ASSERT_NE(nullptr, response.Find(u"return"));
      EXPECT_EQ(c.nil, response.Find(u"return")->nil);
      // The decoded parameter is still listed in the response, but its content went to the sink
      // alone and is not kept as text too.
      EXPECT_TRUE(response.Find(u"return")->text.empty());
      EXPECT_EQ(c.decoded, sink.bytes);
      // A nil parameter also gets one Begin and one End, with no bytes between them, so a sink can
      // rely on the pair.
      EXPECT_EQ(1, sink.begun);
      EXPECT_EQ(1, sink.ended);
      EXPECT_EQ(c.nil, sink.nil);
    }
  }
}

TEST(SoapReplyTest, RefusesWhatIsNoAnswerOfTheAction) {
  std::string deep;
  // The <= makes one element more than the limit allows. They are never closed, but the limit is
  // met before the end of the body, so the resource error is reported and not an unclosed tag.
  for (int i = 0; i <= zelvo::xml::XmlPushParser::kMaxDepth; ++i) deep += "<a>";
  struct Case {
    const char* what;
    std::string body;
    HRESULT expected;
  };
  // Two kinds of refusal are told apart: sound XML that is not shaped as an answer to the action
  // gives E_FAIL, while a fault in the XML itself gives the parser's XML_E_ code.
  const Case kCases[] = {
      {"another action's answer", Envelope("<ReadObjectsResponse><return/></ReadObjectsResponse>"), E_FAIL},
      {"two answers", Envelope("<SearchResponse/><SearchResponse/>"), E_FAIL},
      {"markup inside a parameter", Response("<return>QUJD<b/></return>"), E_FAIL},
      {"no body", "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"/>", E_FAIL},
      {"no envelope", "<Envelope><Body><SearchResponse/></Body></Envelope>", E_FAIL},
      {"a DTD", "<!DOCTYPE x [<!ENTITY e \"boom\">]>" + Response("<return>&e;</return>"), XML_E_SYNTAXERROR},
      {"an undeclared entity", Response("<return>&e;</return>"), XML_E_ENTITYUNDEFINED},
      {"cut short", Response("<return>QUJD</return>").substr(0, 200), XML_E_UNCLOSEDTAG},
      {"empty", "", XML_E_MISSINGROOT},
      {"nested beyond the limit in the header", Envelope(Response(""), "<soap:Header>" + deep), XML_E_RESOURCELIMIT},
      {"not UTF-8", Response("<ZQL>a\xFF</ZQL>"), XML_E_BADCHARINDATA},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Collect sink;
    SoapResponse response;
    // A piece larger than the body delivers it in one Feed, and is above zero even for the empty
    // body.
    EXPECT_HR(c.expected, Read(c.body, c.body.size() + 1, &sink, &response));
    // A refused answer hands out no parameters, not even those read before the fault was met.
    EXPECT_TRUE(response.params.empty());
    // A byte at a time, libxml2 may name a fault otherwise; it is refused all the same.
    EXPECT_TRUE(FAILED(Read(c.body, 1, &sink, &response)));
    EXPECT_TRUE(response.params.empty());
  }
}

}  // namespace
