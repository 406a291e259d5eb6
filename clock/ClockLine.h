#pragma once
// The clock line of status panel 2:
//   " Time: " + TimeText + "  Date: " + DateText + " " + DayText
// rebuilt from the computer's local clock once a second.

#include <string>

#include "clock/ClockDisplay.h"
#include "system/LocalClock.h"
#include "system/LocaleFormats.h"

namespace orvik {

// The three parts of the line. DayText keeps its last name when a weekday
// number has none.
struct ClockTexts {
  std::string TimeText;
  std::string DateText;
  std::string DayText;
};

// The weekday name (lower case, CP1251) for 1 = Monday ... 7 = Sunday;
// any other number leaves dayText as it was.
void SetDayText(std::string& dayText, int dayNumber);

// Rebuilds the texts from a time of day and a date in the given
// formats of the locale, and returns the whole line. A time shorter than 8
// characters gets one "0" in front, so that 9:05:07 lines up as 09:05:07.
std::string BuildClockLine(ClockTexts& texts, const LocalDateTime& time, const LocalDateTime& date,
                           const LocaleFormats& locale, const std::string& longTimeFormat,
                           const std::string& shortDateFormat);

// Reads the clock, time first and date second, each by its own call, and
// shows the line in status panel 2 in the locale's own formats.
void RefreshClockLine(ClockTexts& texts, const LocaleFormats& locale, ClockDisplay& display);

}  // namespace orvik
