#pragma once
// The time-outs of the lines that keep them themselves (terminal devices,
// network ports; the COM port driver keeps its own), and what they mean for
// one read or write, as deadlines on the monotonic clock. SerialLine.h says
// what each time-out means; a read's total bound is computed once, at its
// start, so that a stream of bytes never stretches it.

#include <chrono>
#include <cstdint>
#include <optional>

#include "line/PortLine.h"

namespace orvik {

using LineClock = std::chrono::steady_clock;

// A line whose time-outs are kept here, for its own reads and writes.
class TimeoutsKeptLine : public PortLine {
 public:
  bool GetTimeouts(PortTimeouts& timeouts) override;
  bool SetTimeouts(const PortTimeouts& timeouts) override;

 protected:
  PortTimeouts timeouts_;
};

// The deadlines of one read of `count` bytes.
class ReadDeadlines {
 public:
  ReadDeadlines(const PortTimeouts& timeouts, std::uint32_t count);

  // Bytes have arrived: the interval bound starts again from now.
  void BytesArrived();

  // The nearer of the two bounds, or none when neither applies.
  std::optional<LineClock::time_point> Next() const;

  // Whether the read is over by its time-outs.
  bool Passed() const;

 private:
  std::chrono::milliseconds interval_;
  std::optional<LineClock::time_point> total_;
  std::optional<LineClock::time_point> sinceLastByte_;  // set once a byte has arrived
};

// The deadline of one write of `count` bytes, or none without a bound.
std::optional<LineClock::time_point> WriteDeadline(const PortTimeouts& timeouts, std::uint32_t count);

// How long one of the system's waits (poll, select) towards the deadline
// may be: what is left of it, but never more than 100 ms, and 100 ms when
// there is no deadline. Linux lets a wait end up to 0.1 % of its length
// late (2 ms on a 2 s read), so a long wait is made of short ones, which
// keeps the lateness to a tenth of a millisecond; every caller loops and
// waits again for what is left.
std::chrono::nanoseconds WaitSlice(std::optional<LineClock::time_point> deadline);

}  // namespace orvik
