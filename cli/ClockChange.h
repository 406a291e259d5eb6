#pragma once
// What a set run did to the station's clock, for the run log and the
// metrics: set it, or left it as it was because --max-drift found the
// drift within bounds.

#include <optional>

#include "cli/CommandLine.h"
#include "cli/StationRun.h"

namespace orvik {

enum class ClockChange { Set, Left };

// Nothing for a read, or for a set that failed (the frame may or may not
// have reached the station then).
inline std::optional<ClockChange> ClockChangeOf(const Invocation& station, const StationResult& result) {
  if (!station.set || !result.done) return std::nullopt;
  // With --max-drift the drift read first is kept only when it called for setting.
  if (station.maxDrift && !result.facts.driftBeforeSet) return ClockChange::Left;
  return ClockChange::Set;
}

}  // namespace orvik
