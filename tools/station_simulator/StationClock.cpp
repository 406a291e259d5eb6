#include "tools/station_simulator/StationClock.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>

namespace orvik::simulator {

namespace {

using namespace std::chrono;
using LocalTime = local_time<StationClock::Clock::duration>;

LocalTime LocalOf(StationClock::Clock::time_point at) {
  const sys_seconds whole = floor<seconds>(at);
  const std::time_t t = StationClock::Clock::to_time_t(whole);
  std::tm fields{};
  localtime_r(&t, &fields);
  const year_month_day date{year{fields.tm_year + 1900}, month{static_cast<unsigned>(fields.tm_mon + 1)},
                            day{static_cast<unsigned>(fields.tm_mday)}};
  return local_days{date} + hours{fields.tm_hour} + minutes{fields.tm_min} + seconds{fields.tm_sec} + (at - whole);
}

LocalTime LocalOf(const LocalDateTime& t) {
  // A day past the month's end counts on into the next month, as the C
  // library reads it too.
  const year_month_day date{year{t.Year}, month{static_cast<unsigned>(t.Month)}, day{static_cast<unsigned>(t.Day)}};
  return local_days{date} + hours{t.Hour} + minutes{t.Minute} + seconds{t.Second} + milliseconds{t.Millisecond};
}

bool Names(const std::tm& fields, const LocalDateTime& t) {
  return fields.tm_year + 1900 == t.Year && fields.tm_mon + 1 == t.Month && fields.tm_mday == t.Day &&
         fields.tm_hour == t.Hour && fields.tm_min == t.Minute && fields.tm_sec == t.Second;
}

// The moment that a local date and time names in the local time zone. A
// time named twice, in the hour when the clocks go back, is taken as the
// one nearer `near`, the true time it arrived at: the two are an hour apart,
// and a sender a second or so off meant the nearer one. A time the clocks
// skip, and a day past the month's end, are read as the C library reads them.
StationClock::Clock::time_point MomentOf(const LocalDateTime& t, StationClock::Clock::time_point near) {
  const std::time_t nearSeconds = StationClock::Clock::to_time_t(near);
  std::optional<std::time_t> best;
  for (const int daylightSaving : {0, 1}) {
    std::tm fields = ToTm(t);
    fields.tm_isdst = daylightSaving;
    const std::time_t candidate = std::mktime(&fields);
    std::tm back{};
    if (!localtime_r(&candidate, &back) || !Names(back, t)) continue;
    if (!best || std::llabs(candidate - nearSeconds) < std::llabs(*best - nearSeconds)) best = candidate;
  }
  if (!best) {
    std::tm fields = ToTm(t);
    best = std::mktime(&fields);
  }
  return StationClock::Clock::from_time_t(*best) + milliseconds{t.Millisecond};
}

}  // namespace

StationClock::StationClock(Clock::time_point start, Clock::duration drift, double ratePpm)
    : shown_(LocalOf(start) + drift), since_(start), rate_(ratePpm * 1e-6) {}

StationClock::Clock::duration StationClock::Set(const LocalDateTime& frame, Clock::time_point completed,
                                                Clock::time_point takesEffect) {
  shown_ = LocalOf(frame);
  since_ = takesEffect;
  return MomentOf(frame, completed) - completed;
}

LocalTime StationClock::At(Clock::time_point at) const {
  const auto passed = at - since_;
  return shown_ + passed + duration_cast<Clock::duration>(duration<double, Clock::period>(passed) * rate_);
}

StationClock::Clock::duration StationClock::Offset(Clock::time_point at) const { return At(at) - LocalOf(at); }

std::string StationClock::Text(Clock::time_point at) const {
  const local_seconds now = floor<seconds>(At(at));
  const local_days today = floor<days>(now);
  const year_month_day date{today};
  const hh_mm_ss time{now - today};
  static const char* const kDays[] = {"Su", "Mo", "Tu", "We", "Th", "Fr", "Sa"};
  char text[64];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d %02u.%02u.%04d %s", static_cast<int>(time.hours().count()),
                static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()),
                static_cast<unsigned>(date.day()), static_cast<unsigned>(date.month()),
                static_cast<int>(date.year()) % 10000, kDays[weekday{today}.c_encoding()]);
  return text;
}

}  // namespace orvik::simulator
