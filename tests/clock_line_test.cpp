// The clock line: its parts, its layout, and the formats of real locales.

#include <gtest/gtest.h>

#include <regex>

#include "clock/ClockLine.h"
#include "platform/Cp1251.h"
#include "tests/support/RecordingDisplay.h"

namespace orvik {
namespace {

const LocalDateTime kFridayMorning{2025, 3, 7, 9, 5, 7, 0};
const LocalDateTime kFridayAfternoon{2025, 3, 7, 14, 5, 7, 0};

std::string Utf8(const std::string& cp1251) { return Cp1251ToUtf8(cp1251); }

TEST(ClockLine, WeekdayNamesAreTheRussianOnesAndOtherNumbersChangeNothing) {
  const char* names[] = {"понедельник", "вторник", "среда", "четверг", "пятница", "суббота", "воскресенье"};
  for (int day = 1; day <= 7; ++day) {
    std::string dayText;
    SetDayText(dayText, day);
    EXPECT_EQ(Utf8(dayText), names[day - 1]) << day;
    EXPECT_EQ(dayText, Utf8ToCp1251(names[day - 1])) << "held as CP1251";
  }
  for (const int day : {0, 8, -1, 100}) {
    std::string dayText = "as it was";
    SetDayText(dayText, day);
    EXPECT_EQ(dayText, "as it was") << day;
  }
}

TEST(ClockLine, AShortTimeGetsALeadingZeroAndTheLineItsBlanks) {
  const LocaleFormats c("C");
  const LocaleFormats us("en_US.UTF-8");
  const struct {
    const LocaleFormats& locale;
    const char* timeFormat;
    LocalDateTime when;
    const char* line;
  } cases[] = {
      // H:mm:ss, the hour without a leading zero: 9:05:07 is 7 characters.
      {c, "%-H:%M:%S", kFridayMorning, " Time: 09:05:07  Date: 07.03.2025 пятница"},
      {c, "%-H:%M:%S", kFridayAfternoon, " Time: 14:05:07  Date: 07.03.2025 пятница"},
      // 12 hours with the designator after: 8 characters or more, no "0".
      {us, "%-I:%M:%S %p", kFridayMorning, " Time: 9:05:07 AM  Date: 07.03.2025 пятница"},
      {us, "%p %-I:%M:%S", kFridayAfternoon, " Time: PM 2:05:07  Date: 07.03.2025 пятница"},
      // Shorter still: one "0" in front, once.
      {c, "%-H:%M", kFridayMorning, " Time: 09:05  Date: 07.03.2025 пятница"},
  };
  for (const auto& c : cases) {
    ClockTexts texts;
    const std::string line = BuildClockLine(texts, c.when, c.when, c.locale, c.timeFormat, "%d.%m.%Y");
    EXPECT_EQ(Utf8(line), c.line) << c.timeFormat;
    EXPECT_EQ(Utf8(texts.DateText), "07.03.2025");
    EXPECT_EQ(Utf8(texts.DayText), "пятница");
  }
}

TEST(ClockLine, ATickAcrossMidnightPairsTheTimeBeforeWithTheDateAfter) {
  const LocaleFormats c("C");
  ClockTexts texts;
  const LocalDateTime beforeMidnight{2025, 3, 7, 23, 59, 59, 999};
  const LocalDateTime nextDay{2025, 3, 8, 0, 0, 0, 0};
  EXPECT_EQ(Utf8(BuildClockLine(texts, beforeMidnight, nextDay, c, "%H:%M:%S", "%d.%m.%Y")),
            " Time: 23:59:59  Date: 08.03.2025 суббота");
}

TEST(ClockLine, RealLocalesGiveTheirOwnFormats) {
  const struct {
    const char* locale;
    const char* timeFormat;
    const char* dateFormat;
    const char* line;
  } cases[] = {
      {"C", "%H:%M:%S", "%m/%d/%y", " Time: 09:05:07  Date: 03/07/25 пятница"},
      {"en_US.UTF-8", "%r", "%m/%d/%Y", " Time: 09:05:07 AM  Date: 03/07/2025 пятница"},
      {"ru_RU.UTF-8", "%T", "%d.%m.%Y", " Time: 09:05:07  Date: 07.03.2025 пятница"},
  };
  for (const auto& c : cases) {
    const LocaleFormats locale(c.locale);
    EXPECT_EQ(locale.LongTimeFormat(), c.timeFormat) << c.locale << " (is it installed?)";
    EXPECT_EQ(locale.ShortDateFormat(), c.dateFormat) << c.locale;
    ClockTexts texts;
    EXPECT_EQ(Utf8(BuildClockLine(texts, kFridayMorning, kFridayMorning, locale, locale.LongTimeFormat(),
                                  locale.ShortDateFormat())),
              c.line)
        << c.locale;
  }
}

TEST(LocaleFormats, LocaleTextBecomesCp1251) {
  const LocaleFormats ru("ru_RU.UTF-8");
  EXPECT_EQ(Utf8(ru.FormatDate("%A", kFridayMorning)), "Пятница");
  EXPECT_EQ(ru.FormatDate("%A", kFridayMorning), "\xCF\xFF\xF2\xED\xE8\xF6\xE0");
  EXPECT_EQ(ru.FormatTime("%H ✓", kFridayMorning), "09 ?") << "a character outside CP1251";
}

TEST(LocaleFormats, ALocaleThatIsNotInstalledFallsBackToC) {
  const LocaleFormats missing("xx_NOWHERE.UTF-8");
  EXPECT_EQ(missing.LongTimeFormat(), "%H:%M:%S");
  EXPECT_EQ(missing.ShortDateFormat(), "%m/%d/%y");
}

TEST(ClockLine, ARefreshShowsTheLocalClockInPanelTwo) {
  const LocaleFormats ru("ru_RU.UTF-8");
  ClockTexts texts;
  testing::RecordingDisplay display;
  RefreshClockLine(texts, ru, display);
  std::string today;
  SetDayText(today, DayOfTheWeek(Now()));
  EXPECT_EQ(texts.DayText, today);
  EXPECT_TRUE(std::regex_match(display.panels[2],
                               std::regex(" Time: \\d\\d:\\d\\d:\\d\\d  Date: \\d\\d\\.\\d\\d\\.\\d{4} " + texts.DayText)))
      << Utf8(display.panels[2]);
  EXPECT_EQ(display.events.size(), 1u);
}

}  // namespace
}  // namespace orvik
