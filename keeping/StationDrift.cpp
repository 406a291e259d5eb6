#include "keeping/StationDrift.h"

#include "station/LineTime.h"

namespace orvik {

namespace {

using namespace std::chrono;

// A date and time as a count from 1970 as if it were UTC, so that two of
// them subtract.
sys_time<milliseconds> WallTime(const LocalDateTime& t) {
  const sys_days date{year{t.Year} / month{static_cast<unsigned>(t.Month)} / day{static_cast<unsigned>(t.Day)}};
  return date + hours{t.Hour} + minutes{t.Minute} + seconds{t.Second} + milliseconds{t.Millisecond};
}

// The zone's clock minus UTC at the instant.
milliseconds OffsetAt(const TimeZone& zone, sys_time<milliseconds> instant) {
  return WallTime(zone.At(instant)) - instant;
}

}  // namespace

system_clock::time_point ReplyTakenAt(system_clock::time_point arrived, std::size_t replyBytes, nanoseconds roundTrip) {
  return arrived - duration_cast<system_clock::duration>(LineTime(replyBytes) + roundTrip / 2);
}

milliseconds StationDrift(const LocalDateTime& station, system_clock::time_point taken, const TimeZone& zone) {
  const sys_time<milliseconds> reference = floor<milliseconds>(taken);
  LocalDateTime whole = station;
  whole.Millisecond = 0;
  const sys_time<milliseconds> shown = WallTime(whole) + milliseconds{500};
  // The station's time is an instant by one of the zone's offsets: the one
  // in force now or, across a change, the one in force then.
  const sys_time<milliseconds> byNow = shown - OffsetAt(zone, reference);
  const sys_time<milliseconds> byThen = shown - OffsetAt(zone, byNow);
  const auto holds = [&](sys_time<milliseconds> instant) { return shown - OffsetAt(zone, instant) == instant; };
  const auto distance = [&](sys_time<milliseconds> instant) { return abs(instant - reference); };
  sys_time<milliseconds> instant = byNow;
  if (holds(byThen) && (!holds(byNow) || distance(byThen) < distance(byNow))) instant = byThen;
  return instant - reference;
}

}  // namespace orvik
