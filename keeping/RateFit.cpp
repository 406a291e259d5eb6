#include "keeping/RateFit.h"

#include <algorithm>
#include <cmath>

namespace orvik {

namespace {

using namespace std::chrono;

// A reading in seconds from the history's first event; its uncertainty
// never taken as nothing, so that a reading claiming to be exact does not
// outweigh all the others without end.
struct Point {
  double t = 0;
  double y = 0;
  double u = 0;
  double Weight() const { return 1 / (u * u); }
};

constexpr double kLeastUncertainty = 1e-6;

using Segment = std::vector<Point>;

// A segment's weighted middle: the time, the offset and how far that
// offset may be off.
struct Middle {
  double t = 0;
  double y = 0;
  double u = 0;
};

Middle MiddleOf(const Segment& segment) {
  double sw = 0, st = 0, sy = 0, su = 0;
  for (const Point& p : segment) {
    sw += p.Weight();
    st += p.Weight() * p.t;
    sy += p.Weight() * p.y;
    su += p.Weight() * p.u;
  }
  return {st / sw, sy / sw, su / sw};
}

struct Line {
  std::optional<double> rate;
  double uncertainty = 0;
  int samples = 0;
};

// One rate for every segment, each with an offset of its own: the slope
// that least squares give through each segment's readings about its middle.
// The slope is a sum of the offsets read, each by its coefficient, so the
// readings' uncertainties bound it by the sum of each coefficient's share.
Line FitLine(const std::vector<Segment>& segments) {
  double stt = 0, sty = 0, longest = 0;
  int samples = 0, fitted = 0;
  for (const Segment& segment : segments) {
    if (segment.size() < 2) continue;
    const Middle m = MiddleOf(segment);
    for (const Point& p : segment) {
      stt += p.Weight() * (p.t - m.t) * (p.t - m.t);
      sty += p.Weight() * (p.t - m.t) * (p.y - m.y);
    }
    samples += static_cast<int>(segment.size());
    ++fitted;
    longest = std::max(longest, segment.back().t - segment.front().t);
  }
  Line line;
  if (samples == 0 || !(stt > 0) || longest < duration<double>(kShortestRateSpan).count()) return line;
  const double rate = sty / stt;
  double bound = 0, chi2 = 0;
  for (const Segment& segment : segments) {
    if (segment.size() < 2) continue;
    const Middle m = MiddleOf(segment);
    for (const Point& p : segment) {
      bound += std::abs(p.Weight() * (p.t - m.t) / stt) * p.u;
      const double residual = p.y - m.y - rate * (p.t - m.t);
      chi2 += p.Weight() * residual * residual;
    }
  }
  const int freedom = samples - fitted - 1;
  const double scattered = freedom > 0 ? 2 * std::sqrt(chi2 / freedom / stt) : 0;
  line.rate = rate;
  line.uncertainty = std::max(bound, scattered);
  line.samples = samples;
  return line;
}

// Whether the reading lies off the line through the current segment beyond
// what it, the segment's middle, the rate and the rate's wander may be off.
bool IsStep(const Point& p, const Segment& current, const Line& line) {
  if (current.empty() || !line.rate) return false;
  const Middle m = MiddleOf(current);
  const double predicted = m.y + *line.rate * (p.t - m.t);
  const double allowed = p.u + m.u + std::abs(p.t - m.t) * (line.uncertainty + kRateWander);
  return std::abs(p.y - predicted) > allowed;
}

}  // namespace

RateFit FitClockRate(const std::vector<ClockEvent>& events) {
  RateFit fit;
  if (events.empty()) return fit;
  const system_clock::time_point origin = events.front().sample.at;
  std::vector<Segment> segments;
  std::optional<system_clock::time_point> since;
  bool setBefore = true;
  for (const ClockEvent& event : events) {
    if (event.kind == ClockEvent::Set) {
      setBefore = true;
      continue;
    }
    const ClockSample& s = event.sample;
    const Point p{duration<double>(s.at - origin).count(), duration<double>(s.offset).count(),
                  std::max(duration<double>(s.uncertainty).count(), kLeastUncertainty)};
    if (!setBefore && IsStep(p, segments.back(), FitLine(segments))) {
      segments.clear();
      since.reset();
      ++fit.steps;
      setBefore = true;
    }
    if (setBefore) segments.emplace_back();
    segments.back().push_back(p);
    if (!since) since = s.at;
    setBefore = false;
  }
  const Line line = FitLine(segments);
  fit.rate = line.rate;
  fit.uncertainty = line.uncertainty;
  fit.samples = line.rate ? line.samples : 0;
  fit.since = since;
  return fit;
}

}  // namespace orvik
