#include "keeping/ClockSetting.h"

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "keeping/AlignedSend.h"
#include "keeping/FrameSenders.h"
#include "keeping/StationDrift.h"
#include "line/SerialLine.h"
#include "station/StationExchange.h"
#include "system/StopRequest.h"

namespace orvik {

namespace {

using namespace std::chrono;

// What an exchange shows, kept to be shown later or not at all.
class HeldDisplay : public Display {
 public:
  void SetStatusPanel(int, const std::string&) override {}
  void ClearReplyArea() override { shown_.push_back({Shown::Clear, {}}); }
  void AddReplyLine(const std::string& text) override { shown_.push_back({Shown::Reply, text}); }
  void ErrorReport(const std::string& text) override { shown_.push_back({Shown::Error, text}); }

  void HandOn(Display& display) const {
    for (const auto& [what, text] : shown_) {
      if (what == Shown::Clear) display.ClearReplyArea();
      else if (what == Shown::Reply) display.AddReplyLine(text);
      else display.ErrorReport(text);
    }
  }

 private:
  enum class Shown { Clear, Reply, Error };
  std::vector<std::pair<Shown, std::string>> shown_;
};

// A set made again because its frame left late is made at most this often.
constexpr int kMostFrames = 3;

// How often a sender may pass a station's frame over, its burst running
// late, before each time counts as one of the kMostFrames tries.
constexpr int kMostPassedOver = 5;

DriftReading ReadPreciseDrift(StationLink& link, Display& display, const std::string& replyFormat,
                              const TimeZone& zone) {
  DriftReading reading;
  const PreciseReading precise = MeasurePreciseDrift(link, replyFormat, zone, display);
  reading.precise = precise;
  switch (precise.outcome) {
    case PreciseOutcome::Measured: break;
    case PreciseOutcome::NoReply: return reading;
    case PreciseOutcome::Unmatched:
    case PreciseOutcome::Stray: reading.outcome = DriftJudged::Unmatched; return reading;
    case PreciseOutcome::Inconsistent:
    case PreciseOutcome::Unsteady:
    case PreciseOutcome::Unnarrowed: reading.outcome = DriftJudged::Unjudged; return reading;
  }
  reading.outcome = DriftJudged::Judged;
  reading.drift = round<milliseconds>(precise.drift);
  reading.stationTime = precise.stationTime;
  return reading;
}

}  // namespace

ClockSet SetStationClock(StationLink& link, Display& display, const TimeZone& zone, bool aligned, FrameSender* sender,
                         milliseconds pause) {
  ClockSet set;
  if (!aligned) {
    SetTimeExchange(link, display, zone.At(system_clock::now()), pause);
    return set;
  }
  // The reply is held until the frame is known to have left on time: a
  // set made again shows the reply of the one that counts.
  HeldDisplay held;
  int passedOver = 0;
  for (int frame = 1;; ++frame) {
    HeldDisplay attempt;
    // A stop while a frame waits for its second sends none: the late one
    // before it, if any, stands, and is said.
    bool stopped = false;
    system_clock::time_point sendAt, named, handedOver;
    if (sender) {
      const SentFrame sent = sender->Send(link, zone, frame == kMostFrames);
      stopped = sent.stopped;
      // Its turn in the sender's burst came too late to send on time: the
      // frame waits for another second rather than leave late, which nobody
      // need be told of. A burst runs late when another thread holds up its
      // sender, not this station, so it costs no try until it has happened
      // often enough to say the machine is too busy for its seconds.
      if (!stopped && !sent.written) {
        if (++passedOver < kMostPassedOver) --frame;
        continue;
      }
      if (!stopped) {
        sendAt = sent.sendAt;
        named = sent.named;
        handedOver = sent.handedOver;
        AwaitSetTimeReply(link, attempt, pause);
      }
    } else {
      const SendPlan plan = PlanAlignedSend(system_clock::now(), MeasuredRoundTrip(link.handle));
      // The frame's fields are worked out before the sleep, so that nothing
      // but the write follows it.
      const LocalDateTime fields = zone.At(plan.named);
      const std::optional<system_clock::time_point> written = SetTimeExchange(
          link, attempt, fields,
          [&] {
            if (!SleepUntilRealTime(plan.sendAt)) {
              stopped = true;
              return false;
            }
            // Woken too late to send on time: the frame waits for the next
            // second rather than leave late, unsaid, and the try is spent.
            return frame == kMostFrames || system_clock::now() - plan.sendAt <= kMostFrameLateness;
          },
          pause);
      if (!stopped && !written) continue;
      sendAt = plan.sendAt;
      named = plan.named;
      if (written) handedOver = *written;
    }
    if (stopped) {
      if (set.aimedLead) held.HandOn(display);
      else set.stopped = true;
      return set;
    }
    held = attempt;
    set.aimedLead = duration_cast<nanoseconds>(named - sendAt);
    set.lateness = duration_cast<nanoseconds>(handedOver - sendAt);
    set.named = named;
    const bool late = *set.lateness > kMostFrameLateness && link.outcome.Failure == LinkFailure::None;
    if (late) set.lateFrames.push_back({*set.lateness, frame < kMostFrames});
    // A stopped run makes no frame again: the late one stands, and is said.
    if (!late || frame == kMostFrames || StopRequested()) {
      held.HandOn(display);
      return set;
    }
  }
}

DriftReading ReadStationDrift(StationLink& link, Display& display, const std::string& replyFormat, const TimeZone& zone,
                              bool precise) {
  if (precise) return ReadPreciseDrift(link, display, replyFormat, zone);
  DriftReading reading;
  const std::optional<TimedReply> reply = TimedReadTimeExchange(link, display);
  if (!reply) return reading;
  const std::string text(link.workText.c_str());  // the shown text, up to a zero byte of a short reply
  const StationReading shown = ReadStationTime(replyFormat, text);
  if (!shown.time) {
    reading.mismatch = ReplyMismatch{text, shown, 1};
    reading.outcome = DriftJudged::Unmatched;
    return reading;
  }
  const system_clock::time_point taken = ReplyTakenAt(reply->arrived, reply->bytes, MeasuredRoundTrip(link.handle));
  reading.drift = StationDrift(*shown.time, taken, zone);
  reading.outcome = DriftJudged::Judged;
  reading.stationTime = *shown.time;
  return reading;
}

bool DriftBeyond(milliseconds drift, duration<double> mostDrift) {
  return std::abs(static_cast<double>(drift.count())) > duration<double, std::milli>(mostDrift).count();
}

}  // namespace orvik
