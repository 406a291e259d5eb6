#pragma once
// How fast a station's clock wanders, from many precise readings of its
// offset rather than two: a straight line fitted by weighted least squares
// through the readings, each weighed by its uncertainty. A set moves the
// clock's offset but not its pace, so the readings between two sets are a
// segment of their own with an offset of its own, and all the segments share
// one rate. A reading that no line through the ones before it explains,
// beyond what the readings and the rate may be off, is a step: something
// else set the clock, or another station is on the port, and the fit starts
// again from that reading, so that nothing of the former clock is taken for
// this one's rate.

#include <chrono>
#include <optional>
#include <vector>

namespace orvik {

// One precise reading of the station's offset.
struct ClockSample {
  std::chrono::system_clock::time_point at;  // when it was read
  std::chrono::nanoseconds offset{};         // station minus computer
  std::chrono::nanoseconds uncertainty{};    // the offset is within this either way
};

// What befell a station's clock, in the order it happened: a reading of
// it, or a set (whose `sample.at` alone counts: the second its frame named).
struct ClockEvent {
  enum Kind { Reading, Set } kind = Reading;
  ClockSample sample;
};

// A segment is judged over no less than this for a rate: over ten minutes,
// an offset known within 4 ms either way still gives the rate within 14 ppm.
inline constexpr std::chrono::minutes kShortestRateSpan{10};

// How far a crystal's rate may wander between readings (with the
// temperature, as it ages) before a reading off the line is taken for a
// step: 1 ppm, 86 ms a day.
inline constexpr double kRateWander = 1e-6;

struct RateFit {
  // Seconds gained a second (negative: lost), and how far either way it may
  // be off: what the readings' own uncertainties allow, or twice the
  // standard error that their scatter about the line shows, whichever is
  // more. Nothing when no segment holds two readings far enough apart.
  std::optional<double> rate;
  double uncertainty = 0;
  int samples = 0;  // readings behind the rate: those of segments of two or more
  // The first reading fitted: the history's, or the last step's.
  std::optional<std::chrono::system_clock::time_point> since;
  int steps = 0;  // steps found in the history
};

// The rate over `events`, oldest first.
RateFit FitClockRate(const std::vector<ClockEvent>& events);

}  // namespace orvik
