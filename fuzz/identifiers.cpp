// Identifier texts: class and interface identifiers, object identifiers and type keys (as the
// client and the stand-in server read them), mask and access names.
#include <string>
#include <string_view>

#include "common/shared/zshared.h"
#include "fuzz/fuzz_support.h"
#include "platform/com/guid.h"
#include "testing/kbserver/object_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string text = zelvo::fuzz::TextOf(data, size);
  CLSID clsid;
  (void)CLSIDFromString(text.c_str(), &clsid);
  IID iid;
  (void)IIDFromString(text.c_str(), &iid);

  ZID id;
  ZIdFromText(text.c_str(), &id);
  Bstr back;
  (void)ZIdToText(id, back.Out(), true);
  (void)ZIdIsKey(id);
  (void)ZMaskFromText(text.c_str());
  (void)ZAccessFromText(text.c_str());

  const std::string_view utf8(reinterpret_cast<const char*>(data), size);
  const std::string bytes(utf8);
  (void)ZIdIsKeyText(bytes.c_str());
  const ZID server_id = zelvo::kbserver::IdFromText(utf8);
  (void)zelvo::kbserver::IdText(server_id);
  (void)zelvo::kbserver::IdFromName(utf8);
  return 0;
}
