#include <ctime>
#include <stdexcept>

#include <date/tz.h>

#include "system/TimeZone.h"

namespace orvik {

const char kZoneNameExamples[] =
    "UTC or a name of the system's zone database (Europe/Moscow;\n"
    "                Etc/GMT-3 for UTC+3 all year)";

struct TimeZone::Rules {
  const date::time_zone* zone;
};

namespace {

LocalDateTime FieldsOf(std::chrono::sys_time<std::chrono::milliseconds> wall) {
  using namespace std::chrono;
  const auto day = floor<days>(wall);
  const year_month_day date{day};
  const hh_mm_ss<milliseconds> time{wall - day};
  LocalDateTime result;
  result.Year = static_cast<int>(date.year());
  result.Month = static_cast<int>(static_cast<unsigned>(date.month()));
  result.Day = static_cast<int>(static_cast<unsigned>(date.day()));
  result.Hour = static_cast<int>(time.hours().count());
  result.Minute = static_cast<int>(time.minutes().count());
  result.Second = static_cast<int>(time.seconds().count());
  result.Millisecond = static_cast<int>(time.subseconds().count());
  return result;
}

}  // namespace

TimeZone TimeZone::Local() { return TimeZone{}; }

std::optional<TimeZone> TimeZone::Named(const std::string& name) {
  TimeZone zone;
  try {
    zone.rules_ = std::make_shared<Rules>(Rules{date::locate_zone(name)});
  } catch (const std::runtime_error&) {  // the database has no such zone
    return std::nullopt;
  }
  zone.name_ = name;
  return zone;
}

LocalDateTime TimeZone::At(std::chrono::system_clock::time_point instant) const {
  using namespace std::chrono;
  const auto exact = floor<milliseconds>(instant);
  seconds offset{};
  if (rules_) {
    offset = rules_->zone->get_info(date::sys_seconds{floor<seconds>(exact)}).offset;
  } else {
    const std::time_t whole = system_clock::to_time_t(floor<seconds>(exact));
    std::tm local{};
    localtime_r(&whole, &local);
    offset = seconds{local.tm_gmtoff};
  }
  return FieldsOf(exact + offset);
}

}  // namespace orvik
