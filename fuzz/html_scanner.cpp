// The HTML scanner the HTML mapper rewrites links with: the tags and attributes it looks for
// found in the bytes as given, the addresses inside them overwritten and the tags blanked out
// in a copy, as link rewriting does. Every read and write must stay inside the given length.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/shared/zhtml_scanner.h"

namespace {

struct Tag {
  const char* name;
  const char* attributes[3];
};

struct Delimiters {
  const char* opening;
  const char* closing;
};

// Tags as written, and as written escaped inside a text.
constexpr Delimiters kDelimiters[] = {{"<", ">"}, {"&lt;", "&gt;"}};

constexpr Tag kTags[] = {
    {"a", {"href", "target", nullptr}},
    {"img", {"src", "width", "height"}},
    {"td", {nullptr, nullptr, nullptr}},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX - 1) return 0;
  // A copy of exactly size bytes, so that the sanitizer sees any byte read past it.
  std::vector<char> text(data, data + size);
  char* bytes = text.empty() ? nullptr : text.data();
  const uint32_t length = static_cast<uint32_t>(size);

  uint32_t position = 0;
  if (ZSkipBlanks(bytes, length, &position)) ZFindBlank(bytes, &position, length);
  uint32_t found = 0;
  ZFindTextNoCase(bytes, "<!--", 0, length, &found);

  for (const Delimiters& with : kDelimiters) {
    const uint32_t closing_length = static_cast<uint32_t>(std::strlen(with.closing));
    for (const Tag& tag : kTags) {
      uint32_t from = 0;
      // Each step moves past the tag found, so this ends within the length.
      while (from < length) {
        uint32_t open_at = 0, content_at = 0, close_at = 0;
        if (!ZFindTagContent(bytes, tag.name, from, length, with.opening, with.closing, &content_at, &close_at))
          break;
        ZFindTag(bytes, tag.name, from, length, with.opening, with.closing, &open_at, &close_at);
        for (const char* attribute : tag.attributes) {
          uint32_t name_at = 0, value_at = 0, value_end = 0;
          if (!ZFindAttribute(bytes, attribute, content_at, close_at, &name_at, &value_at, &value_end)) continue;
          ZOverwriteText(bytes, "http://127.0.0.1/x", value_at, value_end);
          ZFillBytes(bytes, value_at, value_end, ' ');
        }
        uint32_t end_open = 0, end_close = 0;
        if (ZFindEndTag(bytes, tag.name, close_at, length, with.opening, with.closing, &end_open, &end_close))
          ZFillBytes(bytes, end_open, end_close + closing_length, ' ');
        if (close_at < from) break;
        from = close_at + 1;
      }
    }
  }
  return 0;
}
