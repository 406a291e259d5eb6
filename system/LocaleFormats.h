#pragma once
// The user's long time format and short date format, and formatting a time
// of day or a date in them, as the system's locale settings give them: on
// POSIX the LC_TIME category (LC_ALL, LC_TIME, LANG, resolved as the C
// library does) with strftime formats; on Windows the user's regional
// settings with the system's format pictures ("H:mm:ss", "dd.MM.yyyy").

#include <memory>
#include <string>

#include "system/LocalClock.h"

namespace orvik {

class LocaleFormats {
 public:
  // The locale of that name ("ru_RU.UTF-8" on POSIX, "ru-RU" on Windows);
  // "" takes the user's settings as they are now. A locale that does not
  // exist falls back to the C library's "C" on POSIX and to the user's
  // settings on Windows.
  explicit LocaleFormats(const std::string& localeName = "");
  ~LocaleFormats();
  LocaleFormats(LocaleFormats&&) noexcept;
  LocaleFormats& operator=(LocaleFormats&&) noexcept;

  // The formats as the locale gave them when this was made, UTF-8.
  const std::string& LongTimeFormat() const { return longTimeFormat_; }
  const std::string& ShortDateFormat() const { return shortDateFormat_; }

  // The time of day, or the date, of the value in a format of this locale
  // (with its AM/PM designators and its names of months), as CP1251 text;
  // a character outside CP1251 becomes "?".
  std::string FormatTime(const std::string& format, const LocalDateTime& value) const;
  std::string FormatDate(const std::string& format, const LocalDateTime& value) const;

 private:
  struct Locale;  // the system's handle on the locale
  std::unique_ptr<Locale> locale_;
  std::string longTimeFormat_;
  std::string shortDateFormat_;
};

}  // namespace orvik
