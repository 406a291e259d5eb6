#pragma once
// What a run did to the station's clock, for the run log and the metrics:
// set it, or left it as it was because --max-drift found the drift within
// bounds; and whether the drift it read still says how the clock stands.

#include <optional>

#include "cli/CommandLine.h"
#include "cli/StationRun.h"

namespace orvik {

enum class ClockChange { Set, Left };

// Nothing for a read, or for a set that failed (the frame may or may not
// have reached the station then).
inline std::optional<ClockChange> ClockChangeOf(const Invocation& run, const StationOptions& station,
                                                const StationResult& result) {
  if (!run.set || !result.done) return std::nullopt;
  // With --max-drift the drift read first is kept only when it called for setting.
  if (station.maxDrift && !result.facts.driftBeforeSet) return ClockChange::Left;
  return ClockChange::Set;
}

// True when the run's last exchange was the reading that gave its drift:
// false when it read none, or set the clock after the reading without
// reading it again.
inline bool DriftStillHolds(const Invocation& run, const StationResult& result) {
  return result.facts.drift && !(result.facts.driftBeforeSet && !run.verify);
}

}  // namespace orvik
