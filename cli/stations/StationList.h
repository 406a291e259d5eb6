#pragma once
// The stations one run serves: every --port in the order given, then the
// lines of --ports-file. A line of the file names one port; words after it
// are options for that station alone (--zone, --reply-format, --max-drift),
// which take the place of the command line's; a word may be quoted with ''
// or "" to hold spaces. `#` begins a comment, outside quotes; blank lines
// are skipped.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/CommandLine.h"

namespace orvik {

// The most stations one run serves: each takes a thread and a descriptor or two.
inline constexpr std::size_t kMostStations = 4096;
// The longest line of a stations file, and the most of it that is read:
// room for a port's longest path and its options, and for every station
// to have a line of that length.
inline constexpr std::size_t kLongestStationLine = 4096;
inline constexpr std::uintmax_t kMostStationsFileBytes = kMostStations * kLongestStationLine;

// One line of a ports file that names a port: its number in the file, and
// the station it names or, when the line is wrong, why.
struct StationFileLine {
  std::size_t number = 0;
  StationOptions station;
  std::string problem;  // empty when the line is right
};

// Every line of --ports-file that is neither blank nor a comment, read on
// past a wrong one so that a check names them all. False with the reason
// when the file cannot be read.
bool ReadStationFile(const Invocation& invocation, std::vector<StationFileLine>& lines, std::string& problem);

// "FILE, line N: ", which begins whatever is said of one line.
std::string StationLineHeading(const std::string& portsFile, std::size_t number);

// Each station's options: the run's, with its port and its options from
// the file. False with the reason (a usage error) when the
// file cannot be read, a line is wrong or too long, the file is longer than
// kMostStationsFileBytes, a port is named twice or there are none or too
// many; the file is read no further than the first of these.
bool ListStations(const Invocation& invocation, std::vector<StationOptions>& stations, std::string& problem);

// The words of one line of a ports file, its comment left off; false when
// a quote is not closed.
bool SplitStationLine(const std::string& line, std::vector<std::string>& words);

}  // namespace orvik
