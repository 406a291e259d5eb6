#include "platform/LocaleFormats.h"

#include <langinfo.h>

#include "platform/Cp1251.h"

namespace orvik {

LocaleFormats::LocaleFormats(const std::string& localeName) {
  locale_ = newlocale(LC_TIME_MASK, localeName.c_str(), static_cast<locale_t>(0));
  if (locale_ == static_cast<locale_t>(0)) locale_ = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
  longTimeFormat_ = nl_langinfo_l(T_FMT, locale_);
  shortDateFormat_ = nl_langinfo_l(D_FMT, locale_);
}

LocaleFormats::~LocaleFormats() { freelocale(locale_); }

std::string LocaleFormats::Format(const std::string& format, const LocalDateTime& value) const {
  const std::tm fields = ToTm(value);
  char text[256];
  const std::size_t length = strftime_l(text, sizeof text, format.c_str(), &fields, locale_);
  return Utf8ToCp1251(std::string_view(text, length));
}

}  // namespace orvik
