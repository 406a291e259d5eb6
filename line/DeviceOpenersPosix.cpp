#include "line/DeviceOpenersPosix.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "line/DeviceIdentityPosix.h"

namespace orvik {

namespace {

// Every master side of a pseudo-terminal is a descriptor on the
// multiplexer, /dev/ptmx or /dev/pts/ptmx.
const dev_t kPtyMultiplexer = makedev(5, 2);

bool IsNumber(const char* text) {
  if (!*text) return false;
  for (; *text; ++text)
    if (*text < '0' || *text > '9') return false;
  return true;
}

// The index of the pseudo-terminal whose master side the descriptor is, as
// the kernel writes it in the descriptor's fdinfo ("tty-index:").
std::optional<unsigned> MasterIndex(int process, const char* fdName) {
  const std::string path = "/proc/" + std::to_string(process) + "/fdinfo/" + fdName;
  const int info = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (info < 0) return std::nullopt;
  char text[512];
  const ssize_t n = read(info, text, sizeof text - 1);
  close(info);
  if (n <= 0) return std::nullopt;
  text[n] = '\0';
  const char* at = std::strstr(text, "tty-index:");
  if (!at) return std::nullopt;
  return static_cast<unsigned>(std::strtoul(at + std::strlen("tty-index:"), nullptr, 10));
}

// What one process holds of the device: whether it has the device itself
// open, and whether it is the device's far end.
struct Holding {
  bool device = false;
  bool farEnd = false;
};

Holding HoldingOf(int process, const DeviceIdentity& device) {
  Holding holding;
  const std::string folder = "/proc/" + std::to_string(process) + "/fd";
  DIR* fds = opendir(folder.c_str());
  if (!fds) return holding;  // gone, or another user's
  const int folderFd = dirfd(fds);
  while (const dirent* entry = readdir(fds)) {
    if (!IsNumber(entry->d_name)) continue;
    struct stat found {};
    // Follows the descriptor's link to what it has open.
    if (fstatat(folderFd, entry->d_name, &found, 0) != 0) continue;
    const std::optional<DeviceIdentity> held = IdentityOf(found);
    if (!held) continue;
    if (*held == device) holding.device = true;
    else if (device.PseudoTerminal() && held->number == kPtyMultiplexer &&
             MasterIndex(process, entry->d_name) == minor(device.number))
      holding.farEnd = true;
  }
  closedir(fds);
  return holding;
}

}  // namespace

bool OtherProcessHasOpen(int fd) {
  struct stat own {};
  if (fstat(fd, &own) != 0) return true;  // nothing can be told: held, as the safe answer
  const std::optional<DeviceIdentity> device = IdentityOf(own);
  if (!device) return true;
  DIR* processes = opendir("/proc");
  if (!processes) return true;
  const int self = getpid();
  bool held = false;
  while (const dirent* entry = readdir(processes)) {
    if (!IsNumber(entry->d_name)) continue;
    const int process = std::atoi(entry->d_name);
    if (process == self) continue;
    const Holding holding = HoldingOf(process, *device);
    if (holding.device && !holding.farEnd) {
      held = true;
      break;
    }
  }
  closedir(processes);
  return held;
}

}  // namespace orvik
