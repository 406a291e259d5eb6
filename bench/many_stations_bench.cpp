// One run of setorvik-cli serving many stations at once, in two tables.
//
// read: 1, 10, 100 and 1000 simulated stations on pseudo-terminals, all of
// a row served by one simulator process (--count), each row the wall time
// and peak memory of one `read` of all of them, and beside it the time the
// same stations take one run after another (the stations times one
// station's run, as each run waits the station's whole reply pause of 3 s),
// as a ratio. Goal: 1000 stations in at most 1.2 times one station's wall
// time, in at most 50 MiB.
//
// set: `set` of 1, 1000 and 4096 stations on every core this process may
// use, then the same held to two of them (taskset), each row's wall time
// against one station's on the same cores, its peak memory, and how near
// the second each frame came as the stations logged it, and how late the
// command line itself handed each over (its JSON): the stations are
// shared among simulators of 16 lines each, at the lowest real-time
// priority (as root or with CAP_SYS_NICE; refused, the bench says so), and
// on the two-core rows on the other cores, so that what they log is the
// command line's timing and not their own late reading on a busy machine.
// Beside each row, the machine's load as it began, and then the frames of
// each second (how many, and how late the latest of them came), which show
// where the run's time went. Then the
// fleet's own command (--retries 3 set --verify) on two cores, for 4096
// stations that answer and for 4096 that are all silent, every try failing:
// the longest a run of the fleet's unit takes. Goals: 1000 stations in at
// most 1.3 times one station's wall on every core and 3 times on two, 4096
// in at most 2 and 6 times, a p99 of the frames' offsets at most 2 ms, at
// most 1 % of 1000 stations' frames made again, and 4096 stations in at
// most 100 MiB.
//
//   many_stations_bench [read] [set]   (default both)
//
// Exit status 1 when a row did not measure what it ran: a run that did not
// read or set every station, a station that logged no frame, or frames
// logged that disagree with the frames the command line said it made
// again. A row whose goal is missed says NO.

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Process.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/Simulator.h"

namespace {

using orvik::testing::ProcessResult;
using orvik::testing::Simulators;

constexpr double kMostTimeRatio = 1.2;
constexpr long kMostMemoryKiB = 50 * 1024;

// The one-minute load average, as uptime shows it.
std::string Load() {
  std::ifstream loadavg("/proc/loadavg");
  std::string one;
  loadavg >> one;
  return one;
}

struct ReadRow {
  int stations = 0;
  double seconds = 0;
  long peakKiB = 0;
};

// One run reading every station, or nothing when not all were read.
bool ReadOnce(int count, ReadRow& row) {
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

int ReadTable() {
  std::printf("%-9s %10s %12s %22s %8s %s\n", "stations", "wall s", "peak MiB", "one after another s", "ratio",
              "goal met");
  int status = 0;
  double oneStation = 0;
  for (const int count : {1, 10, 100, 1000}) {
    ReadRow row;
    if (!ReadOnce(count, row)) {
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

// The stations of a set row, shared among simulators of this many lines
// each: one process reading thousands of lines in one loop gets to each
// frame late, and its lateness counts in every offset it logs.
constexpr int kStationsPerSimulator = 16;

// The cores a set row runs on: this process's, or the first two of them.
struct Cores {
  cpu_set_t all{};
  cpu_set_t two{};
  cpu_set_t others{};  // those of all but the two: the simulators' on a two-core row
  std::string twoNamed;
  int count = 0;
};

Cores FindCores() {
  Cores cores;
  sched_getaffinity(0, sizeof cores.all, &cores.all);
  cores.count = CPU_COUNT(&cores.all);
  int taken = 0;
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (!CPU_ISSET(c, &cores.all)) continue;
    if (taken < 2) {
      CPU_SET(c, &cores.two);
      cores.twoNamed += (taken++ ? "," : "") + std::to_string(c);
    } else {
      CPU_SET(c, &cores.others);
    }
  }
  // A machine of two cores or fewer shares them with its simulators.
  if (CPU_COUNT(&cores.others) == 0) cores.others = cores.all;
  return cores;
}

struct SetRowKind {
  int stations;
  bool twoCores;
  bool fleet;         // the fleet's unit's command: --retries 3 set --verify
  bool silent;        // every station silent, so that every try fails
  double mostRatio;   // of one station's wall on the same cores; 0: no goal
  double mostRemade;  // the share of stations' frames made again; negative: no goal
};

// A set-time frame as a station logged it: how far off it came (positive:
// it named a time ahead of the true time its last byte was complete), and
// the second of the day its station clock then showed, which the frame
// named.
struct LoggedFrame {
  double offsetMs;
  int secondOfDay;
};

std::optional<LoggedFrame> Frame(const std::string& line) {
  static const std::regex kClock(R"(station clock now (\d\d):(\d\d):(\d\d) )");
  std::smatch m;
  const auto offset = orvik::testing::FrameOffsetMs(line);
  if (!offset || !std::regex_search(line, m, kClock)) return std::nullopt;
  return LoggedFrame{*offset, std::stoi(m[1]) * 3600 + std::stoi(m[2]) * 60 + std::stoi(m[3])};
}

int Occurrences(const std::string& text, const std::string& said) {
  int count = 0;
  for (std::size_t at = 0; (at = text.find(said, at)) != std::string::npos; at += said.size()) ++count;
  return count;
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size()))) - 1;
  return values[std::min(at, values.size() - 1)];
}

struct SetRow {
  double seconds = 0;
  long peakKiB = 0;
  std::string load;
  int frames = 0, remade = 0, saidLate = 0;         // logged by the stations; made again and said late by the JSON
  std::vector<double> lastMs, allMs;                // |offset| of each station's last frame; of every frame
  std::vector<double> toolMs;                       // how late the command line handed each station's last frame over
  std::map<int, std::pair<int, double>> perSecond;  // frames a second, the latest one's lateness
  bool ordinarySimulators = false;                  // refused a real-time priority
  std::string failure;
};

SetRow SetOnce(const SetRowKind& kind, const Cores& cores) {
  SetRow row;
  // The simulators start with this thread's cores, and on a two-core row
  // keep off the command line's.
  sched_setaffinity(0, sizeof(cpu_set_t), kind.twoCores ? &cores.others : &cores.all);
  std::vector<std::unique_ptr<Simulators>> simulators;
  const std::vector<std::string> options =
      kind.silent ? std::vector<std::string>{"--silent"} : std::vector<std::string>{};
  for (int first = 0; first < kind.stations; first += kStationsPerSimulator)
    simulators.push_back(std::make_unique<Simulators>(std::min(kStationsPerSimulator, kind.stations - first), options,
                                                      orvik::testing::SimulatorScheduling::RealTime));
  sched_setaffinity(0, sizeof(cpu_set_t), &cores.all);
  for (const auto& simulator : simulators) row.ordinarySimulators = row.ordinarySimulators || !simulator->realTime();
  const auto station = [&](int i) -> Simulators& {
    return *simulators[static_cast<std::size_t>(i / kStationsPerSimulator)];
  };

  const orvik::testing::ScratchFolder folder("orvik-many-stations-bench");
  const std::string list = (folder / "stations").string();
  std::string ports;
  for (int i = 0; i < kind.stations; ++i) ports += station(i).port(i % kStationsPerSimulator) + "\n";
  orvik::testing::WriteTextFile(list, ports);
  std::vector<std::string> argv;
  if (kind.twoCores) argv = {"/usr/bin/taskset", "-c", cores.twoNamed};
  argv.push_back(SETORVIK_CLI_PATH);
  if (kind.stations == 1) argv.insert(argv.end(), {"--port", station(0).port(0)});
  else argv.insert(argv.end(), {"--ports-file", list});
  argv.push_back("--json");
  if (kind.fleet) argv.insert(argv.end(), {"--retries", "3", "set", "--verify"});
  else argv.push_back("set");

  row.load = Load();
  const auto start = std::chrono::steady_clock::now();
  const ProcessResult run = orvik::testing::RunProcess(argv);
  row.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  row.peakKiB = run.peakResidentKiB;

  // One JSON object a station, and what the command line saw of its
  // frames: how late it handed the last over, and how many left too late,
  // each made again but a last one that was late too.
  const int objects = Occurrences(run.out, "\n");
  const int done = Occurrences(run.out, "\"error\":null");
  static const std::regex kLateness("\"frame_lateness_seconds\":(-?[0-9.eE+-]+)");
  static const std::regex kLateFrames("\"late_frames\":([0-9]+)");
  std::smatch m;
  for (std::size_t at = 0, end; (end = run.out.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string object = run.out.substr(at, end - at);
    if (!std::regex_search(object, m, kLateness)) continue;
    const double lateMs = std::stod(m[1]) * 1000;
    row.toolMs.push_back(lateMs);
    if (!std::regex_search(object, m, kLateFrames)) continue;
    const int late = std::stoi(m[1]);
    row.saidLate += late;
    // A last frame that left late is the one late frame not made again.
    row.remade += late - (late > 0 && lateMs > 2.0 ? 1 : 0);
  }
  const bool ended = objects == kind.stations &&
                     (kind.silent ? run.exitStatus != 0 && done == 0 : run.exitStatus == 0 && done == kind.stations);
  if (!ended)
    row.failure = "exit " + std::to_string(run.exitStatus) + ", not every station as asked: " + run.err.substr(0, 400);

  // Every station logged its frames before the run ended; what is still in
  // the pipes is taken in this while.
  std::this_thread::sleep_for(std::chrono::milliseconds{500});
  // Each try of a silent station's sends one frame: tries less one.
  const int triesEach = kind.silent ? 4 : 1;
  for (int i = 0; i < kind.stations; ++i) {
    std::optional<LoggedFrame> last;
    for (std::string line; !(line = station(i).NextLine(i % kStationsPerSimulator, 0)).empty();) {
      const auto frame = Frame(line);
      if (!frame) continue;
      last = frame;
      ++row.frames;
      row.allMs.push_back(std::fabs(frame->offsetMs));
      auto& second = row.perSecond[frame->secondOfDay];
      ++second.first;
      second.second = std::max(second.second, -frame->offsetMs);
    }
    if (!last && row.failure.empty()) row.failure = "station " + std::to_string(i) + " logged no frame";
    if (last) row.lastMs.push_back(std::fabs(last->offsetMs));
  }
  // Every frame made again is one more that a station logged.
  if (row.failure.empty() && row.frames != kind.stations * triesEach + row.remade)
    row.failure = std::to_string(row.frames) + " frames logged for " + std::to_string(kind.stations) +
                  " stations and " + std::to_string(row.remade) + " frames made again";
  return row;
}

// The frames of each second as the stations logged them, ten seconds a line.
void PrintSpread(const SetRow& row) {
  if (row.perSecond.size() < 2) return;
  const int first = row.perSecond.begin()->first;
  std::string line = "    frames a second (latest one's lateness):";
  int shown = 0;
  for (const auto& [second, frames] : row.perSecond) {
    char text[64];
    std::snprintf(text, sizeof text, " +%ds %d (%.2f ms)", (second - first + 86'400) % 86'400, frames.first,
                  frames.second);
    line += text;
    if (++shown % 8 == 0) line += "\n   ";
  }
  std::printf("%s\n", line.c_str());
}

int SetTable() {
  const Cores cores = FindCores();
  const std::string all = std::to_string(cores.count) + " cores";
  const std::string two = "2 cores (" + cores.twoNamed + ")";
  const SetRowKind rows[] = {
      {1, false, false, false, 0, -1},  {1000, false, false, false, 1.3, 0.01}, {4096, false, false, false, 2, -1},
      {1, true, false, false, 0, -1},   {1000, true, false, false, 3, 0.01},    {4096, true, false, false, 6, -1},
      {4096, true, true, false, 0, -1}, {4096, true, true, true, 0, -1},
  };
  std::printf(
      "| set, stations | cores | load | wall | x one | peak memory | frames logged | made again | p50 | p99 | most | "
      "p99, every frame | handed over, p99 / most | goal |\n"
      "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  int status = 0;
  double oneAll = 0, oneTwo = 0;
  for (const SetRowKind& kind : rows) {
    const SetRow row = SetOnce(kind, cores);
    double& one = kind.twoCores ? oneTwo : oneAll;
    if (kind.stations == 1 && !kind.fleet) one = row.seconds;
    const double ratio = one > 0 ? row.seconds / one : 0;
    const double p99 = Percentile(row.lastMs, 0.99);
    const double remadeShare = static_cast<double>(row.remade) / kind.stations;
    bool met = kind.silent || p99 <= 2.0;
    if (kind.mostRatio > 0) met = met && ratio <= kind.mostRatio;
    if (kind.mostRemade >= 0) met = met && remadeShare <= kind.mostRemade;
    if (kind.stations == 4096) met = met && row.peakKiB <= 100 * 1024;
    const std::string what = std::to_string(kind.stations) + (kind.silent  ? ", all silent, --retries 3 set --verify"
                                                              : kind.fleet ? ", --retries 3 set --verify"
                                                                           : "");
    std::printf(
        "| %s | %s | %s | %.2f s | %.2f | %.1f MiB | %d | %d (%.2f %%), %d said late | %.2f ms | %.2f ms | %.2f ms | "
        "%.2f ms | %+.2f / "
        "%+.2f ms | %s |\n",
        what.c_str(), (kind.twoCores ? two : all).c_str(), row.load.c_str(), row.seconds, ratio, row.peakKiB / 1024.0,
        row.frames, row.remade, 100 * remadeShare, row.saidLate, Percentile(row.lastMs, 0.5), p99,
        Percentile(row.lastMs, 1.0), Percentile(row.allMs, 0.99), Percentile(row.toolMs, 0.99),
        Percentile(row.toolMs, 1.0),
        !row.failure.empty() ? "not measured"
        : met                ? "yes"
                             : "NO");
    if (!kind.silent) PrintSpread(row);
    if (row.ordinarySimulators)
      std::fprintf(stderr,
                   "the simulators were refused a real-time priority (run as root or with CAP_SYS_NICE): their own "
                   "late reading counts in the offsets\n");
    if (!row.failure.empty()) {
      std::fprintf(stderr, "%s on %s: %s\n", what.c_str(), (kind.twoCores ? two : all).c_str(), row.failure.c_str());
      status = 1;
    }
    std::fflush(stdout);
  }
  std::printf(
      "(x one: the wall over one station's on the same cores; p50, p99, most: |offset| of each station's last frame, "
      "as it logged it; handed over: how late the command line handed each last frame to the line, from its JSON; "
      "load: the one-minute average as the row began; %d stations a simulator)\n",
      kStationsPerSimulator);
  return status;
}

}  // namespace

int main(int argc, char* argv[]) {
  bool read = argc == 1, set = argc == 1;
  for (int i = 1; i < argc; ++i) {
    const std::string table = argv[i];
    if (table == "read") read = true;
    else if (table == "set") set = true;
    else {
      std::fputs("usage: many_stations_bench [read] [set]\n", stderr);
      return 2;
    }
  }
  int status = 0;
  if (read) status |= ReadTable();
  if (read && set) std::printf("\n");
  if (set) status |= SetTable();
  return status;
}
