// The benchmark table: exchange overhead against the station simulator,
// start-up time and peak memory beside a bare Qt window, and the CPU that
// setorvik uses while idle with its clock line running.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "station/OpenComPort.h"
#include "station/SharedState.h"
#include "station/StationExchange.h"
#include "tests/support/Process.h"
#include "tests/support/RecordingDisplay.h"
#include "tests/support/Ser2net.h"
#include "tests/support/Simulator.h"

extern char** environ;

namespace {

using namespace orvik;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The pause is shortened through the exchanges' pause parameter; what it
// leaves after the pause is the same as after the real 3 s.
constexpr milliseconds kPause{100};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Row {
  std::string what;
  double value;
  std::string unit;
  std::string goal;
  bool met;
};

void Print(const std::vector<Row>& rows) {
  std::printf("| measurement | median | goal | met |\n| --- | --- | --- | --- |\n");
  for (const Row& r : rows)
    std::printf("| %s | %.2f %s | %s | %s |\n", r.what.c_str(), r.value, r.unit.c_str(), r.goal.c_str(),
                r.met ? "yes" : "NO");
}

// Milliseconds an exchange takes beyond what the protocol fixes, on the
// simulator's pseudo-terminal or through ser2net's RFC 2217 port on the
// loopback in front of it.
double ExchangeOverhead(const std::vector<std::string>& options, bool readTime, double fixedMs, int runs,
                        bool overRfc2217 = false) {
  testing::Simulator station(options);
  std::unique_ptr<testing::Ser2net> server;
  if (overRfc2217) server = std::make_unique<testing::Ser2net>(station.port());
  ResetSharedState();
  testing::RecordingDisplay display;
  ComName = overRfc2217 ? server->Rfc2217Name() : station.port();
  OpenComPort(display);
  std::vector<double> overheads;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    if (readTime) ReadTimeExchange(display, kPause);
    else SetTimeExchange(display, kPause);
    const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    overheads.push_back(took - fixedMs);
  }
  ResetSharedState();
  return Median(overheads);
}

// CPU time of all threads of a process so far, in nanoseconds.
long long CpuNs(pid_t pid) {
  long long total = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    long long onCpu = 0;
    std::ifstream(task.path() / "schedstat") >> onCpu;
    total += onCpu;
  }
  return total;
}

}  // namespace

int main(int argc, char* argv[]) {
  const std::string here = std::filesystem::path(argv[0]).parent_path().string();
  const std::string probe = here + "/startup_probe";
  const std::string setorvik = here + "/../app/qt/setorvik";
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const int idleSeconds = argc > 1 ? std::atoi(argv[1]) : 30;

  std::vector<Row> rows;
  const double pauseMs = static_cast<double>(kPause.count());
  const auto exchange = [&](const char* what, const std::vector<std::string>& options, bool readTime, double fixedMs,
                            int runs) {
    const double overhead = ExchangeOverhead(options, readTime, fixedMs, runs);
    rows.push_back({what, overhead, "ms", "< 5 ms", overhead < 5});
  };
  // A full reply is there when the pause ends; a partial one is followed by
  // the 10 ms the line waits after a last byte; silence by 2000 + N ms.
  exchange("read-time, full reply: beyond the pause", {}, true, pauseMs, 30);
  exchange("set-time, full reply: beyond the pause", {}, false, pauseMs, 30);
  exchange("read-time, partial reply: beyond its last byte", {"--partial", "5"}, true, pauseMs + 10, 30);
  exchange("set-time, partial reply: beyond its last byte", {"--partial", "1"}, false, pauseMs + 10, 30);
  exchange("read-time, silence: beyond 1 x 24 + 2000 ms", {"--silent"}, true, pauseMs + 2024, 5);
  exchange("set-time, silence: beyond 1 x 2 + 2000 ms", {"--silent"}, false, pauseMs + 2002, 5);
  // The same full-reply exchange over RFC 2217 (ser2net on the loopback),
  // beyond what it takes on the pseudo-terminal.
  for (const bool readTime : {true, false}) {
    const double more = ExchangeOverhead({}, readTime, pauseMs, 30, true) - ExchangeOverhead({}, readTime, pauseMs, 30);
    rows.push_back({std::string(readTime ? "read-time" : "set-time") +
                        " over RFC 2217 on the loopback: beyond the same on a pseudo-terminal",
                    more, "ms", "< 5 ms", more < 5});
  }

  // Start-up and peak memory, the two programs taken in turn, after a few
  // runs each that bring the libraries and fonts into the page cache.
  for (int i = 0; i < 3; ++i) {
    testing::RunProcess({probe, "setorvik"});
    testing::RunProcess({probe, "bare"});
  }
  // Each round runs both, in turns of order, and gives one ratio: a pair
  // shares whatever else the machine was doing at the time.
  std::vector<double> ours, bare, oursKiB, bareKiB, startRatios, memoryRatios;
  for (int i = 0; i < 41; ++i) {
    double ms[2], kib[2];
    for (const bool isBare : i % 2 ? std::vector<bool>{true, false} : std::vector<bool>{false, true}) {
      const testing::ProcessResult run = testing::RunProcess({probe, isBare ? "bare" : "setorvik"});
      ms[isBare] = static_cast<double>(std::stoll(run.out) - run.startNs) / 1e6;
      kib[isBare] = static_cast<double>(run.peakResidentKiB);
    }
    ours.push_back(ms[0]);
    bare.push_back(ms[1]);
    oursKiB.push_back(kib[0]);
    bareKiB.push_back(kib[1]);
    startRatios.push_back(ms[0] / ms[1]);
    memoryRatios.push_back(kib[0] / kib[1]);
  }
  const double startRatio = Median(startRatios);
  const double memoryRatio = Median(memoryRatios);
  rows.push_back({"start-up to first paint, setorvik", Median(ours), "ms", "-", true});
  rows.push_back({"start-up to first paint, bare Qt window", Median(bare), "ms", "-", true});
  rows.push_back({"start-up ratio", startRatio, "", "<= 1.15", startRatio <= 1.15});
  rows.push_back({"peak memory, setorvik", Median(oursKiB) / 1024, "MiB", "-", true});
  rows.push_back({"peak memory, bare Qt window", Median(bareKiB) / 1024, "MiB", "-", true});
  rows.push_back({"peak memory ratio", memoryRatio, "", "<= 1.15", memoryRatio <= 1.15});

  // Idle: the real program, its clock line ticking, start-up left out.
  pid_t pid = 0;
  std::vector<std::string> words{setorvik};
  std::vector<char*> idleArgv{words[0].data(), nullptr};
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  if (posix_spawn(&pid, setorvik.c_str(), &quiet, nullptr, idleArgv.data(), environ) != 0) return 1;
  posix_spawn_file_actions_destroy(&quiet);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const long long cpuBefore = CpuNs(pid);
  const auto idleStart = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
  const long long cpuAfter = CpuNs(pid);
  const double wallNs = std::chrono::duration<double, std::nano>(Clock::now() - idleStart).count();
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  const double idlePercent = 100.0 * static_cast<double>(cpuAfter - cpuBefore) / wallNs;
  rows.push_back({"idle CPU over " + std::to_string(idleSeconds) + " s, clock line running", idlePercent, "% of a core",
                  "< 0.2 %", idlePercent < 0.2});

  Print(rows);
  return 0;
}
