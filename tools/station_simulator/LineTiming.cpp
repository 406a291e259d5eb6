#include "tools/station_simulator/LineTiming.h"

#include <algorithm>

namespace orvik::simulator {

LineTiming::Clock::time_point LineTiming::Complete(Clock::time_point arrived) {
  lastComplete_ = std::min(std::max(lastComplete_, arrived) + kByteTime, arrived + kMostBehind);
  return lastComplete_;
}

}  // namespace orvik::simulator
