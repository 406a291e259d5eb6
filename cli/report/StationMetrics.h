#pragma once
// --metrics-file PATH: the run's outcome for each station in the text
// format that Prometheus reads, for the node exporter's textfile
// collector: when the station was last tried, whether that succeeded,
// when it last succeeded, whether a set set the clock or left it, the
// drift seen and the attempts made; and for the run, how long it took and
// the program's version. The file is written beside PATH and renamed over
// it, so that the collector never reads half a file; the time of the last
// success of a station that failed this time is kept from the file it
// replaces, when that is a regular file of a size this program writes.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/StationRun.h"
#include "cli/report/StationState.h"

namespace orvik {

// The most of a former metrics file that is read. 4096 stations with names
// of the usual length (a /dev/serial/by-id/ path) make under 3 MiB; one
// larger than this is not one of ours, or not worth holding in memory, and
// its stations' last successes are not kept.
inline constexpr std::uintmax_t kMostMetricsBytes = 64 * 1024 * 1024;

// Seconds since the epoch that a time point of nanoseconds holds (to 2262).
inline constexpr double kMostEpochSeconds = 9.2e9;

// The names of the station's series that status reads back from a
// Prometheus server (PrometheusStatus.h), as this file writes them.
namespace series {
inline constexpr char kLastAttempt[] = "setorvik_last_attempt_timestamp_seconds";
inline constexpr char kSuccess[] = "setorvik_last_attempt_success";
inline constexpr char kLastSuccess[] = "setorvik_last_success_timestamp_seconds";
inline constexpr char kClockSet[] = "setorvik_last_clock_set";
inline constexpr char kDrift[] = "setorvik_drift_seconds";
inline constexpr char kDriftUncertainty[] = "setorvik_drift_uncertainty_seconds";
inline constexpr char kAttempts[] = "setorvik_last_attempts";
inline constexpr char kClockRate[] = "setorvik_clock_rate_ratio";
inline constexpr char kClockRateUncertainty[] = "setorvik_clock_rate_uncertainty_ratio";
inline constexpr char kClockRateSamples[] = "setorvik_clock_rate_samples";
inline constexpr char kLastSet[] = "setorvik_last_set_timestamp_seconds";
// With the failure's kind as its label `kind`.
inline constexpr char kFailure[] = "setorvik_last_failure_info";
}  // namespace series

// The file's text for these stations, with the last successes that
// `previous` (the file's former text, or "") holds for those that failed,
// and the clock rates fitted over the histories of `records` (the state
// this run leaves, StationState.h).
std::string MetricsText(const Invocation& run, const std::vector<StationOptions>& stations,
                        const std::vector<StationResult>& results, const std::string& previous,
                        std::chrono::duration<double> runDuration, const std::vector<StationRecord>& records = {});

// Writes MetricsText to utf8Path in one step, then the state file beside
// it (StatePathBeside) with this run's outcomes and readings added; false
// with what failed.
bool WriteMetricsFile(const std::string& utf8Path, const Invocation& run, const std::vector<StationOptions>& stations,
                      const std::vector<StationResult>& results, std::chrono::duration<double> runDuration,
                      std::string& problem);

}  // namespace orvik
