// The system's serial ports on POSIX: a terminal device in raw mode, with
// the read and write time-outs kept here and enforced with ppoll() against
// deadlines on the monotonic clock. A port is held for this program alone
// (flock, the UUCP lock file, exclusive mode) and given back as it was
// found, by the close or by an ending signal (HeldPortsPosix.h).

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "line/DeviceNamesPosix.h"
#include "line/DeviceOpenersPosix.h"
#include "line/EndingSignalsPosix.h"
#include "line/HeldPortsPosix.h"
#include "line/KeptTimeouts.h"
#include "line/LineSpeedsPosix.h"
#include "line/PortLine.h"
#include "line/RefusedTerminalsPosix.h"
#include "line/UucpLockPosix.h"
#include "system/StopRequest.h"
#include "system/StopRequestPosix.h"

namespace orvik {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

PortFailure OpenFailureFor(int error) {
  switch (error) {
    case EACCES:
    case EPERM: return PortFailure::AccessDenied;
    case EBUSY: return PortFailure::Busy;
    case EISDIR:
    case ENXIO:
    case ENODEV: return PortFailure::NotATerminal;
    case ENOENT:
    case ENOTDIR: return PortFailure::NotFound;
    default: return PortFailure::Other;
  }
}

std::optional<speed_t> SpeedCode(std::uint32_t baud) {
  for (const LineSpeed& s : kLineSpeeds)
    if (s.baud == baud) return s.code;
  return std::nullopt;
}

std::uint32_t BaudRate(speed_t code) {
  for (const LineSpeed& s : kLineSpeeds)
    if (s.code == code) return s.baud;
  return 0;
}

tcflag_t CharacterSize(std::uint8_t byteSize) {
  switch (byteSize) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
  }
}

// Waits for the events on the descriptor, one slice of the way to the
// deadline (WaitSlice); returns what ppoll() returns.
int WaitFor(int fd, short events, std::optional<Clock::time_point> deadline, short& revents) {
  pollfd p{fd, events, 0};
  const auto slice = WaitSlice(deadline);
  const timespec wait{0, static_cast<long>(slice.count())};
  const int ready = ppoll(&p, 1, &wait, nullptr);
  revents = p.revents;
  return ready;
}

// One open terminal device, and the time-outs that the system's terminal
// layer does not keep for us. Destroying it gives the port back and
// closes it.
class TerminalLine : public TimeoutsKeptLine {
 public:
  explicit TerminalLine(int descriptor) : fd(descriptor) {
    release.fd = descriptor;
    EndingSignalsHeldOff heldOff;
    Hold(release);
  }
  TerminalLine(const TerminalLine&) = delete;
  TerminalLine& operator=(const TerminalLine&) = delete;
  ~TerminalLine() override {
    {
      EndingSignalsHeldOff heldOff;
      GiveBack(release);
      LetGo(release);
    }
    // The close may wait for output to drain; nothing is left for a signal
    // to give back by then.
    close(fd);  // also releases the flock
  }

  bool GetSettings(PortSettings& settings) override;
  bool SetSettings(const PortSettings& settings) override;
  bool DiscardInput() override;
  bool Read(void* buffer, std::uint32_t count, std::uint32_t& received) override;
  bool Write(const void* data, std::uint32_t count, std::uint32_t& written) override;
  bool WaitUntil(Clock::time_point end) override;

  const int fd;
  // What giving the port back takes: filled in by the open, step by step,
  // with the ending signals held off, so that only what this program did is
  // undone (a failed open never clears another program's exclusive mode).
  PortRelease release;
};

}  // namespace

std::unique_ptr<PortLine> OpenSystemPort(const std::string& path) {
  // Until the line records a change of its own, a signal that ends the
  // program leaves the port as it was: the flock ends with the program.
  int fd;
  do fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int error = errno;
    LineFailed(OpenFailureFor(error), error);
    return nullptr;
  }
  auto line = std::make_unique<TerminalLine>(fd);

  // Only a terminal opens, so that no frame is ever written into a file.
  termios found{};
  if (tcgetattr(fd, &found) != 0) {
    LineFailed(PortFailure::NotATerminal, errno);
    return nullptr;
  }
  if (IsRefusedTerminal(fd)) {
    LineFailed(PortFailure::NotATerminal);
    return nullptr;
  }
  // flock is the lock that other serial programs honour, and it holds even
  // against root; exclusive terminal mode also keeps out programs that do
  // not lock, but root passes through it.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    LineFailed(errno == EWOULDBLOCK ? PortFailure::Busy : PortFailure::DeviceFailed, errno);
    return nullptr;
  }
  // Exclusive mode already set is another program's hold on the port,
  // which root would pass through and must not; unless no other program
  // has the device open, when it is what a holder killed before it could
  // clear it left behind, on a pseudo-terminal whose far end kept the line,
  // as far as a look through /proc can tell; where it cannot, the port is
  // held (DeviceOpenersPosix.h). Such a port is taken over: the flock is ours,
  // and the lock files below are taken, stale ones removed, or the port is
  // refused there. (Only root gets this far: the kernel refuses any other
  // user's open of a terminal in exclusive mode with EBUSY.)
  int exclusive = 0;
  if (ioctl(fd, TIOCGEXCL, &exclusive) != 0) {
    LineFailed(PortFailure::DeviceFailed, errno);
    return nullptr;
  }
  if (exclusive && OtherProcessHasOpen(fd)) {
    LineFailed(PortFailure::Busy, EBUSY);
    return nullptr;
  }
  const std::vector<std::string> names = DeviceNames(path, fd);

  // From here every change to the port is recorded as it is made, and a
  // signal waits until it is, so that it finds the port untouched or
  // recorded whole. Nothing below waits: the lock files are opened so that
  // none can hold the open up (UucpLockPosix.h).
  EndingSignalsHeldOff heldOff;
  // The UUCP lock comes after the flock, so that two runs of this program
  // never race for it; it is taken under every name of the port, as the
  // programs of that convention each look under the name they were given.
  // A lock folder this program may not write leaves the flock and exclusive
  // mode to protect the port.
  std::vector<std::string>& taken = line->release.lockFiles;
  for (const std::string& name : names) {
    const std::string lockFile = UucpLockFile(name);
    if (std::find(taken.begin(), taken.end(), lockFile) != taken.end()) continue;
    switch (TakeUucpLock(lockFile)) {
      case UucpLockOutcome::Taken: taken.push_back(lockFile); break;
      case UucpLockOutcome::NotWritable: break;
      case UucpLockOutcome::HeldByOther: LineFailed(PortFailure::Busy, EBUSY); return nullptr;
    }
  }
  if (ioctl(fd, TIOCEXCL) != 0) {
    LineFailed(PortFailure::DeviceFailed, errno);
    return nullptr;
  }
  line->release.clearExclusive = true;
  line->release.settings = found;
  line->release.restoreSettings = true;

  return line;
}

bool TerminalLine::GetSettings(PortSettings& settings) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return LineFailed(PortFailure::DeviceFailed, errno);

  PortSettings result;
  result.BaudRate = BaudRate(cfgetospeed(&t));
  switch (t.c_cflag & CSIZE) {
    case CS5: result.ByteSize = 5; break;
    case CS6: result.ByteSize = 6; break;
    case CS7: result.ByteSize = 7; break;
    default: result.ByteSize = 8; break;
  }
  if (!(t.c_cflag & PARENB)) result.Parity = ParityKind::None;
  else if (t.c_cflag & CMSPAR) result.Parity = (t.c_cflag & PARODD) ? ParityKind::Mark : ParityKind::Space;
  else result.Parity = (t.c_cflag & PARODD) ? ParityKind::Odd : ParityKind::Even;
  result.StopBits = (t.c_cflag & CSTOPB) ? StopBitCount::Two : StopBitCount::One;
  result.XonXoff = (t.c_iflag & (IXON | IXOFF)) != 0;
  result.RtsCts = (t.c_cflag & CRTSCTS) != 0;
  settings = result;
  return LineSucceeded();
}

bool TerminalLine::SetSettings(const PortSettings& settings) {
  const std::optional<speed_t> speed = SpeedCode(settings.BaudRate);
  if (!speed) return LineFailed(PortFailure::BadSettings);

  termios wanted{};
  if (tcgetattr(fd, &wanted) != 0) return LineFailed(PortFailure::DeviceFailed, errno);
  cfmakeraw(&wanted);
  wanted.c_iflag &= ~(IXON | IXOFF | IXANY);
  if (settings.XonXoff) wanted.c_iflag |= IXON | IXOFF;
  wanted.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  wanted.c_cflag |= CLOCAL | CREAD | CharacterSize(settings.ByteSize);
  switch (settings.Parity) {
    case ParityKind::None: break;
    case ParityKind::Odd: wanted.c_cflag |= PARENB | PARODD; break;
    case ParityKind::Even: wanted.c_cflag |= PARENB; break;
    case ParityKind::Mark: wanted.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case ParityKind::Space: wanted.c_cflag |= PARENB | CMSPAR; break;
  }
  if (settings.StopBits == StopBitCount::Two) wanted.c_cflag |= CSTOPB;
  if (settings.RtsCts) wanted.c_cflag |= CRTSCTS;
  // Reads wait in poll(), never in the terminal layer.
  wanted.c_cc[VMIN] = 0;
  wanted.c_cc[VTIME] = 0;
  cfsetispeed(&wanted, *speed);
  cfsetospeed(&wanted, *speed);

  int result;
  do result = tcsetattr(fd, TCSANOW, &wanted);
  while (result != 0 && errno == EINTR);
  if (result != 0) return LineFailed(PortFailure::BadSettings, errno);

  // tcsetattr succeeds when any part of the request was taken, so read the
  // settings back: a driver that quietly refused a speed or a flag shows here.
  termios actual{};
  if (tcgetattr(fd, &actual) != 0) return LineFailed(PortFailure::DeviceFailed, errno);
  const bool same = actual.c_iflag == wanted.c_iflag && actual.c_oflag == wanted.c_oflag &&
                    actual.c_lflag == wanted.c_lflag && actual.c_cflag == wanted.c_cflag &&
                    cfgetispeed(&actual) == *speed && cfgetospeed(&actual) == *speed && actual.c_cc[VMIN] == 0 &&
                    actual.c_cc[VTIME] == 0;
  if (!same) return LineFailed(PortFailure::BadSettings);
  return LineSucceeded();
}

bool TerminalLine::DiscardInput() {
  if (tcflush(fd, TCIFLUSH) != 0) return LineFailed(PortFailure::DeviceFailed, errno);
  return LineSucceeded();
}

bool TerminalLine::Read(void* buffer, std::uint32_t count, std::uint32_t& received) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  ReadDeadlines deadlines(timeouts_, count);
  while (received < count && !deadlines.Passed()) {
    short revents = 0;
    const int ready = WaitFor(fd, POLLIN, deadlines.Next(), revents);
    if (ready < 0) {
      if (errno == EINTR) continue;  // the deadlines stand; the next turn waits for what is left
      return LineFailed(PortFailure::DeviceFailed, errno);
    }
    if (ready == 0) continue;

    if (revents & POLLIN) {
      const ssize_t n = read(fd, bytes + received, count - received);
      if (n > 0) {
        received += static_cast<std::uint32_t>(n);
        deadlines.BytesArrived();
        continue;
      }
      // End of file on a terminal: the other side of a pseudo-terminal has gone.
      if (n == 0) return LineFailed(PortFailure::HungUp);
      if (errno == EAGAIN || errno == EINTR) continue;
      // An unplugged USB adapter reads EIO.
      return LineFailed(PortFailure::DeviceFailed, errno);
    }
    if (revents & (POLLHUP | POLLERR | POLLNVAL)) return LineFailed(PortFailure::HungUp);
  }
  return LineSucceeded();
}

bool TerminalLine::Write(const void* data, std::uint32_t count, std::uint32_t& written) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  const std::optional<Clock::time_point> deadline = WriteDeadline(timeouts_, count);

  while (written < count) {
    const ssize_t n = write(fd, bytes + written, count - written);
    if (n > 0) {
      written += static_cast<std::uint32_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN)
      return LineFailed(errno == EIO ? PortFailure::HungUp : PortFailure::DeviceFailed, errno);

    // The output queue is full: wait for room until the deadline.
    if (deadline && Clock::now() >= *deadline) return LineFailed(PortFailure::TimedOut);
    short revents = 0;
    const int ready = WaitFor(fd, POLLOUT, deadline, revents);
    if (ready < 0 && errno != EINTR) return LineFailed(PortFailure::DeviceFailed, errno);
    if (ready > 0 && !(revents & POLLOUT) && (revents & (POLLHUP | POLLERR | POLLNVAL)))
      return LineFailed(PortFailure::HungUp);
  }
  return LineSucceeded();
}

bool TerminalLine::WaitUntil(Clock::time_point end) {
  while (Clock::now() < end && !StopRequested()) {
    // No events asked for on the line: poll() reports a hang-up or an error
    // whatever is asked, and bytes that come in must not end the pause. An
    // unplugged adapter and a pseudo-terminal whose other side has gone both
    // show POLLHUP. Beside it, the stop's pipe ends the pause when the run
    // is stopped.
    pollfd p[2] = {{fd, 0, 0}, {StopDescriptor(), POLLIN, 0}};
    const timespec wait{0, static_cast<long>(WaitSlice(end).count())};
    const int ready = ppoll(p, p[1].fd < 0 ? 1 : 2, &wait, nullptr);
    if (ready < 0) {
      if (errno == EINTR) continue;  // the end stands; the next turn waits for what is left
      return LineFailed(PortFailure::DeviceFailed, errno);
    }
    if (ready > 0 && (p[0].revents & (POLLHUP | POLLERR | POLLNVAL))) return LineFailed(PortFailure::HungUp);
  }
  return LineSucceeded();
}

}  // namespace orvik
