#include "cli/stations/StationsCheck.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "cli/ErrorLine.h"
#include "cli/PortAdvice.h"
#include "cli/stations/DeviceCheck.h"
#include "cli/stations/StationList.h"
#include "line/PortPath.h"
#include "line/network/NetworkName.h"
#include "line/network/NetworkSocket.h"
#include "system/Console.h"
#include "text/Cp1251.h"
#include "text/VisibleText.h"

namespace orvik {

namespace {

// As long as a run's open gives a name to be looked up and connected
// (NetworkLine.h): a name that takes longer would fail the run too.
constexpr std::chrono::seconds kLookUpLimit{5};

// The hosts of the file's network names, all looked up at once, each on a
// thread of its own, so that a file of thousands of names takes one
// resolver's wait, not thousands. A look-up still running at the limit is
// left to end on its own, and its host counts as not found.
class HostLookUps {
 public:
  void Add(const NetworkName& name) {
    if (!name.Numeric) found_.try_emplace({name.Host, name.Port});
  }

  void Run() {
    struct Shared {
      std::mutex mutex;
      std::condition_variable ended;
      std::size_t running = 0;
      std::map<std::pair<std::string, std::uint16_t>, bool> found;
    };
    const auto shared = std::make_shared<Shared>();
    shared->found = found_;
    for (const auto& entry : found_) {
      const auto key = entry.first;
      {
        const std::lock_guard lock(shared->mutex);
        ++shared->running;
      }
      try {
        std::thread([shared, key] {
          std::vector<SocketAddress> addresses;
          const bool found = ResolveHost(key.first, key.second, false, addresses) == 0 && !addresses.empty();
          const std::lock_guard lock(shared->mutex);
          shared->found[key] = found;
          --shared->running;
          shared->ended.notify_all();
        }).detach();
      } catch (const std::system_error&) {  // no thread to be had: the host counts as not found
        const std::lock_guard lock(shared->mutex);
        --shared->running;
      }
    }
    std::unique_lock lock(shared->mutex);
    shared->ended.wait_for(lock, kLookUpLimit, [&] { return shared->running == 0; });
    found_ = shared->found;
  }

  bool Found(const NetworkName& name) const {
    if (name.Numeric) return true;
    const auto at = found_.find({name.Host, name.Port});
    return at != found_.end() && at->second;
  }

 private:
  std::map<std::pair<std::string, std::uint16_t>, bool> found_;
};

// Why a device's name finds no device that a run could open, in a run's
// own words; nothing when it would be found.
std::optional<std::string> DeviceProblem(const std::string& typed) {
  if (!IsUtf8(typed)) return InThisSystemsWords(kNameNotUtf8);
  if (!FitsCp1251(typed)) return InThisSystemsWords(kNameOutsideCp1251);
  const std::optional<std::string> path = DevicePathForPortName(Utf8ToCp1251(typed));
  if (!path) return InThisSystemsWords(kNoSuchName);
  const PortError error = LookForDevice(*path);
  if (error.Failure == PortFailure::None) return std::nullopt;
  return PortFailureWords(typed, error);
}

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

// What a run would do with the station, in the order it does it.
std::string WhatARunDoes(const Invocation& run, const StationOptions& station) {
  std::string text;
  if (run.set && station.maxDrift) {
    text = "read, set when more than " + Seconds(station.maxDrift->count()) + " s off";
  } else {
    text = run.set ? "set" : "read";
  }
  if (run.set && run.verify) text += ", read back";
  text += station.zone.name().empty() ? ", local time" : ", " + station.zone.name() + " time";
  if (station.replyFormat) text += ", reply format " + *station.replyFormat;
  return text;
}

std::string WhatThePortIs(const NetworkName& name) {
  const std::string server = name.Protocol == NetworkProtocol::Rfc2217 ? "an RFC 2217 server" : "a TCP server";
  return server + (name.Numeric ? "" : ", name found");
}

}  // namespace

int CheckStations(const Invocation& invocation) {
  // Output that cannot be written (a full disk) makes the check a failure.
  int status = 0;
  const auto say = [&](const std::string& text) {
    if (!WriteConsoleText(ConsoleStream::Out, text + "\n")) status = 1;
  };
  // A fault of the file or of one of its lines: the check fails.
  const auto fault = [&](const std::string& text) {
    if (!WriteConsoleText(ConsoleStream::Err, ErrorLine(Severity::Failure, "", text))) status = 1;
  };
  // The file is read once, and each line judged as the run judges it.
  StationListing listing;
  std::string problem;
  if (!ListStations(invocation, listing, problem)) {
    fault(problem);
    return 2;
  }
  std::vector<ListedStation>& lines = listing.stations;

  // Every network name is looked up before any line is told.
  std::vector<std::optional<NetworkName>> networkNames(lines.size());
  HostLookUps lookUps;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].problem.empty() || !IsNetworkPortName(lines[i].station.port)) continue;
    networkNames[i] = ParseNetworkName(lines[i].station.port);
    if (networkNames[i]) lookUps.Add(*networkNames[i]);
  }
  lookUps.Run();

  std::size_t wrong = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    ListedStation& line = lines[i];
    const StationOptions& station = line.station;
    std::string what;
    if (line.problem.empty()) {
      if (!IsNetworkPortName(station.port)) {
        if (const auto why = DeviceProblem(station.port)) line.problem = *why;
        what = "a serial device";
      } else if (!networkNames[i]) {
        line.problem = InThisSystemsWords(kNoSuchName);
      } else if (!lookUps.Found(*networkNames[i])) {
        line.problem = InThisSystemsWords(kUnknownHost);
      } else {
        what = WhatThePortIs(*networkNames[i]);
      }
    }
    const std::string heading = line.line == 0 ? "" : StationPlace(invocation, line) + ": ";
    if (!line.problem.empty()) {
      ++wrong;
      const std::string named = station.port.empty() ? "" : PortLead(station.port);
      fault(heading + named + line.problem);
      continue;
    }
    say(VisibleText(heading + PortLead(station.port) + WhatARunDoes(invocation, station) + "; " + what));
  }
  for (const std::string& note : ListingNotes(invocation, listing)) say(note);
  say(std::to_string(lines.size()) + (lines.size() == 1 ? " line, " : " lines, ") + std::to_string(wrong) + " wrong");
  return wrong == 0 ? status : 2;
}

}  // namespace orvik
