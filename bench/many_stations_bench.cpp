// One run of setorvik-cli serving many stations at once: 1, 10, 100 and
// 1000 simulated stations on pseudo-terminals, all of a row served by one
// simulator process (--count), each row the wall time and peak
// memory of one `read` of all of them, and beside it the time the same
// stations take one run after another (the stations times one station's
// run, as each run waits the station's whole reply pause of 3 s), as a
// ratio. Goal: 1000 stations in at most 1.2 times one station's wall time,
// in at most 50 MiB.
//
//   many_stations_bench [COUNT...]   (default 1 10 100 1000)
//
// Exit status 1 when a run did not read every station: then the row was
// not measured. A row whose goal is missed says NO.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/Process.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/Simulator.h"

namespace {

using orvik::testing::ProcessResult;
using orvik::testing::Simulators;

constexpr double kMostTimeRatio = 1.2;
constexpr long kMostMemoryKiB = 50 * 1024;

struct Row {
  int stations = 0;
  double seconds = 0;
  long peakKiB = 0;
};

// One run reading every station, or nothing when not all were read.
bool RunOnce(int count, Row& row) {
  const Simulators stations(count);
  // A folder of this run's own for the list of ports.
  const orvik::testing::ScratchFolder folder("orvik-many-stations-bench");
  const std::string list = (folder / "stations").string();
  std::string ports;
  for (int i = 0; i < count; ++i) ports += stations.port(i) + "\n";
  orvik::testing::WriteTextFile(list, ports);
  // One station alone is named as one, the way a per-port timer runs it.
  const std::vector<std::string> argv =
      count == 1 ? std::vector<std::string>{SETORVIK_CLI_PATH, "--port", stations.port(0), "read"}
                 : std::vector<std::string>{SETORVIK_CLI_PATH, "--ports-file", list, "read"};
  const auto start = std::chrono::steady_clock::now();
  const ProcessResult run = orvik::testing::RunProcess(argv);
  row = {count, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), run.peakResidentKiB};
  const std::string summary = std::to_string(count) + " read, 0 failed\n";
  const bool allRead = run.exitStatus == 0 && (count == 1 || run.out.ends_with(summary));
  if (!allRead) std::fprintf(stderr, "%d stations: not all read (exit %d)\n%s", count, run.exitStatus, run.err.c_str());
  return allRead;
}

}  // namespace

int main(int argc, char* argv[]) {
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {1, 10, 100, 1000};
  if (counts.front() != 1) counts.insert(counts.begin(), 1);  // the reference row

  std::printf("%-9s %10s %12s %22s %8s %s\n", "stations", "wall s", "peak MiB", "one after another s", "ratio",
              "goal met");
  int status = 0;
  double oneStation = 0;
  for (const int count : counts) {
    Row row;
    if (!RunOnce(count, row)) {
      status = 1;
      continue;
    }
    if (count == 1) oneStation = row.seconds;
    const double sequential = oneStation * count;
    const double timeRatio = row.seconds / oneStation;
    const char* goal = "";
    if (count == 1000) goal = timeRatio <= kMostTimeRatio && row.peakKiB <= kMostMemoryKiB ? "YES" : "NO";
    std::printf("%-9d %10.2f %12.1f %22.1f %8.1f %s\n", count, row.seconds, row.peakKiB / 1024.0, sequential,
                sequential / row.seconds, goal);
  }
  std::printf("(one after another: the stations times one station's run; ratio: that over the wall time)\n");
  std::printf("(goal: 1000 stations in at most %.1f times one station's wall time, in at most %ld MiB)\n",
              kMostTimeRatio, kMostMemoryKiB / 1024);
  return status;
}
