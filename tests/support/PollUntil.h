#pragma once
// Waiting for something that another process or thread brings about, with
// no event to wait on: the condition is asked again and again until it
// holds or the wait is over, on the monotonic clock.

#include <chrono>
#include <thread>

namespace orvik::testing {

// Whether the condition held within waitMs; it is asked at once, then every
// everyMs (a condition that runs a program of its own is asked less often).
template <typename Condition>
bool PollUntil(int waitMs, Condition condition, int everyMs = 10) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(everyMs));
  }
}

}  // namespace orvik::testing
