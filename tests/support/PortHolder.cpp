#include "tests/support/PortHolder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace orvik::testing {

namespace {

// In a fresh child: open the device and try the lock; 0 when it was taken.
int OpenAndLock(const std::string& devicePath) {
  const int fd = open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return 1;
  return flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 2;
}

// In a fresh child: open the device and set exclusive mode; 0 when set.
int OpenExclusive(const std::string& devicePath) {
  const int fd = open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return 1;
  return ioctl(fd, TIOCEXCL) == 0 ? 0 : 2;
}

}  // namespace

PortHolder::PortHolder(const std::string& devicePath, HoldBy how) {
  int ready[2];
  if (pipe(ready) != 0) throw std::runtime_error("no pipe");
  pid_ = fork();
  if (pid_ == 0) {
    // Nothing of this process but the pipe: another program holds no
    // descriptor of the test's, such as a pseudo-terminal's master side.
    if (dup2(ready[1], 3) != 3 || close_range(4, ~0U, 0) != 0) _exit(4);
    ready[1] = 3;
    const char status = static_cast<char>(how == HoldBy::Flock ? OpenAndLock(devicePath) : OpenExclusive(devicePath));
    if (write(ready[1], &status, 1) != 1) _exit(3);
    pause();  // hold the port until killed
    _exit(0);
  }
  close(ready[1]);
  char status = 1;
  const bool told = read(ready[0], &status, 1) == 1;
  close(ready[0]);
  if (!told || status != 0) throw std::runtime_error("the holder could not lock " + devicePath);
}

PortHolder::~PortHolder() {
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

bool OtherProcessCanLock(const std::string& devicePath) {
  const pid_t pid = fork();
  if (pid == 0) _exit(OpenAndLock(devicePath));
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace orvik::testing
