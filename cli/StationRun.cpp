#include "cli/StationRun.h"

#include <chrono>
#include <thread>

#include "cli/ClockSetting.h"
#include "cli/LineSettingsText.h"
#include "cli/PortAdvice.h"
#include "cli/StationWords.h"
#include "cli/TerminalDisplay.h"
#include "cli/VisibleText.h"
#include "station/OpenComPort.h"
#include "station/StationExchange.h"
#include "system/SystemErrorText.h"
#include "text/Cp1251.h"

namespace orvik {

namespace {

constexpr std::chrono::seconds kRetryWait{5};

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
std::string WhyNotSetUp(const std::string& typed, const LinkOutcome& outcome) {
  std::string why = std::string(InThisSystemsWords(kSettingsNotTaken)) + " " + LineSettingsText(ComSettings);
  if (outcome.LineTook) return why + ": " + InThisSystemsWords(kLineRunsAt) + " " + LineSettingsText(*outcome.LineTook);
  if (outcome.Port.Failure == PortFailure::BadSettings) return why;
  return why + ": " + WhyNotOpened(typed, outcome.Port);
}

// Why the port could not be used, for the line that says so: a port that
// did not open, or one whose line did not take the station's settings.
std::string WhyRefused(const std::string& typed, const LinkOutcome& outcome) {
  return outcome.Failure == LinkFailure::SettingsRefused ? WhyNotSetUp(typed, outcome)
                                                         : WhyNotOpened(typed, outcome.Port);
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
// is worth another try.
Outcome Judge(const TerminalDisplay& display) {
  if (display.outputFailure) return Outcome::Failed;
  switch (LastLinkOutcome.Failure) {
    case LinkFailure::None: return Outcome::Done;
    case LinkFailure::PortNotOpened:
      return MayMendItself(LastLinkOutcome.Port.Failure) ? Outcome::WorthRetrying : Outcome::Failed;
    case LinkFailure::NoStation: return display.repliesShown == 0 ? Outcome::WorthRetrying : Outcome::Failed;
    case LinkFailure::SettingsRefused:
    case LinkFailure::LineBroken: return Outcome::Failed;
  }
  return Outcome::Failed;
}

void Learn(const DriftReading& reading, StationFacts& facts) {
  if (reading.outcome == DriftJudged::Unmatched) facts.replyUnmatched = true;
  if (reading.outcome == DriftJudged::Unjudged) facts.driftUnjudged = true;
  if (reading.outcome != DriftJudged::Judged) return;
  facts.stationTime = reading.stationTime;
  facts.drift = reading.drift;
  facts.precise = reading.precise;
}

Outcome Attempt(const Invocation& invocation, TerminalDisplay& display, StationFacts& facts) {
  ResetSharedState();
  facts = {};
  display.repliesShown = 0;
  display.replyLines.clear();
  display.replies.clear();
  display.repliesRead.clear();
  display.lastError.clear();
  display.ownFailure.clear();
  // A name that CP1251 cannot hold comes out holding "?", which opens
  // nothing: the port typed is never mistaken for another.
  ComName = Utf8ToCp1251(invocation.port);
  OpenComPort(display);
  if (LastLinkOutcome.Failure == LinkFailure::PortNotOpened || LastLinkOutcome.Failure == LinkFailure::SettingsRefused)
    WriteStationText(ConsoleStream::Err, "setorvik-cli: " + VisibleText(invocation.port) + ": " +
                                             WhyRefused(invocation.port, LastLinkOutcome) + "\n");
  if (LastLinkOutcome.Failure != LinkFailure::None) return Judge(display);

  if (invocation.set) {
    if (invocation.maxDrift) {
      const DriftReading before = ReadStationDrift(invocation, display);
      Learn(before, facts);
      if (Judge(display) != Outcome::Done) return Judge(display);
      if (before.outcome == DriftJudged::Unmatched || before.outcome == DriftJudged::Unjudged) return Outcome::Failed;
      if (!DriftCallsForSetting(invocation, before.drift, display)) return Outcome::Done;
      facts.driftBeforeSet = before.drift;
      facts.preciseBeforeSet = before.precise;
    }
    const ClockSet set = SetStationClock(invocation, display);
    facts.aimedLead = set.aimedLead;
    facts.frameLateness = set.lateness;
    facts.lateFrames = set.lateFrames;
    if (set.aimedLead) facts.setAt = set.named;
    if (Judge(display) != Outcome::Done || !invocation.verify) return Judge(display);
  }
  if (!invocation.replyFormat) {
    ReadTimeExchange(display);
    return Judge(display);
  }
  // A reply in another format than the one given will not change on a retry.
  const bool landed = invocation.set && invocation.precise;
  const DriftReading reading = ReadStationDrift(invocation, display, landed);
  Learn(reading, facts);
  facts.preciseLanded = landed && reading.precise;
  const bool judgedNot = reading.outcome == DriftJudged::Unmatched || reading.outcome == DriftJudged::Unjudged;
  return judgedNot ? Outcome::Failed : Judge(display);
}

}  // namespace

StationResult RunStation(const Invocation& invocation) {
  StationResult result;
  TerminalDisplay display;
  for (int attempt = 0;; ++attempt) {
    result.attemptedAt = std::chrono::system_clock::now();
    const Outcome outcome = Attempt(invocation, display, result.facts);
    result.attempts = attempt + 1;
    if (outcome == Outcome::Done) {
      result.done = true;
      break;
    }
    if (outcome == Outcome::Failed || attempt == invocation.retries) {
      result.failure = display.ownFailure.empty() ? Cp1251ToUtf8(display.lastError) : display.ownFailure;
      if (LastLinkOutcome.Failure == LinkFailure::PortNotOpened ||
          LastLinkOutcome.Failure == LinkFailure::SettingsRefused)
        result.failure += " (" + WhyRefused(invocation.port, LastLinkOutcome) + ")";
      break;
    }
    WriteStationText(ConsoleStream::Err, "setorvik-cli: trying again in " + std::to_string(kRetryWait.count()) +
                                             " s (retry " + std::to_string(attempt + 1) + " of " +
                                             std::to_string(invocation.retries) + ")\n");
    std::this_thread::sleep_for(kRetryWait);
  }
  result.finishedAt = std::chrono::system_clock::now();
  result.outcome = LastLinkOutcome;
  result.replyLines = display.replyLines;
  result.replies = display.replies;
  result.repliesRead = display.repliesRead;
  result.outputFailure = display.outputFailure;
  ResetSharedState();
  return result;
}

}  // namespace orvik
