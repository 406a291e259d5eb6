#include "clock/ClockLine.h"

#include <array>
#include <string_view>

#include "text/Cp1251.h"

namespace orvik {

namespace {

constexpr auto kMonday = Cp1251("понедельник");
constexpr auto kTuesday = Cp1251("вторник");
constexpr auto kWednesday = Cp1251("среда");
constexpr auto kThursday = Cp1251("четверг");
constexpr auto kFriday = Cp1251("пятница");
constexpr auto kSaturday = Cp1251("суббота");
constexpr auto kSunday = Cp1251("воскресенье");
constexpr std::array<std::string_view, 7> kWeekdayNames = {kMonday.view(),   kTuesday.view(), kWednesday.view(),
                                                           kThursday.view(), kFriday.view(),  kSaturday.view(),
                                                           kSunday.view()};

}  // namespace

void SetDayText(std::string& dayText, int dayNumber) {
  if (dayNumber >= 1 && dayNumber <= 7) dayText = kWeekdayNames[static_cast<std::size_t>(dayNumber - 1)];
}

std::string BuildClockLine(ClockTexts& texts, const LocalDateTime& time, const LocalDateTime& date,
                           const LocaleFormats& locale, const std::string& longTimeFormat,
                           const std::string& shortDateFormat) {
  // CP1251 holds one byte a character, so the length counts characters.
  texts.TimeText = locale.FormatTime(longTimeFormat, time);
  if (texts.TimeText.size() < 8) texts.TimeText.insert(0, 1, '0');
  texts.DateText = locale.FormatDate(shortDateFormat, date);
  SetDayText(texts.DayText, DayOfTheWeek(date));
  return " Time: " + texts.TimeText + "  Date: " + texts.DateText + " " + texts.DayText;
}

void RefreshClockLine(ClockTexts& texts, const LocaleFormats& locale, ClockDisplay& display) {
  const LocalDateTime time = Now();
  const LocalDateTime date = Now();
  display.SetStatusPanel(2,
                         BuildClockLine(texts, time, date, locale, locale.LongTimeFormat(), locale.ShortDateFormat()));
}

}  // namespace orvik
