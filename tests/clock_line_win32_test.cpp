// The clock line with the user's own regional settings, read afresh.

#include <windows.h>

#include <gtest/gtest.h>

#include "clock/ClockLine.h"
#include "text/Cp1251.h"

namespace orvik {
namespace {

const LocalDateTime kFridayMorning{2025, 3, 7, 9, 5, 7, 0};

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
  EXPECT_EQ(
      Cp1251ToUtf8(BuildClockLine(texts, kFridayMorning, kFridayMorning, after, after.LongTimeFormat(), "dd.MM.yyyy")),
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
