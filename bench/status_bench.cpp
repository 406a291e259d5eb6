// status on the state of a fleet of 4096 stations, each with a full history
// (64 readings, a set between each two): the wall time of the whole
// command, as an administrator waits for it, text and --json, the median
// of 20 runs. The goal: under 0.2 s.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/report/StationState.h"
#include "tests/support/Process.h"
#include "tests/support/ScratchFolder.h"

using namespace orvik;
using namespace std::chrono;

int main() {
  const testing::ScratchFolder folder("orvik-status-bench");
  const system_clock::time_point start = system_clock::now() - days{64};
  std::vector<StationRecord> records(4096);
  for (std::size_t i = 0; i < records.size(); ++i) {
    StationRecord& r = records[i];
    r.port = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A" + std::to_string(100000 + i) + "-if00-port0";
    r.attemptedAt = system_clock::now() - 3h;
    r.outcome = "set";
    r.attempts = 1;
    r.lastSuccess = r.lastSet = r.attemptedAt;
    for (int day = 0; day < 64; ++day) {
      const auto at = start + days{day};
      r.history.push_back({ClockEvent::Reading, {at, 3200ms + milliseconds(i % 7), 4ms}});
      r.history.push_back({ClockEvent::Set, {at + 2s, {}, {}}});
    }
  }
  const std::string metrics = folder / "setorvik.prom";
  std::string problem;
  if (!WriteStateFile(StatePathBeside(metrics), records, problem)) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    return 1;
  }
  for (const bool json : {false, true}) {
    std::vector<double> took;
    std::size_t bytes = 0;
    for (int run = 0; run < 20; ++run) {
      std::vector<std::string> arguments = {SETORVIK_CLI_PATH, "status", "--metrics-file", metrics};
      if (json) arguments.push_back("--json");
      const auto began = steady_clock::now();
      const testing::ProcessResult result = testing::RunProcess(arguments);
      took.push_back(duration<double>(steady_clock::now() - began).count());
      if (result.exitStatus != 0) {
        std::fprintf(stderr, "status failed: %s\n", result.err.c_str());
        return 1;
      }
      bytes = result.out.size();
    }
    std::sort(took.begin(), took.end());
    std::printf("status%s, 4096 stations x 64 readings: median %.3f s, slowest %.3f s, %zu bytes out\n",
                json ? " --json" : "", took[took.size() / 2], took.back(), bytes);
  }
  return 0;
}
