// Parameter documents, read into a parameter list.
#include "fuzz/fuzz_support.h"
#include "interfaces/zcommon/zparameters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return zelvo::fuzz::ParseIntoNewObject(CLSID_ZParameters, data, size);
}
