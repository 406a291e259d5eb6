#include "cli/ClockSetting.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "cli/AlignedSend.h"
#include "cli/ReplyFormat.h"
#include "cli/StationDrift.h"
#include "cli/VisibleText.h"
#include "line/SerialLine.h"
#include "station/StationExchange.h"
#include "system/ClockSync.h"
#include "text/Cp1251.h"

namespace orvik {

namespace {

using namespace std::chrono;

std::string Seconds(milliseconds value) {
  char text[32];
  std::snprintf(text, sizeof text, "%+.1f s", static_cast<double>(value.count()) / 1000.0);
  return text;
}

std::string SecondsLimit(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", seconds);
  return text;
}

std::string ZoneWords(const TimeZone& zone) { return zone.name().empty() ? "local time" : zone.name(); }

std::string DateTimeText(const LocalDateTime& t) {
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second);
  return text;
}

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

std::string Figure(const char* format, double value) {
  char text[48];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

DriftReading ReadPreciseDrift(const StationOptions& station, StationLink& link, TerminalDisplay& display, bool landed) {
  DriftReading reading;
  const PreciseReading precise = MeasurePreciseDrift(link, *station.replyFormat, station.zone, display);
  switch (precise.outcome) {
    case PreciseOutcome::Measured: break;
    case PreciseOutcome::NoReply: return reading;
    case PreciseOutcome::Unmatched: reading.outcome = DriftJudged::Unmatched; return reading;
    case PreciseOutcome::Inconsistent:
    case PreciseOutcome::Unnarrowed: reading.outcome = DriftJudged::Unjudged; return reading;
  }
  reading.outcome = DriftJudged::Judged;
  reading.drift = round<milliseconds>(precise.drift);
  reading.stationTime = precise.stationTime;
  reading.precise = precise;
  const double driftS = duration<double>(precise.drift).count();
  // Shown to the millisecond at least, never narrower than it is known.
  const double withinS = std::max(0.001, std::ceil(duration<double, std::milli>(precise.uncertainty).count()) / 1000);
  const std::string how = " (" + std::to_string(precise.reads) + " reads in " +
                          Figure("%.1f", duration<double>(precise.took).count()) + " s)";
  if (landed) {
    display.SayOut("landed " + Figure("%+.1f", driftS * 1000) + " ms " + "\u00b1 " + Figure("%.1f", withinS * 1000) +
                   " ms" + how);
  } else {
    display.SayOut("station time " + DateTimeText(precise.stationTime) + " " + ZoneWords(station.zone) + ", drift " +
                   Figure("%+.3f", driftS) + " s \u00b1 " + Figure("%.3f", withinS) + " s" + how);
  }
  return reading;
}

}  // namespace

bool ComputerClockAccepted(const Invocation& invocation, StationWords& words) {
  switch (ComputerClockSync()) {
    case ClockSync::Synchronised: return true;
    case ClockSync::Unsynchronised:
      if (invocation.requireSynced) {
        words.Err(Severity::Failure,
                  "the computer's clock is not synchronised (the kernel says no time service keeps it); "
                  "--require-synced: the station's clock is not set");
        return false;
      }
      words.Err(Severity::Warning,
                "the computer's clock is not synchronised (the kernel says no time service keeps it); "
                "setting the station by it all the same");
      return true;
    case ClockSync::Unknown:
      if (!invocation.requireSynced) return true;
      words.Err(Severity::Failure,
                "this system does not say whether its clock is synchronised; "
                "--require-synced: the station's clock is not set");
      return false;
  }
  return false;
}

ClockSet SetStationClock(const Invocation& run, const StationOptions& station, StationLink& link,
                         TerminalDisplay& display) {
  ClockSet set;
  if (!run.align) {
    SetTimeExchange(link, display, station.zone.At(system_clock::now()));
    return set;
  }
  for (int frame = 1;; ++frame) {
    const SendPlan plan = BookAlignedSend(system_clock::now(), MeasuredRoundTrip(link.handle));
    // The frame's fields are worked out before the sleep, so that nothing
    // but the write follows it.
    const LocalDateTime named = station.zone.At(plan.named);
    // The reply is held until the frame is known to have left on time: a
    // set made again shows the reply of the one that counts.
    HeldDisplay held;
    const std::optional<system_clock::time_point> handedOver = SetTimeExchange(link, held, named, [&] {
      SleepUntilRealTime(plan.sendAt);
      // Woken too late to send on time: the frame waits for the next second
      // rather than leave late, which nobody need be told of.
      return frame == kMostFrames || system_clock::now() - plan.sendAt <= kMostFrameLateness;
    });
    if (!handedOver) continue;
    set.aimedLead = duration_cast<nanoseconds>(plan.named - plan.sendAt);
    set.lateness = duration_cast<nanoseconds>(*handedOver - plan.sendAt);
    set.named = plan.named;
    const bool again = *set.lateness > kMostFrameLateness && link.outcome.Failure == LinkFailure::None;
    if (again) {
      ++set.lateFrames;
      char text[160];
      std::snprintf(text, sizeof text,
                    "the set-time frame left %.1f ms late (the system was too busy to write it on time)%s",
                    duration<double, std::milli>(*set.lateness).count(),
                    frame < kMostFrames ? ": setting it again, aimed at the next second" : "");
      display.words.Err(Severity::Warning, text);
    }
    if (!again || frame == kMostFrames) {
      held.HandOn(display);
      return set;
    }
  }
}

DriftReading ReadStationDrift(const Invocation& run, const StationOptions& station, StationLink& link,
                              TerminalDisplay& display, bool landed) {
  if (run.precise) return ReadPreciseDrift(station, link, display, landed);
  DriftReading reading;
  const std::optional<TimedReply> reply = TimedReadTimeExchange(link, display);
  if (!reply) return reading;
  const std::string text(link.workText.c_str());  // the shown text, up to a zero byte of a short reply
  const StationReading shown = ReadStationTime(*station.replyFormat, text);
  if (!shown.time) {
    display.shown.ownFailure = "the station's reply \"" + VisibleText(Cp1251ToUtf8(text)) +
                               "\" does not match --reply-format \"" + VisibleText(*station.replyFormat) +
                               "\": at character " + std::to_string(shown.stoppedAt + 1) + " it wanted " + shown.wanted;
    reading.outcome = DriftJudged::Unmatched;
    return reading;
  }
  const system_clock::time_point taken = ReplyTakenAt(reply->arrived, reply->bytes, MeasuredRoundTrip(link.handle));
  reading.drift = StationDrift(*shown.time, taken, station.zone);
  reading.outcome = DriftJudged::Judged;
  reading.stationTime = *shown.time;
  display.SayOut("station time " + DateTimeText(*shown.time) + " " + ZoneWords(station.zone) + ", drift " +
                 Seconds(reading.drift));
  return reading;
}

bool DriftCallsForSetting(const StationOptions& station, milliseconds drift, TerminalDisplay& display) {
  const bool beyond = std::abs(static_cast<double>(drift.count())) > *station.maxDrift * 1000.0;
  display.SayOut(beyond ? "drift beyond " + SecondsLimit(*station.maxDrift) + ": setting the clock"
                        : "drift within " + SecondsLimit(*station.maxDrift) + ": the clock is left as it is");
  return beyond;
}

}  // namespace orvik
