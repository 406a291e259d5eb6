// The clock line in the POSIX locales that only this system has.

#include <gtest/gtest.h>

#include "clock/ClockLine.h"
#include "text/Cp1251.h"

namespace orvik {
namespace {

TEST(LocaleFormats, TheCLocaleAndOneThatIsNotInstalledGiveTheCFormats) {
  for (const char* name : {"C", "xx_NOWHERE.UTF-8"}) {
    const LocaleFormats locale(name);
    EXPECT_EQ(locale.LongTimeFormat(), "%H:%M:%S") << name;
    EXPECT_EQ(locale.ShortDateFormat(), "%m/%d/%y") << name;
    const LocalDateTime fridayMorning{2025, 3, 7, 9, 5, 7, 0};
    ClockTexts texts;
    EXPECT_EQ(Cp1251ToUtf8(BuildClockLine(texts, fridayMorning, fridayMorning, locale, locale.LongTimeFormat(),
                                          locale.ShortDateFormat())),
              " Time: 09:05:07  Date: 03/07/25 пятница")
        << name;
  }
}

}  // namespace
}  // namespace orvik
