#pragma once
// The time zone a station keeps: the computer's local zone, or one that the
// system's zone database names. Two systems implement this header:
// TimeZonePosix.cpp reads the zone files under /usr/share/zoneinfo (through
// the date library's tz, since libstdc++ 12 has no std::chrono zone
// database) and the local zone through the C library, so that TZ counts;
// TimeZoneWin32.cpp uses the system's dynamic time zones, by their key
// names ("Russian Standard Time"), and "UTC".

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "system/LocalClock.h"

namespace orvik {

// Names this system takes for --zone, for the usage text: two lines of at
// most 62 characters, the second indented to match the first's start.
extern const char kZoneNameExamples[];

class TimeZone {
 public:
  // The computer's local zone, as Now() reads it.
  static TimeZone Local();

  // The zone of that name, or nothing when the system knows none.
  static std::optional<TimeZone> Named(const std::string& name);

  // The date and time, to the millisecond, that the instant is in this zone.
  LocalDateTime At(std::chrono::system_clock::time_point instant) const;

  // How far the zone's time is ahead of UTC at the instant (negative west
  // of Greenwich), summer time included.
  std::chrono::seconds OffsetAt(std::chrono::system_clock::time_point instant) const;

  // The name it was found by; empty for the local zone.
  const std::string& name() const { return name_; }

  // The name by which --zone would find this zone: the one it was found by,
  // or for the local zone the name the system knows it by (TZ or
  // /etc/localtime's zone file on Linux, the zone's key name on Windows);
  // where no such name is kept, the C library's abbreviation ("UTC").
  std::string KnownName() const;

 private:
  struct Rules;                         // the system's own description of a named zone
  std::shared_ptr<const Rules> rules_;  // null for the local zone
  std::string name_;
};

}  // namespace orvik
