#include "keeping/FrameSenders.h"

#include <algorithm>
#include <array>
#include <numeric>

#include "keeping/AlignedSend.h"
#include "keeping/ClockSetting.h"
#include "line/SerialLine.h"
#include "station/SetTimeFrame.h"
#include "station/StationExchange.h"
#include "station/StationProtocol.h"
#include "system/StopRequest.h"

namespace orvik {

namespace {

using namespace std::chrono;

// How long before a burst's first write its sender wakes from its sleep
// and spins: about what a busy system's wake-up is late, and no more, as a
// sender spinning on every core would keep the kernel's delivery of the
// frames, and the stations' threads, from the cores.
constexpr microseconds kSpin{500};

// A frame is booked only into a second whose moment is at least this far
// off, so that its sender has not yet taken that second's frames.
constexpr milliseconds kHandOver{5};

// How much of a costlier measure the cost takes in: enough to follow a
// machine that grows busy within a few seconds, little enough that one
// burst held up by another process does not empty the next second. A
// cheaper measure is taken at once: writes are only that fast when the
// machine lets them be.
constexpr int kCostlierShare = 4;

class RealClock : public SenderClock {
 public:
  system_clock::time_point Now() override { return system_clock::now(); }
  void SpinUntil(system_clock::time_point moment) override {
    // On the steady clock, read in the loop far more cheaply than the time
    // of day would be converted; a slew of the real-time clock within the
    // spin's milliseconds does not matter.
    const auto until = steady_clock::now() + duration_cast<steady_clock::duration>(moment - system_clock::now());
    while (steady_clock::now() < until) {
    }
  }
};

}  // namespace

SecondsPlan::SecondsPlan(int senders, nanoseconds firstWriteCost)
    : senders_(std::max(senders, 1)), writeCost_(std::max(firstWriteCost, nanoseconds{1})) {}

int SecondsPlan::FramesPerSender() const {
  return static_cast<int>(std::max<nanoseconds::rep>(1, nanoseconds{kBurstWindow} / writeCost_));
}

SecondsPlan::Place SecondsPlan::Book(sys_seconds earliest) {
  // Seconds well before the earliest are past for every frame booked from
  // now on, whatever its line's lead (one a sender has not taken yet has its
  // count put back by Take).
  seconds_.erase(seconds_.begin(), seconds_.lower_bound(earliest - seconds{2}));
  for (sys_seconds second = earliest;; second += seconds{1}) {
    std::vector<Part>& parts = seconds_.try_emplace(second, static_cast<std::size_t>(senders_)).first->second;
    int best = -1;
    for (int s = 0; s < senders_; ++s) {
      const Part& part = parts[static_cast<std::size_t>(s)];
      if (HasRoom(part) && (best < 0 || part.booked < parts[static_cast<std::size_t>(best)].booked)) best = s;
    }
    if (best >= 0) {
      ++parts[static_cast<std::size_t>(best)].booked;
      return {second, best};
    }
  }
}

int SecondsPlan::Take(sys_seconds second, int sender, int booked) {
  std::vector<Part>& parts = seconds_.try_emplace(second, static_cast<std::size_t>(senders_)).first->second;
  Part& part = parts[static_cast<std::size_t>(sender)];
  part.taken = true;
  part.booked = std::min(booked, FramesPerSender());
  return part.booked;
}

sys_seconds SecondsPlan::SpillOn(sys_seconds second, int sender) {
  for (second += seconds{1};; second += seconds{1}) {
    Part& part = seconds_.try_emplace(second, static_cast<std::size_t>(senders_))
                     .first->second[static_cast<std::size_t>(sender)];
    if (HasRoom(part)) {
      ++part.booked;
      return second;
    }
  }
}

void SecondsPlan::Unbook(sys_seconds second, int sender) {
  const auto found = seconds_.find(second);
  if (found == seconds_.end()) return;
  Part& part = found->second[static_cast<std::size_t>(sender)];
  if (part.booked > 0) --part.booked;
}

void SecondsPlan::Measured(nanoseconds typicalWrite) {
  if (typicalWrite <= nanoseconds::zero()) return;
  const nanoseconds each = typicalWrite;
  // The first measure replaces the guess outright.
  writeCost_ = measured_ && each > writeCost_ ? (writeCost_ * (kCostlierShare - 1) + each) / kCostlierShare : each;
  measured_ = true;
}

BurstWritten WriteBurst(const std::vector<BurstFrame>& frames, SenderClock& clock,
                        const std::function<system_clock::time_point(std::size_t)>& write, nanoseconds early) {
  BurstWritten burst;
  burst.handedOver.resize(frames.size());
  std::vector<nanoseconds> writes;
  writes.reserve(frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    clock.SpinUntil(frames[i].sendAt - duration_cast<system_clock::duration>(early));
    const system_clock::time_point turn = clock.Now();
    // Its turn came too late to land within the window, with the kernel's
    // delivery still to come after the write: it waits for another second
    // rather than leave late.
    if (!frames[i].evenLate && turn - frames[i].sendAt > kLastTurn) continue;
    burst.handedOver[i] = write(i);
    writes.push_back(burst.handedOver[i] - turn);
    ++burst.written;
  }
  // The mean: what fills the window is the writes' sum, a few slow ones
  // among them.
  if (!writes.empty())
    burst.typicalWrite =
        std::accumulate(writes.begin(), writes.end(), nanoseconds{}) / static_cast<long>(writes.size());
  return burst;
}

nanoseconds BurstLead(int frames, nanoseconds typicalWrite) {
  return std::min(typicalWrite * frames, nanoseconds{kBurstWindow}) / 2;
}

// A frame given to a sender, and what became of it.
struct FrameSenders::Due {
  StationLink* link;
  const TimeZone* zone;
  bool evenLate;
  system_clock::duration lead;  // how long before its second it is written
  // Under the senders' lock: what became of it, once done. Each frame has a
  // condition of its own, so that a sender's burst wakes its own stations'
  // threads and no others; it is told under the lock, so that the station's
  // thread, which must take the lock to return, cannot end the frame's life
  // while the sender still touches it.
  SentFrame sent;
  bool done = false;
  std::condition_variable ready;
};

FrameSenders::FrameSenders(int senders) : plan_(senders), due_(static_cast<std::size_t>(std::max(senders, 1))) {
  for (int s = 0; s < static_cast<int>(due_.size()); ++s) threads_.emplace_back([this, s] { Serve(s); });
}

FrameSenders::~FrameSenders() {
  {
    const std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  given_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

SentFrame FrameSenders::Send(StationLink& link, const TimeZone& zone, bool evenLate) {
  const SendPlan first = PlanAlignedSend(system_clock::now() + kHandOver, MeasuredRoundTrip(link.handle));
  Due due{&link, &zone, evenLate, first.named - first.sendAt, {}, false, {}};
  std::unique_lock<std::mutex> guard(lock_);
  const SecondsPlan::Place place = plan_.Book(floor<seconds>(first.named));
  due_[static_cast<std::size_t>(place.sender)][place.second].push_back(&due);
  given_.notify_all();
  due.ready.wait(guard, [&] { return due.done; });
  return due.sent;
}

void FrameSenders::Serve(int sender) {
  RealClock clock;
  auto& mine = due_[static_cast<std::size_t>(sender)];
  // The second after its last burst.
  sys_seconds next = sys_seconds::max();
  // The second it last slept for. Woken for it later than planned (a busy
  // or slow machine's wake-up can take longer than the spin's margin), it
  // writes that second all the same, each frame against its own moment,
  // rather than look for a later one and oversleep that too, for ever.
  sys_seconds sleptFor = sys_seconds::min();
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    if (mine.empty()) {
      next = sys_seconds::max();
      if (stopping_) return;
      given_.wait(guard);
      continue;
    }
    // Woken for as many as it may write, which frames booked later may come
    // forward to fill.
    system_clock::duration mostLead{};
    for (const Due* due : mine.begin()->second) mostLead = std::max(mostLead, due->lead);
    std::size_t queued = 0;
    for (const auto& booked : mine) queued += booked.second.size();
    const auto early = duration_cast<system_clock::duration>(
        BurstLead(std::min(static_cast<int>(queued), plan_.FramesPerSender()), plan_.writeCost()));
    // The first second it holds frames for, or, while it holds any, the one
    // after its last burst, which frames booked by a costlier guess may come
    // forward to; never one whose first moment has passed.
    sys_seconds second = std::min(mine.begin()->first, next);
    if (second != sleptFor)
      while (second - mostLead - early < system_clock::now()) second += seconds{1};
    const auto found = mine.find(second);
    const std::deque<Due*> held = found == mine.end() ? std::deque<Due*>{} : found->second;
    const system_clock::time_point wake = second - mostLead - early - kSpin;
    if (const auto left = wake - system_clock::now(); left > system_clock::duration::zero()) {
      // An earlier second booked meanwhile wakes the sender for it.
      sleptFor = second;
      given_.wait_for(guard, left);
      continue;
    }
    // The second is this sender's to write from now on: what it has no room
    // for, by the cost measured by now, goes on to the seconds after, ahead
    // of what was booked there.
    const int writes = plan_.Take(second, sender, static_cast<int>(held.size()));
    std::vector<Due*> burst(held.begin(), held.begin() + writes);
    std::vector<Due*> spilled(held.begin() + writes, held.end());
    if (found != mine.end()) mine.erase(found);
    for (auto due = spilled.rbegin(); due != spilled.rend(); ++due)
      mine[plan_.SpillOn(second, sender)].push_front(*due);
    // Room left, as when the run booked its first frames by the first guess
    // and has measured cheaper writes since: the frames booked next come
    // forward, as long as their moments in this second are not before the
    // ones the sender woke for.
    for (auto next = mine.begin(); next != mine.end() && static_cast<int>(burst.size()) < plan_.FramesPerSender();) {
      auto& frames = next->second;
      while (!frames.empty() && frames.front()->lead <= mostLead &&
             static_cast<int>(burst.size()) < plan_.FramesPerSender()) {
        burst.push_back(frames.front());
        frames.pop_front();
        plan_.Unbook(next->first, sender);
      }
      if (!frames.empty()) break;
      next = mine.erase(next);
    }
    next = second + seconds{1};
    // By the frames it has, at what their writes cost as measured by now.
    const nanoseconds burstEarly = BurstLead(static_cast<int>(burst.size()), plan_.writeCost());
    guard.unlock();

    // Everything but the writes is done before the first moment.
    std::stable_sort(burst.begin(), burst.end(), [](const Due* a, const Due* b) { return a->lead > b->lead; });
    std::vector<std::array<std::uint8_t, kSetTimeFrameSize>> bytes(burst.size());
    std::vector<BurstFrame> frames(burst.size());
    for (std::size_t i = 0; i < burst.size(); ++i) {
      BuildSetTimeFrame(burst[i]->zone->At(second), bytes[i].data());
      frames[i] = {second - burst[i]->lead, burst[i]->evenLate};
    }
    // A stopped run sends no frame more; the stations say so.
    const bool stopped = StopRequested();
    BurstWritten written;
    written.handedOver.resize(burst.size());
    if (!stopped)
      written = WriteBurst(
          frames, clock, [&](std::size_t i) { return WriteSetTimeFrame(*burst[i]->link, bytes[i].data()); },
          burstEarly);

    // The stations' threads wake only once the window of the last frame is
    // over, so that they take no core from another sender's burst, and
    // their replies' pauses end after the bursts of the second they come to.
    if (!frames.empty()) {
      const auto windowEnd = frames.back().sendAt + kMostFrameLateness;
      if (const auto left = windowEnd - system_clock::now(); left > system_clock::duration::zero())
        std::this_thread::sleep_for(left);
    }
    guard.lock();
    for (std::size_t i = 0; i < burst.size(); ++i) {
      const bool wrote = written.handedOver[i] != system_clock::time_point{};
      burst[i]->sent = {wrote, frames[i].sendAt, second, written.handedOver[i], stopped};
      burst[i]->done = true;
      burst[i]->ready.notify_one();
    }
    plan_.Measured(written.typicalWrite);
  }
}

}  // namespace orvik
