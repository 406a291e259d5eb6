#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>

#include "system/StopRequest.h"
#include "system/StopRequestPosix.h"

namespace orvik {

namespace {

// The pipe is never read: one byte written makes it readable for every
// waiter at once, and for every wait that begins after.
int pipeEnds[2] = {-1, -1};
std::atomic<bool> armed{false};
std::atomic<int> stopSignal{0};

}  // namespace

bool ArmStopRequest() {
  if (armed) return true;
  if (pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  armed = true;
  return true;
}

bool RequestStop(int signal) {
  if (!armed) return false;
  int none = 0;
  if (!stopSignal.compare_exchange_strong(none, signal)) return false;
  const int savedErrno = errno;
  const char byte = 0;
  // Only a full pipe refuses, and one byte never fills it.
  [[maybe_unused]] const ssize_t written = write(pipeEnds[1], &byte, 1);
  errno = savedErrno;
  return true;
}

bool StopRequested() { return stopSignal != 0; }

int StopSignal() { return stopSignal; }

int StopDescriptor() { return armed ? pipeEnds[0] : -1; }

bool WaitUnlessStopped(std::chrono::nanoseconds span) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + span;
  for (auto now = Clock::now(); now < end; now = Clock::now()) {
    if (StopRequested()) return false;
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(end - now);
    const timespec wait{static_cast<time_t>(left.count() / 1'000'000'000),
                        static_cast<long>(left.count() % 1'000'000'000)};
    // A signal cuts either short; the end stands.
    if (!armed) {
      nanosleep(&wait, nullptr);
      continue;
    }
    pollfd p{StopDescriptor(), POLLIN, 0};
    ppoll(&p, 1, &wait, nullptr);
  }
  return !StopRequested();
}

}  // namespace orvik
