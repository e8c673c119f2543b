// The change report's template text: how a template splits into text, placeholders, headers
// and sections, how report names are expanded, where sections go into an existing report and
// how values are escaped.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "desktop/src/html_report.h"
#include "platform/sys/text.h"
#include "testing/hr_matchers.h"

namespace {

using zelvo::desktop::kMaxReportKeys;
using zelvo::desktop::ZHTMLREPORT_E_TOO_LARGE;
using namespace zelvo::desktop::html_report;

Token Text(const char* text) {
  return {Token::kText, text};
}
Token Placeholder(const char* name) {
  return {Token::kPlaceholder, name};
}
// The text of a header or section token is its key only; the body is checked apart, in the map of
// that kind.
Token Header(const char* key) {
  return {Token::kHeader, key};
}
Token Section(const char* key) {
  return {Token::kSection, key};
}

TEST(HtmlReportTemplateTest, SplitsIntoTopLevelPiecesAndBodies) {
  struct Case {
    const char* name;
    const char* content;
    const char* separator;
    std::vector<Token> tokens;
    std::map<std::string, std::vector<Token>> headers, sections;
  };
  // A body runs from its tag to the next one, so the last tag has none and what follows it is
  // top-level text, whatever its key. In "a##Rep Area=A##b##Rep Fin" the unclosed marker is no
  // tag, which makes Area=A the last one: "b##Rep Fin" becomes text and the section map stays
  // empty.
  const Case kCases[] = {
      {"no separator in the text", "<p>a</p>", "##", {Text("<p>a</p>")}, {}, {}},
      {"an empty separator writes all as text", "a##Rep X##b", "", {Text("a##Rep X##b")}, {}, {}},
      {"headers and sections interleaved; the last tag closes the structure",
       "<h1>##ZFechaDMA##</h1>##Header Area=A##<h2>A</h2>##Rep Area=A##<p>##Cambio##</p>##Rep Fin##</body>",
       "##",
       {Text("<h1>"), Placeholder("ZFechaDMA"), Text("</h1>"), Header("Area=A"), Section("Area=A"),
        Section("Fin"), Text("</body>")},
       {{"Area=A", {Text("<h2>A</h2>")}}},
       {{"Area=A", {Text("<p>"), Placeholder("Cambio"), Text("</p>")}}}},
      {"the words in any case; the key from the attribute on, trimmed",
       "##rep  grupo Area=B \n##x##HEADER\tArea=B##y##Rep Fin##",
       "##",
       {Section("Area=B"), Header("Area=B"), Section("Fin")},
       {{"Area=B", {Text("y")}}},
       {{"Area=B", {Text("x")}}}},
      {"a head without the attribute is the key as it stands",
       "##Rep  Otro ##z##Rep##",
       "##",
       {Section("Otro"), Section("")},
       {},
       {{"Otro", {Text("z")}}}},
      {"the first body of a key wins",
       "##Rep Area=A##1##Rep Area=A##2##Rep Fin##",
       "##",
       {Section("Area=A"), Section("Area=A"), Section("Fin")},
       {},
       {{"Area=A", {Text("1")}}}},
      {"a marker without its closing separator is text to the end",
       "a##Rep Area=A##b##Rep Fin",
       "##",
       {Text("a"), Section("Area=A"), Text("b##Rep Fin")},
       {},
       {}},
      {"a placeholder right after another", "%%A%%%%B%%", "%%", {Placeholder("A"), Placeholder("B")}, {}, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new Template for each case keeps the bodies of one case out of the maps of the next.
    Template parsed;
    ASSERT_HR(S_OK, ParseTemplate(c.content, c.separator, "Area", &parsed));
    // A repeated key stays in the token list each time it occurs, while its map holds one body:
    // two Area=A tokens, but only "1".
    EXPECT_EQ(c.tokens, parsed.tokens);
    EXPECT_EQ(c.headers, parsed.headers);
    EXPECT_EQ(c.sections, parsed.sections);
  }
}

TEST(HtmlReportTemplateTest, RefusesMoreKeysThanItsBound) {
  std::string content;
  // The "<=" makes kMaxReportKeys + 1 distinct keys, one past the bound; repeating one key would
  // not show that keys are what is counted.
  for (size_t i = 0; i <= kMaxReportKeys; ++i) content += "##Rep Area=" + std::to_string(i) + "##.";
  content += "##Rep Fin##";
  Template parsed;
  EXPECT_HR(ZHTMLREPORT_E_TOO_LARGE, ParseTemplate(content, "##", "Area", &parsed));
  // Clears the thread's error object, so that nothing the refusal may have set there reaches a
  // later test.
  SetErrorInfo(0, nullptr);
}

TEST(HtmlReportTemplateTest, ExpandsNames) {
  // False means an unknown name, true with an empty value a known one that is blank. Both vanish
  // inside a longer name, but "##Otro##" alone stays as written, since dropping it would leave no
  // name.
  auto resolve = [](std::string_view name, std::string* value) {
    if (name == "ZFechaDMAH")
      *value = "15/12/2026 22:05:09";
    else if (name == "Vacio")
      value->clear();
    else
      return false;
    return true;
  };
  struct Case {
    const char16_t* name;
    const char16_t* separator;
    const char16_t* expected;
  };
  // "/" and ":" are replaced in the literal part of a name as well as in resolved values, as
  // "a/b:c" shows.
  const Case kCases[] = {
      {u"Reporte ##ZFechaDMAH##", u"##", u"Reporte 15-12-2026 22.05.09"},
      {u"Reporte ##Otro##de ##Vacio##hoy", u"##", u"Reporte de hoy"},
      {u"##Otro##", u"##", u"##Otro##"},
      {u"a/b:c", u"##", u"a-b.c"},
      {u"Reporte ##ZFechaDMAH", u"##", u"Reporte ##ZFechaDMAH"},
      {u"Reporte ##ZFechaDMAH##", u"", u"Reporte ##ZFechaDMAH##"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Utf16ToUtf8(c.name));
    EXPECT_EQ(std::u16string(c.expected), ExpandName(c.name, c.separator, resolve));
  }
}

TEST(HtmlReportTemplateTest, InsertsAtTheOffsetOrAtTheEnd) {
  struct Case {
    int64_t offset;
    const char* expected;
  };
  // The text has 6 characters, so 6 is the last offset inside it, and 7 or -1 falls back to the
  // end. 1 << 40 has 32 zero low bits: cut to 32 bits it would be 0 and give "NEWabcdef".
  const Case kCases[] = {{0, "NEWabcdef"}, {3, "abcNEWdef"},  {6, "abcdefNEW"},
                         {7, "abcdefNEW"}, {-1, "abcdefNEW"}, {int64_t{1} << 40, "abcdefNEW"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(c.expected, InsertAt("abcdef", c.offset, "NEW"));
  }
}

TEST(HtmlReportTemplateTest, EscapesMarkupCharacters) {
  // The "<td>" already in the output must come through unescaped, as only the appended value is
  // escaped.
  std::string out = "<td>";
  // The byte ED, not valid UTF-8 by itself, must pass unchanged: values are escaped byte by byte
  // in the ANSI code page.
  AppendEscaped("<b>&\"'\xED", &out);
  EXPECT_EQ("<td>&lt;b&gt;&amp;&quot;&#39;\xED", out);
}

}  // namespace
