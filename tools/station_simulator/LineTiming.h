#pragma once
// When each received byte would have finished arriving on a real line.
//
// The pseudo-terminal hands the simulator a whole frame the moment the tool
// writes it, where a 9600-baud line takes 10 bits, 1.04 ms, for each byte:
// a byte is complete 1.04 ms after the previous one was complete or after
// it was sent, whichever is later. The simulator's clock starts from that
// completion, so that it meets the tool as a station on a real line would.
//
// A real line never falls far behind its sender: a writer's port holds a
// few bytes and makes the program wait for the rest. A pseudo-terminal takes
// a megabyte at once, which at the line's pace would reach the station
// seventeen minutes later and hold every command after it back as long. So
// the line is never more than kMostBehind behind what arrived: bytes faster
// than that are taken as a line would drop what it cannot carry.

#include <chrono>

#include "station/LineTime.h"

namespace orvik::simulator {

class LineTiming {
 public:
  using Clock = std::chrono::system_clock;

  // 10 bits (start, 8 data, stop) at the station's speed.
  static constexpr std::chrono::nanoseconds kByteTime = LineTime(1);
  // 64 bytes, eight times the longest command.
  static constexpr std::chrono::nanoseconds kMostBehind{64 * kByteTime};

  // Takes one byte that reached the simulator at `arrived` (the real-time
  // clock at the read that gave it) and returns when it was complete.
  Clock::time_point Complete(Clock::time_point arrived);

 private:
  Clock::time_point lastComplete_{};
};

}  // namespace orvik::simulator
