// Upgrading the repository: a server that answers an older version than the client's until
// Upgrade runs, and the current one afterwards, across restarts.
#include <string>

#include "testing/kbserver/src/service.h"

namespace zelvo::kbserver {

namespace {

constexpr char kVersionKey[] = "version";
constexpr char kVersionOptionKey[] = "version_option";

}  // namespace

void Service::ApplyVersionOption(uint32_t version) {
  std::lock_guard lock(mutex_);
  const std::string text = std::to_string(version);
  if (store_.GetSetting(kVersionOptionKey) == text) return;
  std::string ignored;
  store_.PutSetting(kVersionOptionKey, text, &ignored);
  store_.PutSetting(kVersionKey, text, &ignored);
  version_ = version;
}

bool Service::Upgrade(const User& user, ActionFault* fault) {
  const uint32_t before = version_;
  if (before < kDefaultVersion) {
    std::string error;
    if (!store_.PutSetting(kVersionKey, std::to_string(kDefaultVersion), &error)) {
      *fault = {kCodeStoreFailure, "No se pudo guardar la versión nueva: " + error};
      return false;
    }
    version_ = kDefaultVersion;
  }
  char text[64];
  snprintf(text, sizeof text, "0x%08X -> 0x%08X", before, version_);
  LogAction(user, "Upgrade", before < kDefaultVersion ? text : "");
  return true;
}

}  // namespace zelvo::kbserver
