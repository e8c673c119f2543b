/*
 * Finds tags, attributes and blanks in HTML held as a byte buffer, without building a tree.
 * Positions are 32-bit offsets from the start of the text, and end bounds are exclusive. The three
 * tag finders run the same search in FindTag and differ in the tag kind and in the offsets they
 * hand back. The content and closing offsets from ZFindTagContent can serve as the range for
 * ZFindAttribute. A finder that returns false leaves its outputs as they were.
 */
#include <cstring>

#include "common/shared/zhtml_scanner.h"

namespace {

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

/// A byte that continues a tag or attribute name.
bool IsNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == ':' || c == '.';
}

uint32_t PatternLength(const char* pattern) {
  return pattern ? static_cast<uint32_t>(strlen(pattern)) : 0;
}

/// Whether pattern (of size bytes) stands at position, all of it below end, case ignored.
bool MatchesAt(const char* text, uint32_t position, uint32_t end, const char* pattern, uint32_t size) {
  // position > end is tested before the subtraction, which is unsigned and would wrap. With end
  // 10, position 8 and size 3, only 2 bytes remain and there is no match.
  if (size == 0 || position > end || end - position < size) return false;
  for (uint32_t i = 0; i < size; ++i) {
    if (Lower(text[position + i]) != Lower(pattern[i])) return false;
  }
  return true;
}

/// pattern as a whole name at position: nothing of a name follows it below end.
bool NameAt(const char* text, uint32_t position, uint32_t end, const char* name, uint32_t size) {
  if (!MatchesAt(text, position, end, name, size)) return false;
  // The comparison with end comes first, so the byte at end is not read. The name "a" is found in
  // "<a href" but not in "<abbr", where "b" continues the name.
  return position + size == end || !IsNameByte(text[position + size]);
}

uint32_t SkipBlanksTo(const char* text, uint32_t position, uint32_t end) {
  while (position < end && ZIsBlank(text[position])) ++position;
  return position;
}

enum class TagKind { kStart, kEnd };

/// The start or end tag named name at or after from: where its opening text is, where its
/// attributes begin, and where its closing text is.
bool FindTag(TagKind kind, const char* text, const char* name, uint32_t from, uint32_t length,
             const char* opening, const char* closing, uint32_t* open_at, uint32_t* content_at,
             uint32_t* close_at) {
  const uint32_t name_size = PatternLength(name);
  const uint32_t open_size = PatternLength(opening);
  if (!text || name_size == 0 || open_size == 0 || PatternLength(closing) == 0) return false;
  uint32_t position = from;
  while (position < length) {
    uint32_t start = 0;
    if (!ZFindTextNoCase(text, opening, position, length, &start)) return false;
    position = start + open_size;
    // A comment hides the tags inside it (a link commented out is no link).
    if (MatchesAt(text, position, length, "!--", 3)) {
      uint32_t comment_end = 0;
      // The search starts behind "!--", so the dashes that open the comment cannot also close it.
      // A comment that never closes hides the rest of the text.
      if (!ZFindTextNoCase(text, "-->", position + 3, length, &comment_end)) return false;
      position = comment_end + 3;
      continue;
    }
    position = SkipBlanksTo(text, position, length);
    if (kind == TagKind::kEnd) {
      // position already lies behind the opening text, so going round again makes progress and
      // cannot find the same opening twice.
      if (position >= length || text[position] != '/') continue;
      position = SkipBlanksTo(text, position + 1, length);
    }
    if (!NameAt(text, position, length, name, name_size)) continue;
    // For "<a href=x>" with opening "<" and closing ">", the tag opens at 0, its content begins at
    // 3 and the closing text is at 9.
    position = SkipBlanksTo(text, position + name_size, length);
    uint32_t close = 0;
    // With no closing text behind this tag, no later tag has one either.
    if (!ZFindTextNoCase(text, closing, position, length, &close)) return false;
    *open_at = start;
    *content_at = position;
    *close_at = close;
    return true;
  }
  return false;
}

}  // namespace

bool ZIsBlank(char c) {
  // A zero byte is blank too, so zeros inside the buffer are skipped like spaces and do not end
  // the text.
  return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

bool ZSkipBlanks(const char* text, uint32_t length, uint32_t* position) {
  if (!text || !position || *position >= length) return false;
  // The scan runs on a copy: when only blanks are left, the caller's position must not move.
  const uint32_t found = SkipBlanksTo(text, *position, length);
  if (found >= length) return false;
  *position = found;
  return true;
}

bool ZFindBlank(const char* text, uint32_t* position, uint32_t length) {
  if (!text || !position || *position >= length) return false;
  uint32_t at = *position;
  while (at < length && !ZIsBlank(text[at])) ++at;
  if (at >= length) return false;
  *position = at;
  return true;
}

bool ZFindTextNoCase(const char* text, const char* pattern, uint32_t from, uint32_t to, uint32_t* found) {
  const uint32_t size = PatternLength(pattern);
  // These tests keep the unsigned to - size in the loop from wrapping. With from 0, to 5 and size
  // 2, the last start tried is 3.
  if (!text || !found || size == 0 || to == 0xFFFFFFFFu || from >= to || to - from < size) return false;
  // Every start is tried, so a match that begins inside a failed partial one is found too.
  for (uint32_t start = from; start <= to - size; ++start) {
    if (MatchesAt(text, start, to, pattern, size)) {
      *found = start;
      return true;
    }
  }
  return false;
}

bool ZFindTag(const char* text, const char* name, uint32_t from, uint32_t length, const char* opening,
              const char* closing, uint32_t* open_at, uint32_t* close_at) {
  if (!open_at || !close_at) return false;
  uint32_t content = 0;
  return FindTag(TagKind::kStart, text, name, from, length, opening, closing, open_at, &content, close_at);
}

bool ZFindEndTag(const char* text, const char* name, uint32_t from, uint32_t length, const char* opening,
                 const char* closing, uint32_t* open_at, uint32_t* close_at) {
  if (!open_at || !close_at) return false;
  uint32_t content = 0;
  return FindTag(TagKind::kEnd, text, name, from, length, opening, closing, open_at, &content, close_at);
}

bool ZFindTagContent(const char* text, const char* name, uint32_t from, uint32_t length, const char* opening,
                     const char* closing, uint32_t* content_at, uint32_t* close_at) {
  if (!content_at || !close_at) return false;
  uint32_t open = 0;
  return FindTag(TagKind::kStart, text, name, from, length, opening, closing, &open, content_at, close_at);
}

// Walks the range from left to right and jumps over quoted stretches, so a name that merely
// appears inside another attribute's value is not taken for an attribute.
bool ZFindAttribute(const char* text, const char* name, uint32_t from, uint32_t to, uint32_t* name_at,
                    uint32_t* value_at, uint32_t* value_end) {
  const uint32_t size = PatternLength(name);
  if (!text || !name_at || !value_at || !value_end || size == 0) return false;
  uint32_t position = from;
  while (position < to) {
    const char c = text[position];
    if (c == '"' || c == '\'') {
      const void* match = memchr(text + position + 1, c, to - position - 1);
      // A quote outside a wanted value that never closes ends the search, as everything behind it
      // may be value text.
      if (!match) return false;
      position = static_cast<uint32_t>(static_cast<const char*>(match) - text) + 1;
      continue;
    }
    // A name must not begin in the middle of another: "href" is passed over in "data-href",
    // because "-" is a name byte.
    const bool starts_name = position == from || !IsNameByte(text[position - 1]);
    if (!starts_name || !NameAt(text, position, to, name, size)) {
      ++position;
      continue;
    }
    const uint32_t start = position;
    position = SkipBlanksTo(text, position + size, to);
    // A name without "=" has no value to report. The scan goes on behind it, so a later attribute
    // of the same name that has a value is still found.
    if (position >= to || text[position] != '=') continue;
    position = SkipBlanksTo(text, position + 1, to);
    if (position < to && (text[position] == '"' || text[position] == '\'')) {
      const char quote = text[position];
      const void* match = memchr(text + position + 1, quote, to - position - 1);
      if (!match) {
        ++position;  // an unclosed quote: go on behind it
        continue;
      }
      // For href=" x" the name is at 0, the value begins at 7 and ends at 8, the closing quote.
      // Leading blanks are dropped and trailing ones stay; a value of blanks alone comes back
      // empty, with both offsets equal.
      const uint32_t end = static_cast<uint32_t>(static_cast<const char*>(match) - text);
      *name_at = start;
      *value_at = SkipBlanksTo(text, position + 1, end);
      *value_end = end;
      return true;
    }
    // An unquoted value runs to the next blank or to the end of the range, and is empty when
    // nothing follows the "=".
    uint32_t end = position;
    while (end < to && !ZIsBlank(text[end])) ++end;
    *name_at = start;
    *value_at = position;
    *value_end = end;
    return true;
  }
  return false;
}

void ZFillBytes(char* buffer, uint32_t from, uint32_t to, char byte) {
  if (!buffer || from >= to) return;
  memset(buffer + from, static_cast<unsigned char>(byte), to - from);
}

bool ZOverwriteText(char* buffer, const char* text, uint32_t at, uint32_t limit) {
  if (!buffer || !text) return false;
  const size_t size = strlen(text);
  // The sum is made in 64 bits so it cannot wrap. Reaching limit is already too far: with at 4 and
  // limit 10, 5 bytes fit and 6 are refused. No terminating zero is written.
  if (static_cast<uint64_t>(at) + size >= limit) return false;
  memcpy(buffer + at, text, size);
  return true;
}
