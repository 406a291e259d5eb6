#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string_view>

#include "cli/stations/DeviceCheck.h"
#include "line/RefusedTerminalsPosix.h"

namespace orvik {

namespace {

// Whether the kernel files the character device under another class than
// the terminals (/dev/null is "mem", a sound card "sound"). Pseudo-terminals
// have no entry and count as terminals.
bool IsNoTerminal(dev_t device) {
  const std::string entry =
      "/sys/dev/char/" + std::to_string(major(device)) + ":" + std::to_string(minor(device)) + "/subsystem";
  char target[PATH_MAX];
  const ssize_t length = readlink(entry.c_str(), target, sizeof target);
  if (length <= 0) return false;
  return !std::string_view(target, static_cast<std::size_t>(length)).ends_with("/tty");
}

}  // namespace

PortError LookForDevice(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    const int error = errno;
    return {error == ENOENT || error == ENOTDIR ? PortFailure::NotFound : PortFailure::Other, error};
  }
  // A serial line is a terminal device; a file, a folder or a FIFO never is.
  // The program's own terminal, the console and the like open as terminals
  // but a run refuses them.
  if (!S_ISCHR(status.st_mode) || IsNoTerminal(status.st_rdev) || IsRefusedTerminalDevice(status.st_rdev))
    return {PortFailure::NotATerminal, 0};
  if (access(path.c_str(), R_OK | W_OK) != 0) {
    const int error = errno;
    return {error == EACCES ? PortFailure::AccessDenied : PortFailure::Other, error};
  }
  return {};
}

}  // namespace orvik
