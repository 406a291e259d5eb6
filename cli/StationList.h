#pragma once
// The stations one run serves: every --port in the order given, then the
// lines of --ports-file. A line of the file names one port; words after it
// are options for that station alone (--zone, --reply-format, --max-drift),
// which take the place of the command line's; a word may be quoted with ''
// or "" to hold spaces. `#` begins a comment, outside quotes; blank lines
// are skipped.

#include <cstddef>
#include <string>
#include <vector>

#include "cli/CommandLine.h"

namespace orvik {

// The most stations one run serves: each takes a thread and a descriptor or two.
inline constexpr std::size_t kMostStations = 4096;

// Each station's options: the run's, with its port and its options from
// the file. False with the reason (a usage error) when the
// file cannot be read, a line is wrong, a port is named twice or there are
// none or too many.
bool ListStations(const Invocation& invocation, std::vector<StationOptions>& stations, std::string& problem);

// The words of one line of a ports file, its comment left off; false when
// a quote is not closed.
bool SplitStationLine(const std::string& line, std::vector<std::string>& words);

}  // namespace orvik
