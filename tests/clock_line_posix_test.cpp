// The clock line in real POSIX locales, with their strftime formats.

#include <gtest/gtest.h>

#include "clock/ClockLine.h"
#include "text/Cp1251.h"

namespace orvik {
namespace {

const LocalDateTime kFridayMorning{2025, 3, 7, 9, 5, 7, 0};

std::string Utf8(const std::string& cp1251) { return Cp1251ToUtf8(cp1251); }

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

}  // namespace
}  // namespace orvik
