#include "cli/FleetTimer.h"

namespace orvik {

// A state file is named on Windows (--metrics-file), and the daily task of
// the Task Scheduler serves one port, not a fleet.
std::optional<std::string> FleetMetricsFile() { return std::nullopt; }

std::optional<std::chrono::system_clock::time_point> NextFleetRun() { return std::nullopt; }

}  // namespace orvik
