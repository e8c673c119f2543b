// Query documents (ZQL), read into a query.
#include "fuzz/fuzz_support.h"
#include "interfaces/zcommon/zql.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return zelvo::fuzz::ParseIntoNewObject(CLSID_ZQL, data, size);
}
