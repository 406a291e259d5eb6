#include "keeping/ClockRate.h"

namespace orvik {

using namespace std::chrono;

std::optional<KeptSet> SetToKeep(const StationFacts& facts, const std::optional<KeptSet>& former) {
  if (!facts.setAt) return former;
  KeptSet kept{*facts.setAt, {}};
  if (facts.preciseLanded && facts.precise) kept.offsetAfter = facts.precise->drift;
  return kept;
}

std::optional<double> ClockRate(const StationFacts& facts, const std::optional<KeptSet>& former) {
  // A drift read after this run's own set says nothing of the rate since
  // the one before.
  const std::optional<PreciseReading>& drift = facts.setAt ? facts.preciseBeforeSet : facts.precise;
  if (!former || !drift) return std::nullopt;
  const auto span = drift->measuredAt - former->at;
  if (span < kShortestRateSpan) return std::nullopt;
  return duration<double>(drift->drift - former->offsetAfter).count() / duration<double>(span).count();
}

}  // namespace orvik
