// The numbers and layouts of a previous-generation manual as the converter reads it: record
// types, sets, the object key and the fixed record sizes. The manual builder writes the same.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace zelvo::zlvmig {

/// Record types.
constexpr int kVersionRecordType = 10001;  // first 32-bit field: the database version
constexpr int kTypeRecordType = 10002;     // 16-bit type and group at the start
constexpr int kObjectRecordType = 10003;   // objects: type, group, name, dates
constexpr int kLineRecordType = 10004;     // one text line
constexpr int kBlockRecordType = 10005;    // one text block

/// The key field of objects: 16-bit type, 16-bit group, zero-terminated name.
constexpr int kObjectKeyField = 53;

/// Sets.
constexpr int kFirstSet = 20000;
constexpr int kLastSet = 20037;
constexpr int kExternalReferenceSet = 20010;  // lines of an object's external reference
constexpr int kTextBlockSet = 20013;          // an object's text as 2048-byte blocks

/// Text lines: 80 characters and their terminating zero.
constexpr uint32_t kLineLength = 80;
constexpr uint32_t kLineRecordSize = kLineLength + 1;
/// Text blocks: 2048 bytes; the first starts with 7 decimal digits (the text's length) and a
/// marker byte. With the marker "*" the text starts at byte 22, else at byte 8.
constexpr uint32_t kBlockSize = 2048;
constexpr uint32_t kBlockCounterDigits = 7;
constexpr uint32_t kBlockPlainStart = 8;
constexpr uint32_t kBlockMarkedStart = 22;
constexpr char kBlockMarker = '*';

/// Object records: name at byte 4 (51 bytes with its zero), responsible at 55, creation date and
/// time at 201, modification date and time at 226 (each two 32-bit decimal numbers).
constexpr uint32_t kObjectNameOffset = 4;
constexpr uint32_t kObjectNameSize = 51;
constexpr uint32_t kObjectResponsibleOffset = 55;
constexpr uint32_t kObjectCreatedOffset = 201;
constexpr uint32_t kObjectModifiedOffset = 226;
constexpr uint32_t kObjectRecordSize = 234;
constexpr uint32_t kVersionRecordSize = 4;
constexpr uint32_t kTypeRecordSize = 4;

/// The least size of each record type the converter reads: a record of one of these types is
/// never shorter, whatever layouts a manual's file claims.
struct RecordLayout {
  int type;
  uint32_t size;
};
constexpr RecordLayout kFixedLayouts[] = {
    {kVersionRecordType, kVersionRecordSize}, {kTypeRecordType, kTypeRecordSize},
    {kObjectRecordType, kObjectRecordSize},   {kLineRecordType, kLineRecordSize},
    {kBlockRecordType, kBlockSize},
};

/// The database file inside a manual's folder: "ZELVO" and a suffix of our own.
constexpr std::string_view kDatabaseName = "ZELVO";
constexpr std::string_view kDatabaseSuffix = ".zlvdb";
/// The manual's settings file and where its list of roots is.
constexpr std::string_view kSettingsFileName = "infgral.dat";
constexpr std::string_view kRootsSection = "Manuales";
constexpr std::string_view kRootsKey = "Raices";

/// The bytes of an object key: type and group big-endian, so that plain byte order is the
/// order of (type, group, name), then the name and its zero. A name is cut at its first zero.
std::vector<uint8_t> EncodeObjectKey(uint16_t type, uint16_t group, std::string_view name);

/// Little-endian fields at an offset of a record; 0 when they lie past its end.
uint16_t ReadU16(std::span<const uint8_t> bytes, size_t offset);
uint32_t ReadU32(std::span<const uint8_t> bytes, size_t offset);

}  // namespace zelvo::zlvmig
