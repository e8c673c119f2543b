// Error documents (the errors a server or the error report service sends back), read into an
// errors collection.
#include "fuzz/fuzz_support.h"
#include "interfaces/zerror/zerror.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return zelvo::fuzz::ParseIntoNewObject(CLSID_ZErrors, data, size);
}
