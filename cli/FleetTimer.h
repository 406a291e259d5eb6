#pragma once
// Where the fleet's daily runs keep their state on this system, and when the
// system's scheduler runs them next, for `status`. Each system implements
// this header: FleetTimerPosix.cpp asks systemd of the package's timer,
// FleetTimerWin32.cpp knows of no fleet's unit and says nothing.

#include <chrono>
#include <optional>
#include <string>

namespace orvik {

// The metrics file that the fleet's unit writes, beside which its state
// lies; nothing where the package installs no fleet's unit.
std::optional<std::string> FleetMetricsFile();

// When the fleet's timer runs next, as the system's service manager says;
// nothing when there is none, the timer is not active, or the manager does
// not answer within a second.
std::optional<std::chrono::system_clock::time_point> NextFleetRun();

}  // namespace orvik
