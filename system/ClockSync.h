#pragma once
// Whether the computer's clock is kept right by a time service, as far as
// the system says. Two systems implement this header: ClockSyncPosix.cpp
// asks the kernel (adjtimex), whose answer an NTP client such as chrony,
// ntpd or systemd-timesyncd keeps up to date; ClockSyncWin32.cpp can only
// answer Unknown, as Windows keeps no such flag for a program to read (its
// time service reports its state to administrators, through w32tm).

namespace orvik {

enum class ClockSync { Synchronised, Unsynchronised, Unknown };

ClockSync ComputerClockSync();

}  // namespace orvik
