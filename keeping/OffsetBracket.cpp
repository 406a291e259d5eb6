#include "keeping/OffsetBracket.h"

#include <algorithm>

namespace orvik {

using namespace std::chrono;

std::vector<OffsetBracket::Instant> OffsetBracket::PlanRound(Instant ready, Duration spacing) {
  awaited_.clear();
  if (!known_) {
    awaited_.push_back(Aim::Inside);
    return {ready};
  }
  const Duration width = Width();
  // `count` points evenly inside are width / (count + 1) apart: as many as
  // that spacing lets fit, and one, the middle, when not even two do.
  const auto fit = width / std::max(spacing, Duration{1}) - 1;
  const auto count = std::clamp<Duration::rep>(fit, 1, kStepsPerSweep);
  const bool last = narrowed_ || width / (count + 1) <= kNarrowEnough;
  std::vector<Point> points;
  if (!narrowed_)
    for (Duration::rep j = 1; j <= count; ++j) points.push_back({low_ + width * j / (count + 1), ready, Aim::Inside});
  if (last) {
    // The checks are an exchange and more from the points beside them, so
    // that they can share the last round with its point.
    const Duration margin = std::max<Duration>(kCheckMargin, spacing + milliseconds{1});
    // A clock that runs fast has passed the check above once it has gained
    // the margin and the width since the answer that set the lower bound
    // (its offset was at least that bound then); one that runs slow, the
    // check below, against the upper bound.
    if (!checkedAbove_) points.push_back({high_ + margin, std::max(ready, lowSetAt_ + kCheckAfter), Aim::Above});
    if (!checkedBelow_) points.push_back({low_ - margin, std::max(ready, highSetAt_ + kCheckAfter), Aim::Below});
  }
  std::vector<Instant> arrivals;
  for (const Planned& planned : Schedule(points, spacing)) {
    arrivals.push_back(planned.arrival);
    awaited_.push_back(planned.aim);
  }
  return arrivals;
}

std::vector<OffsetBracket::Planned> OffsetBracket::Schedule(const std::vector<Point>& points, Duration spacing) {
  // A command reaching the station at t meets its point p when t + p is a
  // whole second.
  const auto meeting = [](Duration point, time_point<system_clock, seconds> boundary) {
    return time_point_cast<Instant::duration>(boundary - point);
  };
  std::vector<Planned> planned;
  for (const Point& p : points) planned.push_back({meeting(p.offset, ceil<seconds>(p.ready + p.offset)), p.aim});
  const auto byArrival = [](const Planned& a, const Planned& b) { return a.arrival < b.arrival; };
  std::sort(planned.begin(), planned.end(), byArrival);
  const bool spaced = std::adjacent_find(planned.begin(), planned.end(), [&](const Planned& a, const Planned& b) {
                        return b.arrival - a.arrival < spacing;
                      }) == planned.end();
  if (spaced) return planned;
  // Some met in one second and some in the next come too close where the
  // two meet: all behind one boundary, where they are as far apart as the
  // points themselves, the first that the highest point meets once every
  // point is ready.
  Duration highest = points.front().offset;
  Instant ready = points.front().ready;
  for (const Point& p : points) highest = std::max(highest, p.offset), ready = std::max(ready, p.ready);
  const auto boundary = ceil<seconds>(ready + highest);
  planned.clear();
  for (const Point& p : points) planned.push_back({meeting(p.offset, boundary), p.aim});
  std::sort(planned.begin(), planned.end(), byArrival);
  return planned;
}

bool OffsetBracket::Take(Instant shownSecond, Instant arrived) {
  Aim aim = Aim::Inside;
  if (!awaited_.empty()) {
    aim = awaited_.front();
    awaited_.pop_front();
  }
  if (!Narrow(shownSecond - arrived, arrived)) return false;
  checkedAbove_ = checkedAbove_ || aim == Aim::Above;
  checkedBelow_ = checkedBelow_ || aim == Aim::Below;
  narrowed_ = narrowed_ || Width() <= kNarrowEnough;
  return true;
}

bool OffsetBracket::Narrow(Duration low, Instant arrived) {
  const Duration high = low + seconds{1};
  if (!known_) {
    low_ = low, high_ = high, known_ = true;
    lowSetAt_ = highSetAt_ = arrived;
    return true;
  }
  // An answer that misses by a few milliseconds is the timing's own
  // error (a wake-up late, a USB frame): the offset is then where the two
  // meet. One that misses by more is a clock that jumped.
  if (low >= high_) {
    if (low - high_ > kTimingError) return false;
    low_ = std::exchange(high_, low);
    lowSetAt_ = highSetAt_ = arrived;
    return true;
  }
  if (high <= low_) {
    if (low_ - high > kTimingError) return false;
    high_ = std::exchange(low_, high);
    lowSetAt_ = highSetAt_ = arrived;
    return true;
  }
  if (low > low_) low_ = low, lowSetAt_ = arrived;
  if (high < high_) high_ = high, highSetAt_ = arrived;
  return true;
}

}  // namespace orvik
