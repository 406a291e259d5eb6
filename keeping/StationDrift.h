#pragma once
// How far the station's clock has drifted from the computer's, judged from
// the time its read-time reply shows.

#include <chrono>
#include <cstddef>

#include "system/LocalClock.h"
#include "system/TimeZone.h"

namespace orvik {

// When the station read its clock for the reply: the moment the reply's
// last byte arrived, less the reply's own time on the 9600-baud line and,
// for a network port, half the round trip that the line measured.
std::chrono::system_clock::time_point ReplyTakenAt(std::chrono::system_clock::time_point arrived,
                                                   std::size_t replyBytes, std::chrono::nanoseconds roundTrip);

// The station's clock minus the computer's at `taken` (negative: the
// station is behind), the station's date and time read in `zone`. The
// station shows whole seconds, its clock anywhere within the second shown,
// so the middle of that second is taken: the figure is right within half
// a second either way. Where a change of the zone's offset makes the
// station's time stand for two moments, the one nearer `taken` is meant.
std::chrono::milliseconds StationDrift(const LocalDateTime& station, std::chrono::system_clock::time_point taken,
                                       const TimeZone& zone);

}  // namespace orvik
