#pragma once
// The station's drift to a few milliseconds, though it answers in whole
// seconds: a run of its ordinary read commands, each timed to reach the
// station where its answer halves what is still unknown of its offset
// (OffsetBracket.h). Nothing but the read command is sent.

#include <chrono>
#include <string>

#include "cli/TerminalDisplay.h"
#include "station/SharedState.h"
#include "system/LocalClock.h"
#include "system/TimeZone.h"

namespace orvik {

enum class PreciseOutcome {
  Measured,
  NoReply,       // the station did not answer a read, or the line broke: the link's outcome says which
  Unmatched,     // a reply did not match the reply format
  Inconsistent,  // the station's answers cannot all be true of one clock keeping its pace
  Unnarrowed,    // so many reads did not narrow it down, the timing too rough for it
};

struct PreciseReading {
  PreciseOutcome outcome = PreciseOutcome::NoReply;
  std::chrono::nanoseconds drift{};                  // station minus computer, the middle of what is known
  std::chrono::nanoseconds uncertainty{};            // half of what is known: the drift is within this either way
  int reads = 0;                                     // read exchanges made
  std::chrono::nanoseconds took{};                   // from the first command to the last reply
  LocalDateTime stationTime{};                       // what the first reply showed
  std::chrono::system_clock::time_point measuredAt;  // when the last read reached the station
};

// Measures on the link's open port. The first reply is shown as a read
// shows it; a failure is reported on the display (and, for the command
// line's own, in display.shown.ownFailure).
PreciseReading MeasurePreciseDrift(StationLink& link, const std::string& replyFormat, const TimeZone& zone,
                                   TerminalDisplay& display);

}  // namespace orvik
