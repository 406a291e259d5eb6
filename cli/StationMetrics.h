#pragma once
// --metrics-file PATH: the run's outcome for each station in the text
// format that Prometheus reads, for the node exporter's textfile
// collector: when the station was last tried, whether that succeeded,
// when it last succeeded, the drift seen and the attempts made. The file
// is written beside PATH and renamed over it, so that the collector never
// reads half a file; the time of the last success of a station that failed
// this time is kept from the file it replaces.

#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/StationRun.h"

namespace orvik {

// The file's text for these stations, with the last successes that
// `previous` (the file's former text, or "") holds for those that failed.
std::string MetricsText(const std::vector<StationOptions>& stations, const std::vector<StationResult>& results,
                        const std::string& previous);

// Writes MetricsText to utf8Path in one step; false with what failed.
bool WriteMetricsFile(const std::string& utf8Path, const std::vector<StationOptions>& stations,
                      const std::vector<StationResult>& results, std::string& problem);

}  // namespace orvik
