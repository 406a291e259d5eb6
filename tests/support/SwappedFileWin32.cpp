#include <windows.h>

#include <stdexcept>
#include <string>

#include "tests/support/LinuxSideWin32.h"
#include "tests/support/SwappedFile.h"

namespace orvik::testing {

namespace fs = std::filesystem;

namespace {

// The Linux path of a Windows path, as wine maps it: its own call for
// that, which only wine's kernel32 has.
std::string LinuxPathOf(const fs::path& path) {
  using UnixName = char*(CDECL*)(const wchar_t*);
  const auto unixName = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (unixName == nullptr) throw std::runtime_error("not under wine: no Linux path for " + path.string());
  char* name = unixName(fs::absolute(path).wstring().c_str());
  if (name == nullptr) throw std::runtime_error("wine gives no Linux path for " + path.string());
  std::string linux(name);
  HeapFree(GetProcessHeap(), 0, name);
  return linux;
}

void Run(const std::string& command) {
  if (RunLinuxShell(command) != 0) throw std::runtime_error("failed: " + command);
}

bool Holds(const std::string& test) { return RunLinuxShell(test) == 0; }

}  // namespace

void PutLink(const fs::path& at, const fs::path& target) {
  Run("ln -s " + ShellWord(LinuxPathOf(target)) + " " + ShellWord(LinuxPathOf(at)));
}

bool LinkStands(const fs::path& at, const fs::path& target) {
  const std::string link = ShellWord(LinuxPathOf(at));
  return Holds("test -L " + link + " && readlink " + link + " | grep -qxF " + ShellWord(LinuxPathOf(target)));
}

void PutFifo(const fs::path& at, const fs::path&) { Run("mkfifo " + ShellWord(LinuxPathOf(at))); }

bool FifoStands(const fs::path& at, const fs::path&) { return Holds("test -p " + ShellWord(LinuxPathOf(at))); }

void TakeAway(const fs::path& at) { Run("rm -f " + ShellWord(LinuxPathOf(at))); }

void LetAReaderOfTheFifoGo(const fs::path& at) {
  // The shell's open for writing waits for the reader, which then reads the
  // FIFO's end at once; the time limit ends it if no reader waits.
  RunLinuxShell("timeout 5 tee " + ShellWord(LinuxPathOf(at)));
}

}  // namespace orvik::testing
