// The HTML scanner over snippets of HTML. Each text sits in a buffer of exactly its length (no
// terminator), so a read past the end shows under the address sanitizer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/shared/zhtml_scanner.h"

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;

struct Buffer {
  explicit Buffer(std::string_view text) : bytes(text.begin(), text.end()) {}
  const char* data() const { return bytes.data(); }
  uint32_t size() const { return static_cast<uint32_t>(bytes.size()); }
  std::vector<char> bytes;
};

TEST(HtmlScanner, FindsStartTagsByWholeName) {
  struct Case {
    const char* html;
    const char* name;
    uint32_t from;
    uint32_t open;     // kNone: not found
    uint32_t content;  // where the attributes begin
    uint32_t close;
  } cases[] = {
      {"<a href=x>", "a", 0, 0, 3, 9},
      {"<abbr>t</abbr><a>", "a", 0, 14, 16, 16},     // abbr is no a
      {"<ABBR title=y>", "abbr", 0, 0, 6, 13},       // letter case ignored
      {"< a  href='x' >", "a", 0, 0, 5, 14},         // blanks around the name
      {"<img\tsrc=\"p.png\">", "img", 0, 0, 5, 16},  // a tab ends the name
      {"<br/>", "br", 0, 0, 3, 4},                   // a slash ends it too
      {"<p><a>x</a><a id=2>", "a", 4, 11, 14, 18},   // search from inside the text
      {"<a-b>", "a", 0, kNone, 0, 0},                // a name that goes on
      {"<img src=x", "img", 0, kNone, 0, 0},         // no closing text
      {"text only", "a", 0, kNone, 0, 0},
      {"", "a", 0, kNone, 0, 0},
      {"<a>", "", 0, kNone, 0, 0},                     // an empty name is never found
      {"<div><div class=z>", "div", 1, 5, 10, 17},     // past the first opening text
      {"<!-- <a href=x> --><a>", "a", 0, 19, 21, 21},  // a tag inside a comment is hidden
      {"<!--<a>--><!--x--><a>", "a", 0, 18, 20, 20},
      {"<!-- <a>", "a", 0, kNone, 0, 0},  // an unclosed comment hides the rest
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.html) + " / " + c.name);
    Buffer text(c.html);
    uint32_t open = kNone, content = kNone, close = kNone, close2 = kNone;
    const bool found = ZFindTag(text.data(), c.name, c.from, text.size(), "<", ">", &open, &close);
    EXPECT_EQ(c.open != kNone, found);
    EXPECT_EQ(found, ZFindTagContent(text.data(), c.name, c.from, text.size(), "<", ">", &content, &close2));
    if (!found) {
      EXPECT_EQ(kNone, open);  // outputs untouched
      continue;
    }
    EXPECT_EQ(c.open, open);
    EXPECT_EQ(c.close, close);
    EXPECT_EQ(c.content, content);
    EXPECT_EQ(c.close, close2);
  }
}

TEST(HtmlScanner, FindsEndTags) {
  struct Case {
    const char* html;
    const char* name;
    uint32_t open;
    uint32_t close;
  } cases[] = {
      {"<a>x</a>", "a", 4, 7},
      {"<a>x<  /  a  >", "a", 4, 13},      // blanks on both sides of the slash and after the name
      {"</abbr></A>", "a", 7, 10},         // abbr is no a; case ignored
      {"<a>x< a>", "a", kNone, 0},         // a start tag is no end tag
      {"</a", "a", kNone, 0},              // no closing text
      {"<!-- </a> --></a>", "a", 13, 16},  // an end tag inside a comment is hidden
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    Buffer text(c.html);
    uint32_t open = kNone, close = kNone;
    const bool found = ZFindEndTag(text.data(), c.name, 0, text.size(), "<", ">", &open, &close);
    EXPECT_EQ(c.open != kNone, found);
    if (!found) continue;
    EXPECT_EQ(c.open, open);
    EXPECT_EQ(c.close, close);
  }
}

TEST(HtmlScanner, FindsAttributeValues) {
  struct Case {
    const char* content;  // a tag's attributes, the whole range
    const char* name;
    const char* value;  // null: not found
    uint32_t name_at;
  } cases[] = {
      {"href=\"a.htm\"", "href", "a.htm", 0},
      {"title='see href here' href='b.htm'", "href", "b.htm", 22},  // a quoted stretch is skipped
      {"data-href=\"x\" href=y", "href", "y", 14},                  // a longer name is another name
      {"hreflang=en href=z", "href", "z", 12},
      {"HREF = \"  c.htm\"", "href", "c.htm", 0},    // blanks around = and in front of the value
      {"width=100 height=20", "height", "20", 10},   // unquoted: up to to
      {"width=100 height=20", "width", "100", 0},    // unquoted: up to the next blank
      {"href=\"open href=q", "href", "q", 11},       // an unclosed value quote is passed over
      {"alt='unclosed href=q", "href", nullptr, 0},  // an unclosed quoted stretch ends the scan
      {"checked href", "href", nullptr, 0},          // a name without a value
      {"", "href", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.content) + " / " + c.name);
    Buffer text(c.content);
    uint32_t name_at = kNone, value_at = kNone, value_end = kNone;
    const bool found = ZFindAttribute(text.data(), c.name, 0, text.size(), &name_at, &value_at, &value_end);
    EXPECT_EQ(c.value != nullptr, found);
    if (!found) continue;
    EXPECT_EQ(c.name_at, name_at);
    ASSERT_LE(value_at, value_end);
    EXPECT_EQ(c.value, std::string(text.data() + value_at, value_end - value_at));
  }
}

TEST(HtmlScanner, AttributesAreSoughtOnlyInsideTheRange) {
  Buffer text("<a title=x href=\"in.htm\"> href=out");
  uint32_t content = 0, close = 0;
  ASSERT_TRUE(ZFindTagContent(text.data(), "a", 0, text.size(), "<", ">", &content, &close));
  uint32_t name_at = 0, value_at = 0, value_end = 0;
  ASSERT_TRUE(ZFindAttribute(text.data(), "href", content, close, &name_at, &value_at, &value_end));
  EXPECT_EQ("in.htm", std::string(text.data() + value_at, value_end - value_at));
  EXPECT_FALSE(ZFindAttribute(text.data(), "href", close, close, &name_at, &value_at, &value_end));
  // An unquoted value cut by the range ends at its end.
  Buffer tail("<img width=120>");
  ASSERT_TRUE(ZFindAttribute(tail.data(), "width", 5, 13, &name_at, &value_at, &value_end));
  EXPECT_EQ(11u, value_at);
  EXPECT_EQ(13u, value_end);
}

TEST(HtmlScanner, FindsTextAfterAPartialMatch) {
  struct Case {
    const char* text;
    const char* pattern;
    uint32_t from, to;
    uint32_t found;
  } cases[] = {
      {"aaab", "aab", 0, 4, 1},      {"xxABcab", "aB", 0, 7, 2}, {"abcabc", "abc", 1, 6, 3},
      {"abcab", "abc", 1, 5, kNone},  // it would run past to
      {"abc", "abc", 0, 2, kNone},   {"abc", "", 0, 3, kNone},   {"abc", "a", 0, 0xFFFFFFFFu, kNone},
      {"abc", "c", 3, 3, kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.pattern);
    Buffer text(c.text);
    uint32_t found = kNone;
    EXPECT_EQ(c.found != kNone, ZFindTextNoCase(text.data(), c.pattern, c.from, c.to, &found));
    EXPECT_EQ(c.found, found);
  }
}

TEST(HtmlScanner, SkipsAndFindsBlanks) {
  Buffer text(" \t\r\nx y");
  for (char c : {'\0', '\t', '\n', '\r', ' '}) EXPECT_TRUE(ZIsBlank(c));
  for (char c : {'x', '<', '\x0b', '\xa0'}) EXPECT_FALSE(ZIsBlank(c));
  uint32_t position = 0;
  ASSERT_TRUE(ZSkipBlanks(text.data(), text.size(), &position));
  EXPECT_EQ(4u, position);
  ASSERT_TRUE(ZFindBlank(text.data(), &position, text.size()));
  EXPECT_EQ(5u, position);
  // The last character is found when it qualifies.
  position = 6;
  EXPECT_TRUE(ZSkipBlanks(text.data(), text.size(), &position));
  EXPECT_EQ(6u, position);
  // Nothing left: false, the position unchanged.
  Buffer blanks("x   ");
  position = 1;
  EXPECT_FALSE(ZSkipBlanks(blanks.data(), blanks.size(), &position));
  EXPECT_EQ(1u, position);
  position = 0;
  Buffer word("word");
  EXPECT_FALSE(ZFindBlank(word.data(), &position, word.size()));
  EXPECT_EQ(0u, position);
  position = 9;
  EXPECT_FALSE(ZSkipBlanks(word.data(), word.size(), &position));
  EXPECT_EQ(9u, position);
}

TEST(HtmlScanner, WritesOnlyInsideTheLimits) {
  std::string buffer(20, '.');
  EXPECT_FALSE(ZOverwriteText(buffer.data(), "hello", 10, 15));
  EXPECT_EQ(std::string(20, '.'), buffer);
  EXPECT_TRUE(ZOverwriteText(buffer.data(), "hello", 10, 16));
  EXPECT_EQ("..........hello.....", buffer);
  EXPECT_FALSE(ZOverwriteText(buffer.data(), "x", 0xFFFFFFFFu, 20));  // no wrap-around

  ZFillBytes(buffer.data(), 3, 3, '#');
  ZFillBytes(buffer.data(), 5, 2, '#');
  ZFillBytes(nullptr, 0, 5, '#');
  EXPECT_EQ("..........hello.....", buffer);
  ZFillBytes(buffer.data(), 10, 15, ' ');
  EXPECT_EQ("..........     .....", buffer);
}

}  // namespace
