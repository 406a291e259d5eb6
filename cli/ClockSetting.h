#pragma once
// What setorvik-cli does with the station's clock once the port is open:
// set it at the right moment in the station's zone, read it and judge its
// drift, and set it only when it has drifted too far. Each step reports as
// the exchanges do, on the terminal display; the caller judges the outcome.

#include <chrono>
#include <optional>

#include "cli/CommandLine.h"
#include "cli/TerminalDisplay.h"
#include "station/SharedState.h"

namespace orvik {

// Whether the computer's clock may be the reference for a set: says to
// `words` when the system reports it unsynchronised (and, with
// --require-synced, when it cannot tell); false when --require-synced
// refuses.
bool ComputerClockAccepted(const Invocation& invocation, StationWords& words);

// The set-time exchange: the frame sent as the next second that can be met
// begins, or at once with --no-align; the date and time in the station's zone.
// Gives how long before the second it names the frame was to be written,
// when it was aimed at one.
std::optional<std::chrono::nanoseconds> SetStationClock(const Invocation& run, const StationOptions& station,
                                                        StationLink& link, TerminalDisplay& display);

enum class DriftJudged { Judged, NoReply, Unmatched };

struct DriftReading {
  DriftJudged outcome = DriftJudged::NoReply;
  std::chrono::milliseconds drift{};  // station minus computer, when judged
  LocalDateTime stationTime{};        // the time the station showed, when judged
};

// The read-time exchange, timed; after the reply line it prints the
// station's time and its drift from the computer, or makes the display's
// own failure say that the reply does not match the pattern. Needs
// --reply-format.
DriftReading ReadStationDrift(const StationOptions& station, StationLink& link, TerminalDisplay& display);

// Says whether the drift read is beyond --max-drift, so that the clock is
// to be set, or within it and left alone.
bool DriftCallsForSetting(const StationOptions& station, std::chrono::milliseconds drift, TerminalDisplay& display);

}  // namespace orvik
