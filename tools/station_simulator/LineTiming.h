#pragma once
// When each received byte would have finished arriving on a real line.
//
// The pseudo-terminal hands the simulator a whole frame the moment the tool
// writes it, where a 9600-baud line takes 10 bits, 1.04 ms, for each byte:
// a byte is complete 1.04 ms after the previous one was complete or after
// it was sent, whichever is later. The simulator's clock starts from that
// completion, so that it meets the tool as a station on a real line would.

#include <chrono>

#include "station/LineTime.h"

namespace orvik::simulator {

class LineTiming {
 public:
  using Clock = std::chrono::system_clock;

  // 10 bits (start, 8 data, stop) at the station's speed.
  static constexpr std::chrono::nanoseconds kByteTime = LineTime(1);

  // Takes one byte that reached the simulator at `arrived` (the real-time
  // clock at the read that gave it) and returns when it was complete.
  Clock::time_point Complete(Clock::time_point arrived);

 private:
  Clock::time_point lastComplete_{};
};

}  // namespace orvik::simulator
