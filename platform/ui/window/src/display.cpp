// The check for a display, made from the environment alone so that Qt is not started.
#include "platform/ui/display.h"

#include <cstdlib>
#include <string_view>

namespace {

bool IsUnset(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr || *value == '\0';
}

}  // namespace

bool NoDisplayToShowOn() {
  if (!IsUnset("DISPLAY") || !IsUnset("WAYLAND_DISPLAY")) return false;
  if (IsUnset("QT_QPA_PLATFORM")) return true;
  std::string_view platforms = std::getenv("QT_QPA_PLATFORM");
  while (!platforms.empty()) {
    const size_t end = platforms.find(';');
    const std::string_view entry = platforms.substr(0, end);
    if (entry.substr(0, entry.find(':')) != "xcb") return false;
    platforms = end == std::string_view::npos ? std::string_view() : platforms.substr(end + 1);
  }
  return true;
}
