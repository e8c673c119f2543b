// Object records and record buffers as they come from the server or a file: the client's
// soundness test and part access, and the stand-in server's reader of record buffers.
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "common/shared/zpersist.h"
#include "testing/kbserver/object_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The client side: a record at the start of the bytes (copied, so that it is aligned as
  // records on a heap are).
  std::vector<uint64_t> aligned((size + 7) / 8);
  if (size > 0) std::memcpy(aligned.data(), data, size);
  uint64_t record_size = 0;
  if (ZPersistIsCorruptInBuffer(aligned.data(), size, &record_size) == 0) {
    auto* record = reinterpret_cast<const ZPERSIST*>(aligned.data());
    uint64_t total = 0;
    for (int part = 0; part < kZPartCount; ++part) {
      const uint32_t length = ZPersistGetPartLen(record, static_cast<ZPart>(part));
      const BYTE* bytes = ZPersistGetPart(record, static_cast<ZPart>(part));
      // Every part lies inside the record the test found sound.
      for (uint32_t i = 0; i < length; ++i) total += bytes[i];
    }
    (void)total;
  }

  // The server side: a buffer of records.
  std::vector<zelvo::kbserver::ObjectRecord> records;
  std::string error;
  if (zelvo::kbserver::ParseRecordBuffer(std::span<const uint8_t>(data, size), &records, &error)) {
    std::vector<uint8_t> again = zelvo::kbserver::BuildRecordBuffer(records);
    (void)again;
  }
  return 0;
}
