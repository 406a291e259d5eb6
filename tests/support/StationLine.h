#pragma once
// The station's line as the tests meet it: the time-outs that OpenComPort
// gives it, the simulated station's time as its read-time reply shows it
// ("HH:MM:SS DD.MM.YYYY Wd", 22 characters), the pause that most tests give
// an exchange, how long a call took, and what a closed handle still does.

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>

#include "line/SerialLine.h"

namespace orvik::testing {

// 10 ms between bytes, 1 ms a byte + 2000 ms in all; a write 1 ms a byte + 10 ms.
inline PortTimeouts StationTimeouts() {
  using namespace std::chrono_literals;
  return {10ms, 1ms, 2000ms, 1ms, 10ms};
}

inline const std::string kStationTimePattern = R"(\d\d:\d\d:\d\d \d\d\.\d\d\.\d{4} [A-Z][a-z])";
inline const std::regex kStationTime(kStationTimePattern);

// An exchange's pause before it reads the reply, in place of the 3 s a user
// waits: the simulator answers within a few milliseconds, and a reply that
// comes later is still waited for by the read's own time-out.
inline constexpr std::chrono::milliseconds kShortPause{50};

inline long MsSince(std::chrono::steady_clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

// A handle closed once: every call on it fails as a bad handle, and so
// does closing it again.
inline void ExpectClosedHandleWorksNoMore(PortHandle handle) {
  std::uint32_t count = 0;
  char byte = 0;
  PortSettings settings;
  EXPECT_FALSE(ReadPort(handle, &byte, 1, count));
  EXPECT_FALSE(WritePort(handle, &byte, 1, count));
  EXPECT_FALSE(DiscardInput(handle));
  EXPECT_FALSE(GetPortSettings(handle, settings));
  EXPECT_EQ(LastPortError().Failure, PortFailure::BadHandle);
  EXPECT_FALSE(ClosePort(handle)) << "closing twice";
}

}  // namespace orvik::testing
