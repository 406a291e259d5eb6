#include "cli/StationRun.h"

#include <chrono>
#include <thread>

#include "cli/ClockSaid.h"
#include "cli/PortAdvice.h"
#include "cli/TerminalDisplay.h"
#include "cli/report/LineSettingsText.h"
#include "keeping/ClockSetting.h"
#include "station/Messages.h"
#include "station/OpenComPort.h"
#include "station/StationExchange.h"
#include "system/SystemErrorText.h"
#include "text/Cp1251.h"

namespace orvik {

namespace {

enum class Outcome { Done, WorthRetrying, Failed };

// Why a port did not open, for the person reading a timer's log; the
// window's own report only names the port.
std::string WhyNotOpened(const std::string& typed, const PortError& error) {
  if (!IsUtf8(typed)) return InThisSystemsWords(kNameNotUtf8);
  if (!FitsCp1251(typed)) return InThisSystemsWords(kNameOutsideCp1251);
  switch (error.Failure) {
    case PortFailure::Busy: return InThisSystemsWords(kPortBusy);
    case PortFailure::AccessDenied: return InThisSystemsWords(kNoPermission);
    case PortFailure::NotATerminal: return InThisSystemsWords(kNotASerialPort);
    case PortFailure::BadName: return InThisSystemsWords(kNoSuchName);
    case PortFailure::UnknownHost: return InThisSystemsWords(kUnknownHost);
    case PortFailure::Refused: return InThisSystemsWords(kHostRefused);
    case PortFailure::NoAnswer: return InThisSystemsWords(kNoAnswer);
    case PortFailure::ServerClosed: return InThisSystemsWords(kServerClosed);
    case PortFailure::Overflowed: return InThisSystemsWords(kServerOverflowed);
    case PortFailure::NotFound: return InThisSystemsWords(kNoSuchDevice);
    default: return error.SystemError != 0 ? SystemErrorText(error.SystemError) : InThisSystemsWords(kDeviceFailed);
  }
}

// Why the line was not set up: the settings asked for, and what the line
// runs at instead, or why it could not say.
std::string WhyNotSetUp(const std::string& typed, const StationLink& link) {
  const LinkOutcome& outcome = link.outcome;
  std::string why = std::string(InThisSystemsWords(kSettingsNotTaken)) + " " + LineSettingsText(link.settings);
  if (outcome.LineTook) return why + ": " + InThisSystemsWords(kLineRunsAt) + " " + LineSettingsText(*outcome.LineTook);
  if (outcome.Port.Failure == PortFailure::BadSettings) return why;
  return why + ": " + WhyNotOpened(typed, outcome.Port);
}

// Why the port could not be used, said beside its report: a port that did
// not open, or one whose line did not take the station's settings; empty
// for any other failure.
std::string WhyRefused(const std::string& typed, const StationLink& link) {
  switch (link.outcome.Failure) {
    case LinkFailure::PortNotOpened: return WhyNotOpened(typed, link.outcome.Port);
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
// reason that may pass, or a station that did not answer before any reply,
// is worth another try; a failure the command line found itself (a reply in
// another form than --reply-format) will not change on one.
Outcome Judge(const StationLink& link, const TerminalDisplay& display) {
  if (display.shown.outputFailure || !display.shown.ownFailure.empty()) return Outcome::Failed;
  switch (link.outcome.Failure) {
    case LinkFailure::None: return Outcome::Done;
    case LinkFailure::PortNotOpened:
      return MayMendItself(link.outcome.Port.Failure) ? Outcome::WorthRetrying : Outcome::Failed;
    case LinkFailure::NoStation: return display.shown.replies == 0 ? Outcome::WorthRetrying : Outcome::Failed;
    case LinkFailure::SettingsRefused:
    case LinkFailure::LineBroken: return Outcome::Failed;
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

// The exchanges of one attempt, as far as they go well; the caller judges
// where they stopped.
void Exchanges(const Invocation& run, const StationOptions& station, StationLink& link, TerminalDisplay& display,
               StationFacts& facts, FrameSender* sender) {
  // A name that CP1251 cannot hold comes out holding "?", which opens
  // nothing: the port typed is never mistaken for another.
  link.name = Utf8ToCp1251(station.port);
  OpenComPort(link, display);
  if (Judge(link, display) != Outcome::Done) return;

  if (run.set) {
    if (station.maxDrift) {
      const DriftReading before = ReadStationDrift(link, display, *station.replyFormat, station.zone, run.precise);
      Learn(before, station, false, display, facts);
      if (Judge(link, display) != Outcome::Done) return;
      const bool beyond = DriftBeyond(before.drift, *station.maxDrift);
      display.SayOut(DriftDecisionWords(beyond, *station.maxDrift));
      if (!beyond) return;
      facts.driftBeforeSet = before.drift;
      facts.preciseBeforeSet = before.precise;
    }
    const ClockSet set = SetStationClock(link, display, station.zone, run.align, sender);
    for (const LateFrame& late : set.lateFrames) display.words.Err(Severity::Warning, LateFrameWords(late));
    facts.aimedLead = set.aimedLead;
    facts.frameLateness = set.lateness;
    facts.lateFrames = static_cast<int>(set.lateFrames.size());
    if (set.aimedLead) facts.setAt = set.named;
    if (Judge(link, display) != Outcome::Done || !run.verify) return;
  }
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
    Exchanges(run, station, link, display, result.facts, sender);
    const Outcome outcome = Judge(link, display);
    result.attempts = attempt + 1;
    if (outcome == Outcome::Done) {
      result.done = true;
      break;
    }
    const bool last = outcome == Outcome::Failed || attempt == run.retries;
    const Severity severity = last ? Severity::Failure : Severity::Warning;
    // A line that could not be written to standard output is said at the
    // edge, which knows what it was writing.
    if (!display.shown.ownFailure.empty()) {
      words.Err(severity, display.shown.ownFailure);
    } else if (link.outcome.Failure != LinkFailure::None) {
      words.Err(severity, LinkFailureWords(link, station.port));
    }
    if (last) {
      result.failure =
          display.shown.ownFailure.empty() ? Cp1251ToUtf8(display.shown.lastError) : display.shown.ownFailure;
      result.whyNotOpened = WhyRefused(station.port, link);
      break;
    }
    words.Err(Severity::Warning, "trying again in " + std::to_string(kRetryWait.count()) + " s (retry " +
                                     std::to_string(attempt + 1) + " of " + std::to_string(run.retries) + ")");
    std::this_thread::sleep_for(kRetryWait);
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

std::string FailureText(const StationResult& result) {
  return result.whyNotOpened.empty() ? result.failure : result.failure + " (" + result.whyNotOpened + ")";
}

}  // namespace orvik
