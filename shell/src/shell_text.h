// Texts of the shell: the splitter that cuts lines, arguments and lists, case-insensitive
// names, and the yes and no words of variables. Texts are the console's UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/com/bstr.h"

namespace zelvo::shell {

/// One piece of a split text and where it stands in the text (begin and end of the piece as
/// written, quotes included, blanks excluded).
struct TextPiece {
  std::string text;
  size_t begin = 0;
  size_t end = 0;
};

/// Cuts text at separator outside double quotes and square brackets. Each piece is trimmed of
/// blanks; a piece that begins with a double quote loses it, and also its last character when
/// that is a double quote. Runs of separators give no empty pieces; a text of only blanks and
/// separators gives none.
std::vector<TextPiece> SplitPieces(std::string_view text, char separator);
/// The texts of SplitPieces.
std::vector<std::string> SplitText(std::string_view text, char separator);

/// Trims blanks (spaces, tabs, line ends) on both sides.
std::string Trim(std::string_view text);

/// The text upper-cased for names (commands, variables, aliases), whatever the locale.
std::string UpperName(std::string_view text);
/// Compares two names without regard to case.
bool NamesEqual(std::string_view a, std::string_view b);

/// The order of the variable, alias and command maps: names compared without regard to case.
struct NameLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

/// True for "1", "true" and "yes" in any case.
bool IsYes(std::string_view value);

/// The console text of a UTF-16 text (null gives the empty text), with control characters other
/// than tab, CR and LF shown as "?".
std::string ToConsole(const OLECHAR* text);
std::string ToConsole(const Bstr& text);
/// A string for an interface call; the empty text gives a null BSTR when empty_is_null is set.
Bstr ToBstr(std::string_view text, bool empty_is_null = false);

/// The integer value of a text as the C run time's atoi reads it (leading blanks, a sign,
/// digits; 0 when there are none), clamped to the range of int.
int TextToInt(std::string_view text);

}  // namespace zelvo::shell
