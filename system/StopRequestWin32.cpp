#include <windows.h>

#include <atomic>

#include "system/StopRequest.h"

namespace orvik {

namespace {

// A manual-reset event: once set, it wakes every waiter, and every wait
// that begins after.
HANDLE stopEvent = nullptr;
std::atomic<bool> armed{false};
std::atomic<int> stopSignal{0};

}  // namespace

bool ArmStopRequest() {
  if (armed) return true;
  stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!stopEvent) return false;
  armed = true;
  return true;
}

bool RequestStop(int signal) {
  if (!armed) return false;
  int none = 0;
  if (!stopSignal.compare_exchange_strong(none, signal)) return false;
  SetEvent(stopEvent);
  return true;
}

bool StopRequested() { return stopSignal != 0; }

int StopSignal() { return stopSignal; }

bool WaitUnlessStopped(std::chrono::nanoseconds span) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + span;
  for (auto now = Clock::now(); now < end; now = Clock::now()) {
    if (StopRequested()) return false;
    // Whole milliseconds, rounded up, so that the wait never ends early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - now);
    if (armed) WaitForSingleObject(stopEvent, static_cast<DWORD>(left.count()));
    else Sleep(static_cast<DWORD>(left.count()));
  }
  return !StopRequested();
}

}  // namespace orvik
