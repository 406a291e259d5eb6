#include "tests/support/LinuxSideWin32.h"

#include <windows.h>

#include <atomic>
#include <stdexcept>

#include "tests/support/PollUntil.h"
#include "text/WideTextWin32.h"

namespace orvik::testing {

std::string WindowsPath(const std::string& linuxPath) {
  std::string path = "Z:" + linuxPath;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

std::string ShellWord(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string ScratchPath(const std::string& stem) {
  static std::atomic<int> next{0};
  return std::string(ORVIK_SCRATCH_DIR) + "/" + stem + "-" + std::to_string(GetCurrentProcessId()) + "-" +
         std::to_string(next++);
}

std::string ReadLinuxFile(const std::string& linuxPath) {
  const std::wstring path = Utf8ToWide(WindowsPath(linuxPath));
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "";
  std::string content;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) content.append(chunk, got);
  CloseHandle(file);
  return content;
}

int RunLinuxShell(const std::string& command, int waitMs) {
  const std::string status = ScratchPath("status");
  // The status file appears whole, by a rename, once the command has ended.
  const std::string script =
      "(" + command + ") </dev/null >/dev/null 2>&1; echo $? > " + status + ".part && mv " + status + ".part " + status;
  // The script goes to /bin/sh as one argument in double quotes, so it may
  // hold none itself, nor a backslash before one.
  if (script.find_first_of("\"\\") != std::string::npos) throw std::invalid_argument("shell command with \" or \\");
  std::string commandLine = "/bin/sh -c \"" + script + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    throw std::runtime_error("cannot start /bin/sh");
  // Wine fills in no process or thread handle for a Linux program (what
  // stands there is not a handle of this process), so none is closed.

  std::string told;
  if (!PollUntil(
          waitMs, [&] { return !(told = ReadLinuxFile(status)).empty(); }, 5))
    return -1;
  DeleteFileW(Utf8ToWide(WindowsPath(status)).c_str());
  return std::stoi(told);
}

std::string LinuxCommandOutput(const std::string& command) {
  const std::string output = ScratchPath("output");
  RunLinuxShell("(" + command + ") >" + ShellWord(output));
  std::string printed = ReadLinuxFile(output);
  DeleteFileW(Utf8ToWide(WindowsPath(output)).c_str());
  return printed;
}

}  // namespace orvik::testing
