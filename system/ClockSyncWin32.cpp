#include "system/ClockSync.h"

namespace orvik {

// GetSystemTimeAdjustment tells whether the system is slewing its clock, not
// whether a time source was heard, so it proves nothing either way.
ClockSync ComputerClockSync() { return ClockSync::Unknown; }

}  // namespace orvik
