#pragma once
// How fast a station's clock wanders: its offset just after its last set,
// and the time of that set, kept from run to run (in the metrics file's kept
// series, StationMetrics.h); a later precise drift then gives its rate.

#include <chrono>
#include <optional>

#include "cli/StationRun.h"

namespace orvik {

struct KeptSet {
  std::chrono::system_clock::time_point at;  // the second the set's frame named
  std::chrono::nanoseconds offsetAfter{};    // the station's offset just after it
};

// A rate is judged over no less than this: over ten minutes, a drift known
// within 4 ms either way still gives the rate within 7 ppm.
inline constexpr std::chrono::minutes kShortestRateSpan{10};

// What the run leaves as the station's last set: the set it made (its
// offset after it measured where it landed, or else taken as none, where it
// was aimed), or else the one kept before.
std::optional<KeptSet> SetToKeep(const StationFacts& facts, const std::optional<KeptSet>& former);

// The station's clock rate, in seconds gained a second (negative: lost),
// from the set kept before this run and a precise drift this run measured
// before any set it made; nothing without both, or over too short a span.
std::optional<double> ClockRate(const StationFacts& facts, const std::optional<KeptSet>& former);

}  // namespace orvik
