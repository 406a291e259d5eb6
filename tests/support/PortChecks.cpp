#include "tests/support/PortChecks.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>

#include "tests/support/PortHolder.h"

namespace orvik::testing {

namespace {

constexpr uid_t kNobody = 65534;

int OpenOwn(const std::string& device) {
  const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) throw std::runtime_error("cannot open " + device);
  return fd;
}

}  // namespace

int UnprivilegedOpenError(const std::string& device) {
  chmod(std::filesystem::canonical(device).c_str(), 0666);
  const pid_t child = fork();
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(255);
    const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    _exit(fd >= 0 ? 0 : errno);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int ExclusiveModeOf(const std::string& device) {
  const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  int exclusive = 0;
  const bool read = ioctl(fd, TIOCGEXCL, &exclusive) == 0;
  close(fd);
  return read ? exclusive : -1;
}

std::string LockFileNamedAfter(const std::string& path, const std::string& folder) {
  std::string name = path.substr(std::string("/dev/").size());
  for (char& c : name)
    if (c == '/') c = '_';
  return folder + "/LCK.." + name;
}

std::string LockFileOf(const std::string& device) {
  return LockFileNamedAfter(std::filesystem::canonical(device).string());
}

termios SettingsOf(const std::string& device) {
  const int fd = OpenOwn(device);
  termios t{};
  tcgetattr(fd, &t);
  close(fd);
  return t;
}

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b) &&
         std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

void SetTellingSettings(const std::string& device) {
  const int fd = OpenOwn(device);
  termios t{};
  tcgetattr(fd, &t);
  t.c_lflag |= ICANON | ECHO | ISIG;
  t.c_iflag |= ICRNL | IXON;
  t.c_oflag |= OPOST | ONLCR;
  t.c_cflag = (t.c_cflag & ~CSIZE) | CS7 | PARENB;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 5;
  cfsetispeed(&t, B4800);
  cfsetospeed(&t, B4800);
  tcsetattr(fd, TCSANOW, &t);
  close(fd);
}

void ExpectGivenBack(const std::string& device, const termios& before) {
  EXPECT_EQ(UnprivilegedOpenError(device), 0) << "exclusive mode left on " << device;
  EXPECT_TRUE(OtherProcessCanLock(device)) << "flock left on " << device;
  EXPECT_FALSE(std::filesystem::exists(LockFileOf(device))) << LockFileOf(device) << " left behind";
  EXPECT_TRUE(SameSettings(SettingsOf(device), before)) << "the settings of " << device << " were not given back";
}

}  // namespace orvik::testing
