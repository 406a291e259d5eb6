// setorvik-cli: sets or reads the weather station's clock from the command
// line, for a timer to run: the same station link as the window, with a
// display that writes to the terminal.

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/ClockSaid.h"
#include "cli/CommandLine.h"
#include "cli/ErrorLine.h"
#include "cli/ManyStations.h"
#include "cli/StationJournal.h"
#include "cli/StationRun.h"
#include "cli/StatusCommand.h"
#include "cli/report/ClockChange.h"
#include "cli/report/RunLog.h"
#include "cli/report/StationJson.h"
#include "cli/report/StationMetrics.h"
#include "cli/schedule/ScheduleCommand.h"
#include "cli/stations/StationList.h"
#include "cli/stations/StationsCheck.h"
#include "line/EndingSignals.h"
#include "system/Console.h"
#include "system/DescriptorLimit.h"
#include "system/StandardDescriptors.h"
#include "system/StopRequest.h"
#include "system/SystemErrorText.h"
#include "text/VisibleText.h"

namespace {

using namespace orvik;

// A run of many stations stops on the first SIGTERM or SIGINT and says
// what it knows (RunManyStations); any other ending signal, a second one,
// or one that comes before the stop is armed, gives the ports back and
// ends the program at once. Async-signal-safe.
bool StopOnSignal(int signal) { return (signal == SIGTERM || signal == SIGINT) && RequestStop(signal); }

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

// One line of standard output for a station of a many-station run: its
// port, then its replies and what the command line made of them, or why
// it failed; all of it as the command line shows text from outside.
std::string SummaryLine(const StationOptions& station, const StationResult& result,
                        const std::vector<std::string>& out) {
  std::vector<std::string> shown = out;
  // A station that the stop left says so in its own words, not as failed.
  if (!result.done) shown.push_back((result.stopped == StopCut::None ? "failed: " : "") + FailureText(result));
  return VisibleText(PortLead(station.port) + Joined(shown)) + "\n";
}

// "12 set, 2 left, 1 failed, 1 line refused": a station that --max-drift
// left alone is not counted as set, and a refused line not as tried; after
// a stop, ", 3 stopped, 40 not reached" says what the stop left.
std::string RunSummary(const Invocation& invocation, const std::vector<StationOptions>& stations,
                       const std::vector<StationResult>& results) {
  std::size_t done = 0, left = 0, failed = 0, refused = 0, stopped = 0, notReached = 0;
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (results[i].lineRefused) ++refused;
    else if (results[i].stopped == StopCut::Midway) ++stopped;
    else if (results[i].stopped == StopCut::NotReached) ++notReached;
    else if (!results[i].done) ++failed;
    else if (ClockChangeOf(invocation, stations[i], results[i]) == ClockChange::Left) ++left;
    else ++done;
  }
  std::string text = std::to_string(done) + (invocation.set ? " set, " : " read, ");
  if (invocation.set) text += std::to_string(left) + " left, ";
  text += std::to_string(failed) + " failed";
  if (refused > 0) text += ", " + std::to_string(refused) + (refused == 1 ? " line refused" : " lines refused");
  if (StopRequested())
    text += ", " + std::to_string(stopped) + " stopped, " + std::to_string(notReached) + " not reached";
  return text + "\n";
}

// Every station of the list at once; what a station says on standard error
// as it happens, and its line on standard output when it is done, in the
// order they end, then how they fared; or, with --json, one object a
// station when it is done and nothing more. A refused line is a failed
// station of its own, said before any is served, and the others are served
// all the same. A stop (SIGTERM, SIGINT; Ctrl+C on Windows) lets what is
// under way end and begins nothing more: every station is then said as it
// stands, the metrics are written, and the program ends as the signal ends
// it.
int RunManyStations(const Invocation& invocation) {
  StationListing listing;
  std::string problem;
  if (!ListStations(invocation, listing, problem)) {
    SayError(Severity::Failure, "", problem);
    return 2;
  }
  for (const std::string& note : ListingNotes(invocation, listing)) SayError(Severity::Warning, "", note);
  std::vector<StationOptions> stations;
  std::vector<StationOptions> served;
  std::vector<std::size_t> servedAt;  // each served station's place among all
  for (std::size_t i = 0; i < listing.stations.size(); ++i) {
    stations.push_back(listing.stations[i].station);
    if (!listing.stations[i].problem.empty()) continue;
    served.push_back(listing.stations[i].station);
    servedAt.push_back(i);
  }
  const std::uint64_t wanted = served.size() * kDescriptorsPerStation + kDescriptorsOfTheProgram;
  std::uint64_t most = 0;
  if (!RoomForDescriptors(wanted, most)) {
    SayError(Severity::Failure, "",
             std::to_string(served.size()) + " stations need up to " + std::to_string(wanted) +
                 " open files, and this process may have only " + std::to_string(most) +
                 " (its hard limit): raise it (ulimit -Hn, LimitNOFILE=) or name fewer stations");
    return 1;
  }
  // From here a stop is said and written down rather than ending the
  // program at once; without it, the ending signals end it as they always do.
  ArmStopRequest();
  int status = 0;
  std::vector<StationResult> results(stations.size());
  const auto finish = [&](std::size_t i, const StationResult& result, const std::vector<std::string>& out) {
    const StationOptions& station = stations[i];
    results[i] = result;
    const std::string line =
        invocation.json ? StationJsonLine(invocation, station, result) + "\n" : SummaryLine(station, result, out);
    errno = 0;
    if (!SayStationEnd(station.port, result, line)) {
      ReportOutputFailure(errno);
      status = 1;
    }
    const std::string logged = result.done ? Joined(result.replyLines) : FailureText(result);
    if (LogRun(invocation, station, result, logged, 0) != 0) status = 1;
  };
  for (std::size_t i = 0; i < listing.stations.size(); ++i) {
    const ListedStation& listed = listing.stations[i];
    if (listed.problem.empty()) continue;
    const std::string why = RefusalWords(invocation, listed);
    SayError(Severity::Failure, listed.station.port, why);
    finish(i, RefusedStation(why), {});
  }
  ServeAtOnce(invocation, served, [&](std::size_t k, const StationResult& result, const std::vector<std::string>& out) {
    finish(servedAt[k], result, out);
  });
  if (WriteMetrics(invocation, stations, results) != 0) status = 1;
  if (!invocation.json && PrintOut(RunSummary(invocation, stations, results)) != 0) status = 1;
  if (StopRequested()) EndAsTheSignalWould(StopSignal());
  if (listing.Refused() > 0) return 2;
  const bool anyFailed = std::any_of(results.begin(), results.end(), [](const StationResult& r) { return !r.done; });
  return anyFailed ? 1 : status;
}

}  // namespace

int main(int argc, char* argv[]) {
  // Before anything is opened, so that no port becomes standard output.
  if (!OpenStandardDescriptors()) return 1;
  ReleasePortsOnEndingSignals(StopOnSignal);

  Invocation invocation;
  std::string problem;
  if (!ParseCommandLine(ProgramArguments(argc, argv), invocation, problem)) {
    WriteConsoleText(ConsoleStream::Err, ErrorLine(Severity::Failure, "", problem) + kTryHelp + "\n");
    return 2;
  }
  if (invocation.kind == Invocation::Help) return PrintOut(Usage());
  if (invocation.kind == Invocation::Version) return PrintOut(std::string("setorvik-cli ") + SETORVIK_VERSION + "\n");
  if (invocation.kind == Invocation::Check) return CheckStations(invocation);
  if (invocation.kind == Invocation::Status) return RunStatusCommand(invocation);
  if (invocation.kind != Invocation::Run) return RunScheduleCommand(invocation);

  ConsoleOutput runWords("");
  if (invocation.set && !ComputerClockAccepted(invocation, runWords)) return 1;

  if (ServesManyStations(invocation) || invocation.json) return RunManyStations(invocation);

  StationOptions station = invocation.eachStation;
  station.port = invocation.ports.front();
  ConsoleOutput stationWords(station.port);
  const StationResult result = RunStation(invocation, station, stationWords);
  const int status = WriteMetrics(invocation, {station}, {result});
  if (!result.done) {
    if (result.outputFailure) ReportOutputFailure(*result.outputFailure);
    return LogRun(invocation, station, result, FailureText(result), 1);
  }
  return LogRun(invocation, station, result, Joined(result.replyLines), status);
}
