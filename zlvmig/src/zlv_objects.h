// What the converter reads of an old object record, and the texts it makes of it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/oledate.h"

namespace zelvo::zlvmig {

/// Offsets in an old object record: type and group (16 bits each), the name, the responsible
/// person, creation and modification date and time (decimal yyyymmdd and hhmmss, 32 bits each).
constexpr size_t kOldTypeAt = 0;
constexpr size_t kOldGroupAt = 2;
constexpr size_t kOldNameAt = 4;
constexpr size_t kOldResponsibleAt = 55;
/// The sizes of the name and responsible fields: a text fills its field when it has no zero.
constexpr size_t kOldNameSize = kOldResponsibleAt - kOldNameAt;
constexpr size_t kOldCreatedAt = 201;
constexpr size_t kOldModifiedAt = 226;
constexpr size_t kOldResponsibleSize = kOldCreatedAt - kOldResponsibleAt;
/// The bytes an old object record must hold for the converter to read it.
constexpr size_t kOldObjectSize = kOldModifiedAt + 8;

/// The header size of the records the converter builds.
constexpr uint32_t kConvertRecordHeader = 220;
/// The longest name and description put into a record, in UTF-16 characters.
constexpr size_t kMaxRecordText = 255;

/// A zero-terminated ANSI text at offset at of record, at most most bytes and at most until the
/// end of the record.
std::string OldText(const std::vector<uint8_t>& record, size_t at, size_t most);
uint16_t OldField16(const std::vector<uint8_t>& record, size_t at);
int32_t OldField32(const std::vector<uint8_t>& record, size_t at);

/// A stored date (decimal yyyymmdd) and time (decimal hhmmss) as a DATE; E_FAIL when the
/// digits give no valid date.
HRESULT OldDateTime(int32_t date, int32_t time, DATE* out);

/// The name as the server takes it: quotation marks, apostrophes, asterisks, colons, angle
/// brackets and question marks become blanks; slashes, backslashes and vertical bars hyphens.
void CleanObjectName(std::u16string* name);

}  // namespace zelvo::zlvmig
