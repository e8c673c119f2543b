// Property documents (bags of named values as the server and files give them), read into
// both kinds of bag.
#include "fuzz/fuzz_support.h"
#include "interfaces/zcommon/zproperties.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zelvo::fuzz::ParseIntoNewObject(CLSID_ZProperties, data, size);
  return zelvo::fuzz::ParseIntoNewObject(CLSID_ZObjectProperties, data, size);
}
