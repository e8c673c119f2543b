// A BSTR's text as UTF-8, for comparing what the XML interfaces answer with literals.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/bstr.h"
#include "platform/sys/text.h"

inline std::string Utf8(BSTR text) {
  return text ? Utf16ToUtf8(std::u16string_view(text, SysStringLen(text))) : "";
}
