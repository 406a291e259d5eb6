#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>

#include "system/CommandLineWin32.h"
#include "system/SystemErrorText.h"
#include "tests/support/LinuxSideWin32.h"
#include "tests/support/Process.h"
#include "text/WideTextWin32.h"

namespace orvik::testing {

namespace {

// The reading end stays here; the writing end, inheritable, goes to the child.
void MakePipe(HANDLE& reading, HANDLE& writing) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  if (!CreatePipe(&reading, &writing, &inheritable, 0)) throw std::runtime_error("no pipe");
  SetHandleInformation(reading, HANDLE_FLAG_INHERIT, 0);
}

void ReadAll(HANDLE pipe, std::string& into) {
  char chunk[512];
  DWORD got = 0;
  while (ReadFile(pipe, chunk, sizeof chunk, &got, nullptr) && got > 0) into.append(chunk, got);
  CloseHandle(pipe);
}

// Under wine, with the whole suite running beside it, starting a process
// (CreateProcessW) has failed once in many runs, and the same test passed
// when run again: a start that fails is said, with the system's reason, and
// tried again a few times before the test is failed.
constexpr int kStartAttempts = 5;
constexpr DWORD kStartRetryPauseMs = 200;

}  // namespace

long long MonotonicNs() {
  LARGE_INTEGER now{}, frequency{};
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return static_cast<long long>(static_cast<double>(now.QuadPart) * 1e9 / static_cast<double>(frequency.QuadPart));
}

// argv[0] may be a Linux path of the build (as CMake names its programs);
// it is run as the Windows path of the same file.
ProcessResult RunProcess(const std::vector<std::string>& argv) {
  const std::string program = argv[0].rfind('/', 0) == 0 ? WindowsPath(argv[0]) : argv[0];
  std::wstring commandLine = QuotedArgument(Utf8ToWide(program));
  for (std::size_t i = 1; i < argv.size(); ++i) commandLine += L" " + QuotedArgument(Utf8ToWide(argv[i]));

  HANDLE outRead, outWrite, errRead, errWrite;
  MakePipe(outRead, outWrite);
  MakePipe(errRead, errWrite);
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE nothing =
      CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nothing;
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  PROCESS_INFORMATION process{};
  ProcessResult result;
  BOOL started = FALSE;
  DWORD why = 0;
  for (int attempt = 1;; ++attempt) {
    result.startNs = MonotonicNs();
    started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                             &startup, &process);
    if (started) break;
    why = GetLastError();
    if (attempt == kStartAttempts) break;
    std::fprintf(stderr, "could not start %s: %s (error %lu); trying again\n", program.c_str(),
                 SystemErrorText(static_cast<int>(why)).c_str(), why);
    Sleep(kStartRetryPauseMs);
  }
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  CloseHandle(nothing);
  if (!started) {
    CloseHandle(outRead);
    CloseHandle(errRead);
    throw std::runtime_error("cannot run " + program + ": " + SystemErrorText(static_cast<int>(why)) + " (error " +
                             std::to_string(why) + ")");
  }

  // Both pipes are read together, so that neither can fill and stall it.
  std::thread errReader(ReadAll, errRead, std::ref(result.err));
  ReadAll(outRead, result.out);
  errReader.join();
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  result.exitStatus = static_cast<int>(code);
  PROCESS_MEMORY_COUNTERS memory{};
  if (GetProcessMemoryInfo(process.hProcess, &memory, sizeof memory))
    result.peakResidentKiB = static_cast<long>(memory.PeakWorkingSetSize / 1024);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return result;
}

}  // namespace orvik::testing
