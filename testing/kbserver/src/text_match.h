// Word matching for searches and full-text conditions: texts are folded (lower case, accents
// of the Latin letters dropped) and cut into words; criteria say which words must, may or
// must not occur and which phrases must.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zelvo::kbserver {

/// Lower case without accents ("Órgano" gives "organo"); other characters unchanged. UTF-8.
std::string FoldText(std::string_view text);
/// The same of UTF-16 text, written as UTF-8: FoldText of its UTF-8 without going through it.
std::string FoldText(std::u16string_view text);
/// The folded words of a text: runs of letters and digits.
std::vector<std::string> Words(std::string_view text);

struct TextCriteria {
  /// Every word must occur; a word ending in "*" matches the words it begins.
  std::vector<std::string> all;
  /// At least one must occur (when there are any).
  std::vector<std::string> any;
  /// None may occur.
  std::vector<std::string> none;
  /// Each phrase must occur as it stands (folded).
  std::vector<std::string> phrases;

  bool empty() const { return all.empty() && any.empty() && none.empty() && phrases.empty(); }
};

/// Criteria from the four texts of a search (words separated by white space).
TextCriteria CriteriaFromParts(std::string_view all_words, std::string_view any_words,
                               std::string_view not_words, std::string_view exact_phrase);
/// Criteria from one expression: words, "phrases" in double quotation marks, -words, and OR
/// between two words.
TextCriteria CriteriaFromExpression(std::string_view expression);

/// True when the texts (taken together) meet the criteria.
bool MatchesCriteria(const TextCriteria& criteria, const std::vector<std::string>& texts);

/// SQL LIKE on folded texts: "%" or "*" any run, "_" or "?" one character.
bool MatchesLike(std::string_view text, std::string_view pattern);

}  // namespace zelvo::kbserver
