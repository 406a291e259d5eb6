#include "cli/stations/StationList.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>

#include "line/PortPath.h"
#include "line/network/NetworkName.h"
#include "system/InputFile.h"

namespace orvik {

namespace {

// Two names of the same device ("ttyUSB0" and "/dev/ttyUSB0", a link and
// its device, "COM3" and "\\.\COM3") are one port; a network name is its own.
std::string SamePortKey(const std::string& name) {
  if (IsNetworkPortName(name)) return name;
  const std::optional<std::string> path = DevicePathForPortName(name);
  return path ? PortIdentity(*path) : name;
}

std::string TooManyStations() { return "one run serves at most " + std::to_string(kMostStations) + " stations"; }

// The station one line's words name, or why the line is wrong.
ListedStation StationOfLine(const Invocation& invocation, std::size_t number, const std::vector<std::string>& words) {
  ListedStation read{number, invocation.eachStation, {}};
  StationOptions& station = read.station;
  station.port = words[0];
  if (words[0].empty() || words[0].starts_with("--")) {
    read.problem = "a line begins with the port's name";
    return read;
  }
  for (std::size_t i = 1; i < words.size(); ++i) {
    read.givesMaxDrift = read.givesMaxDrift || words[i] == "--max-drift" || words[i].starts_with("--max-drift=");
    bool taken = false;
    std::string why;
    if (!TakeStationOption(words, i, station, taken, why)) {
      read.problem = why;
      return read;
    }
    if (!taken) {
      read.problem = "a station may have --zone, --reply-format and --max-drift of its own, not " + words[i];
      return read;
    }
  }
  return read;
}

// One line of the file, its line end taken off: a station, or nothing for
// a blank line or a comment.
void TakeStationLine(const Invocation& invocation, std::string_view text, std::size_t number,
                     std::vector<ListedStation>& stations) {
  if (text.ends_with('\r')) text.remove_suffix(1);
  if (text.size() > kLongestStationLine) {
    stations.push_back(
        {number, invocation.eachStation, "the line is longer than " + std::to_string(kLongestStationLine) + " bytes"});
    return;
  }
  std::vector<std::string> words;
  if (!SplitStationLine(std::string(text), words)) {
    stations.push_back({number, invocation.eachStation, "a quote is not closed"});
    return;
  }
  if (!words.empty()) stations.push_back(StationOfLine(invocation, number, words));
}

bool StationsOfText(const Invocation& invocation, std::string_view text, std::vector<ListedStation>& stations,
                    std::string& problem) {
  // A byte order mark, as Windows' editors begin a UTF-8 file with.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  std::string_view rest = text;
  if (rest.starts_with(kByteOrderMark)) rest.remove_prefix(kByteOrderMark.size());
  for (std::size_t number = 1; !rest.empty(); ++number) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    TakeStationLine(invocation, rest.substr(0, end), number, stations);
    if (stations.size() > kMostStations) {
      problem = TooManyStations();
      return false;
    }
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return true;
}

bool ReadStationsFile(const std::string& path, std::string& text, std::string& problem) {
  const InputFileRead read = ReadInputFile(path, kMostStationsFileBytes, kStationsPipeIdleLimit, text);
  if (read.failure == InputFileFailure::None) return true;
  problem = "--ports-file: cannot read " + path + ": " + read.why;
  if (read.failure == InputFileFailure::TooLarge)
    problem += ", more than " + std::to_string(kMostStations) + " stations need";
  return false;
}

// What the run's options ask of a station that its own may not give; and,
// for read, --max-drift taken off the station, since read has no use for it.
//
// A station of the file with no reply format of its own cannot be read
// before its set, nor to the millisecond: under the run's --max-drift or
// --precise it is set (or read) plainly, as a line written before those
// options were given expects, and counted to be said once. Its own
// --max-drift without a format is a wrong line.
std::string OptionsProblem(const Invocation& run, ListedStation& listed, StationListing& listing) {
  StationOptions& station = listed.station;
  if (!run.set && station.maxDrift) {
    station.maxDrift.reset();
    ++listing.setOnlyUnused;
  }
  if (station.maxDrift && !station.replyFormat) {
    if (listed.givesMaxDrift) return "--max-drift needs --reply-format, to read the station's time";
    station.maxDrift.reset();
  }
  if (!station.replyFormat) {
    if (run.precise || (run.set && run.eachStation.maxDrift)) ++listing.unread;
    return "";
  }
  if (run.set && run.precise && !run.verify && !station.maxDrift)
    return "--precise goes with read, set --verify or set --max-drift";
  return "";
}

}  // namespace

std::size_t StationListing::Refused() const {
  return static_cast<std::size_t>(
      std::count_if(stations.begin(), stations.end(), [](const ListedStation& s) { return !s.problem.empty(); }));
}

std::vector<std::string> ListingNotes(const Invocation& invocation, const StationListing& listing) {
  std::vector<std::string> notes;
  const auto count = [](std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + (n == 1 ? one : many);
  };
  if (listing.setOnlyUnused > 0)
    notes.push_back(count(listing.setOnlyUnused, " line of ", " lines of ") + invocation.portsFile +
                    (listing.setOnlyUnused == 1 ? " gives" : " give") + " --max-drift, which read leaves unused");
  if (listing.unread > 0)
    notes.push_back(count(listing.unread, " station gives", " stations give") + " no --reply-format, so " +
                    (listing.unread == 1 ? "it is " : "they are ") + (invocation.set ? "set" : "read") + " without " +
                    (invocation.set && invocation.eachStation.maxDrift ? "reading its drift first" : "a precise read") +
                    ", and no rate is kept of " + (listing.unread == 1 ? "its clock" : "their clocks"));
  return notes;
}

std::string StationPlace(const Invocation& invocation, const ListedStation& listed) {
  return listed.line == 0 ? "--port" : invocation.portsFile + ", line " + std::to_string(listed.line);
}

std::string RefusalWords(const Invocation& invocation, const ListedStation& listed) {
  return listed.line == 0 ? listed.problem : StationPlace(invocation, listed) + ": " + listed.problem;
}

bool SplitStationLine(const std::string& line, std::vector<std::string>& words) {
  words.clear();
  std::optional<std::string> word;
  char quote = 0;
  for (const char c : line) {
    if (quote) {
      if (c == quote) {
        quote = 0;
      } else {
        word->push_back(c);
      }
    } else if (c == '\'' || c == '"') {
      quote = c;
      if (!word) word.emplace();
    } else if (c == '#') {
      break;
    } else if (c == ' ' || c == '\t') {
      if (word) words.push_back(std::move(*word));
      word.reset();
    } else {
      if (!word) word.emplace();
      word->push_back(c);
    }
  }
  if (quote) return false;
  if (word) words.push_back(std::move(*word));
  return true;
}

bool ListStations(const Invocation& invocation, StationListing& listing, std::string& problem) {
  std::string text;
  if (!invocation.portsFile.empty() && !ReadStationsFile(invocation.portsFile, text, problem)) return false;
  return ListStationsOfText(invocation, text, listing, problem);
}

bool ListStationsOfText(const Invocation& invocation, std::string_view fileText, StationListing& listing,
                        std::string& problem) {
  listing = {};
  std::vector<ListedStation>& stations = listing.stations;
  for (const std::string& port : invocation.ports) {
    StationOptions station = invocation.eachStation;
    station.port = port;
    stations.push_back({0, std::move(station), {}});
  }
  if (!invocation.portsFile.empty() && !StationsOfText(invocation, fileText, stations, problem)) return false;
  if (stations.empty()) {
    problem = "--ports-file: " + invocation.portsFile + " names no port";
    return false;
  }
  if (stations.size() > kMostStations) {
    problem = TooManyStations();
    return false;
  }
  // The first to name a port serves it; a later name of the same port is
  // refused, with where the first stands.
  std::map<std::string, std::size_t> first;
  for (std::size_t i = 0; i < stations.size(); ++i) {
    ListedStation& listed = stations[i];
    if (!listed.problem.empty()) continue;
    listed.problem = OptionsProblem(invocation, listed, listing);
    if (!listed.problem.empty()) continue;
    const auto [at, isNew] = first.try_emplace(SamePortKey(listed.station.port), i);
    if (isNew) continue;
    const ListedStation& earlier = stations[at->second];
    const std::string other = earlier.line == 0 ? "--port " + earlier.station.port
                              : earlier.station.port == listed.station.port
                                  ? StationPlace(invocation, earlier)
                                  : StationPlace(invocation, earlier) + " (" + earlier.station.port + ")";
    listed.problem = "the same port as " + other + ", which serves it";
  }
  return true;
}

}  // namespace orvik
