// setorvik-cli: sets or reads the weather station's clock from the command
// line, for a timer to run: the same station link as the window, with a
// display that writes to the terminal.

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "cli/ClockSetting.h"
#include "cli/CommandLine.h"
#include "cli/PortAdvice.h"
#include "cli/RunLog.h"
#include "cli/ScheduleCommand.h"
#include "cli/TerminalDisplay.h"
#include "cli/VisibleText.h"
#include "system/Console.h"
#include "text/Cp1251.h"
#include "line/EndingSignals.h"
#include "line/SerialLine.h"
#include "system/StandardDescriptors.h"
#include "system/SystemErrorText.h"
#include "station/OpenComPort.h"
#include "station/SharedState.h"
#include "station/StationExchange.h"

namespace {

using namespace orvik;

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

Outcome Attempt(const Invocation& invocation, TerminalDisplay& display) {
  ResetSharedState();
  display.repliesShown = 0;
  display.replyLines.clear();
  display.lastError.clear();
  display.ownFailure.clear();
  // A name that CP1251 cannot hold comes out holding "?", which opens
  // nothing: the port typed is never mistaken for another.
  ComName = Utf8ToCp1251(invocation.port);
  OpenComPort(display);
  if (LastLinkOutcome.Failure == LinkFailure::PortNotOpened)
    WriteConsoleText(ConsoleStream::Err, "setorvik-cli: " + VisibleText(invocation.port) + ": " +
                                             WhyNotOpened(invocation.port, LastLinkOutcome.Port) + "\n");
  if (LastLinkOutcome.Failure != LinkFailure::None) return Judge(display);

  if (invocation.set) {
    if (invocation.maxDrift) {
      const DriftReading before = ReadStationDrift(invocation, display);
      if (Judge(display) != Outcome::Done) return Judge(display);
      if (before.outcome == DriftJudged::Unmatched) return Outcome::Failed;
      if (!DriftCallsForSetting(invocation, before.drift, display)) return Outcome::Done;
    }
    SetStationClock(invocation, display);
    if (Judge(display) != Outcome::Done || !invocation.verify) return Judge(display);
  }
  if (!invocation.replyFormat) {
    ReadTimeExchange(display);
    return Judge(display);
  }
  // A reply in another format than the one given will not change on a retry.
  const DriftReading reading = ReadStationDrift(invocation, display);
  return reading.outcome == DriftJudged::Unmatched ? Outcome::Failed : Judge(display);
}

// Standard output failed (a full disk, a closed pipe with SIGPIPE ignored):
// the replies did not reach whoever reads them, and the run is a failure.
void ReportOutputFailure(int error) {
  std::string text = "setorvik-cli: cannot write to standard output";
  if (error != 0) text += std::string(": ") + std::strerror(error);
  WriteConsoleText(ConsoleStream::Err, text + "\n");
}

int PrintOut(const std::string& text) {
  errno = 0;
  if (WriteConsoleText(ConsoleStream::Out, text)) return 0;
  ReportOutputFailure(errno);
  return 1;
}

// With --log, the run's outcome as one line of its log; a log that cannot
// be written makes a run that succeeded a failure, since no one else sees it.
int LogRun(const Invocation& invocation, bool done, const std::string& text, int status) {
  if (invocation.logFile.empty()) return status;
  std::string problem;
  if (AppendRunLog(invocation.logFile, RunLogLine(Now(), invocation.port, done, text), problem)) return status;
  WriteConsoleText(ConsoleStream::Err,
                   "setorvik-cli: " + VisibleText(invocation.logFile) + ": " + VisibleText(problem) + "\n");
  return 1;
}

}  // namespace

int main(int argc, char* argv[]) {
  // Before anything is opened, so that no port becomes standard output.
  if (!OpenStandardDescriptors()) return 1;
  ReleasePortsOnEndingSignals();

  Invocation invocation;
  std::string problem;
  if (!ParseCommandLine(ProgramArguments(argc, argv), invocation, problem)) {
    WriteConsoleText(ConsoleStream::Err, "setorvik-cli: " + VisibleText(problem) + "\n" + kUsage);
    return 2;
  }
  if (invocation.kind == Invocation::Help) return PrintOut(kUsage);
  if (invocation.kind == Invocation::Version) return PrintOut(std::string("setorvik-cli ") + SETORVIK_VERSION + "\n");
  if (invocation.kind != Invocation::Run) return RunScheduleCommand(invocation);

  if (invocation.set && !ComputerClockAccepted(invocation)) return 1;

  TerminalDisplay display;
  for (int attempt = 0;; ++attempt) {
    const Outcome outcome = Attempt(invocation, display);
    if (outcome == Outcome::Done) break;
    if (outcome == Outcome::Failed || attempt == invocation.retries) {
      std::string failure = display.ownFailure.empty() ? Cp1251ToUtf8(display.lastError) : display.ownFailure;
      if (LastLinkOutcome.Failure == LinkFailure::PortNotOpened)
        failure += " (" + WhyNotOpened(invocation.port, LastLinkOutcome.Port) + ")";
      ResetSharedState();
      if (display.outputFailure) ReportOutputFailure(*display.outputFailure);
      return LogRun(invocation, false, failure, 1);
    }
    WriteConsoleText(ConsoleStream::Err, "setorvik-cli: trying again in " + std::to_string(kRetryWait.count()) +
                                             " s (retry " + std::to_string(attempt + 1) + " of " +
                                             std::to_string(invocation.retries) + ")\n");
    std::this_thread::sleep_for(kRetryWait);
  }
  ResetSharedState();
  std::string replies;
  for (const std::string& line : display.replyLines) replies += (replies.empty() ? "" : " | ") + line;
  return LogRun(invocation, true, replies, 0);
}
