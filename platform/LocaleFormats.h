#pragma once
// The user's time and date formats, as the LC_TIME category of the locale
// gives them (LC_ALL, LC_TIME, LANG, resolved as the C library does).

#include <locale.h>

#include <string>

#include "platform/LocalClock.h"

namespace orvik {

class LocaleFormats {
 public:
  // The locale of that name; "" takes the user's settings. A locale that is
  // not installed falls back to "C", as the C library itself does at start.
  explicit LocaleFormats(const std::string& localeName = "");
  ~LocaleFormats();
  LocaleFormats(const LocaleFormats&) = delete;
  LocaleFormats& operator=(const LocaleFormats&) = delete;

  // strftime formats: the locale's time format (T_FMT) and date format (D_FMT).
  const std::string& LongTimeFormat() const { return longTimeFormat_; }
  const std::string& ShortDateFormat() const { return shortDateFormat_; }

  // The value formatted by a strftime format in this locale (its names of
  // months and its AM/PM designators), as CP1251 text. The locale's text is
  // taken to be UTF-8; a character outside CP1251 becomes "?".
  std::string Format(const std::string& format, const LocalDateTime& value) const;

 private:
  locale_t locale_;
  std::string longTimeFormat_;
  std::string shortDateFormat_;
};

}  // namespace orvik
