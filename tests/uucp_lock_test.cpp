// UUCP lock files against the real minicom, both ways, and a lock folder
// that the program may not write.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "line/SerialLine.h"
#include "tests/support/Child.h"
#include "tests/support/PortChecks.h"
#include "tests/support/Process.h"
#include "tests/support/PtyPair.h"
#include "tests/support/Simulator.h"

namespace orvik {
namespace {

using testing::LockFileOf;
using testing::ProcessResult;
using testing::RunProcess;
using testing::Simulator;
namespace fs = std::filesystem;
using std::chrono::milliseconds;

template <typename Condition>
bool Eventually(int waitMs, Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + milliseconds(waitMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return true;
}

std::string CommandOf(pid_t pid) {
  std::string name;
  std::ifstream("/proc/" + std::to_string(pid) + "/comm") >> name;
  return name;
}

// The process id in a lock file, 0 when there is none.
pid_t LockHolder(const std::string& device) {
  long pid = 0;
  std::ifstream(LockFileOf(device)) >> pid;
  return static_cast<pid_t>(pid);
}

// minicom on the port, in a tmux session of its own: a terminal for it,
// with no one at the keyboard. Its settings are the package's own (HOME is
// a scratch folder), so it sends nothing to the line.
class Minicom {
 public:
  explicit Minicom(const std::string& device)
      : device_(device),
        socket_("orvik-minicom-" + std::to_string(getpid()) + "-" + std::to_string(++count_)),
        home_(fs::temp_directory_path() / socket_) {
    fs::create_directories(home_);
    const ProcessResult started =
        RunProcess({"/usr/bin/env", "HOME=" + home_.string(), "/usr/bin/tmux", "-f", "/dev/null", "-L", socket_,
                    "new-session", "-d", "-x", "80", "-y", "24", "minicom -D " + device + " -b 9600"});
    if (started.exitStatus != 0) throw std::runtime_error("tmux: " + started.err);
  }
  // minicom takes a moment to hang up and remove its lock; the next test
  // given the same device must not find it.
  ~Minicom() {
    RunProcess({"/usr/bin/tmux", "-L", socket_, "kill-server"});
    Eventually(10000, [&] { return CommandOf(LockHolder(device_)) != "minicom"; });
    fs::remove_all(home_);
  }

 private:
  static inline int count_ = 0;
  std::string device_;
  std::string socket_;
  fs::path home_;
};

bool MinicomHolds(const std::string& device) {
  return Eventually(10000, [&] { return CommandOf(LockHolder(device)) == "minicom"; });
}

ProcessResult Cli(const std::vector<std::string>& arguments) {
  std::vector<std::string> words = {SETORVIK_CLI_PATH};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return RunProcess(words);
}

TEST(UucpLock, APortThatMinicomHoldsIsRefusedAndNothingIsSent) {
  testing::PtyPair line;
  {
    Minicom minicom(line.port());
    ASSERT_TRUE(MinicomHolds(line.port()));
    line.Receive(200);  // whatever minicom itself sent

    const ProcessResult run = Cli({"--port", line.port(), "set"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, line.port() + " не найден\nsetorvik-cli: " + line.port() + ": another program holds the port\n");
    EXPECT_EQ(line.Receive(300), "") << "no frame under minicom's session";
    EXPECT_EQ(OpenPort(line.port()), InvalidPortHandle);
    EXPECT_EQ(LastPortError().Failure, PortFailure::Busy);
  }
  // minicom removes its lock when it ends; then the port is free.
  ASSERT_TRUE(Eventually(10000, [&] { return !fs::exists(LockFileOf(line.port())); }));
  const PortHandle handle = OpenPort(line.port());
  EXPECT_NE(handle, InvalidPortHandle);
  ClosePort(handle);
}

TEST(UucpLock, MinicomRefusesAPortTheToolHoldsAndTakesItOnceLetGo) {
  Simulator station({"--silent"});
  testing::Child cli({SETORVIK_CLI_PATH, "--port", station.port(), "read"});
  ASSERT_TRUE(cli.WaitUntilBlockedIn(testing::SleepCalls(), 10000)) << "the exchange's pause";
  EXPECT_EQ(LockHolder(station.port()), cli.pid());

  const ProcessResult minicom = RunProcess({"/usr/bin/minicom", "-D", station.port()});
  EXPECT_EQ(minicom.exitStatus, 1);
  EXPECT_NE((minicom.out + minicom.err).find("Device " + station.port() + " is locked."), std::string::npos)
      << minicom.out << minicom.err;

  ASSERT_TRUE(cli.Wait(10000));
  EXPECT_FALSE(fs::exists(LockFileOf(station.port())));
  Minicom after(station.port());
  EXPECT_TRUE(MinicomHolds(station.port())) << "nothing left behind that minicom minds";
}

// A service may be given no right to write /run/lock: the flock and
// exclusive mode still hold the port, and a lock that is there is still
// honoured. The lock folder is made read-only in a mount namespace of the
// program's own.
TEST(UucpLock, ALockFolderThatCannotBeWrittenDoesNotStopTheOpen) {
  Simulator station;
  const auto cliReadOnlyLocks = [&] {
    return RunProcess({"/usr/bin/unshare", "--mount", "/bin/sh", "-c",
                       "mount --bind /run/lock /run/lock && mount -o remount,bind,ro /run/lock && exec \"$0\" \"$@\"",
                       SETORVIK_CLI_PATH, "--port", station.port(), "set"});
  };
  const ProcessResult free = cliReadOnlyLocks();
  EXPECT_EQ(free.exitStatus, 0) << free.err;
  EXPECT_EQ(free.out, "OK\n");

  const pid_t other = fork();
  if (other == 0) {
    pause();
    _exit(0);
  }
  char text[16];
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(other));
  std::ofstream(LockFileOf(station.port())) << text;
  const ProcessResult held = cliReadOnlyLocks();
  EXPECT_EQ(held.exitStatus, 1);
  EXPECT_NE(held.err.find("another program holds the port"), std::string::npos) << held.err;
  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);
  fs::remove(LockFileOf(station.port()));
}

}  // namespace
}  // namespace orvik
