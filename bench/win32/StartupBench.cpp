// Start-up of setorvik.exe beside the same window written by hand on the
// Win32 calls alone (ReferenceWindow.cpp), both under the same system: the time from the
// call that starts the program to the moment its window is shown, painted
// and waiting for input (WaitForInputIdle), and the most memory it held by
// then. The two run in pairs, in turns of order, and each pair gives one
// ratio, so that a pair shares whatever else the machine was doing at the
// time. A run whose window never showed ends the benchmark with exit status 1:
// its figures would measure nothing; so does a window that X never mapped
// (wine's own visible flag tells only what the program asked for), asked of
// the X server on the Linux side, with the X window that wine keeps in the
// window's property "__wine_x11_whole_window". Such a run's program is ended
// before the benchmark ends.
//
//   startup_bench SETORVIK.EXE REFERENCE_WINDOW.EXE [PAIRS]
//
// ORVIK_BENCH_SCRATCH names a Linux folder of the benchmark's own, where
// the X server's answers are written.

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdint>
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

struct Search {
  DWORD process;
  HWND found;
};

BOOL CALLBACK FindShownWindow(HWND window, LPARAM lParam) {
  auto* search = reinterpret_cast<Search*>(lParam);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == search->process && IsWindowVisible(window)) search->found = window;
  return search->found == nullptr;
}

// Whether the X server has the window's X window mapped and viewable:
// xwininfo, run on the Linux side by /bin/sh, writes its answer into the
// scratch folder, renamed into place once whole (wine gives no handle of
// a Linux process to wait on).
bool MappedByX(HWND window) {
  const auto xWindow = reinterpret_cast<std::uintptr_t>(GetPropW(window, L"__wine_x11_whole_window"));
  const char* scratch = std::getenv("ORVIK_BENCH_SCRATCH");
  if (xWindow == 0 || !scratch || !*scratch) return false;
  static int asked = 0;
  const std::string answer = std::string(scratch) + "/mapped-" + std::to_string(++asked);
  std::string commandLine = "/bin/sh -c \"(xwininfo -id " + std::to_string(xWindow) +
                            " | grep -q 'Map State: IsViewable' && echo yes || echo no) >" + answer + ".part && mv " +
                            answer + ".part " + answer + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return false;
  std::string windowsPath = "Z:" + answer;
  std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
  for (int i = 0; i < 2000; ++i) {
    const HANDLE file = CreateFileA(windowsPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      char said[4] = {};
      DWORD got = 0;
      ReadFile(file, said, 3, &got, nullptr);
      CloseHandle(file);
      DeleteFileA(windowsPath.c_str());
      return std::string(said, got) == "yes";
    }
    Sleep(5);
  }
  return false;
}

void Abandon(const PROCESS_INFORMATION& process, const wchar_t* program, const char* why) {
  std::fprintf(stderr, "%ls %s\n", program, why);
  TerminateProcess(process.hProcess, 1);
  WaitForSingleObject(process.hProcess, INFINITE);
  std::exit(1);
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
  if (WaitForInputIdle(process.hProcess, 30000) != 0) Abandon(process, program.c_str(), "never waited for input");
  const double shown = NowMs();
  Search search{process.dwProcessId, nullptr};
  EnumWindows(FindShownWindow, reinterpret_cast<LPARAM>(&search));
  if (!search.found) Abandon(process, program.c_str(), "showed no window (is there a display?)");
  if (!MappedByX(search.found)) Abandon(process, program.c_str(), "has a window that X did not map");
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof memory;
  GetProcessMemoryInfo(process.hProcess, &memory, sizeof memory);
  TerminateProcess(process.hProcess, 0);
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return {shown - before, static_cast<double>(memory.PeakWorkingSetSize) / (1024.0 * 1024.0)};
}

// At most this many times the reference's start-up and memory.
constexpr double kGoal = 1.05;

void Row(const char* what, double value, const char* unit, const char* goal, bool met) {
  std::printf("| %s | %.2f %s | %s | %s |\n", what, value, unit, goal, met ? "yes" : "NO");
}

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: startup_bench SETORVIK.EXE REFERENCE_WINDOW.EXE [PAIRS]\n");
    return 2;
  }
  const std::wstring ours = argv[1], reference = argv[2];
  const int pairs = argc > 3 ? _wtoi(argv[3]) : 41;
  // A few runs first bring both programs and wine's libraries and fonts
  // into the page cache.
  for (int i = 0; i < 3; ++i) {
    Run(ours);
    Run(reference);
  }
  std::vector<double> oursMs, referenceMs, oursMiB, referenceMiB, startRatios, memoryRatios;
  for (int i = 0; i < pairs; ++i) {
    const bool referenceFirst = i % 2 == 1;
    const Start first = Run(referenceFirst ? reference : ours);
    const Start second = Run(referenceFirst ? ours : reference);
    const Start& o = referenceFirst ? second : first;
    const Start& r = referenceFirst ? first : second;
    oursMs.push_back(o.ms);
    referenceMs.push_back(r.ms);
    oursMiB.push_back(o.peakMiB);
    referenceMiB.push_back(r.peakMiB);
    startRatios.push_back(o.ms / r.ms);
    memoryRatios.push_back(o.peakMiB / r.peakMiB);
  }
  const double startRatio = Median(startRatios), memoryRatio = Median(memoryRatios);
  std::printf("| measurement | median | goal | met |\n| --- | --- | --- | --- |\n");
  Row("start-up to window shown, setorvik.exe", Median(oursMs), "ms", "-", true);
  Row("start-up to window shown, the same window by hand", Median(referenceMs), "ms", "-", true);
  Row("start-up ratio", startRatio, "", "<= 1.05", startRatio <= kGoal);
  Row("peak memory, setorvik.exe", Median(oursMiB), "MiB", "-", true);
  Row("peak memory, the same window by hand", Median(referenceMiB), "MiB", "-", true);
  Row("peak memory ratio", memoryRatio, "", "<= 1.05", memoryRatio <= kGoal);
  return 0;
}
