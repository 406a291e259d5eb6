#pragma once
// The computer's local date and time, split into its fields.

#include <ctime>

namespace orvik {

struct LocalDateTime {
  int Year = 2000;
  int Month = 1;  // 1 to 12
  int Day = 1;    // 1 to 31
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
  int Millisecond = 0;
};

// The local date and time now, from the computer's clock and time zone.
LocalDateTime Now();

// The weekday of the date in the value: 1 = Monday ... 7 = Sunday.
int DayOfTheWeek(const LocalDateTime& value);

// The value as the C library's broken-down local time, its weekday filled
// in and daylight saving time left for the library to work out.
std::tm ToTm(const LocalDateTime& value);

}  // namespace orvik
