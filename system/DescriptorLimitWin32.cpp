#include "system/DescriptorLimit.h"

namespace orvik {

// Windows sets no per-process bound on handles that a run of a few
// thousand ports could meet.
bool RoomForDescriptors(std::uint64_t, std::uint64_t&) { return true; }

}  // namespace orvik
