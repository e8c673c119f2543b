// The names the files plug-in makes safe and reads back: an object's record (its Name part, a
// class and a format key given whole, any 16 bytes) turned into the path of its export file,
// whose name is then split again as an import of that file splits it; and the HTML of an
// imported page with its portal links made relative. The export path must stay directly under
// the target folder, and the clean-up must keep the page's length.
//
// Input: 16 bytes of class, 16 of format, a byte giving the name's length in bytes (odd lengths
// too), the name's bytes (UTF-16LE), then the portal address up to the first NUL and the page.
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "common/shared/zpersist.h"
#include "platform/sys/heap.h"
#include "platform/sys/text.h"
#include "transfer/src/file_names.h"

namespace {

using namespace zelvo::zimport;

constexpr std::string_view kTarget = "/destino/exportar";

void ExportAndImportName(const uint8_t* data, size_t size) {
  if (size < 2 * sizeof(ZID) + 1) return;
  ZID cls{}, format{};
  std::memcpy(&cls, data, sizeof cls);
  std::memcpy(&format, data + sizeof cls, sizeof format);
  const size_t at = 2 * sizeof(ZID) + 1;
  const uint32_t name_size = static_cast<uint32_t>(std::min<size_t>(data[at - 1], size - at));

  PZPERSIST record = ZPersistAlloc(GetProcessHeap(), name_size, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  if (!record) std::abort();
  ZPersistSetName(record, data + at, name_size);
  record->Class = cls;
  record->Format = format;
  std::string path;
  const bool made = ExportPathOf(kTarget, record, &path);
  (void)ZPersistFree(GetProcessHeap(), record);
  if (!made) return;

  // One component directly under the target: no separator, not "." or "..", not empty.
  if (!path.starts_with(std::string(kTarget) + "/")) std::abort();
  const std::string name = path.substr(kTarget.size() + 1);
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos)
    std::abort();
  (void)SplitImportName(Utf8ToUtf16(name));
}

void CleanPage(const uint8_t* data, size_t size) {
  const size_t header = std::min<size_t>(size, 2 * sizeof(ZID) + 1);
  const std::string_view rest(reinterpret_cast<const char*>(data) + header, size - header);
  const size_t nul = rest.find('\0');
  const std::string_view portal = nul == std::string_view::npos ? std::string_view() : rest.substr(0, nul);
  std::string html(nul == std::string_view::npos ? rest : rest.substr(nul + 1));
  const size_t length = html.size();
  CleanPortalLinks(&html, portal);
  if (html.size() != length) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ExportAndImportName(data, size);
  CleanPage(data, size);
  return 0;
}
