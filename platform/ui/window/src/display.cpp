// The check for a display, made from the environment alone so that Qt is not started, and the
// trial connection to an X display named.
#include "platform/ui/display.h"

#include <dlfcn.h>

#include <cstdlib>
#include <string_view>

namespace {

bool IsUnset(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr || *value == '\0';
}

// Whether Qt will take X's platform: QT_QPA_PLATFORM unset (X is the default here; a Wayland
// display then is left to Qt, which may pick it) or naming X in every entry.
bool XIsThePlatform() {
  if (IsUnset("QT_QPA_PLATFORM")) return IsUnset("WAYLAND_DISPLAY");
  std::string_view platforms = std::getenv("QT_QPA_PLATFORM");
  while (!platforms.empty()) {
    const size_t end = platforms.find(';');
    const std::string_view entry = platforms.substr(0, end);
    if (entry.substr(0, entry.find(':')) != "xcb") return false;
    platforms = end == std::string_view::npos ? std::string_view() : platforms.substr(end + 1);
  }
  return true;
}

}  // namespace

bool NoDisplayToShowOn() {
  if (!IsUnset("DISPLAY") || !IsUnset("WAYLAND_DISPLAY")) return false;
  return XIsThePlatform();
}

bool DisplayCannotBeOpened() {
  if (IsUnset("DISPLAY") || !XIsThePlatform()) return false;
  // The X client library Qt's own X platform connects with, asked the same way (DISPLAY and
  // XAUTHORITY); loaded only for this, so that the layer does not need it otherwise. Without it
  // Qt cannot start on X either, and what it says then is left to it.
  void* library = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!library) return false;
  using Connect = void* (*)(const char*, int*);
  using HasError = int (*)(void*);
  using Disconnect = void (*)(void*);
  auto connect = reinterpret_cast<Connect>(dlsym(library, "xcb_connect"));
  auto has_error = reinterpret_cast<HasError>(dlsym(library, "xcb_connection_has_error"));
  auto disconnect = reinterpret_cast<Disconnect>(dlsym(library, "xcb_disconnect"));
  bool failed = false;
  if (connect && has_error && disconnect) {
    // A connection that failed is an object of its own too, which is let go the same way.
    void* connection = connect(std::getenv("DISPLAY"), nullptr);
    failed = connection == nullptr || has_error(connection) != 0;
    if (connection) disconnect(connection);
  }
  dlclose(library);
  return failed;
}
