#include "StationClock.h"

#include <cstdio>
#include <ctime>

namespace orvik::simulator {

void StationClock::Set(const LocalDateTime& t) {
  std::tm fields = ToTm(t);
  offset_ = std::chrono::system_clock::from_time_t(std::mktime(&fields)) - std::chrono::system_clock::now();
}

std::string StationClock::Text() const {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() + offset_);
  std::tm local{};
  localtime_r(&now, &local);
  static const char* const kDays[] = {"Su", "Mo", "Tu", "We", "Th", "Fr", "Sa"};
  char text[64];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d %02d.%02d.%04d %s", local.tm_hour, local.tm_min, local.tm_sec,
                local.tm_mday, local.tm_mon + 1, (local.tm_year + 1900) % 10000, kDays[local.tm_wday]);
  return text;
}

}  // namespace orvik::simulator
