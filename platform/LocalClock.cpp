#include "platform/LocalClock.h"

#include <chrono>
#include <ctime>

namespace orvik {

LocalDateTime Now() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  const auto sinceSecond = now - system_clock::from_time_t(seconds);
  LocalDateTime result;
  result.Year = local.tm_year + 1900;
  result.Month = local.tm_mon + 1;
  result.Day = local.tm_mday;
  result.Hour = local.tm_hour;
  result.Minute = local.tm_min;
  result.Second = local.tm_sec;
  result.Millisecond = static_cast<int>(duration_cast<milliseconds>(sinceSecond).count());
  return result;
}

std::tm ToTm(const LocalDateTime& value) {
  std::tm fields{};
  fields.tm_year = value.Year - 1900;
  fields.tm_mon = value.Month - 1;
  fields.tm_mday = value.Day;
  fields.tm_hour = value.Hour;
  fields.tm_min = value.Minute;
  fields.tm_sec = value.Second;
  fields.tm_wday = DayOfTheWeek(value) % 7;  // the C library counts Sunday as 0
  fields.tm_isdst = -1;
  return fields;
}

int DayOfTheWeek(const LocalDateTime& value) {
  using namespace std::chrono;
  const year_month_day date{year{value.Year}, month{static_cast<unsigned>(value.Month)}, day{static_cast<unsigned>(value.Day)}};
  return static_cast<int>(weekday{sys_days{date}}.iso_encoding());
}

}  // namespace orvik
