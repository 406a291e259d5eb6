#include "cli/stations/StationList.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <set>

#include "line/PortPath.h"
#include "line/network/NetworkName.h"
#include "system/Utf8File.h"

namespace orvik {

namespace {

// Two names of the same device ("ttyUSB0" and "/dev/ttyUSB0", a link and
// its device, "COM3" and "\\.\COM3") are one port; a network name is its own.
std::string SamePortKey(const std::string& name) {
  if (IsNetworkPortName(name)) return name;
  const std::optional<std::string> path = DevicePathForPortName(name);
  return path ? PortIdentity(*path) : name;
}

bool Refuse(std::string& problem, const std::string& why) {
  problem = why;
  return false;
}

std::string TooManyStations() { return "one run serves at most " + std::to_string(kMostStations) + " stations"; }

// The station one line's words name, or why the line is wrong.
StationFileLine StationOfLine(const Invocation& invocation, std::size_t number, const std::vector<std::string>& words) {
  StationFileLine read{number, invocation.eachStation, {}};
  StationOptions& station = read.station;
  station.port = words[0];
  if (words[0].starts_with("--")) {
    read.problem = "a line begins with the port's name";
    return read;
  }
  for (std::size_t i = 1; i < words.size(); ++i) {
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
  if (station.maxDrift && !invocation.set) read.problem = "--max-drift goes with set";
  return read;
}

// One line of the file, its line end taken off: a station, or nothing for
// a blank line or a comment.
void TakeStationLine(const Invocation& invocation, std::string line, std::size_t number,
                     std::vector<StationFileLine>& lines) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::vector<std::string> words;
  if (!SplitStationLine(line, words)) {
    lines.push_back({number, invocation.eachStation, "a quote is not closed"});
    return;
  }
  if (!words.empty()) lines.push_back(StationOfLine(invocation, number, words));
}

bool StationsFromFile(const Invocation& invocation, std::vector<StationOptions>& stations, std::string& problem) {
  std::vector<StationFileLine> lines;
  if (!ReadStationFile(invocation, lines, problem)) return false;
  for (StationFileLine& line : lines) {
    if (!line.problem.empty())
      return Refuse(problem, StationLineHeading(invocation.portsFile, line.number) + line.problem);
    stations.push_back(std::move(line.station));
  }
  return true;
}

}  // namespace

std::string StationLineHeading(const std::string& portsFile, std::size_t number) {
  return portsFile + ", line " + std::to_string(number) + ": ";
}

// Read a piece at a time and given up at the first limit passed, so that a
// device that never ends (/dev/zero) or a file of any size costs no more
// than the limits allow.
bool ReadStationFile(const Invocation& invocation, std::vector<StationFileLine>& lines, std::string& problem) {
  lines.clear();
  const std::string& path = invocation.portsFile;
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(OpenUtf8File(path, "rb"), std::fclose);
  if (!file) return Refuse(problem, "--ports-file: cannot read " + path + ": " + LastFileErrorText());
  std::string line;
  std::size_t lineNumber = 1;
  std::uintmax_t read = 0;
  char chunk[16384];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0;) {
    read += got;
    if (read > kMostStationsFileBytes)
      return Refuse(problem, "--ports-file: " + path + " is longer than " + std::to_string(kMostStationsFileBytes) +
                                 " bytes, more than " + std::to_string(kMostStations) + " stations need");
    for (std::size_t at = 0; at < got;) {
      const char* end = static_cast<const char*>(std::memchr(chunk + at, '\n', got - at));
      const std::size_t stop = end ? static_cast<std::size_t>(end - chunk) : got;
      line.append(chunk + at, stop - at);
      at = stop + 1;
      if (line.size() > kLongestStationLine)
        return Refuse(problem, StationLineHeading(path, lineNumber) + "longer than " +
                                   std::to_string(kLongestStationLine) + " bytes");
      if (!end) break;
      TakeStationLine(invocation, std::move(line), lineNumber, lines);
      if (lines.size() > kMostStations) return Refuse(problem, TooManyStations());
      line.clear();
      ++lineNumber;
    }
  }
  if (std::ferror(file.get()) != 0)
    return Refuse(problem, "--ports-file: cannot read " + path + ": " + LastFileErrorText());
  TakeStationLine(invocation, std::move(line), lineNumber, lines);
  if (lines.size() > kMostStations) return Refuse(problem, TooManyStations());
  return true;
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

bool ListStations(const Invocation& invocation, std::vector<StationOptions>& stations, std::string& problem) {
  stations.clear();
  for (const std::string& port : invocation.ports) {
    StationOptions station = invocation.eachStation;
    station.port = port;
    stations.push_back(std::move(station));
  }
  if (!invocation.portsFile.empty() && !StationsFromFile(invocation, stations, problem)) return false;
  if (stations.empty()) {
    problem = "--ports-file: " + invocation.portsFile + " names no port";
    return false;
  }
  if (stations.size() > kMostStations) return Refuse(problem, TooManyStations());
  std::set<std::string> seen;
  for (const StationOptions& station : stations) {
    if (station.maxDrift && !station.replyFormat) {
      problem = "--max-drift needs --reply-format, to read the time of " + station.port;
      return false;
    }
    if (!seen.insert(SamePortKey(station.port)).second) {
      problem = "the port " + station.port + " is named twice";
      return false;
    }
  }
  return true;
}

}  // namespace orvik
