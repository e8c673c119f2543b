/*
 * Folds text to plain lower-case letters, cuts it into words and tests it against search criteria
 * or a wildcard pattern. Both sides go through the same folding: the two Criteria functions fold
 * what is wanted, MatchesCriteria folds the texts, and after that plain string comparison is
 * enough. MatchesLike is a separate path that folds text and pattern itself and compares them as
 * UTF-16.
 */
#include "testing/kbserver/src/text_match.h"

#include <algorithm>

#include "platform/sys/text.h"

namespace zelvo::kbserver {

namespace {

// Gives one unit for one unit, so folding does not change the length of a text in UTF-16. Both
// tables are indexed by distance from their first code point: "É" is U+00C9, index 9, and gives
// "e". Ligatures therefore get a single letter.
char16_t FoldUnit(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c - u'A' + u'a');
  if (c < 0xC0 || c > 0x17F) return c;
  // Latin-1 Supplement and Latin Extended-A letters to their base letters.
  static const char kLatin1[] =
      "aaaaaaaceeeeiiiidnooooo*ouuuuyts"   // C0-DF
      "aaaaaaaceeeeiiiidnooooo/ouuuuyty";  // E0-FF
  if (c <= 0xFF) {
    char base = kLatin1[c - 0xC0];
    // The two marks hold the places of the multiplication and division signs, which are not
    // letters and stay as they are.
    if (base == '*' || base == '/') return c;
    if (c == 0xD7 || c == 0xF7) return c;
    return static_cast<char16_t>(base);
  }
  // U+0100 to U+017F, in code point order.
  static const char kExtendedA[] =
      "aaaaaa"
      "cccccccc"
      "dddd"
      "eeeeeeeeee"
      "gggggggg"
      "hhhh"
      "iiiiiiiiii"
      "ii"
      "jj"
      "kkk"
      "llllllllll"
      "nnnnnnnnn"
      "oooooo"
      "oo"
      "rrrrrr"
      "ssssssss"
      "tttttt"
      "uuuuuuuuuuuu"
      "ww"
      "yyy"
      "zzzzzz"
      "s";
  // The table goes by position, so one letter too many or too few would shift the ones after it;
  // the check on its length catches that when compiling.
  static_assert(sizeof kExtendedA - 1 == 0x80);
  const size_t index = c - 0x100;
  return index < sizeof kExtendedA - 1 ? static_cast<char16_t>(kExtendedA[index]) : c;
}

// Units from U+00C0 up all count, which keeps words of other scripts and the two halves of a
// surrogate pair together. Below that, the underscore splits words as a blank does.
bool IsWordUnit(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c >= 0xC0;
}

// Cuts at blanks only, unlike Words, so that a closing "*" and inner hyphens survive for
// WordMatches to interpret.
std::vector<std::string> SplitBlanks(std::string_view text) {
  std::vector<std::string> words;
  std::string current;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (!current.empty()) words.push_back(FoldText(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) words.push_back(FoldText(current));
  return words;
}

bool WordMatches(const std::vector<std::string>& words, const std::string& wanted) {
  if (!wanted.empty() && wanted.back() == '*') {
    // The star is taken off and the rest compared with the start of each word: "vent*" finds
    // "ventas". A lone "*" leaves an empty prefix, which any word satisfies, but a text without
    // words does not.
    std::string_view prefix(wanted.data(), wanted.size() - 1);
    return std::any_of(words.begin(), words.end(),
                       [&](const std::string& w) { return w.starts_with(prefix); });
  }
  // A wanted word may hold characters that split words (a hyphen, an apostrophe): it then
  // matches the folded text's run of those words.
  std::vector<std::string> parts = Words(wanted);
  if (parts.size() != 1) {
    // A wanted word made only of punctuation has no parts and counts as found, so it sets no
    // condition among the words that must all occur.
    if (parts.empty()) return true;
    // Written as a sum because the sizes are unsigned: words.size() - parts.size() would wrap when
    // the texts have fewer words than the run.
    for (size_t i = 0; i + parts.size() <= words.size(); ++i) {
      if (std::equal(parts.begin(), parts.end(), words.begin() + static_cast<ptrdiff_t>(i))) return true;
    }
    return false;
  }
  return std::find(words.begin(), words.end(), parts.front()) != words.end();
}

// Wildcard matching that goes back only to the last "%", so that hostile patterns cost no more
// than the length of the text times the length of the pattern.
bool Like(std::u16string_view text, std::u16string_view pattern) {
  auto any_run = [](char16_t c) { return c == u'%' || c == u'*'; };
  // star is the place of the last run sign in the pattern and resume the text position where its
  // run ends for now. On a mismatch the run takes one more unit and the pattern restarts after the
  // sign. With "abcbd" and "a%bd", "b" matches at 1 but "c" is not "d", so the run grows until
  // "bd" matches at 3.
  size_t t = 0, p = 0, star = std::u16string_view::npos, resume = 0;
  while (t < text.size()) {
    // Run signs are ruled out first, so that a "%" or "*" in the text is not taken as an equal
    // character and used up as a literal.
    if (p < pattern.size() && !any_run(pattern[p]) &&
        (pattern[p] == u'_' || pattern[p] == u'?' || pattern[p] == text[t])) {
      ++t;
      ++p;
    } else if (p < pattern.size() && any_run(pattern[p])) {
      star = p++;
      resume = t;
    } else if (star != std::u16string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && any_run(pattern[p])) ++p;
  return p == pattern.size();
}

}  // namespace

std::string FoldText(std::string_view text) {
  return FoldText(Utf8ToUtf16(text));
}

std::string FoldText(std::u16string_view text) {
  std::u16string wide(text);
  for (char16_t& c : wide) c = FoldUnit(c);
  return Utf16ToUtf8(wide);
}

std::vector<std::string> Words(std::string_view text) {
  std::u16string wide = Utf8ToUtf16(text);
  std::vector<std::string> words;
  std::u16string current;
  for (char16_t c : wide) {
    if (IsWordUnit(c)) {
      current += FoldUnit(c);
    } else if (!current.empty()) {
      words.push_back(Utf16ToUtf8(current));
      current.clear();
    }
  }
  if (!current.empty()) words.push_back(Utf16ToUtf8(current));
  return words;
}

TextCriteria CriteriaFromParts(std::string_view all_words, std::string_view any_words,
                               std::string_view not_words, std::string_view exact_phrase) {
  TextCriteria criteria;
  criteria.all = SplitBlanks(all_words);
  criteria.any = SplitBlanks(any_words);
  criteria.none = SplitBlanks(not_words);
  std::string phrase = FoldText(exact_phrase);
  // A phrase of blanks alone sets no condition. Any other phrase is kept untrimmed, so blanks at
  // its ends must occur too.
  if (phrase.find_first_not_of(" \t\r\n") != std::string::npos) criteria.phrases.push_back(phrase);
  return criteria;
}

TextCriteria CriteriaFromExpression(std::string_view expression) {
  TextCriteria criteria;
  std::vector<std::string> tokens;
  std::string current;
  bool quoted = false;
  for (char c : expression) {
    // The quotation mark stays in the token: it is how the loop below tells a phrase from a word.
    // A phrase left open runs to the end of the expression.
    if (c == '"') quoted = !quoted;
    if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
      if (!current.empty()) tokens.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) tokens.push_back(current);
  auto is_or = [](const std::string& token) {
    // Setting bit 0x20 lower-cases an ASCII letter, so "OR", "Or" and "or" all join.
    return token.size() == 2 && (token[0] | 0x20) == 'o' && (token[1] | 0x20) == 'r';
  };
  for (size_t i = 0; i < tokens.size(); ++i) {
    std::string token = tokens[i];
    // OR joins the two plain words around it; anywhere else it is no word.
    if (is_or(token)) continue;
    bool negated = false;
    // A "-" by itself is not a negation, since nothing would be left to exclude.
    if (token.size() > 1 && token[0] == '-') {
      negated = true;
      token.erase(0, 1);
    }
    bool phrase = false;
    if (token.size() >= 2 && token.front() == '"') {
      phrase = true;
      // The closing mark is removed only when it is there, as an open phrase at the end has none.
      token = token.substr(1, token.back() == '"' ? token.size() - 2 : token.size() - 1);
    }
    if (negated) {
      // A negated phrase comes here too, without its marks; WordMatches cuts it at the blanks and
      // looks for the words in a row.
      criteria.none.push_back(FoldText(token));
    } else if (phrase) {
      criteria.phrases.push_back(FoldText(token));
    } else if (i + 2 < tokens.size() && is_or(tokens[i + 1]) && tokens[i + 2].front() != '-' &&
               tokens[i + 2].front() != '"') {
      criteria.any.push_back(FoldText(token));
      criteria.any.push_back(FoldText(tokens[i + 2]));
      // Steps over OR to its right-hand word; the loop's own increment then passes that word,
      // which would otherwise be required as well.
      i += 2;
    } else {
      criteria.all.push_back(FoldText(token));
    }
  }
  return criteria;
}

// The words of all texts go into one list, so one wanted word may be met by a name and another by
// a description.
bool MatchesCriteria(const TextCriteria& criteria, const std::vector<std::string>& texts) {
  std::vector<std::string> words;
  std::string joined;
  for (const std::string& text : texts) {
    std::vector<std::string> these = Words(text);
    words.insert(words.end(), these.begin(), these.end());
    joined += FoldText(text);
    // The line feed stops a phrase from running out of one text into the next: "stock" followed by
    // "norma" does not contain "stock norma".
    joined += '\n';
  }
  for (const std::string& word : criteria.all) {
    if (!WordMatches(words, word)) return false;
  }
  if (!criteria.any.empty() && std::none_of(criteria.any.begin(), criteria.any.end(),
                                            [&](const std::string& w) { return WordMatches(words, w); })) {
    return false;
  }
  for (const std::string& word : criteria.none) {
    if (WordMatches(words, word)) return false;
  }
  for (const std::string& phrase : criteria.phrases) {
    if (joined.find(phrase) == std::string::npos) return false;
  }
  return true;
}

// Compared in UTF-16 so that "_" stands for one unit and not one byte: it matches "€", which takes
// three bytes in UTF-8.
bool MatchesLike(std::string_view text, std::string_view pattern) {
  return Like(Utf8ToUtf16(FoldText(text)), Utf8ToUtf16(FoldText(pattern)));
}

}  // namespace zelvo::kbserver
