// setorvik-cli: sets or reads the weather station's clock from the command
// line, for a timer to run: the same station link as the window, with a
// display that writes to the terminal.

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/ClockChange.h"
#include "cli/ClockSetting.h"
#include "cli/CommandLine.h"
#include "cli/ErrorLine.h"
#include "cli/ManyStations.h"
#include "cli/RunLog.h"
#include "cli/ScheduleCommand.h"
#include "cli/StationJson.h"
#include "cli/StationList.h"
#include "cli/StationMetrics.h"
#include "cli/StationRun.h"
#include "cli/StationsCheck.h"
#include "cli/VisibleText.h"
#include "line/EndingSignals.h"
#include "system/Console.h"
#include "system/DescriptorLimit.h"
#include "system/StandardDescriptors.h"
#include "system/SystemErrorText.h"

namespace {

using namespace orvik;

// When the program started, for the run's duration in the metrics.
const std::chrono::steady_clock::time_point kRunStart = std::chrono::steady_clock::now();

// Standard output failed (a full disk, a closed pipe with SIGPIPE ignored):
// the replies did not reach whoever reads them, and the run is a failure.
void ReportOutputFailure(int error) {
  std::string text = "cannot write to standard output";
  if (error != 0) text += ": " + SystemErrorText(error);
  SayError(Severity::Failure, "", text);
}

int PrintOut(const std::string& text) {
  errno = 0;
  if (WriteConsoleText(ConsoleStream::Out, text)) return 0;
  ReportOutputFailure(errno);
  return 1;
}

// With --log, the run's outcome as one line of its log, stamped with the
// moment of its exchange; a log that cannot be written makes a run that
// succeeded a failure, since no one else sees it.
int LogRun(const Invocation& invocation, const StationOptions& station, const StationResult& result,
           const std::string& text, int status) {
  if (invocation.logFile.empty()) return status;
  const std::optional<ClockChange> change = ClockChangeOf(invocation, station, result);
  const RunLogged outcome = !result.done                  ? RunLogged::Failed
                            : change == ClockChange::Left ? RunLogged::Left
                                                          : RunLogged::Done;
  const LocalDateTime when =
      TimeZone::Local().At(ExchangeMoment(result.attemptedAt, result.finishedAt, DriftStillHolds(invocation, result)));
  std::string problem;
  if (AppendRunLog(invocation.logFile, RunLogLine(when, station.port, outcome, text), problem)) return status;
  SayError(Severity::Failure, "", invocation.logFile + ": " + problem);
  return 1;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : " | ") + line;
  return text;
}

// With --metrics-file, every station's outcome for the monitoring; a file
// that cannot be written makes the run a failure, as the log does.
int WriteMetrics(const Invocation& invocation, const std::vector<StationOptions>& stations,
                 const std::vector<StationResult>& results) {
  if (invocation.metricsFile.empty()) return 0;
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - kRunStart;
  std::string problem;
  if (WriteMetricsFile(invocation.metricsFile, invocation, stations, results, took, problem)) return 0;
  SayError(Severity::Failure, "", "--metrics-file: " + problem);
  return 1;
}

// Descriptors a station may hold at once: its line, a lock file while the
// line is taken, and one to spare for a name being looked up. Beside them,
// the program's own (standard streams, the log, the zone database).
constexpr std::uint64_t kDescriptorsPerStation = 3;
constexpr std::uint64_t kDescriptorsOfTheProgram = 64;

// Every station of the list at once; one line each on standard output, in
// the order they were named, then how many were done and how many failed;
// or, with --json, one object a line and nothing more.
int RunManyStations(const Invocation& invocation) {
  std::vector<StationOptions> stations;
  std::string problem;
  if (!ListStations(invocation, stations, problem)) {
    SayError(Severity::Failure, "", problem);
    return 2;
  }
  const std::uint64_t wanted = stations.size() * kDescriptorsPerStation + kDescriptorsOfTheProgram;
  std::uint64_t most = 0;
  if (!RoomForDescriptors(wanted, most)) {
    SayError(Severity::Failure, "",
             std::to_string(stations.size()) + " stations need up to " + std::to_string(wanted) +
                 " open files, and this process may have only " + std::to_string(most) +
                 " (its hard limit): raise it (ulimit -Hn, LimitNOFILE=) or name fewer stations");
    return 1;
  }
  int status = 0;
  std::size_t done = 0;
  std::vector<StationResult> results(stations.size());
  ServeAtOnce(invocation, stations, [&](std::size_t i, const StationResult& result, const GatheredWords& words) {
    const StationOptions& station = stations[i];
    results[i] = result;
    if (invocation.json) {
      if (PrintOut(StationJsonLine(invocation, station, result) + "\n") != 0) status = 1;
      if (result.done) ++done;
      if (LogRun(invocation, station, result, result.done ? Joined(result.replyLines) : FailureText(result), 0) != 0)
        status = 1;
      return;
    }
    // The station's lines on standard error, whole, in the one form of them.
    std::string err;
    for (const ErrLine& line : words.err) err += ErrorLine(line.severity, station.port, line.text);
    if (!err.empty()) WriteConsoleText(ConsoleStream::Err, err);
    std::vector<std::string> shown = words.out;
    if (!result.done) shown.push_back("failed: " + FailureText(result));
    if (PrintOut(VisibleText(PortLead(station.port)) + Joined(shown) + "\n") != 0) status = 1;
    if (result.done) ++done;
    const std::string logged = result.done ? Joined(result.replyLines) : FailureText(result);
    if (LogRun(invocation, station, result, logged, 0) != 0) status = 1;
  });
  const std::size_t failed = stations.size() - done;
  if (WriteMetrics(invocation, stations, results) != 0) status = 1;
  if (invocation.json) return failed > 0 ? 1 : status;
  if (PrintOut(std::to_string(done) + (invocation.set ? " set, " : " read, ") + std::to_string(failed) + " failed\n") !=
      0)
    status = 1;
  return failed > 0 ? 1 : status;
}

}  // namespace

int main(int argc, char* argv[]) {
  // Before anything is opened, so that no port becomes standard output.
  if (!OpenStandardDescriptors()) return 1;
  ReleasePortsOnEndingSignals();

  Invocation invocation;
  std::string problem;
  if (!ParseCommandLine(ProgramArguments(argc, argv), invocation, problem)) {
    WriteConsoleText(ConsoleStream::Err, ErrorLine(Severity::Failure, "", problem) + kTryHelp + "\n");
    return 2;
  }
  if (invocation.kind == Invocation::Help) return PrintOut(Usage());
  if (invocation.kind == Invocation::Version) return PrintOut(std::string("setorvik-cli ") + SETORVIK_VERSION + "\n");
  if (invocation.kind == Invocation::Check) return CheckStations(invocation);
  if (invocation.kind != Invocation::Run) return RunScheduleCommand(invocation);

  ConsoleWords runWords("");
  if (invocation.set && !ComputerClockAccepted(invocation, runWords)) return 1;

  if (ServesManyStations(invocation) || invocation.json) return RunManyStations(invocation);

  StationOptions station = invocation.eachStation;
  station.port = invocation.ports.front();
  ConsoleWords stationWords(station.port);
  const StationResult result = RunStation(invocation, station, stationWords);
  const int status = WriteMetrics(invocation, {station}, {result});
  if (!result.done) {
    if (result.outputFailure) ReportOutputFailure(*result.outputFailure);
    return LogRun(invocation, station, result, FailureText(result), 1);
  }
  return LogRun(invocation, station, result, Joined(result.replyLines), status);
}
