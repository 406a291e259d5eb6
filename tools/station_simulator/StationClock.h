#pragma once
// The simulated station's clock.
//
// A station's clock knows no time zone: it counts on from the date and time
// it was last given, at the pace of the computer's real-time clock. It is
// given a time by a set-time frame, whose second it starts at the moment
// the frame takes effect, and before any frame it runs off the computer's
// local time by the drift it was started with. It runs at the computer's
// pace or, given a rate, that many parts per million faster.

#include <chrono>
#include <string>

#include "system/LocalClock.h"

namespace orvik::simulator {

class StationClock {
 public:
  using Clock = std::chrono::system_clock;

  // The clock at `start`: the computer's local time then, plus `drift`;
  // it gains `ratePpm` millionths of a second each second (negative: loses).
  StationClock(Clock::time_point start, Clock::duration drift, double ratePpm = 0);

  // Sets the clock to the frame's time at the moment `takesEffect`.
  // Returns how far the frame was off: the moment its fields name, read in
  // the local time zone, minus `completed`, when its last byte was
  // complete; positive when the frame was ahead of the true time.
  Clock::duration Set(const LocalDateTime& frame, Clock::time_point completed, Clock::time_point takesEffect);

  // The clock minus the computer's local time at the true time `at`
  // (negative: behind), to the nanosecond, as no reply shows it.
  Clock::duration Offset(Clock::time_point at) const;

  // What the clock shows at the true time `at`: "HH:MM:SS DD.MM.YYYY Wd",
  // exactly 22 characters, the seconds truncated and Wd the English
  // two-letter weekday.
  std::string Text(Clock::time_point at) const;

 private:
  std::chrono::local_time<Clock::duration> At(Clock::time_point at) const;

  // The clock showed `shown_` at the true time `since_`.
  std::chrono::local_time<Clock::duration> shown_;
  Clock::time_point since_;
  double rate_;  // seconds it gains a second
};

}  // namespace orvik::simulator
