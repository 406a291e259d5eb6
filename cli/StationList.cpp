#include "cli/StationList.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <set>

#include "line/PortPath.h"
#include "line/network/NetworkName.h"
#include "system/Utf8File.h"

namespace orvik {

namespace {

// Two names of the same device ("ttyUSB0" and "/dev/ttyUSB0", "COM3" and
// "\\.\COM3") are one port; a network name is its own.
std::string SamePortKey(const std::string& name) {
  if (IsNetworkPortName(name)) return name;
  return DevicePathForPortName(name).value_or(name);
}

// The station one line names, or why the line is wrong.
StationFileLine StationOfLine(const Invocation& invocation, std::size_t number, const std::vector<std::string>& words) {
  StationFileLine read{number, invocation, {}};
  Invocation& station = read.station;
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
  if (station.maxDrift && !station.set) read.problem = "--max-drift goes with set";
  return read;
}

bool StationsFromFile(const Invocation& invocation, std::vector<Invocation>& stations, std::string& problem) {
  std::vector<StationFileLine> lines;
  if (!ReadStationFile(invocation, lines, problem)) return false;
  for (StationFileLine& line : lines) {
    if (!line.problem.empty()) {
      problem = StationLineHeading(invocation.portsFile, line.number) + line.problem;
      return false;
    }
    stations.push_back(std::move(line.station));
  }
  return true;
}

}  // namespace

std::string StationLineHeading(const std::string& portsFile, std::size_t number) {
  return portsFile + ", line " + std::to_string(number) + ": ";
}

bool ReadStationFile(const Invocation& invocation, std::vector<StationFileLine>& lines, std::string& problem) {
  lines.clear();
  std::string text;
  std::string why;
  if (!ReadUtf8File(invocation.portsFile, text, why)) {
    problem = "--ports-file: cannot read " + invocation.portsFile + ": " + why;
    return false;
  }
  std::size_t lineNumber = 0;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> words;
    if (!SplitStationLine(line, words)) {
      lines.push_back({lineNumber, invocation, "a quote is not closed"});
      lines.back().station.port.clear();
      continue;
    }
    if (!words.empty()) lines.push_back(StationOfLine(invocation, lineNumber, words));
  }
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

bool ListStations(const Invocation& invocation, std::vector<Invocation>& stations, std::string& problem) {
  stations.clear();
  for (const std::string& port : invocation.ports) {
    Invocation station = invocation;
    station.port = port;
    stations.push_back(std::move(station));
  }
  if (!invocation.portsFile.empty() && !StationsFromFile(invocation, stations, problem)) return false;
  if (stations.empty()) {
    problem = "--ports-file: " + invocation.portsFile + " names no port";
    return false;
  }
  if (stations.size() > kMostStations) {
    problem =
        "one run serves at most " + std::to_string(kMostStations) + " stations, not " + std::to_string(stations.size());
    return false;
  }
  std::set<std::string> seen;
  for (const Invocation& station : stations) {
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
