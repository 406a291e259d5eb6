#include "tools/station_simulator/SimulatedLine.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "system/SystemErrorText.h"

namespace orvik::simulator {

namespace {

std::string SystemWords(int error) {
  std::string words = SystemErrorText(error);
  // Linux's word for a system out of pseudo-terminals says nothing of them.
  if (error == ENOSPC) words += " (the system has no more pseudo-terminals to give: sysctl kernel.pty.max)";
  return words;
}

}  // namespace

bool OpenLine(Line& line, const std::string& link, std::string& problem) {
  line.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (line.master < 0 || grantpt(line.master) != 0 || unlockpt(line.master) != 0) {
    const int error = errno;
    problem = "cannot open a pseudo-terminal: " + SystemWords(error);
    return false;
  }
  line.port = ptsname(line.master);
  line.held = open(line.port.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (line.held < 0) {
    const int error = errno;
    problem = "cannot open " + line.port + ": " + SystemWords(error);
    return false;
  }
  // Started as the leader of a session of its own, the simulator takes its
  // line as its controlling terminal, so that no other program that opens
  // the line without O_NOCTTY (wine's server does) takes it for its own and
  // is sent SIGHUP each time the station hangs up. A session has one such
  // terminal: of many stations, the first line opened while it has none.
  if (getsid(0) == getpid()) ioctl(line.held, TIOCSCTTY, 0);
  termios t{};
  if (tcgetattr(line.held, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(line.held, TCSANOW, &t);
  }
  if (!link.empty()) {
    // Replace the link in one step, so that it never names nothing.
    const std::string fresh = link + ".new";
    unlink(fresh.c_str());
    if (symlink(line.port.c_str(), fresh.c_str()) != 0 || rename(fresh.c_str(), link.c_str()) != 0) {
      const int error = errno;
      problem = "cannot link " + link + ": " + SystemWords(error);
      return false;
    }
  }
  return true;
}

void CloseLine(Line& line) {
  if (line.held >= 0) close(line.held);
  if (line.master >= 0) close(line.master);
  line = {};
}

void Send(int master, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(master, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

std::vector<std::uint8_t> Noise(long count) {
  std::vector<std::uint8_t> noise(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>(i);
  return noise;
}

}  // namespace orvik::simulator
