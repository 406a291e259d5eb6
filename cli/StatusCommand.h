#pragma once
// status: how each station stands, from the state the runs keep beside
// their metrics file (report/StationState.h), without touching a station:
// the last run's outcome and its age, the last set, the last precise
// offset with its uncertainty and when it was read, the clock's rate with
// its uncertainty and the readings behind it, and when the fleet's timer
// runs next where the system's scheduler says.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/report/StationState.h"

namespace orvik {

// The table, a line a station under a line of headings, then the timer's
// next run when it is known; as of `now`.
std::string StatusText(const std::vector<StationRecord>& records, std::chrono::system_clock::time_point now,
                       std::optional<std::chrono::system_clock::time_point> nextRun);

// The same as one JSON object: {"stations":[…],"next_run":…}.
std::string StatusJson(const std::vector<StationRecord>& records,
                       std::optional<std::chrono::system_clock::time_point> nextRun);

// Carries out a Status invocation; returns the exit status (0 shown, 1
// the state could not be read, 2 no state file named where there is no
// default).
int RunStatusCommand(const Invocation& invocation);

}  // namespace orvik
