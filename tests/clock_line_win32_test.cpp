// The clock line in real Windows locales, with the pictures of their
// regional settings, and the user's own settings read afresh.

#include <windows.h>

#include <gtest/gtest.h>

#include <regex>

#include "clock/ClockLine.h"
#include "text/Cp1251.h"

namespace orvik {
namespace {

const LocalDateTime kFridayMorning{2025, 3, 7, 9, 5, 7, 0};

std::string Utf8(const std::string& cp1251) { return Cp1251ToUtf8(cp1251); }

// Windows gives Russian the long time format H:mm:ss; wine, which takes
// its locales from the Unicode CLDR, gives HH:mm:ss. The line is the same.
TEST(ClockLine, RealLocalesGiveTheirOwnFormats) {
  const struct {
    const char* locale;
    const char* timeFormat;  // a pattern
    const char* dateFormat;
    const char* line;
  } cases[] = {
      {"ru-RU", "HH?:mm:ss", "dd.MM.yyyy", " Time: 09:05:07  Date: 07.03.2025 пятница"},
      {"en-US", "h:mm:ss tt", "M/d/yyyy", " Time: 9:05:07 AM  Date: 3/7/2025 пятница"},
  };
  for (const auto& c : cases) {
    const LocaleFormats locale(c.locale);
    EXPECT_TRUE(std::regex_match(locale.LongTimeFormat(), std::regex(c.timeFormat))) << locale.LongTimeFormat();
    EXPECT_EQ(locale.ShortDateFormat(), c.dateFormat) << c.locale;
    ClockTexts texts;
    EXPECT_EQ(Utf8(BuildClockLine(texts, kFridayMorning, kFridayMorning, locale, locale.LongTimeFormat(),
                                  locale.ShortDateFormat())),
              c.line)
        << c.locale;
  }
}

TEST(LocaleFormats, LocaleTextBecomesCp1251) {
  const LocaleFormats ru("ru-RU");
  EXPECT_EQ(Utf8(ru.FormatDate("dddd", kFridayMorning)), "пятница");
  EXPECT_EQ(ru.FormatDate("dddd", kFridayMorning), "\xEF\xFF\xF2\xED\xE8\xF6\xE0");
  EXPECT_EQ(ru.FormatTime("HH '\xE2\x9C\x93'", kFridayMorning), "09 ?") << "a character outside CP1251";
}

// The user's regional settings, changed for a test and put back after it.
// Tests that read the user's settings hold the ctest lock
// wine_user_regional_settings while they run.
class UserSettings : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_GT(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIMEFORMAT, saved_, 80), 0); }
  void TearDown() override { SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIMEFORMAT, saved_); }

 private:
  wchar_t saved_[80] = {};
};

TEST_F(UserSettings, EveryNewLocaleFormatsReadsThemAfresh) {
  ASSERT_TRUE(SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIMEFORMAT, L"HH:mm:ss"));
  const LocaleFormats before("");
  EXPECT_EQ(before.LongTimeFormat(), "HH:mm:ss");

  ASSERT_TRUE(SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIMEFORMAT, L"H.mm.ss"));
  const LocaleFormats after("");
  EXPECT_EQ(after.LongTimeFormat(), "H.mm.ss");
  EXPECT_EQ(before.LongTimeFormat(), "HH:mm:ss") << "what was read stays until it is read again";

  ClockTexts texts;
  EXPECT_EQ(Utf8(BuildClockLine(texts, kFridayMorning, kFridayMorning, after, after.LongTimeFormat(), "dd.MM.yyyy")),
            " Time: 09.05.07  Date: 07.03.2025 пятница");
}

TEST_F(UserSettings, ALocaleThatDoesNotExistTakesThem) {
  const LocaleFormats user("");
  const LocaleFormats missing("xx-NOWHERE");
  EXPECT_EQ(missing.LongTimeFormat(), user.LongTimeFormat());
  EXPECT_EQ(missing.ShortDateFormat(), user.ShortDateFormat());
  EXPECT_FALSE(user.LongTimeFormat().empty());
  EXPECT_FALSE(user.ShortDateFormat().empty());
}

}  // namespace
}  // namespace orvik
