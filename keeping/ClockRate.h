#pragma once
// How fast a station's clock wanders: its offset just after its last set,
// and the time of that set, kept from run to run (in the metrics file's kept
// series, StationMetrics.h); a later precise drift then gives its rate.

#include <chrono>
#include <optional>

#include "keeping/PreciseDrift.h"

namespace orvik {

struct KeptSet {
  std::chrono::system_clock::time_point at;  // the second the set's frame named
  std::chrono::nanoseconds offsetAfter{};    // the station's offset just after it
};

// A rate is judged over no less than this: over ten minutes, a drift known
// within 4 ms either way still gives the rate within 7 ppm.
inline constexpr std::chrono::minutes kShortestRateSpan{10};

// What a run leaves as the station's last set: the set it made, at the
// second its aimed frame named (`setAt`), with the offset a precise reading
// measured where it landed (or else taken as none), or else the one kept
// before.
std::optional<KeptSet> SetToKeep(std::optional<std::chrono::system_clock::time_point> setAt,
                                 const std::optional<PreciseReading>& landed, const std::optional<KeptSet>& former);

// The station's clock rate, in seconds gained a second (negative: lost),
// from the set kept before and a precise drift measured since, before any
// later set; nothing without both, or over too short a span.
std::optional<double> ClockRate(const std::optional<PreciseReading>& sinceFormer, const std::optional<KeptSet>& former);

}  // namespace orvik
