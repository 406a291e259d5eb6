#include "line/EndingSignals.h"

namespace orvik {

// The system closes a program's handles when it ends, and with them its
// ports, however it ends.
void ReleasePortsOnEndingSignals(EndingSignalTaker) {}

}  // namespace orvik
