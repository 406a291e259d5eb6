#pragma once
// The tool's end of a simulated station's pseudo-terminal, for tests that
// speak to the simulator byte by byte rather than through the tool.

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace orvik::testing {

// The tool's end of a simulated station's line, opened raw, as a test
// writes to it and reads the station's replies.
class ToolEnd {
 public:
  explicit ToolEnd(const std::string& port) : fd_(open(port.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    termios t{};
    if (fd_ < 0 || tcgetattr(fd_, &t) != 0) throw std::runtime_error("cannot open " + port);
    cfmakeraw(&t);
    tcsetattr(fd_, TCSANOW, &t);
  }
  ~ToolEnd() { close(fd_); }
  ToolEnd(const ToolEnd&) = delete;
  ToolEnd& operator=(const ToolEnd&) = delete;

  int fd() const { return fd_; }

  void Write(const std::string& bytes) const {
    if (write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("short write");
  }

  // Up to `size` bytes, as many as came within the wait.
  std::string Read(std::size_t size, int waitMs) const {
    std::string got;
    char chunk[64];
    for (pollfd p{fd_, POLLIN, 0}; got.size() < size && poll(&p, 1, waitMs) > 0 && !(p.revents & POLLHUP);) {
      const ssize_t n = read(fd_, chunk, std::min(sizeof chunk, size - got.size()));
      if (n <= 0) break;
      got.append(chunk, static_cast<std::size_t>(n));
    }
    return got;
  }

  // Whether the station has hung up the line under this end.
  bool HungUp() const {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLHUP);
  }

 private:
  int fd_;
};

}  // namespace orvik::testing
