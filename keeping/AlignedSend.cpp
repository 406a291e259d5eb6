#include "keeping/AlignedSend.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <thread>

#include "station/LineTime.h"
#include "station/SetTimeFrame.h"
#include "system/StopRequest.h"
#include "system/UsableCores.h"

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

SendPlan BookAlignedSend(system_clock::time_point now, nanoseconds roundTrip) {
  // The seconds booked by this run's stations, of which only those still
  // ahead are kept.
  static std::mutex lock;
  static std::map<sys_seconds, int> booked;
  static const int perSecond = kFramesPerSecondPerCore * UsableCores();
  SendPlan plan = PlanAlignedSend(now, roundTrip);
  const std::lock_guard<std::mutex> guard(lock);
  booked.erase(booked.begin(), booked.lower_bound(floor<seconds>(now)));
  while (booked[floor<seconds>(plan.named)] >= perSecond) {
    plan.named += seconds{1};
    plan.sendAt += seconds{1};
  }
  ++booked[floor<seconds>(plan.named)];
  return plan;
}

bool SleepUntilRealTime(system_clock::time_point moment) {
  const auto left = moment - system_clock::now();
  if (left > kFinalSleep && !WaitUnlessStopped(left - kFinalSleep)) return false;
  const auto rest = moment - system_clock::now();
  if (rest > system_clock::duration::zero()) std::this_thread::sleep_for(rest);
  return true;
}

}  // namespace orvik
