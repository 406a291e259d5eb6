#include <langinfo.h>
#include <locale.h>

#include "system/LocaleFormats.h"
#include "text/Cp1251.h"

namespace orvik {

namespace {

std::string Strftime(const std::string& format, const LocalDateTime& value, locale_t locale) {
  const std::tm fields = ToTm(value);
  char text[256];
  const std::size_t length = strftime_l(text, sizeof text, format.c_str(), &fields, locale);
  return Utf8ToCp1251(std::string_view(text, length));
}

}  // namespace

struct LocaleFormats::Locale {
  explicit Locale(const std::string& name) {
    handle = newlocale(LC_TIME_MASK, name.c_str(), static_cast<locale_t>(0));
    if (handle == static_cast<locale_t>(0)) handle = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
  }
  ~Locale() { freelocale(handle); }
  Locale(const Locale&) = delete;
  Locale& operator=(const Locale&) = delete;
  locale_t handle;
};

LocaleFormats::LocaleFormats(const std::string& localeName) : locale_(std::make_unique<Locale>(localeName)) {
  longTimeFormat_ = nl_langinfo_l(T_FMT, locale_->handle);
  shortDateFormat_ = nl_langinfo_l(D_FMT, locale_->handle);
}

LocaleFormats::~LocaleFormats() = default;
LocaleFormats::LocaleFormats(LocaleFormats&&) noexcept = default;
LocaleFormats& LocaleFormats::operator=(LocaleFormats&&) noexcept = default;

// strftime formats either part of a date and time alike.
std::string LocaleFormats::FormatTime(const std::string& format, const LocalDateTime& value) const {
  return Strftime(format, value, locale_->handle);
}

std::string LocaleFormats::FormatDate(const std::string& format, const LocalDateTime& value) const {
  return Strftime(format, value, locale_->handle);
}

}  // namespace orvik
