#include "keeping/FrameSenders.h"

namespace orvik {

// Under wine, where the Windows build is tested, a run of two stations
// given to the senders wrote neither frame, and the cause is not found
// yet: each station's own thread sends its frame here.
bool SendersServeThisSystem() { return false; }

}  // namespace orvik
