#include "cli/ClockSetting.h"

#include <cmath>
#include <cstdio>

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

std::optional<nanoseconds> SetStationClock(const Invocation& run, const StationOptions& station, StationLink& link,
                                           TerminalDisplay& display) {
  if (!run.align) {
    SetTimeExchange(link, display, station.zone.At(system_clock::now()));
    return std::nullopt;
  }
  const SendPlan plan = PlanAlignedSend(system_clock::now(), MeasuredRoundTrip(link.handle));
  // The frame's fields are worked out before the sleep, so that nothing
  // but the write follows it.
  const LocalDateTime named = station.zone.At(plan.named);
  SleepUntilRealTime(plan.sendAt);
  SetTimeExchange(link, display, named);
  return duration_cast<nanoseconds>(plan.named - plan.sendAt);
}

DriftReading ReadStationDrift(const StationOptions& station, StationLink& link, TerminalDisplay& display) {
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
