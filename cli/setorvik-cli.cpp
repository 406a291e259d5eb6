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
#include "cli/TerminalDisplay.h"
#include "cli/VisibleText.h"
#include "system/Console.h"
#include "text/Cp1251.h"
#include "line/EndingSignals.h"
#include "line/SerialLine.h"
#include "system/StandardDescriptors.h"
#include "station/Messages.h"
#include "station/OpenComPort.h"
#include "station/SharedState.h"
#include "station/StationExchange.h"

namespace {

using namespace orvik;

constexpr std::chrono::seconds kRetryWait{5};

enum class Outcome { Done, WorthRetrying, Failed };

// Why a port did not open, for the person reading a timer's log; the
// window's own report only names the port.
const char* WhyNotOpened(const std::string& typed, PortFailure failure) {
  if (!IsUtf8(typed)) return "the name is not valid UTF-8";
  if (!FitsCp1251(typed)) return "the name holds a character that code page 1251 lacks, so no port opens by it";
  switch (failure) {
    case PortFailure::Busy: return "another program holds the port";
    case PortFailure::AccessDenied: return "no permission to open it (is the user in the group dialout?)";
    case PortFailure::NotATerminal: return "it is not a serial port";
    case PortFailure::BadName:
      return "no port has such a name (COMn, a name under /dev/, a path never holding \"?\", or "
             "rfc2217://HOST:PORT or socket://HOST:PORT)";
    case PortFailure::UnknownHost: return "the host name could not be looked up";
    case PortFailure::Refused: return "the host refused the connection (no server on that port)";
    case PortFailure::NoAnswer: return "no answer from the server (none within 5 s, or no route to it)";
    default: return "no such device";
  }
}

// Judges what one attempt showed. Only a port that did not open, or a
// station that did not answer before any reply, is worth another try.
Outcome Judge(const TerminalDisplay& display) {
  if (display.outputFailure) return Outcome::Failed;
  if (display.lastError.empty()) return Outcome::Done;
  if (display.repliesShown == 0 && display.lastError == std::string(kNoDeviceText)) return Outcome::WorthRetrying;
  return Outcome::Failed;
}

Outcome Attempt(const Invocation& invocation, TerminalDisplay& display) {
  ResetSharedState();
  display.repliesShown = 0;
  display.lastError.clear();
  // A name that CP1251 cannot hold comes out holding "?", which opens
  // nothing: the port typed is never mistaken for another.
  ComName = Utf8ToCp1251(invocation.port);
  OpenComPort(display);
  if (ComHandle == InvalidPortHandle) {
    WriteConsoleText(ConsoleStream::Err, "setorvik-cli: " + VisibleText(invocation.port) + ": " +
                                             WhyNotOpened(invocation.port, LastPortError().Failure) + "\n");
    // A name that names no port never will; a port may yet be plugged in.
    const bool mayCome = FitsCp1251(invocation.port) && LastPortError().Failure != PortFailure::BadName;
    return mayCome ? Outcome::WorthRetrying : Outcome::Failed;
  }
  if (!display.lastError.empty()) return Outcome::Failed;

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

  if (invocation.set && !ComputerClockAccepted(invocation)) return 1;

  TerminalDisplay display;
  for (int attempt = 0;; ++attempt) {
    const Outcome outcome = Attempt(invocation, display);
    if (outcome == Outcome::Done) break;
    if (outcome == Outcome::Failed || attempt == invocation.retries) {
      ResetSharedState();
      if (display.outputFailure) ReportOutputFailure(*display.outputFailure);
      return 1;
    }
    WriteConsoleText(ConsoleStream::Err, "setorvik-cli: trying again in " + std::to_string(kRetryWait.count()) +
                                             " s (retry " + std::to_string(attempt + 1) + " of " +
                                             std::to_string(invocation.retries) + ")\n");
    std::this_thread::sleep_for(kRetryWait);
  }
  ResetSharedState();
  return 0;
}
