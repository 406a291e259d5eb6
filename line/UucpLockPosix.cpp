#include "line/UucpLockPosix.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace orvik {

namespace {

// The process id a lock file holds: ASCII digits, blanks around them allowed.
std::optional<pid_t> LockHolder(const std::string& lockFile) {
  int fd;
  do fd = open(lockFile.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::nullopt;
  struct stat file {};
  if (fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) {
    close(fd);
    return std::nullopt;
  }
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

const std::string& UucpLockFolder() {
  static const std::string folder = [] {
    const char* set = std::getenv("SETORVIK_LOCK_DIR");
    return std::string(set && *set ? set : "/run/lock");
  }();
  return folder;
}

std::string UucpLockFile(const std::string& path) {
  std::string name;
  if (path.rfind("/dev/", 0) == 0) {
    name = path.substr(5);
    for (char& c : name)
      if (c == '/') c = '_';
  } else {
    name = path.substr(path.find_last_of('/') + 1);
  }
  return UucpLockFolder() + "/LCK.." + name;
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
