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

bool StationsFromFile(const Invocation& invocation, std::vector<StationOptions>& stations, std::string& problem) {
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
    const std::string where = invocation.portsFile + ", line " + std::to_string(lineNumber) + ": ";
    std::vector<std::string> words;
    if (!SplitStationLine(line, words)) {
      problem = where + "a quote is not closed";
      return false;
    }
    if (words.empty()) continue;
    if (words[0].starts_with("--")) {
      problem = where + "a line begins with the port's name";
      return false;
    }
    StationOptions station = invocation.eachStation;
    station.port = words[0];
    for (std::size_t i = 1; i < words.size(); ++i) {
      bool taken = false;
      std::string why;
      if (!TakeStationOption(words, i, station, taken, why)) {
        problem = where + why;
        return false;
      }
      if (!taken) {
        problem = where + "a station may have --zone, --reply-format and --max-drift of its own, not " + words[i];
        return false;
      }
    }
    if (station.maxDrift && !invocation.set) {
      problem = where + "--max-drift goes with set";
      return false;
    }
    stations.push_back(std::move(station));
  }
  return true;
}

}  // namespace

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
  if (stations.size() > kMostStations) {
    problem =
        "one run serves at most " + std::to_string(kMostStations) + " stations, not " + std::to_string(stations.size());
    return false;
  }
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
