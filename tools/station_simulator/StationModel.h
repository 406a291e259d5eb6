#pragma once
// What the simulated station makes of the bytes it receives: a set-time
// frame ("D" and 7 field bytes) or a read command ("R"). Any other byte, and
// a frame whose fields are out of range or that stops short, is ignored.

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "system/LocalClock.h"

namespace orvik::simulator {

struct Command {
  enum Kind { SetTime, ReadTime } kind;
  LocalDateTime time{};             // for SetTime
  int weekday = 0;                  // for SetTime, 1 = Monday ... 7 = Sunday
  std::vector<std::uint8_t> bytes;  // the command as received
};

class StationModel {
 public:
  using Clock = std::chrono::steady_clock;

  // A frame whose bytes stop for longer than this is dropped, so that a
  // stray "D" does not swallow the next command.
  static constexpr std::chrono::milliseconds kFrameGap{200};

  // Takes one byte received at `when`; returns the command it completes.
  std::optional<Command> Feed(std::uint8_t byte, Clock::time_point when);

 private:
  std::vector<std::uint8_t> frame_;
  Clock::time_point lastByte_{};
};

}  // namespace orvik::simulator
