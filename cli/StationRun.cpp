#include "cli/StationRun.h"

#include <chrono>

#include "cli/ClockSaid.h"
#include "cli/PortAdvice.h"
#include "cli/TerminalDisplay.h"
#include "cli/report/LineSettingsText.h"
#include "keeping/ClockSetting.h"
#include "station/Messages.h"
#include "station/OpenComPort.h"
#include "station/StationExchange.h"
#include "system/StopRequest.h"
#include "text/Cp1251.h"

namespace orvik {

namespace {

enum class Outcome { Done, WorthRetrying, Failed };

// Why the line was not set up: the settings asked for, and what the line
// runs at instead, or why it could not say.
std::string WhyNotSetUp(const std::string& typed, const StationLink& link) {
  const LinkOutcome& outcome = link.outcome;
  std::string why = std::string(InThisSystemsWords(kSettingsNotTaken)) + " " + LineSettingsText(link.settings);
  if (outcome.LineTook) return why + ": " + InThisSystemsWords(kLineRunsAt) + " " + LineSettingsText(*outcome.LineTook);
  if (outcome.Port.Failure == PortFailure::BadSettings) return why;
  return why + ": " + PortFailureWords(typed, outcome.Port);
}

// Why the port could not be used, said beside its report: a port that did
// not open, or one whose line did not take the station's settings; empty
// for any other failure.
std::string WhyRefused(const std::string& typed, const StationLink& link) {
  switch (link.outcome.Failure) {
    case LinkFailure::PortNotOpened: return PortFailureWords(typed, link.outcome.Port);
    case LinkFailure::SettingsRefused: return WhyNotSetUp(typed, link);
    default: return "";
  }
}

// Whether another try may find it otherwise: a device not plugged in yet,
// a port that another program holds for a while, a server that is not up
// yet, not reachable yet or serving another client. A name that is no serial line or no name at
// all, or a refusal the system gave another reason for, stays as it is.
bool MayMendItself(PortFailure failure) {
  switch (failure) {
    case PortFailure::NotFound:
    case PortFailure::Busy:
    case PortFailure::Refused:
    case PortFailure::NoAnswer:
    case PortFailure::ServerClosed: return true;
    default: return false;
  }
}

// Judges what one attempt ended in. Only a port that did not open for a
// reason that may pass, or a station that did not answer or a line that
// broke before any reply (an adapter pulled out and put back: the next try
// finds the device again, or says it is gone), is worth another try. After
// a reply neither is: a set's frame may have landed. A failure the command
// line found itself (a reply in another form than --reply-format) will not
// change on another try.
Outcome Judge(const StationLink& link, const TerminalDisplay& display) {
  if (display.shown.outputFailure || !display.shown.ownFailure.empty()) return Outcome::Failed;
  switch (link.outcome.Failure) {
    case LinkFailure::None: return Outcome::Done;
    case LinkFailure::PortNotOpened:
      return MayMendItself(link.outcome.Port.Failure) ? Outcome::WorthRetrying : Outcome::Failed;
    case LinkFailure::NoStation:
    case LinkFailure::LineBroken: return display.shown.replies == 0 ? Outcome::WorthRetrying : Outcome::Failed;
    case LinkFailure::SettingsRefused: return Outcome::Failed;
  }
  return Outcome::Failed;
}

// What the link's failure was, in the words its report uses, without the
// port's name that the report of a port begins with, and why where it can
// say.
std::string LinkFailureWords(const StationLink& link, const std::string& typed) {
  // The port's reports are its name, a space and these.
  const auto afterName = [](std::string_view suffix) { return Cp1251ToUtf8(suffix.substr(1)); };
  switch (link.outcome.Failure) {
    case LinkFailure::None: return "";
    case LinkFailure::PortNotOpened: return afterName(kNotFoundSuffix.view()) + " (" + WhyRefused(typed, link) + ")";
    case LinkFailure::SettingsRefused: return afterName(kRefusedSuffix.view()) + " (" + WhyRefused(typed, link) + ")";
    case LinkFailure::LineBroken: return Cp1251ToUtf8(kComBrokenText.view());
    case LinkFailure::NoStation: return Cp1251ToUtf8(kNoDeviceText.view());
  }
  return "";
}

// Takes what a reading learnt, and says it: the drift on standard output,
// or why it gave none as the attempt's own failure.
void Learn(const DriftReading& reading, const StationOptions& station, bool landed, TerminalDisplay& display,
           StationFacts& facts) {
  if (const auto failure = DriftFailureWords(reading, *station.replyFormat)) display.shown.ownFailure = *failure;
  if (reading.outcome == DriftJudged::Judged) display.SayOut(DriftWords(reading, station.zone, landed));
  if (reading.outcome == DriftJudged::Unmatched) facts.replyUnmatched = true;
  if (reading.outcome == DriftJudged::Unjudged) facts.driftUnjudged = true;
  if (reading.outcome != DriftJudged::Judged) return;
  facts.stationTime = reading.stationTime;
  facts.drift = reading.drift;
  facts.precise = reading.precise;
}

// Where a stop of the run left an attempt that went well so far: before
// which exchange, and whether one had been begun.
struct StopLeft {
  bool stopped = false;
  bool nothingSent = false;
  std::string notBegun;  // "its clock was set"
};

// The exchanges of one attempt, as far as they go well and the run is not
// stopped; the caller judges where they ended.
void Exchanges(const Invocation& run, const StationOptions& station, StationLink& link, TerminalDisplay& display,
               StationFacts& facts, StopLeft& left, FrameSender* sender) {
  // A name that CP1251 cannot hold comes out holding "?", which opens
  // nothing: the port typed is never mistaken for another.
  link.name = Utf8ToCp1251(station.port);
  OpenComPort(link, display);
  if (Judge(link, display) != Outcome::Done) return;

  bool sent = false;
  const auto stopsBefore = [&](const char* step) {
    if (!StopRequested()) return false;
    left = {true, !sent, step};
    return true;
  };
  if (run.set) {
    if (station.maxDrift) {
      if (stopsBefore("its clock was read")) return;
      sent = true;
      const DriftReading before = ReadStationDrift(link, display, *station.replyFormat, station.zone, run.precise);
      Learn(before, station, false, display, facts);
      if (Judge(link, display) != Outcome::Done) return;
      const bool beyond = DriftBeyond(before.drift, *station.maxDrift);
      display.SayOut(DriftDecisionWords(beyond, *station.maxDrift));
      if (!beyond) return;
      facts.driftBeforeSet = before.drift;
      facts.preciseBeforeSet = before.precise;
    }
    if (stopsBefore("its clock was set")) return;
    const ClockSet set = SetStationClock(link, display, station.zone, run.align, sender);
    if (set.stopped) {
      left = {true, !sent, "its clock was set"};
      return;
    }
    sent = true;
    for (const LateFrame& late : set.lateFrames) display.words.Err(Severity::Warning, LateFrameWords(late));
    facts.aimedLead = set.aimedLead;
    facts.frameLateness = set.lateness;
    facts.lateFrames = static_cast<int>(set.lateFrames.size());
    if (set.aimedLead) facts.setAt = set.named;
    if (Judge(link, display) != Outcome::Done || !run.verify) return;
  }
  if (stopsBefore(run.set ? "its clock was read back" : "its clock was read")) return;
  if (!station.replyFormat) {
    ReadTimeExchange(link, display);
    return;
  }
  // With --precise after a set, the reading says where the set landed.
  const bool landed = run.set && run.precise;
  const DriftReading reading = ReadStationDrift(link, display, *station.replyFormat, station.zone, run.precise);
  Learn(reading, station, landed, display, facts);
  facts.preciseLanded = landed && reading.outcome == DriftJudged::Judged;
}

}  // namespace

StationResult RunStation(const Invocation& run, const StationOptions& station, StationOutput& words,
                         FrameSender* sender) {
  StationResult result;
  StationLink link;
  TerminalDisplay display(words, link);
  for (int attempt = 0;; ++attempt) {
    ResetLink(link);
    display.shown = {};
    result.facts = {};
    result.attemptedAt = std::chrono::system_clock::now();
    if (attempt == 0 && StopRequested()) {
      result.stopped = StopCut::NotReached;
      result.failure = "not reached: the run was stopped before it began";
      words.Err(Severity::Failure, result.failure);
      break;
    }
    StopLeft left;
    Exchanges(run, station, link, display, result.facts, left, sender);
    const Outcome outcome = Judge(link, display);
    result.attempts = attempt + 1;
    // A reply that had not come whole when the stop cut its pause says
    // nothing of whether a station is there, nor of what it did.
    const bool replyCut = StopRequested() && link.outcome.Failure == LinkFailure::NoStation;
    if (left.stopped || replyCut) {
      const bool untouched = left.stopped && left.nothingSent && attempt == 0;
      result.stopped = untouched ? StopCut::NotReached : StopCut::Midway;
      result.failure = untouched     ? "not reached: the run was stopped before " + left.notBegun
                       : left.stopped ? "stopped: the run was stopped before " + left.notBegun
                                      : "stopped: the run was stopped while a reply was awaited, and none came";
      words.Err(Severity::Failure, result.failure);
      break;
    }
    if (outcome == Outcome::Done) {
      result.done = true;
      break;
    }
    const bool noMoreTries = outcome == Outcome::Failed || attempt == run.retries;
    const bool last = noMoreTries || StopRequested();
    const Severity severity = last ? Severity::Failure : Severity::Warning;
    // A line that could not be written to standard output is said at the
    // edge, which knows what it was writing.
    if (!display.shown.ownFailure.empty()) {
      words.Err(severity, display.shown.ownFailure);
    } else if (link.outcome.Failure != LinkFailure::None) {
      words.Err(severity, LinkFailureWords(link, station.port));
    }
    if (!last) {
      words.Err(Severity::Warning, "trying again in " + std::to_string(kRetryWait.count()) + " s (retry " +
                                       std::to_string(attempt + 1) + " of " + std::to_string(run.retries) + ")");
      if (WaitUnlessStopped(kRetryWait)) continue;
    }
    if (!noMoreTries) words.Err(Severity::Failure, "not tried again: the run was stopped");
    result.failure =
        display.shown.ownFailure.empty() ? Cp1251ToUtf8(display.shown.lastError) : display.shown.ownFailure;
    result.whyNotOpened = WhyRefused(station.port, link);
    break;
  }
  result.finishedAt = std::chrono::system_clock::now();
  result.outcome = link.outcome;
  result.replyLines = display.shown.replyLines;
  result.replies = display.shown.replyBytes;
  result.repliesRead = display.shown.repliesRead;
  result.outputFailure = display.shown.outputFailure;
  ResetLink(link);
  return result;
}

const char* FailureKindName(const StationResult& result) {
  if (result.done) return "none";
  if (result.lineRefused) return "bad_line";
  if (result.stopped == StopCut::NotReached) return "not_reached";
  if (result.stopped == StopCut::Midway) return "stopped";
  if (result.facts.replyUnmatched) return "reply_unmatched";
  if (result.facts.driftUnjudged) return "drift_unjudged";
  if (result.outputFailure) return "output_failed";
  switch (result.outcome.Failure) {
    case LinkFailure::None: return "none";
    case LinkFailure::PortNotOpened: return "port_not_opened";
    case LinkFailure::SettingsRefused: return "settings_refused";
    case LinkFailure::LineBroken: return "line_broken";
    case LinkFailure::NoStation: return "no_station";
  }
  return "none";
}

StationResult RefusedStation(std::string why) {
  StationResult result;
  result.lineRefused = true;
  result.failure = std::move(why);
  result.attemptedAt = result.finishedAt = std::chrono::system_clock::now();
  return result;
}

std::string FailureText(const StationResult& result) {
  return result.whyNotOpened.empty() ? result.failure : result.failure + " (" + result.whyNotOpened + ")";
}

}  // namespace orvik
