#pragma once
// When to send the set-time frame so that the station receives its last
// byte as the second that the frame names begins. The computer's real-time
// clock is the reference; what is taken off is the frame's own time on the
// 9600-baud line (8.33 ms) and, for a network port, half the round trip
// that the line measured while opening.

#include <chrono>

namespace orvik {

struct SendPlan {
  std::chrono::system_clock::time_point sendAt;  // the moment to write the frame
  std::chrono::system_clock::time_point named;   // the whole second it names
};

// The first whole second after `now` whose moment to send has not passed.
SendPlan PlanAlignedSend(std::chrono::system_clock::time_point now, std::chrono::nanoseconds roundTrip);

// Sleeps until the real-time clock reads `moment`: all but the last few
// milliseconds in one sleep, then the rest measured afresh, so that a long
// sleep's lateness or a clock slewed meanwhile moves the end by no more than
// one wake-up. A moment already past returns at once. A stop of the run
// (StopRequest.h) ends the long sleep: false then, true when the moment
// came.
bool SleepUntilRealTime(std::chrono::system_clock::time_point moment);

}  // namespace orvik
