/*
 * Decides which characters count as blank and reports the first rule that a new name breaks.
 */
#include "common/shared/znames.h"

#include <algorithm>

#include "interfaces/zio/zupdate_object.h"

bool ZIsNameBlank(char16_t c) {
  switch (c) {
    case u' ':
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x180E:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x2060:
    case 0x3000:
    case 0xFEFF:
      return true;
    default:
      // The first range is tab to carriage return, 0x09 to 0x0D.
      return (c >= u'\t' && c <= u'\r') || (c >= 0x2000 && c <= 0x200D);
  }
}

bool ZIsBlankName(std::u16string_view name) {
  return std::all_of(name.begin(), name.end(), ZIsNameBlank);
}

ZNameFault ZCheckNewName(std::u16string_view name) {
  // An empty name is accepted. It must be tested first, because ZIsBlankName is true for it as
  // well.
  if (name.empty()) return ZNameFault::kNone;
  if (ZIsBlankName(name)) return ZNameFault::kBlank;
  if (name.size() > kZMaxTextChars) return ZNameFault::kTooLong;
  if (name.find_first_of(kZForbiddenNameChars) != std::u16string_view::npos)
    return ZNameFault::kForbiddenCharacter;
  return ZNameFault::kNone;
}
