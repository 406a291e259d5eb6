// setorvik-cli: sets or reads the weather station's clock from the command
// line, for a timer to run: the same station link as the window, with a
// display that writes to the terminal.

#include <chrono>
#include <string>
#include <thread>

#include "cli/CommandLine.h"
#include "cli/TerminalDisplay.h"
#include "platform/Console.h"
#include "platform/Cp1251.h"
#include "platform/SerialLine.h"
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
const char* WhyNotOpened(PortFailure failure) {
  switch (failure) {
    case PortFailure::Busy: return "another program holds the port";
    case PortFailure::AccessDenied: return "no permission to open it (is the user in the group dialout?)";
    case PortFailure::NotATerminal: return "it is not a serial port";
    case PortFailure::BadName:
      return "no port has that name (a network port is rfc2217://HOST:PORT or socket://HOST:PORT)";
    case PortFailure::UnknownHost: return "the host name could not be looked up";
    case PortFailure::Refused: return "the host refused the connection (no server on that port)";
    case PortFailure::NoAnswer: return "no answer from the server (none within 5 s, or no route to it)";
    default: return "no such device";
  }
}

// Judges what one attempt showed. Only a port that did not open, or a
// station that did not answer before any reply, is worth another try.
Outcome Judge(const TerminalDisplay& display) {
  if (display.lastError.empty()) return Outcome::Done;
  if (display.repliesShown == 0 && display.lastError == std::string(kNoDeviceText)) return Outcome::WorthRetrying;
  return Outcome::Failed;
}

Outcome Attempt(const Invocation& invocation) {
  ResetSharedState();
  TerminalDisplay display;
  ComName = Utf8ToCp1251(invocation.port);
  OpenComPort(display);
  if (ComHandle == InvalidPortHandle) {
    WriteConsoleText(ConsoleStream::Err,
                     "setorvik-cli: " + invocation.port + ": " + WhyNotOpened(LastPortError().Failure) + "\n");
    return Outcome::WorthRetrying;
  }
  if (!display.lastError.empty()) return Outcome::Failed;

  if (invocation.set) {
    SetTimeExchange(display);
    if (Judge(display) != Outcome::Done || !invocation.verify) return Judge(display);
  }
  ReadTimeExchange(display);
  return Judge(display);
}

}  // namespace

int main(int argc, char* argv[]) {
  Invocation invocation;
  std::string problem;
  if (!ParseCommandLine(ProgramArguments(argc, argv), invocation, problem)) {
    WriteConsoleText(ConsoleStream::Err, "setorvik-cli: " + problem + "\n" + kUsage);
    return 2;
  }
  if (invocation.kind == Invocation::Help) {
    WriteConsoleText(ConsoleStream::Out, kUsage);
    return 0;
  }
  if (invocation.kind == Invocation::Version) {
    WriteConsoleText(ConsoleStream::Out, std::string("setorvik-cli ") + SETORVIK_VERSION + "\n");
    return 0;
  }

  for (int attempt = 0;; ++attempt) {
    const Outcome outcome = Attempt(invocation);
    if (outcome == Outcome::Done) break;
    if (outcome == Outcome::Failed || attempt == invocation.retries) {
      ResetSharedState();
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
