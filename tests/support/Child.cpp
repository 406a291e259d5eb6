#include "tests/support/Child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "tests/support/PollUntil.h"
#include "tests/support/ReadFile.h"

#include "line/EndingSignalsPosix.h"

extern char** environ;

namespace orvik::testing {

std::initializer_list<long> SleepCalls() {
  static const std::initializer_list<long> calls = {
#ifdef SYS_nanosleep
      SYS_nanosleep,
#endif
      SYS_clock_nanosleep};
  return calls;
}

Child::Child(const std::vector<std::string>& argv, const ChildOptions& options) {
  char folder[] = "/tmp/orvik-child-XXXXXX";
  if (!mkdtemp(folder)) throw std::runtime_error("no scratch folder");
  folder_ = folder;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.closeStandardDescriptors) {
    for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addclose(&actions, fd);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (options.standardOutput >= 0) posix_spawn_file_actions_adddup2(&actions, options.standardOutput, 1);
    else posix_spawn_file_actions_addopen(&actions, 1, (folder_ + "/out").c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (folder_ + "/err").c_str(), O_WRONLY | O_CREAT, 0600);
  }

  std::vector<std::string> words = argv;
  std::vector<char*> args;
  for (std::string& w : words) args.push_back(w.data());
  args.push_back(nullptr);
  std::vector<std::string> variables = options.environment;
  for (char** e = environ; *e; ++e) variables.emplace_back(*e);
  std::vector<char*> env;
  for (std::string& v : variables) env.push_back(v.data());
  env.push_back(nullptr);

  // The ending signals start as a shell starts a program, whatever this
  // test process does with them.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  const sigset_t ending = EndingSignals();
  posix_spawnattr_setsigdefault(&attributes, &ending);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  const int spawned = posix_spawn(&pid_, args[0], &actions, &attributes, args.data(), env.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot run " + argv[0]);
}

Child::~Child() {
  if (!ended_) {
    // SIGTERM first, so that a program holding a port gives it back and
    // leaves no lock file for the next test that is given the same device.
    kill(pid_, SIGTERM);
    if (!Wait(5000)) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  std::filesystem::remove_all(folder_);
}

std::string Child::Out() const { return ReadFile(folder_ + "/out"); }

std::string Child::Err() const { return ReadFile(folder_ + "/err"); }

bool Child::WaitForOutput(const std::string& text, int waitMs) const {
  return PollUntil(waitMs, [&] { return Out().find(text) != std::string::npos; });
}

bool Child::WaitUntilBlockedIn(std::initializer_list<long> calls, int waitMs) const {
  const std::string path = "/proc/" + std::to_string(pid_) + "/syscall";
  return PollUntil(waitMs, [&] {
    long call = -1;
    std::ifstream(path) >> call;  // "running" reads as no number
    for (const long c : calls)
      if (c == call) return true;
    return false;
  });
}

bool Child::WaitUntilPollingFor(short events, int waitMs) const {
  const std::string pid = "/proc/" + std::to_string(pid_);
  return PollUntil(waitMs, [&] {
    // "NUMBER 0xFDS 0xNFDS ...", or "running"
    long call = -1;
    unsigned long fds = 0;
    unsigned long count = 0;
    std::FILE* const syscall = std::fopen((pid + "/syscall").c_str(), "r");
    if (!syscall) return false;
    const int fields = std::fscanf(syscall, "%ld %lx %lx", &call, &fds, &count);
    std::fclose(syscall);
    if (fields != 3 || call != SYS_ppoll || count != 1) return false;
    const int memory = open((pid + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (memory < 0) return false;
    pollfd watched{};
    const bool read = pread(memory, &watched, sizeof watched, static_cast<off_t>(fds)) == sizeof watched;
    close(memory);
    return read && watched.events == events;
  });
}

std::optional<int> Child::Wait(int waitMs) {
  int status = 0;
  const bool ended = PollUntil(waitMs, [&] { return waitpid(pid_, &status, WNOHANG) == pid_; });
  if (!ended) return std::nullopt;
  ended_ = true;
  return status;
}

}  // namespace orvik::testing
