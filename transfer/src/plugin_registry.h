// The list of installed plug-ins of a transfer manager, as an installer writes it under
// HKEY_LOCAL_MACHINE: one subkey per plug-in, named by its class identifier in braces, whose
// default value (REG_SZ) is the description shown to users and whose optional "LogFileName"
// (REG_SZ as it is, REG_EXPAND_SZ with environment variables expanded) is its default log.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/guid.h"

namespace zelvo::zimport {

/// The plug-ins of the import manager and of the export manager.
inline constexpr const char16_t* kImportPlugInKey = u"Software\\ZELVO\\Import";
inline constexpr const char16_t* kExportPlugInKey = u"Software\\ZELVO\\Export";

/// The registry's name and value buffers hold 260 bytes; longer entries are not read.
inline constexpr size_t kRegistryBufferBytes = 260;

struct PlugIn {
  CLSID clsid{};
  std::u16string description;
  /// The default transfer log; none when the value is missing, of another type or does not
  /// expand.
  std::optional<std::u16string> log_file_name;
};

/// The plug-ins listed under key of HKEY_LOCAL_MACHINE, in enumeration order. A subkey whose
/// name is not a class identifier, or whose default value is missing or not REG_SZ, is left
/// out. No key: an empty list.
std::vector<PlugIn> ReadPlugIns(const char16_t* key);

/// Expands %NAME% by the environment's NAME; a name that is not set stays as written, "%" with
/// no closing "%" is kept. False when the result, with its terminator, would not fit in
/// limit_bytes of ANSI text (the expansion buffer of 260 bytes).
bool ExpandEnvironmentText(std::u16string_view text, size_t limit_bytes, std::u16string* out);

}  // namespace zelvo::zimport
