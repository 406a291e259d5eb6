#pragma once
// The stations one run serves: every --port in the order given, then the
// lines of --ports-file. A line of the file names one port; words after it
// are options for that station alone (--zone, --reply-format, --max-drift),
// which take the place of the command line's; a word may be quoted with ''
// or "" to hold spaces. `#` begins a comment, outside quotes; blank lines
// are skipped, and so is a UTF-8 byte order mark at the file's start.
//
// A wrong line costs its own station only: it is listed with why, and the
// run serves every other. The file is read once, so that a pipe given as
// the file (`--ports-file <(...)`) serves as well as a file.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CommandLine.h"

namespace orvik {

// The most stations one run serves: each takes a thread and a descriptor or two.
inline constexpr std::size_t kMostStations = 4096;
// The longest line of a stations file: room for a port's longest path and
// its options. The file is read no further than every station having a
// line of that length.
inline constexpr std::size_t kLongestStationLine = 4096;
inline constexpr std::uintmax_t kMostStationsFileBytes = kMostStations * kLongestStationLine;
// How long a pipe given as the file may stay silent before it is given up.
inline constexpr std::chrono::seconds kStationsPipeIdleLimit{10};

// One station of a run.
struct ListedStation {
  std::size_t line = 0;  // its line in the stations file; 0 for a --port
  StationOptions station;
  std::string problem;         // why it is refused and not served; empty when it is served
  bool givesMaxDrift = false;  // its line gives --max-drift of its own
};

struct StationListing {
  std::vector<ListedStation> stations;  // every --port, then every line of the file that is not blank or a comment
  // With read: how many lines gave --max-drift, which only set uses.
  std::size_t setOnlyUnused = 0;
  // How many stations, having no --reply-format, the run's --precise or
  // --max-drift cannot read first: they are set (or read) plainly.
  std::size_t unread = 0;

  std::size_t Refused() const;
};

// Lists the run's stations, each line judged as the run would serve it:
// its words, its options against the run's (its own --max-drift needs
// --reply-format; --precise with set needs --verify or --max-drift),
// and whether an earlier one names the same port. False with the reason,
// for the whole run, when the file cannot be read, is longer than
// kMostStationsFileBytes, or the run names no station or more than
// kMostStations.
bool ListStations(const Invocation& invocation, StationListing& listing, std::string& problem);

// The same for a stations file's text as read, for a caller that holds it.
bool ListStationsOfText(const Invocation& invocation, std::string_view fileText, StationListing& listing,
                        std::string& problem);

// What the listing leaves unused, for the run to say once: --max-drift
// that read has no use for, stations the run cannot read first.
std::vector<std::string> ListingNotes(const Invocation& invocation, const StationListing& listing);

// Where a station was named: "FILE, line N", or "--port".
std::string StationPlace(const Invocation& invocation, const ListedStation& listed);

// Why a station was refused, said after its port: "FILE, line N: why", or
// the bare reason for a --port.
std::string RefusalWords(const Invocation& invocation, const ListedStation& listed);

// The words of one line of a ports file, its comment left off; false when
// a quote is not closed.
bool SplitStationLine(const std::string& line, std::vector<std::string>& words);

}  // namespace orvik
