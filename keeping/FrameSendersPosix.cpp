/*
 * Tells callers unconditionally that the senders work here; FrameSendersWin32.cpp answers false.
 */
#include "keeping/FrameSenders.h"

namespace orvik {

bool SendersServeThisSystem() { return true; }

}  // namespace orvik
