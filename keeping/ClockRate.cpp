/*
 * Picks the set a run hands on, and divides the offset gained since a former set by the time
 * elapsed.
 */
#include "keeping/ClockRate.h"

namespace orvik {

using namespace std::chrono;

std::optional<KeptSet> SetToKeep(std::optional<system_clock::time_point> setAt,
                                 const std::optional<PreciseReading>& landed, const std::optional<KeptSet>& former) {
  if (!setAt) return former;
  KeptSet kept{*setAt, {}};
  if (landed) kept.offsetAfter = landed->drift;
  return kept;
}

std::optional<double> ClockRate(const std::optional<PreciseReading>& drift, const std::optional<KeptSet>& former) {
  if (!former || !drift) return std::nullopt;
  const auto span = drift->measuredAt - former->at;
  // A set dated after the measurement makes the span negative, which also ends here.
  if (span < kShortestRateSpan) return std::nullopt;
  // An offset grown by 6 ms over 600 s gives 0.00001, or 10 ppm.
  return duration<double>(drift->drift - former->offsetAfter).count() / duration<double>(span).count();
}

}  // namespace orvik
