/*
 * Runs ConvertRtf and RtfHasPictures on short RTF strings held in the tests and checks the result
 * as a caller gets it. HTML goes from Html through Load into an XML DOM, and TextOf and Count then
 * query it by XPath, so each such check also proves the page is well formed. Searches of the raw
 * string cover what must not appear at all. RTF results are compared as text and fed back to the
 * converter, which must return them unchanged. Load gives null on a bad page, and the query
 * helpers dereference what they get, so a test asserts the page before querying it.
 */
#include "zlvmig/text/rtf_converter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/sys/text.h"
#include "platform/xml/dom.h"
#include "testing/hr_matchers.h"

namespace {

// For texts that must come out as HTML, so never for one holding a picture. is_html starts as
// false, so a converter that leaves it unset fails here. The checks don't stop the test, and the
// caller gets whatever was written.
std::string Html(std::string_view rtf) {
  std::string out;
  bool is_html = false;
  EXPECT_HR(S_OK, ConvertRtf(rtf, true, &out, &is_html));
  EXPECT_TRUE(is_html) << out;
  return out;
}

// Asks for RTF even where HTML would be possible. is_html starts as true here, the opposite of the
// value expected, so it has to be written.
std::string Document(std::string_view rtf) {
  std::string out;
  bool is_html = true;
  EXPECT_HR(S_OK, ConvertRtf(rtf, false, &out, &is_html));
  EXPECT_FALSE(is_html);
  return out;
}

// The page as the platform's DOM loads it; null when it does not load. White space is kept,
// as a browser keeps the blank between two differently formatted words.
ComPtr<IXMLDOMDocument2> Load(const std::string& html) {
  ComPtr<IXMLDOMDocument2> document;
  EXPECT_HR(S_OK, CreateDomDocument(document.Out()));
  // Has to come before loadXML: white space is dropped or kept while the text is parsed, and
  // setting this later would not bring it back.
  EXPECT_HR(S_OK, document->put_preserveWhiteSpace(VARIANT_TRUE));
  VARIANT_BOOL loaded = VARIANT_FALSE;
  EXPECT_HR(S_OK, document->loadXML(Bstr(Utf8ToUtf16(html)).Get(), &loaded));
  // The page is parsed as XML, which is stricter than a browser: an unclosed tag or a bare
  // ampersand is enough to end up here.
  if (loaded != VARIANT_TRUE) {
    ADD_FAILURE() << "the page does not load: " << html;
    return {};
  }
  return document;
}

// The text of the first node the query selects; "(none)" when it selects nothing.
std::string TextOf(IXMLDOMDocument2* document, const char* query) {
  ComPtr<IXMLDOMNode> node;
  // Selecting nothing is S_FALSE, which SUCCEEDED would accept with a null node, so the result is
  // compared with S_OK. A query that fails also gives "(none)".
  if (document->selectSingleNode(Bstr(Utf8ToUtf16(query)).Get(), node.Out()) != S_OK) return "(none)";
  Bstr text;
  EXPECT_HR(S_OK, node->get_text(text.Out()));
  return text.Utf8();
}

LONG Count(IXMLDOMDocument2* document, const char* query) {
  ComPtr<IXMLDOMNodeList> nodes;
  EXPECT_HR(S_OK, document->selectNodes(Bstr(Utf8ToUtf16(query)).Get(), nodes.Out()));
  // No list has this length, so a failed get_length can't pass for a count of 0.
  LONG length = -1;
  EXPECT_HR(S_OK, nodes->get_length(&length));
  return length;
}

// Leaves the \rtf1 group open: each text that starts with it adds a body and the closing brace.
// The first entry of the colour table is empty and takes index 0, so \cf1 is #FF0000 and \cf2 is
// #0080FF (0, 128, 255).
constexpr char kHeader[] =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0"
    "{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial{\\*\\falt Helvetica};}{\\f1\\fmodern Courier New;}}"
    "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green128\\blue255;}"
    "{\\*\\generator Writer 1.0;}{\\info{\\title Hidden title}}";

TEST(RtfConverterTest, FormattingBecomesMarkup) {
  const std::string rtf = std::string(kHeader) +
                          "\\pard\\f0\\fs24 plain {\\b bold} {\\i italic} {\\ul under}{\\ulnone  not}\\par"
                          "\\qc {\\f1\\fs21\\cf1 red courier}{\\b\\i\\cf2 both}\\par\\pard\\par}";
  const std::string html = Html(rtf);
  ComPtr<IXMLDOMDocument2> page = Load(html);
  ASSERT_TRUE(page.Get());
  EXPECT_EQ(3, Count(page.Get(), "//body/p"));
  EXPECT_EQ("bold", TextOf(page.Get(), "//b[not(i)]"));
  EXPECT_EQ("italic", TextOf(page.Get(), "//i[not(ancestor::b)]"));
  EXPECT_EQ("under", TextOf(page.Get(), "//u"));
  EXPECT_EQ(1, Count(page.Get(), "//u"));
  EXPECT_EQ("both", TextOf(page.Get(), "//b/i"));
  EXPECT_EQ(
      "red courier",
      TextOf(page.Get(), "//span[@style=\"font-family:'Courier New';font-size:10.5pt;color:#FF0000\"]"));
  // \f1 and \fs21 ended with the group before this one, so the text is back in Arial at 12pt and
  // only the colour is its own.
  EXPECT_EQ("both",
            TextOf(page.Get(), "//span[@style=\"font-family:'Arial';font-size:12pt;color:#0080FF\"]"));
  // Skips the 11 characters of "text-align:", leaving the value, which must also be the last thing
  // in the style.
  EXPECT_EQ("center", TextOf(page.Get(), "//p[2]/@style").substr(11));
  // The hidden destinations and the font table leave nothing on the page.
  EXPECT_EQ("plain bold italic under notred courierboth",
            TextOf(page.Get(), "//p[1]") + TextOf(page.Get(), "//p[2]"));
  EXPECT_EQ(std::string::npos, html.find("Hidden")) << html;
  EXPECT_EQ(std::string::npos, html.find("Helvetica")) << html;
  // An empty paragraph keeps a line.
  EXPECT_EQ("\xC2\xA0", TextOf(page.Get(), "//p[3]"));
}

// A font table in no particular order, with a number given twice (the first one holds), and
// a text that goes round more fonts than the span tags kept: every paragraph names its own.
TEST(RtfConverterTest, FontsAreFoundByNumberInAnyOrder) {
  struct Case {
    int font;
    const char* style;
  };
  // Font 5 is not in the table, so its paragraph must have no span at all. Fonts 7, 2 and 31 come
  // back after others were used, which would show a lookup that returns the last font or a stale
  // tag. For font 2 the name must be Two, not Again.
  const Case kCases[] = {
      {7, "font-family:'Seven'"}, {2, "font-family:'Two'"},   {900, "font-family:'Big'"},
      {0, "font-family:'Zero'"},  {31, "font-family:'Last'"}, {7, "font-family:'Seven'"},
      {5, "(none)"},              {2, "font-family:'Two'"},   {31, "font-family:'Last'"},
  };
  std::string rtf =
      "{\\rtf1\\ansi{\\fonttbl{\\f7 Seven;}{\\f2 Two;}{\\f900 Big;}{\\f2 Again;}{\\f0 Zero;}"
      "{\\f31 Last;}}";
  for (const Case& c : kCases) rtf += "\\pard\\f" + std::to_string(c.font) + " text\\par";
  rtf += "}";
  ComPtr<IXMLDOMDocument2> page = Load(Html(rtf));
  ASSERT_TRUE(page.Get());
  for (size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(kCases[i].font);
    // XPath counts from 1, so case 0 is p[1]. The span must be a direct child of its own
    // paragraph; one left open from the paragraph before would not match.
    const std::string query = "//p[" + std::to_string(i + 1) + "]/span/@style";
    EXPECT_EQ(kCases[i].style, TextOf(page.Get(), query.c_str()));
  }
}

TEST(RtfConverterTest, TableBecomesRowsOfCells) {
  // The three rows cover a cell with two lines, an empty cell and a merge. The second row's last
  // \cell has no text before it but still has to give a td. In the third, \clmgf starts the merged
  // cell and \clmrg continues it, so the text "hidden" of the continued cell is dropped.
  const std::string rtf =
      std::string(kHeader) +
      "\\pard before\\par"
      "\\trowd\\cellx2000\\cellx4000 \\pard\\intbl {\\b A1}\\cell A2 line\\par two\\cell\\row"
      "\\trowd\\cellx2000\\cellx4000 \\pard\\intbl B1\\cell\\cell\\row"
      "\\trowd\\clmgf\\cellx2000\\clmrg\\cellx4000 \\pard\\intbl wide\\cell hidden\\cell\\row"
      "\\pard after\\par}";
  const std::string html = Html(rtf);
  ComPtr<IXMLDOMDocument2> page = Load(html);
  ASSERT_TRUE(page.Get());
  EXPECT_EQ(1, Count(page.Get(), "//table"));
  EXPECT_EQ(3, Count(page.Get(), "//table/tr"));
  EXPECT_EQ(2, Count(page.Get(), "//tr[1]/td"));
  EXPECT_EQ(2, Count(page.Get(), "//tr[2]/td"));
  EXPECT_EQ("A1", TextOf(page.Get(), "//tr[1]/td[1]//b"));
  EXPECT_EQ(1, Count(page.Get(), "//tr[1]/td[2]//br"));
  // The br adds no text, and the blank after \par only ends the control word, so "A2 line" and
  // "two" meet without a gap.
  EXPECT_EQ("A2 linetwo", TextOf(page.Get(), "//tr[1]/td[2]"));
  EXPECT_EQ("B1", TextOf(page.Get(), "//tr[2]/td[1]"));
  EXPECT_EQ("", TextOf(page.Get(), "//tr[2]/td[2]"));
  // Cells merged across are one cell spanning them.
  EXPECT_EQ(1, Count(page.Get(), "//tr[3]/td"));
  EXPECT_EQ("wide", TextOf(page.Get(), "//tr[3]/td[@colspan='2']"));
  EXPECT_EQ(std::string::npos, html.find("hidden")) << html;
  EXPECT_EQ("before", TextOf(page.Get(), "//table/preceding-sibling::p"));
  EXPECT_EQ("after", TextOf(page.Get(), "//table/following-sibling::p"));
}

TEST(RtfConverterTest, ListsNestAndKeepTheirKind) {
  // The marker text decides the kind of list: \'b7 gives ul, while "1." and "a)" give ol. The
  // fifth paragraph uses the older \pntext and \pn words instead of \ls and \listtext, and must
  // still become an item.
  const std::string rtf = std::string(kHeader) +
                          "\\pard\\ls1\\ilvl0 {\\listtext\\'b7\\tab}one\\par"
                          "\\pard\\ls1\\ilvl1 {\\listtext 1.\\tab}one.one\\par"
                          "\\pard\\ls1\\ilvl1 {\\listtext 2.\\tab}one.two\\par"
                          "\\pard\\ls1\\ilvl0 {\\listtext\\'b7\\tab}two\\par"
                          "\\pard{\\pntext\\f1 a)\\tab}{\\*\\pn\\pnlvlbody\\pnlcltr}old style\\par"
                          "\\pard plain\\par}";
  const std::string html = Html(rtf);
  ComPtr<IXMLDOMDocument2> page = Load(html);
  ASSERT_TRUE(page.Get());
  EXPECT_EQ(2, Count(page.Get(), "/html/body/ul/li"));
  EXPECT_EQ(2, Count(page.Get(), "/html/body/ul/li[1]/ol/li"));
  // Numbered items show the numbers the document gives them; bullets are the list's own.
  EXPECT_EQ("2. one.two", TextOf(page.Get(), "//ul/li[1]/ol/li[2]"));
  // Holds only if going back to \ilvl0 continues the first list. A second ul would also bring the
  // count of items above to 2, but neither list would then have an li[2].
  EXPECT_EQ("two", TextOf(page.Get(), "/html/body/ul/li[2]"));
  EXPECT_EQ("a) old style", TextOf(page.Get(), "/html/body/ol/li"));
  EXPECT_EQ("plain", TextOf(page.Get(), "/html/body/p"));
  // 0xB7 is 183, the form the bullet would take if the marker's text were copied into the item.
  EXPECT_EQ(std::string::npos, html.find("&#183;")) << html;
}

// Every note is kept, however many a text holds, each with its number and its mark; a text
// whose notes would make the page pass its bound is refused whole as too large, never cut.
TEST(RtfConverterTest, EveryNoteIsKept) {
  constexpr int kNotes = 5000;
  // Each note is opened in the middle of one long paragraph and has a \pard of its own. That must
  // not end or reset the paragraph around it, which is why all 5000 references are looked for in
  // p[1].
  std::string rtf = "{\\rtf1\\ansi\\pard ";
  for (int i = 1; i <= kNotes; ++i) {
    rtf += "Texto " + std::to_string(i) + "{\\super\\chftn}{\\footnote\\pard{\\super\\chftn} Nota " + std::to_string(i) +
           ".} ";
  }
  rtf += "\\par}";
  const std::string html = Html(rtf);
  ComPtr<IXMLDOMDocument2> page = Load(html);
  ASSERT_TRUE(page.Get());
  EXPECT_EQ(kNotes, Count(page.Get(), "//p[1]//a[starts-with(@id, 'ref-')]"));
  EXPECT_EQ(kNotes, Count(page.Get(), "//div[@class='notas']/p"));
  EXPECT_EQ("5000 Nota 5000.", TextOf(page.Get(), "//p[@id='nota-5000']"));
  EXPECT_EQ("5000", TextOf(page.Get(), "//a[@id='ref-5000']"));
  // The document keeps them all as well.
  const std::string document = Document(rtf);
  size_t notes = 0;
  // Moving on by one character is enough to leave the match just counted. \chftn does not contain
  // the searched word, so the marks are not counted as notes.
  for (size_t at = document.find("\\footnote"); at != std::string::npos; at = document.find("\\footnote", at + 1)) {
    ++notes;
  }
  EXPECT_EQ(static_cast<size_t>(kNotes), notes);

  // Notes that would take more than the page may hold: the text is refused as too large.
  std::string many = "{\\rtf1\\ansi\\pard ";
  while (many.size() < kRtfMaxInputSize - 64) many += "x{\\chftn{\\footnote\\chftn y}}";
  // Each turn of the loop adds 28 characters and starts only below kRtfMaxInputSize - 64. The text
  // so ends at most at the bound - 37, or - 32 with these 5, and it is the size of the page, not
  // of the input, that has to cause the refusal.
  many += "\\par}";
  std::string out;
  bool is_html = true;
  EXPECT_HR(RTF_E_TOO_LARGE, ConvertRtf(many, true, &out, &is_html));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(is_html);
}

TEST(RtfConverterTest, CharactersOutsideAsciiComeThrough) {
  struct Case {
    const char* name;
    const char* body;
    const char* expected;  // UTF-8
  };
  const Case kCases[] = {
      {"\\'e1 in 1252", "ma\\'f1ana \\'e1rbol \\'80",
       "ma\xC3\xB1"
       "ana \xC3\xA1rbol \xE2\x82\xAC"},
      {"\\u with its fallback", "\\u1488?\\u8364\\'80\\u-3913?", "\xD7\x90\xE2\x82\xAC\xEF\x82\xB7"},
      {"a pair of surrogates", "\\u-10179?\\u-8704?", "\xF0\x9F\x98\x80"},
      {"an unpaired surrogate", "a\\u-10179?b",
       "a\xEF\xBF\xBD"
       "b"},
      {"UTF-8 as the code page", "\\ansicpg65001 \\'c3\\'a1\\'e2\\'82\\'ac", "\xC3\xA1\xE2\x82\xAC"},
      {"characters XML cannot hold are left out", "a\\u1?\\u-2?b", "ab"},
      {"character words", "\\lquote x\\rquote  \\endash  \\~y",
       "\xE2\x80\x98x\xE2\x80\x99 \xE2\x80\x93 \xC2\xA0y"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string html = Html(std::string("{\\rtf1\\ansi ") + c.body + "\\par}");
    // The page must hold such characters as references, so it reads the same in any ASCII-based
    // encoding. Without the cast a signed char would be negative for these bytes and pass.
    for (char ch : html) ASSERT_LT(static_cast<unsigned char>(ch), 0x80) << html;
    ComPtr<IXMLDOMDocument2> page = Load(html);
    ASSERT_TRUE(page.Get());
    EXPECT_EQ(c.expected, TextOf(page.Get(), "//p"));
  }
}

TEST(RtfConverterTest, ScriptLikeTextStaysText) {
  // \} and \{ are escaped braces and so part of the font name, not the end of its group. This puts
  // quotes, braces and tags into the name, which goes into a style attribute, and into the
  // paragraphs, which go into the page as text.
  const std::string rtf =
      "{\\rtf1\\ansi{\\fonttbl{\\f0 Evil'\\}\"><script>alert(1)</script>;}{\\f1 x'\\}body\\{color:red;}}"
      "\\f0 <script>alert('x')</script> & \"><img src=x onerror=alert(1)> &amp;\\par"
      "\\f1 <!-- c --><![CDATA[ d ]]>\\par}";
  const std::string html = Html(rtf);
  EXPECT_EQ(std::string::npos, html.find("<script")) << html;
  EXPECT_EQ(std::string::npos, html.find("<img")) << html;
  EXPECT_EQ(std::string::npos, html.find("<!--")) << html;
  ComPtr<IXMLDOMDocument2> page = Load(html);
  ASSERT_TRUE(page.Get());
  EXPECT_EQ(0, Count(page.Get(), "//script | //img | //comment() | //@onerror | //@src"));
  EXPECT_EQ("<script>alert('x')</script> & \"><img src=x onerror=alert(1)> &amp;",
            TextOf(page.Get(), "//p[1]"));
  EXPECT_EQ("<!-- c --><![CDATA[ d ]]>", TextOf(page.Get(), "//p[2]"));
  // Font names keep only what a name needs: no quote, brace or semicolon reaches the style.
  EXPECT_EQ("font-family:'Evilscriptalert1script'", TextOf(page.Get(), "//p[1]/span/@style"));
  // Of x'}body{color:red the quote, both braces and the colon are dropped and the letters run
  // together.
  EXPECT_EQ("font-family:'xbodycolorred'", TextOf(page.Get(), "//p[2]/span/@style"));
}

TEST(RtfConverterTest, HyperlinksKeepTheirAddress) {
  struct Case {
    const char* name;
    std::string body;  // inside the document's group
    const char* href;  // the link's address; null: no link
    const char* text;  // the page's text
  };
  // Builds a field from its two halves: \fldinst holds the instruction, which must never show, and
  // \fldrslt the text to display, which is kept even when no link is made of it.
  const auto field = [](const std::string& instruction, const std::string& result) {
    return "{\\field{\\*\\fldinst{" + instruction + "}}{\\fldrslt{" + result + "}}}";
  };
  // Together the cases ask that the keyword be read in either case and after a blank, that the
  // address may lack quotes, and that \l give a "#" address. In RTF the field's own backslash is
  // written twice, hence four in the C++ string. In the last case "uno" keeps the link, while
  // "dos", in the next paragraph, has none.
  const Case kCases[] = {
      {"a quoted address", "Vea " + field("HYPERLINK \"http://intranet/a?b=1&c=2\"", "\\ul enlace") + " y siga.\\par",
       "http://intranet/a?b=1&c=2", "Vea enlace y siga."},
      {"an address without quotes, a tip after it", field(" hyperlink mailto:ana@andina.example \\\\o \"Correo\"", "Ana") + "\\par",
       "mailto:ana@andina.example", "Ana"},
      {"a place in the page", field("HYPERLINK \\\\l \"abajo\"", "ver abajo") + "\\par", "#abajo", "ver abajo"},
      {"a script address is text only", field("HYPERLINK \"javascript:alert(1)\"", "clic") + "\\par", nullptr, "clic"},
      {"another field is text only", field("PAGE", "3") + "\\par", nullptr, "3"},
      {"a result running past its paragraph closes the link with it",
       field("HYPERLINK \"http://x/\"", "uno\\par dos") + "\\par", "http://x/", "uno"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string html = Html(std::string(kHeader) + c.body + "}");
    ComPtr<IXMLDOMDocument2> page = Load(html);
    ASSERT_TRUE(page.Get()) << html;
    EXPECT_EQ(c.href ? 1 : 0, Count(page.Get(), "//a")) << html;
    if (c.href) {
      // The DOM has already decoded the attribute, so the address is compared with a plain & as in
      // the field, not with the escaped form in the page.
      EXPECT_EQ(c.href, TextOf(page.Get(), "//p[1]/a/@href")) << html;
    }
    EXPECT_EQ(c.text, TextOf(page.Get(), "//p[1]")) << html;
    // The instruction is never text of the page.
    EXPECT_EQ(std::string::npos, html.find("HYPERLINK")) << html;
    EXPECT_EQ(std::string::npos, html.find("javascript")) << html;
  }
}

struct PictureCase {
  const char* name;
  std::string_view body;
  bool picture;
};

TEST(RtfConverterTest, PicturesChooseTheDocument) {
  using namespace std::string_view_literals;
  // \binN makes the next N bytes data, whatever they look like. With \bin6 the data is "\pict}"
  // and the brace after it closes the group; with \bin5 it is "\pict", so no picture is met. A
  // reader that searched for the word, or miscounted by one, would get these wrong.
  const PictureCase kCases[] = {
      {"a picture", "{\\pict\\pngblip\\picw10\\pich10 89504e470d0a1a0a}", true},
      {"a picture with binary data", "{\\pict\\wmetafile8\\bin6 \\pict}}", true},
      {"a picture of a shape", "{\\*\\shppict{\\pict\\pngblip 8950}}{\\nonshppict{\\pict\\wmetafile8 0100}}",
       true},
      {"a picture of an object",
       "{\\object\\objemb{\\*\\objclass Paint.Picture}{\\*\\objdata 0105}{\\result{\\pict\\dibitmap0 2800}}}",
       true},
      {"\\pict written as text", "\\\\pict and \\{\\\\pict\\}", false},
      {"\\pict inside binary data", "{\\*\\objdata\\bin5 \\pict}", false},
      {"a longer word", "\\pictures x", false},
      {"an object without a picture", "{\\object{\\*\\objdata 0105}{\\result text}}", false},
  };
  for (const PictureCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string rtf = "{\\rtf1\\ansi before " + std::string(c.body) + " after\\par}";
    // Starts as the wrong answer, so a call that succeeds without writing it fails in both kinds
    // of case. is_html below is set up the same way.
    bool has = !c.picture;
    EXPECT_HR(S_OK, RtfHasPictures(rtf, &has));
    EXPECT_EQ(c.picture, has);
    std::string out;
    bool is_html = c.picture;
    EXPECT_HR(S_OK, ConvertRtf(rtf, true, &out, &is_html));
    // HTML is asked for in every case, yet a picture must turn the result into RTF, reported
    // through is_html and not as an error.
    EXPECT_EQ(!c.picture, is_html);
    if (c.picture) {
      // The document keeps the picture and reads again without fault.
      EXPECT_TRUE(out.starts_with("{\\rtf1\\uc1\\ansi before ")) << out;
      bool again = false;
      EXPECT_HR(S_OK, RtfHasPictures(out, &again));
      EXPECT_TRUE(again) << out;
    } else {
      ComPtr<IXMLDOMDocument2> page = Load(out);
      ASSERT_TRUE(page.Get());
      EXPECT_EQ(0, Count(page.Get(), "//img"));
    }
  }
}

TEST(RtfConverterTest, DocumentIsTheSameTextWrittenSoundly) {
  // Leaves two groups open at the end, the \i group and the document's own, so the writer has to
  // close both. The three bytes after \bin3 are control characters that could not stand in an
  // ASCII result as they are.
  const std::string rtf =
      std::string(kHeader) +
      "\\pard\\f1\\fs20 {\\b A\\{b\\}\\\\} caf\\'e9 \\u8364\\'80 \\u-10179?\\u-8704?\\tab end\\line x\\par"
      "\\trowd\\cellx2000 \\pard\\intbl cell\\cell\\row"
      "\\pard\\ls1{\\listtext\\'b7\\tab}item\\par"
      "{\\*\\objdata\\bin3 \x01\x02\x03}"
      "\\pard last {\\i open";
  const std::string document = Document(rtf);
  EXPECT_TRUE(document.starts_with("{\\rtf1\\uc1\\ansi\\ansicpg1252\\deff0{\\fonttbl")) << document;
  EXPECT_NE(std::string::npos,
            document.find("{\\b A\\{b\\}\\\\} caf\\u233? \\u8364? \\u-10179?\\u-8704?\\tab end"))
      << document;
  EXPECT_EQ(std::string::npos, document.find("\\bin")) << "binary data is written as hex: " << document;
  EXPECT_NE(std::string::npos, document.find("{\\*\\objdata 010203}")) << document;
  EXPECT_TRUE(document.ends_with("\\pard last {\\i open}}")) << document;
  // Read again, the document gives the page the stored text gives.
  EXPECT_EQ(Html(rtf), Html(document));
  // And it is its own fixed point.
  EXPECT_EQ(document, Document(document));
}

TEST(RtfConverterTest, MalformedTextGivesAnErrorOrASoundResult) {
  struct Case {
    const char* name;
    // Holds its own length, because the last case contains a NUL: its 25 bytes are counted by
    // hand, and the count must follow any change to that literal.
    std::string rtf;
    HRESULT expected;
  };
  const Case kCases[] = {
      {"braces closed too often", "{\\rtf1 {\\b a}}}}{", S_OK},
      {"braces never closed", "{\\rtf1 {\\b a{\\i b", S_OK},
      {"a depth bomb", "{\\rtf1" + std::string(100000, '{') + "a", RTF_E_INVALID},
      {"a \\bin past the end", "{\\rtf1{\\pict\\bin100 abc}}", RTF_E_INVALID},
      {"a huge \\u", "{\\rtf1 a\\u2147483647?b\\u-2147483648?c}", S_OK},
      {"a \\u too long to be a number", "{\\rtf1 \\u123456789012}", RTF_E_INVALID},
      {"a truncated \\'h", "{\\rtf1 a\\'e", RTF_E_INVALID},
      {"plain text", "not rtf at all", RTF_E_INVALID},
      {"a table row never ended", "{\\rtf1\\trowd\\cellx10\\intbl a\\cell b", S_OK},
      {"a cell outside any row", "{\\rtf1 a\\cell\\row\\row\\cell}", S_OK},
      {"a list level out of range", "{\\rtf1\\ls1\\ilvl2147483647 {\\listtext 1.}a\\par\\ilvl-5 b\\par}",
       S_OK},
      {"a colour index out of range",
       "{\\rtf1{\\colortbl;\\red999\\green-4\\blue1;}\\cf2147483647 a\\cf1 b\\par}", S_OK},
      {"a font size out of range", "{\\rtf1\\fs2147483647 a\\fs-8 b\\par}", S_OK},
      {"a result past its bound", "{\\rtf1 " + std::string(size_t{12} << 20, '\xE9') + "}", RTF_E_TOO_LARGE},
      {"control symbols of a NUL, a control byte and bytes past ASCII",
       std::string("{\\rtf1 a\\\0b\\\x01" "c\\\x80" "d\\\xFF" "e\\\xC3\xA9" "f}", 25), S_OK},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    for (bool want_html : {true, false}) {
      // Filled beforehand because a failed call must clear the string, not just leave it alone:
      // the check for "" below depends on it.
      std::string out = "left over";
      bool is_html = !want_html;
      EXPECT_HR(c.expected, ConvertRtf(c.rtf, want_html, &out, &is_html));
      // No case here that succeeds has a picture, so success with HTML wanted must mean HTML.
      EXPECT_EQ(want_html && SUCCEEDED(c.expected), is_html);
      // Both results are ASCII, whatever bytes the text held.
      EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](char byte) {
        // Works whether char is signed or not: a byte past ASCII is either negative or above 0x7E,
        // and both fail.
        return (byte >= 0x20 && byte <= 0x7E) || byte == '\t' || byte == '\n' || byte == '\r';
      })) << out;
      if (FAILED(c.expected)) {
        EXPECT_EQ("", out);
      } else if (is_html) {
        EXPECT_TRUE(Load(out).Get());
      } else {
        // The document written is itself sound RTF.
        std::string again;
        EXPECT_HR(S_OK, ConvertRtf(out, false, &again, &is_html));
        EXPECT_EQ(out, again);
      }
    }
  }
  std::string out;
  bool is_html = false;
  EXPECT_HR(E_POINTER, ConvertRtf("{\\rtf1}", true, nullptr, &is_html));
  EXPECT_HR(E_POINTER, ConvertRtf("{\\rtf1}", true, &out, nullptr));
  EXPECT_HR(E_POINTER, RtfHasPictures("{\\rtf1}", nullptr));
}

}  // namespace

namespace {

// Damaged copies of a text with every feature: bytes changed, cut, doubled or dropped at
// places a fixed seed picks. Whatever reads without error gives a page the DOM loads and a
// document that reads again as itself.
TEST(RtfConverterTest, DamagedTextsGiveWellFormedResults) {
  // Adds what the other tests don't touch: vertical merges (\clvmgf, \clvmrg), a row inside a
  // group within a cell, hidden, struck and subscript text, and a note with its own mark in place
  // of \chftn.
  const std::string original =
      std::string(kHeader) +
      "\\pard\\f1\\fs20 {\\b A\\{b\\}} caf\\'e9 \\u8364\\'80 \\u-10179?\\u-8704?\\tab end\\line x\\par"
      "\\trowd\\clmgf\\cellx2000\\clmrg\\cellx4000\\cellx6000 \\pard\\intbl a\\cell b\\cell c\\cell\\row"
      "\\pard\\ls1\\ilvl1{\\listtext 1.\\tab}item <&>\\par{\\*\\objdata\\bin3 \x01\x02\x03}\\pard last\\par"
      "\\trowd\\clvmgf\\cellx1000\\cellx2000\\pard\\intbl a\\cell b\\cell\\row"
      "\\trowd\\clvmrg\\cellx1000\\cellx2000\\pard\\intbl\\cell c\\cell\\row"
      "\\pard\\intbl r\\cell{\\listtext (a)\\tab}s\\cell{\\trowd\\clmgf\\cellx1000\\clmrg\\cellx2000\\row}"
      "\\pard x{\\super\\chftn}{\\footnote{\\chftn} n <o>\\par ta}{\\v oculto}{\\sub 2}{\\strike s}"
      "*{\\footnote * propia}\\par}";
  // Pieces that change the structure when they land in the text: a brace shifts the nesting, \bin
  // turns what follows into data, and a 9 can lengthen a number, making \cellx1000 into
  // \cellx10009.
  const std::string_view kPieces[] = {"{",     "}",      "\\",    "\\'", "\\u", "\\bin",
                                      "\\par", "\\cell", "\\row", " ",   "9"};
  uint32_t state = 12345;
  // A linear congruential generator whose uint32_t wraps at 2^32 by definition, so the same edits
  // are made on every platform. The lowest 8 bits are dropped because they repeat after few steps.
  // bound must not be 0.
  auto next = [&state](uint32_t bound) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % bound;
  };
  int loaded = 0;
  for (int round = 0; round < 400; ++round) {
    std::string text = original;
    // One to three edits. Cutting at 0 empties the text, and the loop must then stop, since next
    // would be asked for a place in nothing and divide by 0.
    for (int edit = 1 + static_cast<int>(next(3)); edit > 0 && !text.empty(); --edit) {
      size_t at = next(static_cast<uint32_t>(text.size()));
      switch (next(4)) {
        case 0:
          text[at] = static_cast<char>(next(256));
          break;
        case 1:
          text.resize(at);
          break;
        case 2:
          text.insert(at, kPieces[next(std::size(kPieces))]);
          break;
        default:
          // May ask for more than is left after at; erase then stops at the end of the text.
          text.erase(at, 1 + next(8));
          break;
      }
    }
    SCOPED_TRACE(text);
    std::string html;
    bool is_html = false;
    // An error is a valid answer to a damaged text, so only successful results are checked, here
    // and for the document below.
    if (SUCCEEDED(ConvertRtf(text, true, &html, &is_html)) && is_html) {
      ASSERT_TRUE(Load(html).Get());
      ++loaded;
    }
    std::string document;
    if (SUCCEEDED(ConvertRtf(text, false, &document, &is_html))) {
      std::string again;
      ASSERT_HR(S_OK, ConvertRtf(document, false, &again, &is_html));
      ASSERT_EQ(document, again);
    }
  }
  // Without this the test would also pass if the converter refused all 400 texts.
  EXPECT_GT(loaded, 0);
}

}  // namespace
