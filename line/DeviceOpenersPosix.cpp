#include "line/DeviceOpenersPosix.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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
std::optional<unsigned> MasterIndex(const std::string& process, const char* fd) {
  const std::string path = "/proc/" + process + "/fdinfo/" + fd;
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

// The devices that other programs have open, as one look through /proc
// found them: every character device a process has open, less the
// pseudo-terminals whose master side that same process holds.
using HeldDevices = std::vector<DeviceIdentity>;

void AddHeldBy(const std::string& process, HeldDevices& held) {
  const std::string folder = "/proc/" + process + "/fd";
  DIR* fds = opendir(folder.c_str());
  if (!fds) return;  // gone, or another user's
  const int folderFd = dirfd(fds);
  std::vector<DeviceIdentity> devices;
  std::vector<unsigned> masterOf;  // the indices of the pseudo-terminals it is the far end of
  while (const dirent* entry = readdir(fds)) {
    if (!IsNumber(entry->d_name)) continue;
    struct stat found {};
    // Follows the descriptor's link to what it has open.
    if (fstatat(folderFd, entry->d_name, &found, 0) != 0) continue;
    const std::optional<DeviceIdentity> device = IdentityOf(found);
    if (!device) continue;
    if (device->number != kPtyMultiplexer) devices.push_back(*device);
    else if (const std::optional<unsigned> index = MasterIndex(process, entry->d_name)) masterOf.push_back(*index);
  }
  closedir(fds);
  for (const DeviceIdentity& device : devices) {
    const bool farEnd =
        device.PseudoTerminal() && std::find(masterOf.begin(), masterOf.end(), minor(device.number)) != masterOf.end();
    if (!farEnd) held.push_back(device);
  }
}

HeldDevices LookThroughProc() {
  HeldDevices held;
  DIR* processes = opendir("/proc");
  if (!processes) return held;
  const std::string self = std::to_string(getpid());
  while (const dirent* entry = readdir(processes))
    if (IsNumber(entry->d_name) && entry->d_name != self) AddHeldBy(entry->d_name, held);
  closedir(processes);
  return held;
}

// Many ports of one run may ask at once, as after a run of hundreds of
// stations was killed: they share one look, begun after each of them
// asked, so that each sees the processes as they are since it asked, and
// hundreds of threads do not each read every process's descriptors.
class SharedLook {
 public:
  std::shared_ptr<const HeldDevices> Take() {
    std::unique_lock lock(mutex_);
    // A look already under way began before this call; the next one will not.
    const std::uint64_t wanted = begun_ + 1;
    while (done_ < wanted) {
      if (looking_) {
        changed_.wait(lock);
        continue;
      }
      looking_ = true;
      const std::uint64_t look = ++begun_;
      lock.unlock();
      auto found = std::make_shared<const HeldDevices>(LookThroughProc());
      lock.lock();
      latest_ = std::move(found);
      done_ = look;
      looking_ = false;
      changed_.notify_all();
    }
    return latest_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t begun_ = 0;  // looks begun
  std::uint64_t done_ = 0;   // the last look done, whose result latest_ holds
  bool looking_ = false;
  std::shared_ptr<const HeldDevices> latest_;
};

}  // namespace

bool OtherProcessHasOpen(int fd) {
  struct stat own {};
  if (fstat(fd, &own) != 0) return true;  // nothing can be told: held, as the safe answer
  const std::optional<DeviceIdentity> device = IdentityOf(own);
  if (!device) return true;
  static SharedLook look;
  const std::shared_ptr<const HeldDevices> held = look.Take();
  return std::find(held->begin(), held->end(), *device) != held->end();
}

}  // namespace orvik
