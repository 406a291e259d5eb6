#pragma once
// One station's run: the port opened, the exchanges the command line asks
// for, and the tries again when the failure may pass, as --retries allows.
// What it says goes to the words it is given (StationOutput.h), without
// prefixes: the program's name and the port are the caller's to add.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/StationOutput.h"
#include "keeping/FrameSenders.h"
#include "keeping/PreciseDrift.h"
#include "station/SharedState.h"
#include "system/LocalClock.h"

namespace orvik {

// What the last attempt learnt of the station's clock and did to it.
struct StationFacts {
  std::optional<LocalDateTime> stationTime;        // the time the last reading showed
  std::optional<std::chrono::milliseconds> drift;  // and the drift it gave
  // With --max-drift: the drift read before the clock was set.
  std::optional<std::chrono::milliseconds> driftBeforeSet;
  // How long before the second it named the set-time frame was to be written.
  std::optional<std::chrono::nanoseconds> aimedLead;
  // The station answered, in another form than --reply-format says.
  bool replyUnmatched = false;
  // With --precise: the last measurement, and whether it measured where a
  // set had just landed; or the station's answers gave no drift.
  std::optional<PreciseReading> precise;
  bool preciseLanded = false;
  std::optional<PreciseReading> preciseBeforeSet;  // with --max-drift, the one that decided
  bool driftUnjudged = false;
  // When this attempt set the clock: the second its frame named, how late
  // the frame left and how many frames left too late and were made again.
  std::optional<std::chrono::system_clock::time_point> setAt;
  std::optional<std::chrono::nanoseconds> frameLateness;
  int lateFrames = 0;
};

// Where a stop of the run left a station. A station whose attempt had
// failed before the stop keeps that failure, without the retries left.
enum class StopCut {
  None,
  NotReached,  // nothing was sent to it: its clock is as it was
  Midway,      // what was under way ended, and what would have followed was not begun
};

struct StationResult {
  bool done = false;
  int attempts = 0;                     // 1 and up
  std::vector<std::string> replyLines;  // the last attempt's, UTF-8, as shown
  std::vector<std::string> replies;     // and its replies (CP1251), as the reply area holds them
  // And every byte of each reply that was read, the reply area's end and all.
  std::vector<std::string> repliesRead;
  StationFacts facts;
  std::chrono::system_clock::time_point attemptedAt;  // when the last attempt began
  std::chrono::system_clock::time_point finishedAt;   // and when the run ended
  // When it failed: the last error report (UTF-8), or the command line's
  // own words for what it found; and for a port that did not open or whose
  // line did not take the station's settings, why, in this system's words
  // (FailureText joins them).
  std::string failure;
  std::string whyNotOpened;
  LinkOutcome outcome;  // what the last attempt ended in
  // The errno of a reply that could not be written to standard output.
  std::optional<int> outputFailure;
  // Its line of the stations file was wrong: it was not tried at all.
  bool lineRefused = false;
  // The run was stopped (StopRequest.h) before this station's run ended.
  StopCut stopped = StopCut::None;
};

// How long a run waits before it tries again (--retries).
inline constexpr std::chrono::seconds kRetryWait{5};

// Runs the run's exchanges on the station's port, on a station link of its
// own, which it closes before it returns. Replies and what the
// command line makes of them go to `words` as standard output's lines; each
// failed attempt says why in one line for standard error, a warning when
// another try follows (and says so), a failure when none does. Once a stop
// of the run is requested it begins no attempt, retry or exchange more,
// and says where the stop left it. With a `sender`, the aligned set's frame
// is given to it to write on the second (as many stations at once are set);
// without one, the station's own thread writes it.
StationResult RunStation(const Invocation& run, const StationOptions& station, StationOutput& words,
                         FrameSender* sender = nullptr);

// The failure as one text, for a log or a line of standard output:
// "/dev/ttyUSB0 не найден (no such device)".
std::string FailureText(const StationResult& result);

// The name by which a program tells the failure apart (in JSON and the
// metrics), in snake_case as the port failures' names are
// (PortFailureName); "none" when the station's run was done, "not_reached"
// and "stopped" for a station that a stop of the run left (StopCut). The
// manual page lists them; the text beside them is for people and may
// change.
const char* FailureKindName(const StationResult& result);

// A station whose line of the stations file was refused, `why` saying
// where and why: it fails without a try, in a kind of its own (bad_line).
StationResult RefusedStation(std::string why);

}  // namespace orvik
