#include "keeping/AlignedSend.h"

#include <thread>

#include "station/LineTime.h"
#include "station/SetTimeFrame.h"
#include "system/StopRequest.h"

namespace orvik {

namespace {

using namespace std::chrono;

// Left for the second sleep: more than a busy system's wake-up is late.
constexpr milliseconds kFinalSleep{3};

}  // namespace

SendPlan PlanAlignedSend(system_clock::time_point now, nanoseconds roundTrip) {
  const auto lead = duration_cast<system_clock::duration>(LineTime(kSetTimeFrameSize) + roundTrip / 2);
  auto named = floor<seconds>(now) + seconds{1};
  // A lead of more than a second (a round trip of over two) moves the
  // first second that can be met further out.
  while (named - lead < now) named += seconds{1};
  return {named - lead, named};
}

bool SleepUntilRealTime(system_clock::time_point moment) {
  const auto left = moment - system_clock::now();
  if (left > kFinalSleep && !WaitUnlessStopped(left - kFinalSleep)) return false;
  const auto rest = moment - system_clock::now();
  if (rest > system_clock::duration::zero()) std::this_thread::sleep_for(rest);
  return true;
}

}  // namespace orvik
