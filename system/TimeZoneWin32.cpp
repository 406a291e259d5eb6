#include <windows.h>

#include <cwchar>

#include "system/SystemTimeWin32.h"
#include "system/TimeZone.h"
#include "text/WideTextWin32.h"

namespace orvik {

const char kZoneNameExamples[] =
    "UTC or a name of the system's own zones (Russian Standard\n"
    "                Time; tzutil /l lists them)";

struct TimeZone::Rules {
  bool utc = false;  // UTC keeps no daylight saving time and needs no rules
  DYNAMIC_TIME_ZONE_INFORMATION zone{};
};

namespace {

// Windows 8 and later list their zones; the program also runs on Windows 7,
// so the call is looked up rather than linked, and without it only "UTC" is
// known.
using EnumZones = DWORD(WINAPI*)(DWORD, PDYNAMIC_TIME_ZONE_INFORMATION);

EnumZones ZoneLister() {
  const HMODULE advapi = GetModuleHandleW(L"advapi32.dll");
  const HMODULE module = advapi ? advapi : LoadLibraryW(L"advapi32.dll");
  if (!module) return nullptr;
  return reinterpret_cast<EnumZones>(reinterpret_cast<void*>(GetProcAddress(module, "EnumDynamicTimeZoneInformation")));
}

bool FindZone(const std::wstring& keyName, DYNAMIC_TIME_ZONE_INFORMATION& found) {
  const EnumZones list = ZoneLister();
  if (!list) return false;
  for (DWORD i = 0;; ++i) {
    DYNAMIC_TIME_ZONE_INFORMATION zone{};
    if (list(i, &zone) != ERROR_SUCCESS) return false;
    if (_wcsicmp(zone.TimeZoneKeyName, keyName.c_str()) == 0) {
      found = zone;
      return true;
    }
  }
}

SYSTEMTIME SystemTimeOf(std::chrono::system_clock::time_point instant) {
  using namespace std::chrono;
  // FILETIME counts 100 ns steps from 1601; the system clock from 1970.
  constexpr long long kFrom1601 = 116444736000000000LL;
  const long long ticks =
      duration_cast<duration<long long, std::ratio<1, 10000000>>>(instant.time_since_epoch()).count();
  const unsigned long long value = static_cast<unsigned long long>(ticks + kFrom1601);
  FILETIME file{static_cast<DWORD>(value & 0xFFFFFFFFu), static_cast<DWORD>(value >> 32)};
  SYSTEMTIME utc{};
  FileTimeToSystemTime(&file, &utc);
  return utc;
}

}  // namespace

TimeZone TimeZone::Local() { return TimeZone{}; }

std::optional<TimeZone> TimeZone::Named(const std::string& name) {
  Rules rules;
  rules.utc = _wcsicmp(Utf8ToWide(name).c_str(), L"UTC") == 0;
  if (!rules.utc && !FindZone(Utf8ToWide(name), rules.zone)) return std::nullopt;
  TimeZone zone;
  zone.rules_ = std::make_shared<Rules>(rules);
  zone.name_ = name;
  return zone;
}

LocalDateTime TimeZone::At(std::chrono::system_clock::time_point instant) const {
  const SYSTEMTIME utc = SystemTimeOf(instant);
  SYSTEMTIME local = utc;
  if (!rules_) {
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) local = utc;
  } else if (!rules_->utc) {
    // The zone's rules for the year (a zone's offset or its summer time
    // may change from one year to the next), which Windows 7 can give.
    TIME_ZONE_INFORMATION year{};
    if (!GetTimeZoneInformationForYear(utc.wYear, const_cast<PDYNAMIC_TIME_ZONE_INFORMATION>(&rules_->zone), &year) ||
        !SystemTimeToTzSpecificLocalTime(&year, &utc, &local))
      local = utc;
  }
  return FromSystemTime(local);
}

std::chrono::seconds TimeZone::OffsetAt(std::chrono::system_clock::time_point instant) const {
  using namespace std::chrono;
  // The zone's fields read as if they were UTC, less the instant itself.
  const auto whole = floor<seconds>(instant);
  const LocalDateTime t = At(whole);
  const sys_seconds fields =
      sys_days{year{t.Year} / t.Month / t.Day} + hours{t.Hour} + minutes{t.Minute} + seconds{t.Second};
  return fields - whole;
}

std::string TimeZone::KnownName() const {
  if (rules_) return name_;
  DYNAMIC_TIME_ZONE_INFORMATION local{};
  if (GetDynamicTimeZoneInformation(&local) == TIME_ZONE_ID_INVALID || local.TimeZoneKeyName[0] == L'\0') return "UTC";
  return WideToUtf8(local.TimeZoneKeyName);
}

}  // namespace orvik
