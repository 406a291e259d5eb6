#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <stdexcept>

#include <date/tz.h>

#include "system/TimeZone.h"

namespace orvik {

const char kZoneNameExamples[] =
    "UTC or a name of the system's zone database (Europe/Moscow;\n"
    "                Etc/GMT-3 for UTC+3 all year)";

struct TimeZone::Rules {
  const date::time_zone* zone;
};

namespace {

LocalDateTime FieldsOf(std::chrono::sys_time<std::chrono::milliseconds> wall) {
  using namespace std::chrono;
  const auto day = floor<days>(wall);
  const year_month_day date{day};
  const hh_mm_ss<milliseconds> time{wall - day};
  LocalDateTime result;
  result.Year = static_cast<int>(date.year());
  result.Month = static_cast<int>(static_cast<unsigned>(date.month()));
  result.Day = static_cast<int>(static_cast<unsigned>(date.day()));
  result.Hour = static_cast<int>(time.hours().count());
  result.Minute = static_cast<int>(time.minutes().count());
  result.Second = static_cast<int>(time.seconds().count());
  result.Millisecond = static_cast<int>(time.subseconds().count());
  return result;
}

}  // namespace

TimeZone TimeZone::Local() { return TimeZone{}; }

std::optional<TimeZone> TimeZone::Named(const std::string& name) {
  TimeZone zone;
  try {
    zone.rules_ = std::make_shared<Rules>(Rules{date::locate_zone(name)});
  } catch (const std::runtime_error&) {  // the database has no such zone
    return std::nullopt;
  }
  zone.name_ = name;
  return zone;
}

std::chrono::seconds TimeZone::OffsetAt(std::chrono::system_clock::time_point instant) const {
  using namespace std::chrono;
  const auto whole = floor<seconds>(instant);
  if (rules_) return rules_->zone->get_info(date::sys_seconds{whole}).offset;
  const std::time_t since = system_clock::to_time_t(whole);
  std::tm local{};
  localtime_r(&since, &local);
  return seconds{local.tm_gmtoff};
}

LocalDateTime TimeZone::At(std::chrono::system_clock::time_point instant) const {
  using namespace std::chrono;
  const auto exact = floor<milliseconds>(instant);
  return FieldsOf(exact + OffsetAt(exact));
}

std::string TimeZone::KnownName() const {
  if (rules_) return name_;
  // The C library reads TZ first, then /etc/localtime; the name is looked
  // for in the same order. The date library's current_zone() would skip TZ.
  // A TZ of ":Europe/Moscow" or a zone file's path names the file.
  const auto fileName = [](std::string path) {
    if (!path.empty() && path[0] == ':') path.erase(0, 1);
    const std::string::size_type under = path.find("zoneinfo/");
    return under == std::string::npos ? path : path.substr(under + 9);
  };
  if (const char* tz = std::getenv("TZ")) return *tz ? fileName(tz) : "UTC";  // an empty TZ is UTC
  std::error_code failed;
  const std::filesystem::path target = std::filesystem::read_symlink("/etc/localtime", failed);
  if (!failed && target.string().find("zoneinfo/") != std::string::npos) return fileName(target.string());
  // No link into the zone files (a copied file, or none at all): the
  // abbreviation the C library uses, "UTC" where it has no zone.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_zone && *local.tm_zone ? local.tm_zone : "UTC";
}

}  // namespace orvik
