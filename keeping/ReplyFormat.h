#pragma once
// How a station writes its time in its read-time reply, which the station
// decides and the tool is told (--reply-format): strftime's fields %H %M %S
// (hour, minute, second), %d %m (day, month), %Y (the year, up to 4 digits)
// or %y (two digits, 2000 to 2099), %% for a percent sign, %* for a word to
// skip (a weekday's name: anything up to the next space or the end); any
// other character stands for itself. Each number field takes one or two
// digits, as many as are there.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "system/LocalClock.h"

namespace orvik {

// Why the pattern cannot read a station's time, or nothing when it can: a
// field not listed above, a field twice, or no field for one of hour,
// minute, second, day, month and year.
std::optional<std::string> ReplyFormatProblem(std::string_view pattern);

// The years a station's time is read in: a clock's instant beyond them
// would not fit the computer's time points (nanoseconds from 1970).
inline constexpr int kEarliestYear = 1970;
inline constexpr int kLatestYear = 2199;

struct StationReading {
  std::optional<LocalDateTime> time;  // the station's date and time, to the second, when the reply matched
  std::size_t stoppedAt = 0;          // otherwise the position in the reply where it stopped matching
  std::string wanted;                 // and what the pattern wanted there
};

// A reply that did not match the pattern: its text up to a zero byte
// (CP1251), where and why it stopped matching, and which read it was of a
// measurement that made several (1 for a read alone).
struct ReplyMismatch {
  std::string reply;
  StationReading reading;
  int read = 1;
};

// Reads the reply by a pattern that ReplyFormatProblem accepts. The reply
// may end in spaces, CR, LF or zero bytes that the pattern does not name
// (the bytes of a short reply stay zero). A date that does not exist, or a
// year outside kEarliestYear to kLatestYear, reads as no time.
StationReading ReadStationTime(std::string_view pattern, std::string_view reply);

}  // namespace orvik
