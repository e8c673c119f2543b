// Manual descriptions as `zlvmanual build` reads them: the JSON text parsed and written again,
// then the manual built into a folder of the run's own and dumped. A description that builds
// must dump, and its dump must build a manual that dumps the same again.
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "zlvmig/src/json.h"
#include "zlvmig/src/manual_description.h"

namespace {

using zelvo::zlvmig::BuildManualFromText;
using zelvo::zlvmig::DumpManual;
using zelvo::zlvmig::JsonValue;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string folder = zelvo::fuzz::MakeRunFolder("manual");
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;

  // What the writer writes, the reader reads back to the same text.
  JsonValue value;
  if (zelvo::zlvmig::ParseJson(text, &value, &error)) {
    const std::string written = zelvo::zlvmig::WriteJson(value);
    JsonValue again;
    if (!zelvo::zlvmig::ParseJson(written, &again, &error) || zelvo::zlvmig::WriteJson(again) != written)
      std::abort();
  }

  if (!BuildManualFromText(text, folder, &error)) return 0;
  std::string dump;
  if (!DumpManual(folder, &dump, &error)) std::abort();
  std::string second;
  if (!BuildManualFromText(dump, folder, &error) || !DumpManual(folder, &second, &error) || second != dump)
    std::abort();
  return 0;
}
