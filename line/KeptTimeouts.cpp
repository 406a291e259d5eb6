#include "line/KeptTimeouts.h"

#include <algorithm>

namespace orvik {

namespace {

using std::chrono::milliseconds;

// multiplier x count + constant from now, or none when that is zero.
std::optional<LineClock::time_point> TotalDeadline(milliseconds multiplier, milliseconds constant,
                                                   std::uint32_t count) {
  const milliseconds total = multiplier * count + constant;
  if (total == milliseconds::zero()) return std::nullopt;
  return LineClock::now() + total;
}

}  // namespace

bool TimeoutsKeptLine::GetTimeouts(PortTimeouts& timeouts) {
  timeouts = timeouts_;
  return LineSucceeded();
}

bool TimeoutsKeptLine::SetTimeouts(const PortTimeouts& timeouts) {
  timeouts_ = timeouts;
  return LineSucceeded();
}

ReadDeadlines::ReadDeadlines(const PortTimeouts& timeouts, std::uint32_t count)
    : interval_(timeouts.ReadInterval),
      total_(TotalDeadline(timeouts.ReadTotalMultiplier, timeouts.ReadTotalConstant, count)) {}

void ReadDeadlines::BytesArrived() {
  if (interval_.count() > 0) sinceLastByte_ = LineClock::now() + interval_;
}

std::optional<LineClock::time_point> ReadDeadlines::Next() const {
  if (sinceLastByte_ && (!total_ || *sinceLastByte_ < *total_)) return sinceLastByte_;
  return total_;
}

bool ReadDeadlines::Passed() const {
  const std::optional<LineClock::time_point> next = Next();
  return next && LineClock::now() >= *next;
}

std::optional<LineClock::time_point> WriteDeadline(const PortTimeouts& timeouts, std::uint32_t count) {
  return TotalDeadline(timeouts.WriteTotalMultiplier, timeouts.WriteTotalConstant, count);
}

std::chrono::nanoseconds WaitSlice(std::optional<LineClock::time_point> deadline) {
  constexpr std::chrono::nanoseconds kLongestWait = milliseconds(100);
  if (!deadline) return kLongestWait;
  return std::clamp(std::chrono::duration_cast<std::chrono::nanoseconds>(*deadline - LineClock::now()),
                    std::chrono::nanoseconds::zero(), kLongestWait);
}

}  // namespace orvik
