#include "cli/OffsetBracket.h"

#include <algorithm>
#include <utility>

namespace orvik {

using namespace std::chrono;

OffsetBracket::Instant OffsetBracket::NextArrival(Instant ready, Duration spacing) {
  if (!known_) return ready;
  const Duration width = Width();
  const Duration step = std::max(spacing, sweepStep_);
  // A sweep goes down from the top, one step at a time, until an answer
  // says the offset is above the point tried; once a step is half the width
  // or more, the middle is tried instead.
  const bool halving = 2 * step >= width;
  Duration point = halving ? Middle() : high_ - step;
  // The checks are a step from the points beside them, so that the one
  // above can go just before the last halving in the same second, and the
  // one below just after it.
  const Duration margin = std::max<Duration>(kCheckMargin, spacing + milliseconds{1});
  checking_ = false;
  if (checks_ == 0 && (narrowed_ || (halving && width <= 2 * kNarrowEnough))) {
    point = high_ + margin;
    checking_ = true;
  } else if (checks_ == 1 && narrowed_) {
    point = low_ - margin;
    checking_ = true;
  }
  // A command reaching the station at t meets its boundary when t + point
  // is a whole second: the first such moment not before `ready`.
  const auto boundary = ceil<seconds>(ready + point);
  return time_point_cast<Instant::duration>(boundary - point);
}

bool OffsetBracket::Take(Instant shownSecond, Instant arrived) {
  if (!Narrow(shownSecond - arrived)) return false;
  if (checking_) ++checks_;
  checking_ = false;
  narrowed_ = narrowed_ || Width() <= kNarrowEnough;
  return true;
}

bool OffsetBracket::Narrow(Duration low) {
  const Duration high = low + seconds{1};
  if (!known_) {
    low_ = low, high_ = high, known_ = true;
    sweepStep_ = Width() / kStepsPerSweep;
    return true;
  }
  // An answer that misses by a few milliseconds is the timing's own
  // error (a wake-up late, a USB frame): the offset is then where the two
  // meet. One that misses by more is a clock that jumped.
  if (low >= high_) {
    if (low - high_ > kTimingError) return false;
    low_ = std::exchange(high_, low);
    return true;
  }
  if (high <= low_) {
    if (low_ - high > kTimingError) return false;
    high_ = std::exchange(low_, high);
    return true;
  }
  // An answer above the point tried ends the sweep: the next goes down
  // what is left in steps of its own.
  if (low > low_) sweepStep_ = (high_ - low) / kStepsPerSweep;
  low_ = std::max(low_, low);
  high_ = std::min(high_, high);
  return true;
}

}  // namespace orvik
