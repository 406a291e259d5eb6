#pragma once
// status: how each station stands, from the state the runs keep beside
// their metrics file (report/StationState.h), without touching a station:
// the last run's outcome and its age, the last set, the last precise
// offset with its uncertainty and when it was read, the clock's rate with
// its uncertainty and the readings behind it, and when the fleet's timer
// runs next where the system's scheduler says. With --prometheus URL, the
// same for every station of every site, from the series their metrics
// files left in a Prometheus server (report/PrometheusStatus.h), each
// with its site.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/report/StationState.h"
#include "cli/report/StationStatus.h"

namespace orvik {

// A record of the state file as status shows it, its rate fitted over its
// history.
StationStatus StatusOf(const StationRecord& record);

// The table, a line a station under a line of headings (with the site
// first when `bySite`), then the timer's next run when it is known; as of
// `now`.
std::string StatusText(const std::vector<StationStatus>& stations, std::chrono::system_clock::time_point now,
                       std::optional<std::chrono::system_clock::time_point> nextRun, bool bySite = false);

// The same as one JSON object: {"stations":[…],"next_run_timestamp_seconds":…}.
std::string StatusJson(const std::vector<StationStatus>& stations,
                       std::optional<std::chrono::system_clock::time_point> nextRun, bool bySite = false);

// Carries out a Status invocation; returns the exit status (0 shown, 1
// the state or the server could not be read, 2 no state file named where
// there is no default).
int RunStatusCommand(const Invocation& invocation);

}  // namespace orvik
