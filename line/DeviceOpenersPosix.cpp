#include "line/DeviceOpenersPosix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

// The first PID namespace's inode number, fixed by the kernel
// (PROC_PID_INIT_INO): the one namespace whose /proc shows every process
// of the machine.
constexpr ino_t kFirstPidNamespace = 0xEFFFFFFCU;

// Whether /proc shows every process that may have the device open: it is
// a /proc in which this process finds itself, as of the first PID
// namespace. Another mount over it (an empty one, a private one) or the
// /proc of a PID namespace of this program's own shows some processes or
// none, and what it leaves out may be the holder.
bool ProcShowsEveryProcess() {
  char self[32];
  const ssize_t n = readlink("/proc/self", self, sizeof self - 1);
  if (n <= 0) return false;
  self[n] = '\0';
  if (self != std::to_string(getpid())) return false;
  struct stat ns {};
  return stat("/proc/self/ns/pid", &ns) == 0 && ns.st_ino == kFirstPidNamespace;
}

// A process that went while it was looked at: its folder has gone.
bool Gone(const std::string& process) {
  struct stat found {};
  return stat(("/proc/" + process).c_str(), &found) != 0 && errno == ENOENT;
}

// Adds what the process holds; false when its descriptors could not be
// read (a folder that would not open or could not be read to its end),
// which tells nothing about whether it holds the device. A descriptor that
// the system will not follow even for root (EACCES: a process that the
// kernel or a security module guards beyond root, such as a sandbox's own
// init) is passed over, and what it has open goes unseen: refusing every
// stale port on such a machine would leave it no way to take one over.
bool AddHeldBy(const std::string& process, HeldDevices& held) {
  const std::string folder = "/proc/" + process + "/fd";
  DIR* fds = opendir(folder.c_str());
  if (!fds) return errno == ENOENT && Gone(process);
  const int folderFd = dirfd(fds);
  std::vector<DeviceIdentity> devices;
  std::vector<unsigned> masterOf;  // the indices of the pseudo-terminals it is the far end of
  bool whole = true;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(fds);
    if (!entry) {
      whole = errno == 0;
      break;
    }
    if (!IsNumber(entry->d_name)) continue;
    struct stat found {};
    // Follows the descriptor's link to what it has open; one closed since
    // the folder was read holds nothing.
    if (fstatat(folderFd, entry->d_name, &found, 0) != 0) {
      if (errno == ENOENT || errno == EACCES) continue;
      whole = false;
      break;
    }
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
  return whole;
}

// Nothing when /proc could not be read whole: then nobody can be said not
// to hold the device.
std::optional<HeldDevices> LookThroughProc() {
  if (!ProcShowsEveryProcess()) return std::nullopt;
  DIR* processes = opendir("/proc");
  if (!processes) return std::nullopt;
  HeldDevices held;
  const std::string self = std::to_string(getpid());
  bool whole = true;
  while (whole) {
    errno = 0;
    const dirent* entry = readdir(processes);
    if (!entry) {
      whole = errno == 0;
      break;
    }
    if (IsNumber(entry->d_name) && entry->d_name != self) whole = AddHeldBy(entry->d_name, held);
  }
  closedir(processes);
  if (!whole) return std::nullopt;
  return held;
}

// Many ports of one run may ask at once, as after a run of hundreds of
// stations was killed: they share one look, begun after each of them
// asked, so that each sees the processes as they are since it asked, and
// hundreds of threads do not each read every process's descriptors.
class SharedLook {
 public:
  // Null when the look could not read /proc whole.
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
      std::optional<HeldDevices> seen = LookThroughProc();
      std::shared_ptr<const HeldDevices> found;
      if (seen) found = std::make_shared<const HeldDevices>(std::move(*seen));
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
  if (!held) return true;
  return std::find(held->begin(), held->end(), *device) != held->end();
}

}  // namespace orvik
