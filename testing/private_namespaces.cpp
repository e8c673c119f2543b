/*
 * Unshares the namespaces directly first and falls back to a user namespace only if that fails.
 * The fallback needs its id maps before anything else; mounts are then made private and loopback
 * is raised, as flags ask.
 */
#include "testing/private_namespaces.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace zelvo::testing {

namespace {

bool WriteFile(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  const bool done = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (fd >= 0) ::close(fd);
  return done;
}

bool LoopbackUp() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags |= IFF_UP | IFF_RUNNING;
  up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  ::close(fd);
  return up;
}

}  // namespace

bool EnterPrivateNamespaces(int flags) {
  // Both ids are read before unshare, because in a user namespace with no map yet they would read
  // as the overflow id.
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(flags) != 0) {
    if (::unshare(CLONE_NEWUSER | flags) != 0) return false;
    WriteFile("/proc/self/setgroups", "deny");
    // The fields are inside id, outside id and length, so uid 1000 writes "0 1000 1".
    if (!WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      return false;
    }
  }
  // Nothing mounted here reaches the namespace the test runs in.
  if ((flags & CLONE_NEWNS) && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  return !(flags & CLONE_NEWNET) || LoopbackUp();
}

}  // namespace zelvo::testing
