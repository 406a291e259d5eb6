#include "cli/PreciseDrift.h"

#include <algorithm>

#include "cli/AlignedSend.h"
#include "cli/OffsetBracket.h"
#include "cli/ReplyFormat.h"
#include "cli/StationDrift.h"
#include "cli/VisibleText.h"
#include "line/SerialLine.h"
#include "station/LineTime.h"
#include "station/Messages.h"
#include "station/SharedState.h"
#include "station/StationExchange.h"
#include "text/Cp1251.h"

namespace orvik {

namespace {

using namespace std::chrono;

constexpr std::uint8_t kReadCommand = 0x52;  // "R"
constexpr std::size_t kReplySize = 24;       // "HH:MM:SS DD.MM.YYYY Wd" and CR LF
constexpr std::size_t kShownSize = 22;       // what a read shows of it
// Enough for a slow line to narrow a second down to kNarrowEnough; a
// measurement that has not by then never will.
constexpr int kMostReads = 200;
constexpr seconds kMostTime{30};
// Between the end of the sleep and the command's write: a wake-up's lateness.
constexpr milliseconds kWakeUp{1};
// Added to the longest exchange seen, so that the next command is planned
// for a moment it can still meet.
constexpr milliseconds kSpacingMargin{2};

struct ReadAnswer {
  system_clock::time_point arrived;   // when the command reached the station
  system_clock::time_point answered;  // when the reply's last byte came
  std::string text;                   // the reply's text, up to a zero byte
};

// One read command, written at `sendAt`, and its reply read as it comes.
// False when the line broke or nothing came back, reported as a read is.
bool ReadOnce(StationLink& link, system_clock::time_point sendAt, nanoseconds oneWay, TerminalDisplay& display,
              bool show, ReadAnswer& answer) {
  // Whatever came in since the last exchange is not the answer to this one.
  DiscardInput(link.handle);
  SleepUntilRealTime(sendAt);
  const system_clock::time_point sent = system_clock::now();
  std::uint32_t count = 0;
  WritePort(link.handle, &kReadCommand, 1, count);
  answer.arrived = sent + duration_cast<system_clock::duration>(oneWay);
  std::uint8_t reply[kReplySize] = {};
  std::uint32_t got = 0;
  const auto end = steady_clock::now() + kReplyPause;
  // A station ends its reply with CR LF; one that sends fewer bytes is not
  // waited on for the rest of the pause at every read.
  while (got < kReplySize && !(got > 0 && reply[got - 1] == '\n') && steady_clock::now() < end) {
    std::uint32_t more = 0;
    if (!ReadPort(link.handle, reply + got, kReplySize - got, more)) {
      link.outcome = {LinkFailure::LineBroken, LastPortError()};
      display.ErrorReport(kComBrokenText);
      return false;
    }
    if (more > 0) answer.answered = system_clock::now();
    got += more;
  }
  if (got == 0) {
    link.outcome = {LinkFailure::NoStation, {}};
    display.ErrorReport(kNoDeviceText);
    return false;
  }
  const std::string bytes(reinterpret_cast<const char*>(reply), got);
  answer.text = bytes.substr(0, bytes.find('\0'));
  if (show) {
    // Shown as an exchange shows its reply: from the link's buffer, which
    // then holds every byte that came.
    display.ClearReplyArea();
    std::copy(reply, reply + kReplySize, link.ioBuffer.begin());
    link.replyRead = got;
    link.workText.assign(reinterpret_cast<const char*>(reply), kShownSize);
    display.AddReplyLine(link.workText);
  }
  return true;
}

// The command line's own failure, which the run says when the attempt ends.
void SayFailure(TerminalDisplay& display, std::string text) { display.shown.ownFailure = std::move(text); }

std::string Clock(const LocalDateTime& t) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.Hour, t.Minute, t.Second);
  return text;
}

}  // namespace

PreciseReading MeasurePreciseDrift(StationLink& link, const std::string& replyFormat, const TimeZone& zone,
                                   TerminalDisplay& display) {
  link.outcome = {};
  PreciseReading reading;
  const nanoseconds roundTrip = MeasuredRoundTrip(link.handle);
  // A command reaches the station when its one byte is complete there.
  const nanoseconds oneWay = LineTime(1) + roundTrip / 2;
  // Until an exchange is seen: one byte out, a reply back, and the round trip.
  nanoseconds spacing = LineTime(1 + kReplySize) + roundTrip + kSpacingMargin;
  OffsetBracket bracket;
  const auto start = steady_clock::now();
  system_clock::time_point firstArrived{};
  for (;;) {
    const auto ready = system_clock::now() + kWakeUp + duration_cast<system_clock::duration>(oneWay);
    const auto arrival = bracket.NextArrival(ready, spacing);
    ReadAnswer answer;
    if (!ReadOnce(link, arrival - duration_cast<system_clock::duration>(oneWay), oneWay, display, reading.reads == 0,
                  answer)) {
      reading.outcome = PreciseOutcome::NoReply;
      return reading;
    }
    ++reading.reads;
    if (reading.reads == 1) firstArrived = answer.arrived;
    const StationReading station = ReadStationTime(replyFormat, answer.text);
    if (!station.time) {
      SayFailure(display,
                 "the station's reply \"" + VisibleText(Cp1251ToUtf8(answer.text)) +
                     "\" does not match --reply-format \"" + VisibleText(replyFormat) + "\": at character " +
                     std::to_string(station.stoppedAt + 1) + " it wanted " + station.wanted +
                     (reading.reads > 1 ? " (read " + std::to_string(reading.reads) + " of the measurement)" : ""));
      reading.outcome = PreciseOutcome::Unmatched;
      return reading;
    }
    if (reading.reads == 1) reading.stationTime = *station.time;
    // The start of the second shown, as an instant: StationDrift gives the
    // middle of it against a reference taken to the millisecond.
    const auto reference = floor<milliseconds>(answer.arrived);
    const auto shownSecond = reference + StationDrift(*station.time, answer.arrived, zone) - milliseconds{500};
    if (!bracket.Take(shownSecond, answer.arrived)) {
      SayFailure(display, "the station's clock did not keep its pace between reads: read " +
                              std::to_string(reading.reads) + " showed " + Clock(*station.time) +
                              ", which the reads before it rule out; no drift is given");
      reading.outcome = PreciseOutcome::Inconsistent;
      return reading;
    }
    spacing = std::max(spacing, duration_cast<nanoseconds>(answer.answered - answer.arrived + oneWay) + kSpacingMargin);
    reading.measuredAt = answer.arrived;
    // From the first command's write to the last reply.
    reading.took = answer.answered - firstArrived + oneWay;
    if (bracket.Done()) break;
    if (reading.reads >= kMostReads || steady_clock::now() - start > kMostTime) {
      SayFailure(display, "the station's answers did not narrow its drift below " +
                              std::to_string(duration_cast<milliseconds>(bracket.Width()).count()) + " ms in " +
                              std::to_string(reading.reads) + " reads; no drift is given");
      reading.outcome = PreciseOutcome::Unnarrowed;
      return reading;
    }
  }
  reading.outcome = PreciseOutcome::Measured;
  reading.drift = bracket.Middle();
  reading.uncertainty = bracket.Width() / 2;
  return reading;
}

}  // namespace orvik
