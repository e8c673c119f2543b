// Stateless scanning of 8-bit HTML text in place: finding start tags, end tags, where a tag's
// attributes begin and the value of a named attribute; skipping and finding blanks; blanking
// out or overwriting byte ranges. Link rewriting uses it to find "a" and "img" tags with their
// "href", "src", "width" and "height" attributes and to rewrite the addresses inside them.
//
// Positions and lengths are byte offsets; a range [from, to) includes from and excludes to.
// Blanks are NUL, tab, line feed, carriage return and space. Letters A to Z match their lower
// case. Patterns (tag and attribute names, opening and closing texts) are NUL-terminated; an
// empty or null pattern is never found. Tag and attribute names match only as whole names:
// "a" is not found in "abbr", "href" not in "data-href" (a name's letters, digits and "-_:."
// bound it). Tags inside comments ("<!--" to "-->") are not found. No operation reads or
// writes outside the length or range it is given. Outputs are written only when the result
// is true.
#pragma once

#include <cstdint>

/// Whether c is one of the five blanks.
bool ZIsBlank(char c);
/// The first non-blank at or after *position, below length.
bool ZSkipBlanks(const char* text, uint32_t length, uint32_t* position);
/// The first blank at or after *position, below length.
bool ZFindBlank(const char* text, uint32_t* position, uint32_t length);
/// The first start of pattern inside [from, to) (all of it inside), letter case ignored.
/// False when to is 0xFFFFFFFF.
bool ZFindTextNoCase(const char* text, const char* pattern, uint32_t from, uint32_t to, uint32_t* found);
/// A start tag named name at or after from: opening text, blanks, the name, then the closing
/// text somewhere behind; *open_at and *close_at give where the opening and the closing
/// texts are.
bool ZFindTag(const char* text, const char* name, uint32_t from, uint32_t length, const char* opening,
              const char* closing, uint32_t* open_at, uint32_t* close_at);
/// An end tag: opening text, blanks, "/", blanks, the name, then the closing text.
bool ZFindEndTag(const char* text, const char* name, uint32_t from, uint32_t length, const char* opening,
                 const char* closing, uint32_t* open_at, uint32_t* close_at);
/// A start tag as ZFindTag; *content_at is where its attributes begin (past the name and the
/// blanks behind it), *close_at where its closing text is.
bool ZFindTagContent(const char* text, const char* name, uint32_t from, uint32_t length, const char* opening,
                     const char* closing, uint32_t* content_at, uint32_t* close_at);
/// The attribute name inside [from, to), outside quoted values: *name_at is where its name
/// starts; [*value_at, *value_end) is its value: inside quotes (leading blanks skipped,
/// ending at the closing quote) or, unquoted, up to the next blank or to. False when a quoted
/// stretch has no closing quote before to.
bool ZFindAttribute(const char* text, const char* name, uint32_t from, uint32_t to, uint32_t* name_at,
                    uint32_t* value_at, uint32_t* value_end);
/// Writes byte into [from, to) of buffer; nothing when buffer is null or from is not below to.
void ZFillBytes(char* buffer, uint32_t from, uint32_t to, char byte);
/// Copies text (without its terminator) into buffer from at, when at plus its length is below
/// limit; otherwise writes nothing and gives false.
bool ZOverwriteText(char* buffer, const char* text, uint32_t at, uint32_t limit);
