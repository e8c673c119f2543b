/*
 * Reads the plug-ins listed under one registry key and expands environment variables in their
 * default log paths. ReadPlugIns walks the subkeys and drops an entry without a usable class
 * identifier or description, while an unreadable log name leaves the entry in without one.
 * Positions in the returned list, not the registry's indexes, are what TransferCore later takes as
 * plug-in indexes.
 */
#include "transfer/src/plugin_registry.h"

#include <cstdlib>

#include "platform/com/hresult.h"
#include "platform/registry/registry.h"
#include "platform/sys/text.h"

namespace zelvo::zimport {
namespace {

/// Closes a registry key when it goes out of scope.
class KeyHandle {
 public:
  KeyHandle() = default;
  // A copy would close the same key twice.
  KeyHandle(const KeyHandle&) = delete;
  KeyHandle& operator=(const KeyHandle&) = delete;
  ~KeyHandle() {
    if (key_) RegCloseKey(key_);
  }
  HKEY get() const { return key_; }
  PHKEY Out() { return &key_; }

 private:
  HKEY key_ = nullptr;
};

/// A string value read into the registry's 260-byte buffer: its type and text (up to the first
/// terminator). False when the read fails or the value does not fit.
bool ReadStringValue(HKEY key, const char16_t* name, DWORD* type, std::u16string* text) {
  char16_t buffer[kRegistryBufferBytes / sizeof(char16_t)] = {};
  DWORD size = sizeof(buffer);
  if (RegQueryValueEx(key, name, nullptr, type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS) return false;
  // The registry reports the size in bytes, so 20 bytes are 10 units. The stored text may lack a
  // terminator; find then gives npos and substr keeps it all.
  const size_t units = size / sizeof(char16_t);
  std::u16string_view value(buffer, units);
  const size_t end = value.find(u'\0');
  *text = std::u16string(value.substr(0, end));
  return true;
}

std::optional<std::u16string> ReadLogFileName(HKEY key) {
  DWORD type = REG_NONE;
  std::u16string text;
  if (!ReadStringValue(key, u"LogFileName", &type, &text)) return std::nullopt;
  if (type == REG_SZ) return text;
  if (type != REG_EXPAND_SZ) return std::nullopt;
  std::u16string expanded;
  if (!ExpandEnvironmentText(text, kRegistryBufferBytes, &expanded)) return std::nullopt;
  return expanded;
}

}  // namespace

bool ExpandEnvironmentText(std::u16string_view text, size_t limit_bytes, std::u16string* out) {
  std::u16string result;
  size_t at = 0;
  while (at < text.size()) {
    const size_t open = text.find(u'%', at);
    // A name needs both signs; without the second, the rest of the text is copied as it is.
    const size_t close = open == std::u16string_view::npos ? open : text.find(u'%', open + 1);
    if (close == std::u16string_view::npos) {
      result.append(text.substr(at));
      break;
    }
    result.append(text.substr(at, open - at));
    const std::u16string_view name = text.substr(open + 1, close - open - 1);
    const char* value = name.empty() ? nullptr : std::getenv(Utf16ToAnsi(name).c_str());
    if (value) {
      result.append(AnsiToUtf16(value));
    } else {
      result.append(text.substr(open, close - open + 1));
    }
    // Scanning resumes after the closing sign, so an inserted value is not expanded again. In
    // "%A%B%" with A unset, the second sign is used up and B is not looked up.
    at = close + 1;
    if (Utf16ToAnsi(result).size() + 1 > limit_bytes) return false;
  }
  // Checked again because a tail copied just before the break has not been measured in the loop.
  if (Utf16ToAnsi(result).size() + 1 > limit_bytes) return false;
  *out = std::move(result);
  return true;
}

std::vector<PlugIn> ReadPlugIns(const char16_t* key_name) {
  std::vector<PlugIn> plug_ins;
  KeyHandle list;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, key_name, 0, KEY_ENUMERATE_SUB_KEYS, list.Out()) != ERROR_SUCCESS) {
    return plug_ins;
  }
  for (DWORD index = 0;; ++index) {
    char16_t name[kRegistryBufferBytes] = {};
    DWORD name_size = static_cast<DWORD>(std::size(name));
    const LONG status = RegEnumKeyEx(list.get(), index, name, &name_size, nullptr, nullptr, nullptr, nullptr);
    // A name too long for the buffer is passed over; continue still advances index, so the
    // enumeration moves on.
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS) break;
    KeyHandle entry;
    if (RegOpenKeyEx(list.get(), name, 0, KEY_READ, entry.Out()) != ERROR_SUCCESS) continue;
    PlugIn plug_in;
    if (FAILED(CLSIDFromString(name, &plug_in.clsid))) continue;
    DWORD type = REG_NONE;
    if (!ReadStringValue(entry.get(), nullptr, &type, &plug_in.description) || type != REG_SZ) continue;
    plug_in.log_file_name = ReadLogFileName(entry.get());
    plug_ins.push_back(std::move(plug_in));
  }
  return plug_ins;
}

}  // namespace zelvo::zimport
