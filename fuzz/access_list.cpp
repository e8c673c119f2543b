// Access control lists (the Security part of object records, from the server or from a
// client's flush), read by the security object and by the stand-in server. What the security
// object reads, it writes back and reads again as the same entries, and the server reads it too.
#include <cstdlib>
#include <string_view>

#include "platform/com/com_runtime.h"
#include "security/src/acl.h"
#include "testing/kbserver/src/access.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool initialised = [] {
    CoInitialize(nullptr);
    return true;
  }();
  (void)initialised;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<zelvo::kbserver::AccessEntry> server_entries;
  std::string error;
  zelvo::kbserver::ParseAccessList(bytes, &server_entries, &error);

  std::vector<zelvo::security::AclEntry> entries;
  if (FAILED(zelvo::security::ParseAcl(bytes, &entries))) return 0;
  const std::string written = zelvo::security::WriteAcl(entries);
  std::vector<zelvo::security::AclEntry> again;
  if (FAILED(zelvo::security::ParseAcl(written, &again)) || again != entries) abort();
  if (!zelvo::kbserver::ParseAccessList(written, &server_entries, &error) || server_entries.size() != entries.size())
    abort();
  return 0;
}
