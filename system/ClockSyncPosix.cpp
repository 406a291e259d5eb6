#include <sys/timex.h>

#include "system/ClockSync.h"

namespace orvik {

ClockSync ComputerClockSync() {
  // A read only: with modes 0 adjtimex changes nothing and needs no privilege.
  timex state{};
  const int clockState = adjtimex(&state);
  if (clockState == -1) return ClockSync::Unknown;
  // The kernel answers TIME_ERROR, and sets STA_UNSYNC, from boot until a
  // time service says it keeps the clock, and again when one stops doing so
  // for long (its maximum error grows past 16 s).
  if (clockState == TIME_ERROR || (state.status & STA_UNSYNC) != 0) return ClockSync::Unsynchronised;
  return ClockSync::Synchronised;
}

}  // namespace orvik
