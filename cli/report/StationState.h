#pragma once
// The state the runs keep of each station, in a file of their own beside
// the metrics file (setorvik.state beside setorvik.prom), for the next run
// and for `status`: how the last run fared and when, the last success and
// the last set, and a short history of the station's precise readings and
// its sets, from which its clock's rate is fitted (keeping/RateFit.h).
//
// The file is text, a line a fact, each station's lines after its own:
//
//   setorvik-state 1
//   station /dev/ttyUSB0
//   attempt 1766534712.25 set 1
//   success 1766534716.5
//   last-set 1766534714
//   reading 1766534713.1 -2.347 0.004
//   set 1766534714
//   reading 1766534716.4 -0.0004 0.0036
//
// Times are seconds since the epoch, offsets and uncertainties seconds; a
// port's bytes are written as they are but for the backslash, the space and
// control characters, which are \xHH. It is written as the metrics file is
// (beside it, forced to the disk, renamed over it) and read defensively: a
// line that is not one of these, or whose numbers are out of bounds, is
// dropped, and a file cut short, changed by hand or larger than any this
// program writes costs nothing but the history it held.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/StationRun.h"
#include "keeping/RateFit.h"

namespace orvik {

// What a station's history holds at most: its last 64 readings, none older
// than 90 days, and the sets among them.
inline constexpr std::size_t kMostReadingsKept = 64;
inline constexpr std::chrono::days kLongestHistory{90};

// 4096 stations with full histories make about 10 MiB; a larger file is
// not one of ours.
inline constexpr std::uintmax_t kMostStateBytes = 64 * 1024 * 1024;

struct StationRecord {
  std::string port;  // exactly as named
  std::optional<std::chrono::system_clock::time_point> attemptedAt;
  // "set", "left" (--max-drift found it within bounds), "read", or the
  // failure's kind (FailureKindName).
  std::string outcome;
  int attempts = 0;
  std::optional<std::chrono::system_clock::time_point> lastSuccess;
  std::optional<std::chrono::system_clock::time_point> lastSet;
  std::vector<ClockEvent> history;  // oldest first
};

// The state file beside the metrics file: its name with ".state" for its
// extension ("setorvik.prom" gives "setorvik.state"), or ".state" added.
std::string StatePathBeside(const std::string& metricsPath);

std::string StateText(const std::vector<StationRecord>& records);

// What survives of the text: each station once (its first record), its
// history in time order and within the bounds of kMostReadingsKept.
std::vector<StationRecord> ParseState(std::string_view text);

// Drops what lies beyond the bounds: readings older than kLongestHistory
// before `now`, then all but the last kMostReadingsKept readings, and the
// sets before the first reading kept.
void KeepWithinBounds(std::vector<ClockEvent>& history, std::chrono::system_clock::time_point now);

// Each served station's record after this run, in the order named: the
// former record of its port (from `former`) with the run's outcome, and its
// readings and set added. A port named twice has one, from the station that
// serves it (the first, or the one whose line was not refused); a line that
// names no port has none.
std::vector<StationRecord> UpdatedRecords(const Invocation& run, const std::vector<StationOptions>& stations,
                                          const std::vector<StationResult>& results,
                                          const std::vector<StationRecord>& former,
                                          std::chrono::system_clock::time_point now);

// The file's records; false with why when it is not there or not a
// regular file this program could have written.
bool ReadStateFile(const std::string& utf8Path, std::vector<StationRecord>& records, std::string& why);

// Writes the records in one step (ReplaceUtf8FileWith); false with what failed.
bool WriteStateFile(const std::string& utf8Path, const std::vector<StationRecord>& records, std::string& problem);

}  // namespace orvik
