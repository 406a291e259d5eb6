// The user's regional settings on Windows: the long time and short date
// pictures ("H:mm:ss", "dd.MM.yyyy") and formatting in them with the
// locale's own separators, designators and names.

#include <windows.h>

#include "system/LocaleFormats.h"
#include "text/WideTextWin32.h"

namespace orvik {

// The locale's name, or none for the user's own settings, which the
// system reads afresh at every call.
struct LocaleFormats::Locale {
  std::wstring name;
  LPCWSTR Name() const { return name.empty() ? LOCALE_NAME_USER_DEFAULT : name.c_str(); }
  // A named locale gives its own formats, not what this user made of them,
  // so that tests see the same on every machine.
  LCTYPE Override() const { return name.empty() ? 0 : LOCALE_NOUSEROVERRIDE; }
};

namespace {

SYSTEMTIME SystemTimeOf(const LocalDateTime& value) {
  SYSTEMTIME time{};
  time.wYear = static_cast<WORD>(value.Year);
  time.wMonth = static_cast<WORD>(value.Month);
  time.wDay = static_cast<WORD>(value.Day);
  time.wDayOfWeek = static_cast<WORD>(DayOfTheWeek(value) % 7);  // Windows counts Sunday as 0
  time.wHour = static_cast<WORD>(value.Hour);
  time.wMinute = static_cast<WORD>(value.Minute);
  time.wSecond = static_cast<WORD>(value.Second);
  time.wMilliseconds = static_cast<WORD>(value.Millisecond);
  return time;
}

// Runs one of the formatting calls, which take the buffer's size and say
// how much they need when asked with none.
template <typename Call>
std::wstring Formatted(Call call) {
  const int length = call(nullptr, 0);
  if (length <= 0) return {};
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  const int written = call(text.data(), length);
  text.resize(written > 0 ? static_cast<std::size_t>(written - 1) : 0);  // without the closing zero
  return text;
}

}  // namespace

LocaleFormats::LocaleFormats(const std::string& localeName) : locale_(std::make_unique<Locale>()) {
  const std::wstring name = Utf8ToWide(localeName);
  if (!name.empty() && IsValidLocaleName(name.c_str())) locale_->name = name;
  const auto read = [&](LCTYPE item) {
    return WideToUtf8(Formatted([&](LPWSTR text, int size) {
      return GetLocaleInfoEx(locale_->Name(), item | locale_->Override(), text, size);
    }));
  };
  longTimeFormat_ = read(LOCALE_STIMEFORMAT);
  shortDateFormat_ = read(LOCALE_SSHORTDATE);
}

LocaleFormats::~LocaleFormats() = default;
LocaleFormats::LocaleFormats(LocaleFormats&&) noexcept = default;
LocaleFormats& LocaleFormats::operator=(LocaleFormats&&) noexcept = default;

std::string LocaleFormats::FormatTime(const std::string& format, const LocalDateTime& value) const {
  const SYSTEMTIME time = SystemTimeOf(value);
  const std::wstring picture = Utf8ToWide(format);
  return WideToCp1251(Formatted(
      [&](LPWSTR text, int size) { return GetTimeFormatEx(locale_->Name(), 0, &time, picture.c_str(), text, size); }));
}

std::string LocaleFormats::FormatDate(const std::string& format, const LocalDateTime& value) const {
  const SYSTEMTIME date = SystemTimeOf(value);
  const std::wstring picture = Utf8ToWide(format);
  return WideToCp1251(Formatted([&](LPWSTR text, int size) {
    return GetDateFormatEx(locale_->Name(), 0, &date, picture.c_str(), text, size, nullptr);
  }));
}

}  // namespace orvik
