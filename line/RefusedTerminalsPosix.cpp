#include "line/RefusedTerminalsPosix.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>

namespace orvik {

namespace {

// Whether one of the standard descriptors, other than fd itself, has the
// same terminal open.
bool IsStandardTerminal(int fd, dev_t device) {
  for (int standard = 0; standard <= 2; ++standard) {
    struct stat open {};
    if (standard != fd && fstat(standard, &open) == 0 && S_ISCHR(open.st_mode) && open.st_rdev == device) return true;
  }
  return false;
}

}  // namespace

// Linux's device numbers: 5,0 /dev/tty, 5,1 the console, 5,2 /dev/ptmx,
// and 4 below minor 64 the virtual terminals; the same major number from
// minor 64 on is the built-in serial ports (ttyS0 on).
bool IsRefusedTerminalDevice(dev_t device) {
  const unsigned int major = ::major(device);
  const unsigned int minor = ::minor(device);
  return (major == 5 && minor <= 2) || (major == 4 && minor < 64);
}

bool IsRefusedTerminal(int fd) {
  // Only a pseudo-terminal's master side has a number for its other side.
  unsigned int slave = 0;
  if (ioctl(fd, TIOCGPTN, &slave) == 0) return true;
  // A terminal tells its session only to the programs it is the
  // controlling terminal of.
  pid_t session = 0;
  if (ioctl(fd, TIOCGSID, &session) == 0) return true;
  struct stat port {};
  if (fstat(fd, &port) != 0 || !S_ISCHR(port.st_mode)) return true;
  return IsRefusedTerminalDevice(port.st_rdev) || IsStandardTerminal(fd, port.st_rdev);
}

}  // namespace orvik
