// The station simulator for tests under wine. It runs on Linux, as a user
// runs it, on a pseudo-terminal reached through a link; the wine prefix of
// the build maps a pool of COM ports to links of that kind (ORVIK_PORTS_DIR,
// COM<first> to COM<first + count - 1>, written by tests/CMakeLists.txt and
// entered into the prefix by scripts/build-windows). Each simulator takes a
// port of the pool that no other test holds, so tests run side by side.

#include <windows.h>

#include <stdexcept>
#include <vector>

#include "tests/support/LinuxSideWin32.h"
#include "tests/support/PollUntil.h"
#include "tests/support/Simulator.h"
#include "text/WideTextWin32.h"

namespace orvik::testing {

namespace {

// How long a test waits for a free port of the pool.
constexpr int kPortWaitMs = 120000;

std::string LinkOf(int comNumber) { return std::string(ORVIK_PORTS_DIR) + "/COM" + std::to_string(comNumber); }

// The files beside a port's simulator (its lock, log, errors and process
// id) are read through wine: their names do not begin with the port's,
// since to Windows COM5.log is the port COM5.
std::string SideFileOf(int comNumber, const char* suffix) {
  return std::string(ORVIK_PORTS_DIR) + "/station-of-COM" + std::to_string(comNumber) + suffix;
}

// The lock is a file opened without sharing: wine refuses a second open of
// it, from any program of the prefix, until the first is closed.
HANDLE LockOf(int comNumber) {
  const std::wstring lock = Utf8ToWide(WindowsPath(SideFileOf(comNumber, ".lock")));
  return CreateFileW(lock.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
}

// The first port of [first, first + count) that no other test holds.
HANDLE TakePort(int first, int count, int& comNumber) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  const auto taken = [&] {
    for (int n = first; n < first + count; ++n) {
      handle = LockOf(n);
      if (handle != INVALID_HANDLE_VALUE) {
        comNumber = n;
        return true;
      }
    }
    return false;
  };
  if (!PollUntil(kPortWaitMs, taken, 50)) throw std::runtime_error("no free COM port for the station simulator");
  return handle;
}

}  // namespace

Simulator::Simulator(const std::vector<std::string>& options) : Simulator(0, options) {}

Simulator::Simulator(int comNumber, const std::vector<std::string>& options) {
  portLock_ = comNumber == 0 ? TakePort(ORVIK_FIRST_POOLED_PORT, ORVIK_POOLED_PORTS, comNumber_)
                             : TakePort(comNumber, 1, comNumber_);
  link_ = LinkOf(comNumber_);
  port_ = "COM" + std::to_string(comNumber_);

  // Leading a session of its own, the simulator holds its line as its
  // controlling terminal, so the wine server that opens it never does.
  std::vector<std::string> words = {ORVIK_LINUX_SIMULATOR, "--link", link_};
  words.insert(words.end(), options.begin(), options.end());
  // The log of the port's last simulator goes first: the new one starts in
  // the background, and may not have begun its own yet when this reads it.
  std::string command = "rm -f " + ShellWord(SideFileOf(comNumber_, ".log")) + "; exec setsid";
  for (const std::string& word : words) command.append(" ").append(ShellWord(word));
  command.append(" >").append(ShellWord(SideFileOf(comNumber_, ".log")));
  command.append(" 2>").append(ShellWord(SideFileOf(comNumber_, ".err")));
  command.append(" </dev/null & echo $! >").append(ShellWord(SideFileOf(comNumber_, ".pid")));
  if (RunLinuxShell(command) != 0) throw std::runtime_error("cannot start the station simulator");
  pid_ = ReadLinuxFile(SideFileOf(comNumber_, ".pid"));
  while (!pid_.empty() && (pid_.back() == '\n')) pid_.pop_back();

  const std::string first = NextLine(10000);
  if (first != "Port name: " + link_) {
    std::string said = "simulator said: ";
    said += first;
    said += ReadLinuxFile(SideFileOf(comNumber_, ".err"));
    throw std::runtime_error(said);
  }
}

Simulator::~Simulator() {
  if (!pid_.empty()) RunLinuxShell("kill " + pid_ + "; while kill -0 " + pid_ + "; do sleep 0.01; done");
  CloseHandle(portLock_);
}

std::string Simulator::NextLine(int waitMs) {
  std::size_t end = std::string::npos;
  const auto lineCame = [&] {
    const std::string log = ReadLinuxFile(SideFileOf(comNumber_, ".log"));
    if (log.size() > logRead_) {
      pending_ += log.substr(logRead_);
      logRead_ = log.size();
    }
    end = pending_.find('\n');
    return end != std::string::npos;
  };
  if (!PollUntil(waitMs, lineCame, 5)) return "";
  std::string line = pending_.substr(0, end);
  pending_.erase(0, end + 1);
  return line;
}

bool Simulator::LineHeldByOthers() {
  // Every process but the simulator whose descriptors lead to the line.
  const std::string command = "line=$(readlink -f " + ShellWord(link_) +
                              ") && find /proc/[0-9]*/fd -maxdepth 1 -lname $line 2>/dev/null"
                              " | cut -d/ -f3 | sort -u | grep -vx " +
                              pid_;
  return RunLinuxShell(command) == 0;
}

bool Simulator::LineFreeWithin(int waitMs) {
  return PollUntil(
      waitMs, [&] { return !LineHeldByOthers(); }, 20);
}

}  // namespace orvik::testing
