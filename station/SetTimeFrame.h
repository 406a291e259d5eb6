#pragma once
// The set-time frame: 8 plain unsigned bytes, not BCD and not digits.
//   0  0x44 ("D")
//   1  year - 2000, low 8 bits (1999 travels as 0xFF)
//   2  month 1-12      3  day 1-31
//   4  hour 0-23       5  minute 0-59      6  second 0-59 (milliseconds dropped)
//   7  weekday, 1 = Monday ... 7 = Sunday

#include <cstddef>
#include <cstdint>

#include "station/StationProtocol.h"
#include "system/LocalClock.h"

namespace orvik {

// Writes the frame for the given local date and time into frame[0..7].
void BuildSetTimeFrame(const LocalDateTime& now, std::uint8_t* frame);

}  // namespace orvik
