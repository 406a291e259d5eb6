// station_simulator: stands in for the weather station on a pseudo-terminal.
// It prints the port name to type into the tool's port box, then answers as
// a station does: a set-time frame sets its clock and gets a 2-byte reply,
// the read command gets its time as 22 characters of text and CR LF. For
// each frame it logs how far the frame's time was from the true time at
// which its last byte would have been complete on a 9600-baud line, so that
// a test sees how well the tool aimed its frame.
// Options make it misbehave, for tests and for trying failure paths by hand.
// With --count it is many stations at once, for runs that serve hundreds:
// one process and one poll loop for all of them, each station on a line
// of its own and with a state of its own (SimulatedStation.h).

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "system/DescriptorLimit.h"
#include "tools/station_simulator/SimulatedStation.h"
#include "tools/station_simulator/SimulatorOptions.h"

namespace {

using namespace orvik::simulator;

volatile sig_atomic_t stopRequested = 0;
void RequestStop(int) { stopRequested = 1; }

// Each station holds both ends of its line; besides them the standard
// descriptors and what the C library may open for a moment.
constexpr std::uint64_t kDescriptorsPerStation = 2;
constexpr std::uint64_t kDescriptorsOfTheProgram = 16;

// The link of station `i` (from 0) of `count`: the --link name itself for
// one station, numbered from 1 for many.
std::string LinkOf(const Options& options, long i) {
  if (options.link.empty() || options.count == 1) return options.link;
  return options.link + "-" + std::to_string(i + 1);
}

// How long poll may wait: until the first send due, at most a second.
int PollTimeoutMs(const std::vector<std::unique_ptr<SimulatedStation>>& stations) {
  using namespace std::chrono;
  const auto now = SimulatedStation::Clock::now();
  auto wait = milliseconds(1000);
  for (const auto& station : stations)
    if (const auto due = station->NextDue()) wait = std::min(wait, ceil<milliseconds>(*due - now));
  return static_cast<int>(std::max(wait, milliseconds(0)).count());
}

}  // namespace

int main(int argc, char* argv[]) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  struct sigaction stop {};
  stop.sa_handler = RequestStop;
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGTERM, &stop, nullptr);
  // A hang-up stops the simulator when it comes from the user's terminal;
  // leading a session of its own, the simulator holds its line as its
  // controlling terminal (SimulatedLine.cpp), and the hang-ups it makes
  // itself are no reason to stop.
  if (getsid(0) == getpid()) signal(SIGHUP, SIG_IGN);
  else sigaction(SIGHUP, &stop, nullptr);

  const auto count = static_cast<std::uint64_t>(options.count);
  const std::uint64_t wanted = count * kDescriptorsPerStation + kDescriptorsOfTheProgram;
  std::uint64_t most = 0;
  if (!orvik::RoomForDescriptors(wanted, most)) {
    std::fprintf(stderr,
                 "station_simulator: %llu stations need up to %llu open files, and this process may have only %llu "
                 "(its hard limit): raise it (ulimit -Hn) or ask for fewer stations\n",
                 static_cast<unsigned long long>(count), static_cast<unsigned long long>(wanted),
                 static_cast<unsigned long long>(most));
    return 1;
  }

  // All the lines open before any name is printed: a reader takes the
  // first `count` lines for the names.
  std::vector<std::unique_ptr<SimulatedStation>> stations;
  for (long i = 0; i < options.count; ++i) {
    stations.push_back(std::make_unique<SimulatedStation>(options, LinkOf(options, i), options.count > 1));
    std::string problem;
    if (!stations.back()->Open(problem)) {
      if (options.count == 1) std::fprintf(stderr, "station_simulator: %s\n", problem.c_str());
      else std::fprintf(stderr, "station_simulator: station %ld of %ld: %s\n", i + 1, options.count, problem.c_str());
      return 1;
    }
  }
  for (const auto& station : stations) std::printf("Port name: %s\n", station->name().c_str());
  std::fflush(stdout);

  std::vector<pollfd> polled(stations.size());
  while (!stopRequested) {
    for (std::size_t i = 0; i < stations.size(); ++i) polled[i] = {stations[i]->fd(), stations[i]->events(), 0};
    if (poll(polled.data(), polled.size(), PollTimeoutMs(stations)) < 0) continue;  // a signal
    for (std::size_t i = 0; i < stations.size(); ++i)
      if (polled[i].events != 0 && polled[i].revents != 0 && !stations[i]->Receive()) return 1;
    const auto now = SimulatedStation::Clock::now();
    for (const auto& station : stations)
      if (!station->SendDue(now)) return 1;
  }
  return 0;
}
