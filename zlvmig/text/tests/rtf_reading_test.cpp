// What a reader of a converted text sees, for one small text per feature a word processor
// writes: the HTML page read as its reader reads it, and the word-processor document read
// again the same way, so that both paths keep what the text shows.
#include <gtest/gtest.h>

#include <string>

#include "platform/sys/text.h"
#include "testing/hr_matchers.h"
#include "zlvmig/text/rtf_converter.h"
#include "zlvmig/text/tests/rtf_samples.h"

namespace {

// The page as a reader sees it, one line per paragraph, list item or table row: cells as
// "[...]" (with "r2:" or "c2:" for a cell spanning two rows or columns), raised text as "^(...)",
// lowered as "_(...)", struck as "~(...)", a link as "<address|text>", a line break as "/", the
// notes' rule as "----". Our pages are well-formed and regular, so the tags are walked as text.
// The character an entity ("lt", "#237") stands for, in UTF-8.
std::string Entity(const std::string& entity) {
  if (entity == "lt") return "<";
  if (entity == "gt") return ">";
  if (entity == "amp") return "&";
  if (entity == "quot") return "\"";
  if (entity.size() > 1 && entity[0] == '#') {
    // "#237" gives 237, U+00ED, which is two bytes in UTF-8. The number has to be decimal and fit
    // in one UTF-16 unit, because it is narrowed to char16_t.
    return Utf16ToUtf8(std::u16string(1, static_cast<char16_t>(std::stoul(entity.substr(1)))));
  }
  // An unknown name goes back as written, so it shows up as a difference in the reading and does
  // not vanish.
  return "&" + entity + ";";
}

// Used for attribute values, so that a link's address is compared unescaped. An ampersand with no
// semicolon after it is copied as it stands.
std::string Decoded(std::string_view text) {
  std::string out;
  for (size_t at = 0; at < text.size(); ++at) {
    const size_t end = text.find(';', at);
    if (text[at] != '&' || end == std::string_view::npos) {
      out.push_back(text[at]);
      continue;
    }
    out += Entity(std::string(text.substr(at + 1, end - at - 1)));
    at = end;
  }
  return out;
}

// One pass from the body on: text is copied, an entity decoded, and a tag turned into its mark or
// dropped, so that bold text leaves only its letters. The walk counts on a semicolon after each
// ampersand and on no ">" inside an attribute value, since the first one found ends the tag.
std::string Reading(const std::string& html) {
  std::string out;
  size_t at = html.find("<body>");
  if (at == std::string::npos) return "(no body)";
  at += 6;
  auto attribute = [](std::string_view tag, std::string_view name) {
    // The blank in front makes the name match as a whole: looking for "span" would not find the
    // end of "rowspan". A missing attribute gives an empty string, which the cell code takes as no
    // span.
    const std::string key = " " + std::string(name) + "=\"";
    const size_t from = tag.find(key);
    if (from == std::string_view::npos) return std::string();
    const size_t begin = from + key.size();
    return Decoded(tag.substr(begin, tag.find('"', begin) - begin));
  };
  // Ends a line once, however many tags ask for it: a closing li directly followed by an opening
  // one adds a single line break, and an empty paragraph adds none. Trailing blanks are cut first,
  // so they never count as a difference.
  auto end_line = [&out] {
    while (!out.empty() && out.back() == ' ') out.pop_back();
    if (!out.empty() && out.back() != '\n') out.push_back('\n');
  };
  while (at < html.size()) {
    const char c = html[at];
    if (c == '&') {
      const size_t end = html.find(';', at);
      out += Entity(html.substr(at + 1, end - at - 1));
      at = end + 1;
      continue;
    }
    if (c != '<') {
      // A line break in the page's source is not text; those in the reading come from tags.
      if (c != '\n') out.push_back(c);
      ++at;
      continue;
    }
    const size_t end = html.find('>', at);
    const std::string tag = html.substr(at, end - at + 1);
    at = end + 1;
    // The search starts at 2, behind the first character of the name, so that a closing tag keeps
    // its slash: a closing td gives "/td", an opening one with a rowspan gives "td" up to the
    // blank, and a br with a slash at its end gives "br".
    const size_t name_end = tag.find_first_of(" />", 2);
    const std::string name = tag.substr(1, name_end - 1);
    if (name == "/body") break;
    // An opening li or table ends the line too, so text before it does not run into the first item
    // or row. Cells get no break, which keeps a row on one line.
    if (name == "/p" || name == "/li" || name == "/tr" || name == "li" || name == "table" || name == "/table") {
      end_line();
    } else if (name == "td") {
      out += "[";
      if (const std::string rows = attribute(tag, "rowspan"); !rows.empty()) out += "r" + rows + ":";
      if (const std::string columns = attribute(tag, "colspan"); !columns.empty()) out += "c" + columns + ":";
    } else if (name == "/td") {
      out += "]";
    } else if (name == "sup") {
      out += "^(";
    } else if (name == "sub") {
      out += "_(";
    } else if (name == "s") {
      out += "~(";
    } else if (name == "/sup" || name == "/sub" || name == "/s") {
      out += ")";
    } else if (name == "a") {
      out += "<" + attribute(tag, "href") + "|";
    } else if (name == "/a") {
      out += ">";
    } else if (name == "br") {
      out += "/";
    } else if (name == "hr") {
      end_line();
      out += "----\n";
    }
  }
  // Ends the last line where no tag did, so that a reading with text in it closes with the line
  // break the fixtures expect.
  end_line();
  return out;
}

std::string HtmlOf(const std::string& rtf) {
  std::string out;
  // Starts as the opposite of what is expected, so the check passes only if ConvertRtf sets it.
  bool is_html = false;
  // EXPECT and not ASSERT, because a fatal GoogleTest assertion needs a function returning void.
  // After a failure the test goes on with whatever is in out.
  EXPECT_HR(S_OK, ConvertRtf(rtf, true, &out, &is_html));
  EXPECT_TRUE(is_html);
  return out;
}

std::string DocumentOf(const std::string& rtf) {
  std::string out;
  bool is_html = true;
  EXPECT_HR(S_OK, ConvertRtf(rtf, false, &out, &is_html));
  EXPECT_FALSE(is_html);
  return out;
}

// Fonts 12 and 13 have a \cpg beside their \fcharset, and the \cpg decides: \'e1 in font 13 is the
// Greek alpha of 1253, although character set 204 is Cyrillic.
constexpr char kFonts[] =
    "{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}{\\f1\\fcharset204 Arial Cyr;}{\\f2\\fcharset161 Arial Greek;}"
    "{\\f3\\fcharset128 MS Mincho;}{\\f4\\fcharset238 Arial CE;}{\\f5\\fcharset177 Arial Hebrew;}"
    "{\\f6\\fcharset178 Arial Arabic;}{\\f7\\fcharset162 Arial Tur;}{\\f8\\fcharset222 Tahoma;}"
    "{\\f9\\fcharset134 SimSun;}{\\f10\\fcharset136 MingLiU;}{\\f11\\fcharset129 Gulim;}"
    "{\\f12\\fcharset0\\cpg1251 Own Page;}{\\f13\\fcharset204\\cpg1253 Page Over Set;}}";

TEST(RtfReadingTest, BothPathsShowWhatTheDocumentShows) {
  struct Fixture {
    const char* name;
    std::string rtf;
    const char* reading;
  };
  // In the first merged-down table, A is continued by two further rows, so it reads r3, and the
  // continued cells are not shown: the second row is just [D]. List numbers come from the
  // \listtext, not from counting, so the item marked 3. after a plain paragraph stays 3. A path's
  // separator is four backslashes in the RTF, two in the field's text and one in the address. A
  // font table may name seventeen code pages as long as the text uses few of them.
  const Fixture kFixtures[] = {
      {"a text under \\ansicpg1251",
       "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}\\pard "
       "\\'cf\\'f0\\'e8\\'e2\\'e5\\'f2, \\'ec\\'e8\\'f0\\par}",
       "Привет, мир\n"},
      {"a text under \\ansicpg1250", "{\\rtf1\\ansi\\ansicpg1250 \\'a3\\'f3d\\'9f, \\'8ailer, \\'e8aj\\par}",
       "Łódź, Šiler, čaj\n"},
      {"a text under \\ansicpg932: lead and trail bytes, escaped or raw, and a \\u whose fallback is a pair",
       "{\\rtf1\\ansi\\ansicpg932\\uc2 \\'93\\'fa\\'96\\'7b\x8c\xea \\u26085\\'93\\'fa \xb1\\par}",
       "日本語 日 ｱ\n"},
      {"fonts with their own character sets beside the document's code page",
       std::string("{\\rtf1\\ansi\\ansicpg1252\\deff0") + kFonts +
           "\\pard\\f1 \\'c4\\'e0 \\f2\\'c1\\'e8 \\f3\\'93\\'fa \\f4\\'9f \\f5\\'f9 \\f6\\'d3 \\f7\\'fe "
           "\\f8\\'ca \\f9\\'d6\\'d0 \\f10\\'a4\\'a4 \\f11\\'c7\\'d1 \\f12\\'e4 \\f13\\'e1 \\f0\\'e9 "
           "{\\f1 \\'c4}\\'e9\\plain\\'e9\\par}",
       "Да Αθ 日 ź ש س ş ส 中 中 한 д α é Дéé\n"},
      {"hidden text is left out, a hidden paragraph with its mark too",
       "{\\rtf1\\ansi visible{\\v  hidden{\\chftn{\\footnote nota oculta}}} text\\par{\\v whole paragraph\\par}"
       "{\\v0 after}\\par}",
       "visible text\nafter\n"},
      {"footnotes: the mark links to its note, the notes close the text",
       "{\\rtf1\\ansi Texto{\\super\\chftn}{\\footnote\\pard\\plain{\\super\\chftn} Nota {\\b uno}.\\par y "
       "sigue.}, m\\'e1s{\\chftn{\\footnote{\\chftn} Otra.}} y otra{\\super *}{\\footnote\\pard{\\super *} "
       "Propia.}.\\par}",
       "Texto^(<#nota-1|1>), más^(<#nota-2|2>) y otra^(*).\n----\n^(<#ref-1|1>) Nota uno./y sigue.\n"
       "^(<#ref-2|2>) Otra.\n^(*) Propia.\n"},
      {"superscript, subscript and strikethrough",
       "{\\rtf1\\ansi 20 m{\\super 2}, H{\\sub 2}O, {\\strike 100} {\\striked1 90}{\\striked0  EUR}, "
       "x{\\up6 n}{\\dn4 i}{\\up0  z}\\par}",
       "20 m^(2), H_(2)O, ~(100) ~(90) EUR, x^(n)_(i) z\n"},
      {"numbered items keep the numbers the document shows",
       "{\\rtf1\\ansi\\pard\\ls1{\\listtext 1.\\tab}uno\\par\\pard entre medio\\par"
       "\\pard\\ls1{\\listtext 3.\\tab}tres\\par\\pard\\ls2{\\listtext a)\\tab}a\\par"
       "\\pard\\ls2{\\listtext b)\\tab}b\\par\\pard{\\pntext iv.\\tab}{\\*\\pn\\pnlvlbody\\pnlcrm}cuatro\\par}",
       "1. uno\nentre medio\n3. tres\na) a\nb) b\niv. cuatro\n"},
      {"cells merged down span their rows",
       "{\\rtf1\\ansi\\trowd\\clvmgf\\cellx1000\\cellx2000\\clvmgf\\cellx3000\\pard\\intbl A\\cell B\\cell "
       "C\\cell\\row\\trowd\\clvmrg\\cellx1000\\cellx2000\\clvmrg\\cellx3000\\pard\\intbl\\cell D\\cell\\cell\\row"
       "\\trowd\\clvmrg\\cellx1000\\cellx2000\\cellx3000\\pard\\intbl\\cell E\\cell F\\cell\\row\\pard fin\\par}",
       "[r3:A][B][r2:C]\n[D]\n[E][F]\nfin\n"},
      {"a row defined before its cells, merged across",
       "{\\rtf1\\ansi\\trowd\\clmgf\\cellx4000\\clmrg\\cellx8000\\pard\\intbl Titulo\\cell \\cell\\row"
       "\\trowd\\cellx4000\\cellx8000\\pard\\intbl Izquierda\\cell Derecha\\cell\\row\\pard fin\\par}",
       "[c2:Titulo]\n[Izquierda][Derecha]\nfin\n"},
      {"rows defined after their cells, merged across",
       "{\\rtf1\\ansi\\pard\\intbl Titulo\\cell \\cell{\\trowd\\clmgf\\cellx4000\\clmrg\\cellx8000\\row}"
       "\\pard\\intbl Izquierda\\cell Derecha\\cell{\\trowd\\cellx4000\\cellx8000\\row}\\pard fin\\par}",
       "[c2:Titulo]\n[Izquierda][Derecha]\nfin\n"},
      {"rows defined after their cells, merged down",
       "{\\rtf1\\ansi\\pard\\intbl A1\\cell B1\\cell{\\trowd\\clvmgf\\cellx1000\\cellx2000\\row}"
       "\\pard\\intbl\\cell B2\\cell{\\trowd\\clvmrg\\cellx1000\\cellx2000\\row}"
       "\\pard\\intbl A3\\cell B3\\cell{\\trowd\\cellx1000\\cellx2000\\row}\\pard fin\\par}",
       "[r2:A1][B1]\n[B2]\n[A3][B3]\nfin\n"},
      {"list numbers of any shape are kept as written",
       "{\\rtf1\\ansi\\pard\\ls1{\\listtext (a)\\tab}uno\\par\\pard\\ls1{\\listtext (b)\\tab}dos\\par"
       "\\pard\\ls2{\\listtext 1\\'ba\\tab}primero\\par\\pard\\ls2{\\listtext 2\\'ba\\tab}segundo\\par"
       "\\pard{\\pntext A-\\tab}{\\*\\pn\\pnlvlbody\\pnucltr}letra\\par\\pard\\ls3{\\listtext\\'b7\\tab}punto\\par}",
       "(a) uno\n(b) dos\n1º primero\n2º segundo\nA- letra\npunto\n"},
      {"list numbers in table cells",
       "{\\rtf1\\ansi\\trowd\\cellx3000\\cellx6000\\cellx9000\\pard\\intbl\\ls1{\\listtext 1.\\tab}Abrir\\par"
       "{\\listtext 2.\\tab}{\\b Cerrar}\\cell\\pard\\intbl\\ls2{\\listtext (a)\\tab}Uno\\par{\\listtext 2\\'ba\\tab}"
       "\\cell\\pard\\intbl\\ls3{\\listtext\\'b7\\tab}punto\\cell\\row\\pard fin\\par}",
       "[1. Abrir/2. Cerrar][(a) Uno/2º ][• punto]\nfin\n"},
      {"a note with its own mark among numbered ones takes no number",
       "{\\rtf1\\ansi Uno{\\super\\chftn}{\\footnote\\pard{\\super\\chftn} Primera.} dos{\\super *}"
       "{\\footnote\\pard{\\super *} Propia.} tres{\\super\\chftn}{\\footnote\\pard{\\super\\chftn} Segunda.}\\par}",
       "Uno^(<#nota-1|1>) dos^(*) tres^(<#nota-2|2>)\n----\n^(<#ref-1|1>) Primera.\n^(*) Propia.\n"
       "^(<#ref-2|2>) Segunda.\n"},
      {"a font table of seventeen code pages, the text in the seventeenth",
       "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fcharset0 Arial;}{\\f1\\fcharset77 Mac;}"
       "{\\f2\\fcharset128 Mincho;}{\\f3\\fcharset129 Gulim;}{\\f4\\fcharset134 SimSun;}{\\f5\\fcharset136 MingLiU;}"
       "{\\f6\\fcharset161 Greek;}{\\f7\\fcharset162 Tur;}{\\f8\\fcharset163 Viet;}{\\f9\\fcharset177 Hebrew;}"
       "{\\f10\\fcharset178 Arabic;}{\\f11\\fcharset186 Baltic;}{\\f12\\fcharset204 Cyr;}{\\f13\\fcharset222 Thai;}"
       "{\\f14\\fcharset238 CE;}{\\f15\\fcharset254 PC437;}{\\f16\\cpg850 PC850;}{\\f17\\cpg866 PC866;}}"
       "\\pard Texto {\\f17 \\'8f\\'e0\\'a8\\'a2\\'a5\\'e2} y m\\'e1s\\par}",
       "Texto Привет y más\n"},
      {"a plain drive path in a field is a link to the file",
       "{\\rtf1\\ansi Vea {\\field{\\*\\fldinst{HYPERLINK \"C:\\\\\\\\Manuales\\\\\\\\guia.doc\"}}"
       "{\\fldrslt{\\ul la gu\\'eda}}}.\\par}",
       "Vea <file:///C:\\Manuales\\guia.doc|la guía>.\n"},
      {"a link to a file path takes the field's doubled backslashes as one",
       "{\\rtf1\\ansi Vea {\\field{\\*\\fldinst{HYPERLINK \"file:///C:\\\\\\\\Manuales\\\\\\\\gu\\'eda.doc\"}}"
       "{\\fldrslt{\\ul la gu\\'eda}}}.\\par}",
       "Vea <file:///C:\\Manuales\\guía.doc|la guía>.\n"},
  };
  for (const Fixture& fixture : kFixtures) {
    SCOPED_TRACE(fixture.name);
    const std::string html = HtmlOf(fixture.rtf);
    EXPECT_EQ(fixture.reading, Reading(html)) << html;
    // The document keeps it all: read again as a page, it shows the same.
    const std::string document = DocumentOf(fixture.rtf);
    // The converted document has to be RTF that ConvertRtf accepts again, which HtmlOf checks on
    // the way; the reading then shows whether anything visible was lost in the first conversion.
    EXPECT_EQ(fixture.reading, Reading(HtmlOf(document))) << document;
  }
}

TEST(RtfReadingTest, ACodePageWithoutAConverterIsReportedNotGuessed) {
  struct Case {
    const char* name;
    std::string rtf;
    HRESULT expected;
    // What RtfMissingCodePage has to return: 0 when the text can be converted.
    UINT missing;
  };
  // What counts is a byte beyond ASCII read in the page, not the page being named: abc under 1361
  // passes, and with \'b0\'a1 after it the text is refused. In the case of the page given up, font
  // 1 holds only an a and \'e9 stands outside its group, so 1361 has nothing to decode. In the
  // last case sixteen pages take all the places, and the seventeenth, 866, is the one reported.
  const Case kCases[] = {
      {"Johab as the document's code page", "{\\rtf1\\ansi\\ansicpg1361 abc \\'b0\\'a1\\par}", RTF_E_CODE_PAGE, 1361},
      {"Johab as a font's character set", "{\\rtf1{\\fonttbl{\\f1\\fcharset130 Johab;}}ok {\\f1 x\\'b0\\'a1}\\par}",
       RTF_E_CODE_PAGE, 1361},
      {"an unknown \\cpg", "{\\rtf1{\\fonttbl{\\f1\\cpg4242 X;}}\\f1 \xe9\\par}", RTF_E_CODE_PAGE, 4242},
      {"ASCII alone reads the same in any code page", "{\\rtf1\\ansicpg1361 abc\\par}", S_OK, 0},
      {"the code page given up again before its text", "{\\rtf1{\\fonttbl{\\f1\\fcharset130 J;}}{\\f1 a}\\'e9\\par}",
       S_OK, 0},      {"text in one more code page than a text opens", rtf_samples::SeventeenCodePages(), RTF_E_TOO_MANY_CODE_PAGES, 866},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    for (bool want_html : {true, false}) {
      // Filled beforehand, so that an empty string after a failure shows that ConvertRtf cleared
      // it.
      std::string out = "left over";
      bool is_html = false;
      EXPECT_HR(c.expected, ConvertRtf(c.rtf, want_html, &out, &is_html));
      if (FAILED(c.expected)) {
        EXPECT_EQ("", out);
      }
    }
    // Asked once per text, since the answer does not depend on the target. It has to agree with
    // the results above: a page number for each refusal, 0 for each success.
    EXPECT_EQ(c.missing, RtfMissingCodePage(c.rtf));
  }
}

}  // namespace
