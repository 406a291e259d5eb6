// The clock line: its parts and its layout, and real locales' formats, each
// system's spelt in its own language. What only one system has:
// clock_line_posix_test.cpp and clock_line_win32_test.cpp.

#include <gtest/gtest.h>

#include <ctime>
#include <regex>

#include "clock/ClockLine.h"
#include "tests/support/RecordingDisplay.h"
#include "text/Cp1251.h"

namespace orvik {
namespace {

const LocalDateTime kFridayMorning{2025, 3, 7, 9, 5, 7, 0};
const LocalDateTime kFridayAfternoon{2025, 3, 7, 14, 5, 7, 0};

// A locale name or a format as each system spells it: strftime formats on
// POSIX, the pictures of the regional settings on Windows.
struct Native {
  const char* posix;
  const char* windows;
  std::string operator()() const {
#ifdef _WIN32
    return windows;
#else
    return posix;
#endif
  }
};

const Native kEnglish{"en_US.UTF-8", "en-US"};
const Native kRussian{"ru_RU.UTF-8", "ru-RU"};
const Native kDayMonthYear{"%d.%m.%Y", "dd.MM.yyyy"};

TEST(ClockLine, WeekdayNamesAreTheRussianOnesAndOtherNumbersChangeNothing) {
  const char* names[] = {"понедельник", "вторник", "среда", "четверг", "пятница", "суббота", "воскресенье"};
  for (int day = 1; day <= 7; ++day) {
    std::string dayText;
    SetDayText(dayText, day);
    EXPECT_EQ(Cp1251ToUtf8(dayText), names[day - 1]) << day;
    EXPECT_EQ(dayText, Utf8ToCp1251(names[day - 1])) << "held as CP1251";
  }
  for (const int day : {0, 8, -1, 100}) {
    std::string dayText = "as it was";
    SetDayText(dayText, day);
    EXPECT_EQ(dayText, "as it was") << day;
  }
}

TEST(ClockLine, AShortTimeGetsALeadingZeroAndTheLineItsBlanks) {
  const LocaleFormats locale(kEnglish());
  const struct {
    Native timeFormat;
    LocalDateTime when;
    const char* line;
  } cases[] = {
      // The hour without a leading zero: 9:05:07 is 7 characters.
      {{"%-H:%M:%S", "H:mm:ss"}, kFridayMorning, " Time: 09:05:07  Date: 07.03.2025 пятница"},
      {{"%-H:%M:%S", "H:mm:ss"}, kFridayAfternoon, " Time: 14:05:07  Date: 07.03.2025 пятница"},
      // 12 hours with the designator after: 8 characters or more, no "0".
      {{"%-I:%M:%S %p", "h:mm:ss tt"}, kFridayMorning, " Time: 9:05:07 AM  Date: 07.03.2025 пятница"},
      {{"%p %-I:%M:%S", "tt h:mm:ss"}, kFridayAfternoon, " Time: PM 2:05:07  Date: 07.03.2025 пятница"},
      // Shorter still: one "0" in front, once.
      {{"%-H:%M", "H:mm"}, kFridayMorning, " Time: 09:05  Date: 07.03.2025 пятница"},
  };
  for (const auto& c : cases) {
    ClockTexts texts;
    const std::string line = BuildClockLine(texts, c.when, c.when, locale, c.timeFormat(), kDayMonthYear());
    EXPECT_EQ(Cp1251ToUtf8(line), c.line) << c.timeFormat();
    EXPECT_EQ(Cp1251ToUtf8(texts.DateText), "07.03.2025");
    EXPECT_EQ(Cp1251ToUtf8(texts.DayText), "пятница");
  }
}

TEST(ClockLine, ATickAcrossMidnightPairsTheTimeBeforeWithTheDateAfter) {
  const LocaleFormats locale(kEnglish());
  ClockTexts texts;
  const LocalDateTime beforeMidnight{2025, 3, 7, 23, 59, 59, 999};
  const LocalDateTime nextDay{2025, 3, 8, 0, 0, 0, 0};
  const Native hms{"%H:%M:%S", "HH:mm:ss"};
  EXPECT_EQ(Cp1251ToUtf8(BuildClockLine(texts, beforeMidnight, nextDay, locale, hms(), kDayMonthYear())),
            " Time: 23:59:59  Date: 08.03.2025 суббота");
}

TEST(ClockLine, RealLocalesGiveTheirOwnFormats) {
  const struct {
    Native locale;
    Native timePattern;  // a regular expression: wine's Russian says HH:mm:ss where Windows says H:mm:ss
    Native dateFormat;
    Native line;
  } cases[] = {
      {kRussian,
       {"%T", "HH?:mm:ss"},
       kDayMonthYear,
       {" Time: 09:05:07  Date: 07.03.2025 пятница", " Time: 09:05:07  Date: 07.03.2025 пятница"}},
      {kEnglish,
       {"%r", "h:mm:ss tt"},
       {"%m/%d/%Y", "M/d/yyyy"},
       {" Time: 09:05:07 AM  Date: 03/07/2025 пятница", " Time: 9:05:07 AM  Date: 3/7/2025 пятница"}},
  };
  for (const auto& c : cases) {
    const LocaleFormats locale(c.locale());
    EXPECT_TRUE(std::regex_match(locale.LongTimeFormat(), std::regex(c.timePattern())))
        << c.locale() << " (is it installed?): " << locale.LongTimeFormat();
    EXPECT_EQ(locale.ShortDateFormat(), c.dateFormat()) << c.locale();
    ClockTexts texts;
    EXPECT_EQ(Cp1251ToUtf8(BuildClockLine(texts, kFridayMorning, kFridayMorning, locale, locale.LongTimeFormat(),
                                          locale.ShortDateFormat())),
              c.line())
        << c.locale();
  }
}

TEST(LocaleFormats, LocaleTextBecomesCp1251) {
  const LocaleFormats ru(kRussian());
  const Native weekday{"%A", "dddd"};
  const Native friday{"Пятница", "пятница"};
  EXPECT_EQ(Cp1251ToUtf8(ru.FormatDate(weekday(), kFridayMorning)), friday());
  const Native outside{"%H ✓", "HH '✓'"};
  EXPECT_EQ(ru.FormatTime(outside(), kFridayMorning), "09 ?") << "a character outside CP1251";
}

// Today's weekday by the C library's own clock, not by the code under test.
int WeekdayNumberToday() {
  const std::time_t now = std::time(nullptr);
  return (std::localtime(&now)->tm_wday + 6) % 7 + 1;
}

TEST(ClockLine, ARefreshShowsTheLocalClockInPanelTwo) {
  const char* names[] = {"понедельник", "вторник", "среда", "четверг", "пятница", "суббота", "воскресенье"};
  const LocaleFormats ru(kRussian());
  ClockTexts texts;
  testing::RecordingDisplay display;
  RefreshClockLine(texts, ru, display);
  const std::string today = names[WeekdayNumberToday() - 1];
  EXPECT_EQ(Cp1251ToUtf8(texts.DayText), today);
  EXPECT_TRUE(std::regex_match(Cp1251ToUtf8(display.panels[2]),
                               std::regex(" Time: \\d\\d:\\d\\d:\\d\\d  Date: \\d\\d\\.\\d\\d\\.\\d{4} " + today)))
      << Cp1251ToUtf8(display.panels[2]);
  EXPECT_EQ(display.events.size(), 1u);
}

}  // namespace
}  // namespace orvik
