#include "system/LocalClock.h"

#include <chrono>

namespace orvik {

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
  const year_month_day date{year{value.Year}, month{static_cast<unsigned>(value.Month)},
                            day{static_cast<unsigned>(value.Day)}};
  return static_cast<int>(weekday{sys_days{date}}.iso_encoding());
}

}  // namespace orvik
