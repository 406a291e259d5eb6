// Start-up of setorvik.exe beside a bare Win32 window (BareWindow.cpp),
// both under the same system: the time from the call that starts the
// program to the moment its window is shown, painted and waiting for
// input (WaitForInputIdle), and the most memory it held by then. The two
// run in pairs, in turns of order, and each pair gives one ratio, so that
// a pair shares whatever else the machine was doing at the time.
//
//   startup_bench SETORVIK.EXE BARE_WINDOW.EXE [PAIRS]

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Start {
  double ms;
  double peakMiB;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double NowMs() {
  LARGE_INTEGER now{}, frequency{};
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// Runs the program until its window waits for input, measures, and ends it.
Start Run(const std::wstring& program) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  std::wstring commandLine = L"\"" + program + L"\"";
  const double before = NowMs();
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    std::fprintf(stderr, "cannot start %ls\n", program.c_str());
    std::exit(1);
  }
  if (WaitForInputIdle(process.hProcess, 30000) != 0) {
    std::fprintf(stderr, "%ls never waited for input\n", program.c_str());
    std::exit(1);
  }
  const double shown = NowMs();
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof memory;
  GetProcessMemoryInfo(process.hProcess, &memory, sizeof memory);
  TerminateProcess(process.hProcess, 0);
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return {shown - before, static_cast<double>(memory.PeakWorkingSetSize) / (1024.0 * 1024.0)};
}

void Row(const char* what, double value, const char* unit, const char* goal, bool met) {
  std::printf("| %s | %.2f %s | %s | %s |\n", what, value, unit, goal, met ? "yes" : "NO");
}

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: startup_bench SETORVIK.EXE BARE_WINDOW.EXE [PAIRS]\n");
    return 2;
  }
  const std::wstring ours = argv[1], bare = argv[2];
  const int pairs = argc > 3 ? _wtoi(argv[3]) : 41;
  // A few runs first bring both programs and wine's libraries and fonts
  // into the page cache.
  for (int i = 0; i < 3; ++i) {
    Run(ours);
    Run(bare);
  }
  std::vector<double> oursMs, bareMs, oursMiB, bareMiB, startRatios, memoryRatios;
  for (int i = 0; i < pairs; ++i) {
    const bool bareFirst = i % 2 == 1;
    const Start first = Run(bareFirst ? bare : ours);
    const Start second = Run(bareFirst ? ours : bare);
    const Start& o = bareFirst ? second : first;
    const Start& b = bareFirst ? first : second;
    oursMs.push_back(o.ms);
    bareMs.push_back(b.ms);
    oursMiB.push_back(o.peakMiB);
    bareMiB.push_back(b.peakMiB);
    startRatios.push_back(o.ms / b.ms);
    memoryRatios.push_back(o.peakMiB / b.peakMiB);
  }
  const double startRatio = Median(startRatios), memoryRatio = Median(memoryRatios);
  std::printf("| measurement | median | goal | met |\n| --- | --- | --- | --- |\n");
  Row("start-up to window shown, setorvik.exe", Median(oursMs), "ms", "-", true);
  Row("start-up to window shown, bare Win32 window", Median(bareMs), "ms", "-", true);
  Row("start-up ratio", startRatio, "", "<= 1.15", startRatio <= 1.15);
  Row("peak memory, setorvik.exe", Median(oursMiB), "MiB", "-", true);
  Row("peak memory, bare Win32 window", Median(bareMiB), "MiB", "-", true);
  Row("peak memory ratio", memoryRatio, "", "<= 1.15", memoryRatio <= 1.15);
  return 0;
}
