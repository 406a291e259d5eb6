#include "line/UucpLockPosix.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>

namespace orvik {

namespace {

constexpr const char* kLockFolder = "/run/lock";

// The process id a lock file holds: ASCII digits, blanks around them allowed.
std::optional<pid_t> LockHolder(const std::string& lockFile) {
  int fd;
  do fd = open(lockFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::nullopt;
  char text[32];
  ssize_t n;
  do n = read(fd, text, sizeof text - 1);
  while (n < 0 && errno == EINTR);
  close(fd);
  if (n <= 0) return std::nullopt;
  text[n] = '\0';
  long pid = 0;
  char rest = 0;
  if (std::sscanf(text, " %ld %c", &pid, &rest) != 1 || pid <= 0) return std::nullopt;
  return static_cast<pid_t>(pid);
}

bool IsLive(pid_t pid) { return pid != getpid() && (kill(pid, 0) == 0 || errno == EPERM); }

enum class Made { Yes, Exists, Failed };

Made MakeLockFile(const std::string& lockFile) {
  int fd;
  do fd = open(lockFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno == EEXIST ? Made::Exists : Made::Failed;
  char text[16];
  const int length = std::snprintf(text, sizeof text, "%10ld\n", static_cast<long>(getpid()));
  ssize_t n;
  do n = write(fd, text, static_cast<std::size_t>(length));
  while (n < 0 && errno == EINTR);
  const bool closed = close(fd) == 0;
  if (n != length || !closed) {
    unlink(lockFile.c_str());
    return Made::Failed;
  }
  return Made::Yes;
}

}  // namespace

std::string UucpLockFile(const std::string& devicePath) {
  std::string name = devicePath.rfind("/dev/", 0) == 0 ? devicePath.substr(5) : devicePath;
  if (!name.empty() && name.front() == '/') name.erase(0, 1);
  for (char& c : name)
    if (c == '/') c = '_';
  return std::string(kLockFolder) + "/LCK.." + name;
}

UucpLockOutcome TakeUucpLock(const std::string& lockFile) {
  // Twice at most: once more after a stale lock was removed.
  for (int attempt = 0; attempt < 2; ++attempt) {
    switch (MakeLockFile(lockFile)) {
      case Made::Yes: return UucpLockOutcome::Taken;
      case Made::Failed: return UucpLockOutcome::NotWritable;
      case Made::Exists: break;
    }
    const std::optional<pid_t> holder = LockHolder(lockFile);
    if (!holder || IsLive(*holder)) return UucpLockOutcome::HeldByOther;
    // Stale. Where it cannot be removed (a folder this program may not
    // write), no lock of ours can be made either, and nobody holds the port.
    if (unlink(lockFile.c_str()) != 0 && errno != ENOENT) return UucpLockOutcome::NotWritable;
  }
  return UucpLockOutcome::HeldByOther;  // another program took it in between
}

}  // namespace orvik
