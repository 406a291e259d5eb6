#include "line/RefusedTerminalsPosix.h"

#include <sys/ioctl.h>
#include <sys/types.h>

namespace orvik {

bool IsRefusedTerminal(int fd) {
  // Only a pseudo-terminal's master side has a number for its other side.
  unsigned int slave = 0;
  if (ioctl(fd, TIOCGPTN, &slave) == 0) return true;
  // A terminal tells its session only to the programs it is the
  // controlling terminal of.
  pid_t session = 0;
  return ioctl(fd, TIOCGSID, &session) == 0;
}

}  // namespace orvik
