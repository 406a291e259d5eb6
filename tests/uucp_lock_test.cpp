// UUCP lock files against the real minicom, both ways and through links,
// a lock folder that the program may not write, and lock files that are
// no plain file.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "line/SerialLine.h"
#include "tests/support/Child.h"
#include "tests/support/Cli.h"
#include "tests/support/DeviceLink.h"
#include "tests/support/PollUntil.h"
#include "tests/support/PortChecks.h"
#include "tests/support/Process.h"
#include "tests/support/PtyPair.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/Simulator.h"

namespace orvik {
namespace {

using testing::Cli;
using testing::DeviceLink;
using testing::LockFileNamedAfter;
using testing::LockFileOf;
using testing::PollUntil;
using testing::ProcessResult;
using testing::RunProcess;
using testing::Simulator;
namespace fs = std::filesystem;
using std::chrono::milliseconds;

std::string CommandOf(pid_t pid) {
  std::string name;
  std::ifstream("/proc/" + std::to_string(pid) + "/comm") >> name;
  return name;
}

// The process id in a lock file, 0 when there is none.
pid_t LockHolder(const std::string& lockFile) {
  long pid = 0;
  std::ifstream(lockFile) >> pid;
  return static_cast<pid_t>(pid);
}

// minicom on the port by the name given (a device or a link under /dev/),
// in a tmux session of its own: a terminal for it, with no one at the
// keyboard. Its settings are the package's own (HOME is a scratch folder),
// so it sends nothing to the line. It locks the port under that name.
class Minicom {
 public:
  explicit Minicom(const std::string& device)
      : lockFile_(testing::LockFileNamedAfter(device)),
        socket_("orvik-minicom-" + std::to_string(getpid()) + "-" + std::to_string(++count_)),
        home_("orvik-minicom") {
    const ProcessResult started =
        RunProcess({"/usr/bin/env", "HOME=" + home_.path().string(), "/usr/bin/tmux", "-f", "/dev/null", "-L", socket_,
                    "new-session", "-d", "-x", "80", "-y", "24", "minicom -D " + device + " -b 9600"});
    if (started.exitStatus != 0) throw std::runtime_error("tmux: " + started.err);
  }
  // minicom takes a moment to hang up and remove its lock; the next test
  // given the same device must not find it.
  ~Minicom() {
    RunProcess({"/usr/bin/tmux", "-L", socket_, "kill-server"});
    PollUntil(10000, [&] { return CommandOf(LockHolder(lockFile_)) != "minicom"; });
  }

  // Whether minicom holds the port now, or within a while: it takes a
  // moment to start.
  bool Holds() const {
    return PollUntil(10000, [&] { return CommandOf(LockHolder(lockFile_)) == "minicom"; });
  }

 private:
  static inline int count_ = 0;
  std::string lockFile_;
  std::string socket_;
  const testing::ScratchFolder home_;
};

TEST(UucpLock, APortThatMinicomHoldsIsRefusedAndNothingIsSent) {
  testing::PtyPair line;
  {
    Minicom minicom(line.port());
    ASSERT_TRUE(minicom.Holds());
    line.Receive(200);  // whatever minicom itself sent

    const ProcessResult run = Cli({"--port", line.port(), "set"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, testing::NotOpenedLine(line.port(), "another program holds the port"));
    EXPECT_EQ(line.Receive(300), "") << "no frame under minicom's session";
    EXPECT_EQ(OpenPort(line.port()), InvalidPortHandle);
    EXPECT_EQ(LastPortError().Failure, PortFailure::Busy);
  }
  // minicom removes its lock when it ends; then the port is free.
  ASSERT_TRUE(PollUntil(10000, [&] { return !fs::exists(LockFileOf(line.port())); }));
  const PortHandle handle = OpenPort(line.port());
  EXPECT_NE(handle, InvalidPortHandle);
  ClosePort(handle);
}

TEST(UucpLock, MinicomRefusesAPortTheToolHoldsAndTakesItOnceLetGo) {
  Simulator station({"--silent"});
  testing::Child cli({SETORVIK_CLI_PATH, "--port", station.port(), "read"});
  ASSERT_TRUE(cli.WaitUntilPollingFor(0, 10000)) << "the exchange's pause";
  EXPECT_EQ(LockHolder(LockFileOf(station.port())), cli.pid());

  const ProcessResult minicom = RunProcess({"/usr/bin/minicom", "-D", station.port()});
  EXPECT_EQ(minicom.exitStatus, 1);
  EXPECT_NE((minicom.out + minicom.err).find("Device " + station.port() + " is locked."), std::string::npos)
      << minicom.out << minicom.err;

  ASSERT_TRUE(cli.Wait(10000));
  EXPECT_FALSE(fs::exists(LockFileOf(station.port())));
  Minicom after(station.port());
  EXPECT_TRUE(after.Holds()) << "nothing left behind that minicom minds";
}

// minicom names its lock after the link it was given (LCK..ttyADV9 for
// /dev/ttyADV9), so that lock is looked for under every name of the port:
// by the link and by the device the port is refused, and nothing reaches
// minicom's line.
TEST(UucpLock, APortThatMinicomHoldsThroughALinkIsRefusedByEveryName) {
  testing::PtyPair line;
  const DeviceLink links[] = {{testing::DevLinkPath(), line.port()}, {testing::ByIdLinkPath(), line.port()}};
  for (const DeviceLink& link : links) {
    Minicom minicom(link.path());
    ASSERT_TRUE(minicom.Holds()) << link.path();
    line.Receive(200);  // whatever minicom itself sent
    for (const std::string& port : {link.path(), line.port()}) {
      const ProcessResult run = Cli({"--port", port, "set"});
      EXPECT_EQ(run.exitStatus, 1) << port;
      EXPECT_EQ(run.err, testing::NotOpenedLine(port, "another program holds the port"));
      EXPECT_EQ(line.Receive(300), "") << "no frame under minicom's session, through " << port;
    }
  }
}

struct LookCase {
  const char* name;
  bool toolByLink;     // the tool opens the port by the link, else by its device
  bool minicomByLink;  // minicom is given the link, else the device
};

void PrintTo(const LookCase& c, std::ostream* out) { *out << c.name; }

class ToolHoldsAPortWithALink : public ::testing::TestWithParam<LookCase> {};

// The tool locks the port under each of its names while it holds it, so
// that minicom finds the lock under whichever name it was given; and it
// removes each of them.
TEST_P(ToolHoldsAPortWithALink, MinicomRefusesItByTheNameItIsGiven) {
  const LookCase& c = GetParam();
  Simulator station({"--silent"});
  const DeviceLink link(testing::DevLinkPath(), station.port());
  testing::Child cli({SETORVIK_CLI_PATH, "--port", c.toolByLink ? link.path() : station.port(), "read"});
  ASSERT_TRUE(cli.WaitUntilPollingFor(0, 10000)) << "the exchange's pause";

  const std::string given = c.minicomByLink ? link.path() : station.port();
  const ProcessResult minicom = RunProcess({"/usr/bin/minicom", "-D", given});
  EXPECT_EQ(minicom.exitStatus, 1);
  EXPECT_NE((minicom.out + minicom.err).find("Device " + given + " is locked."), std::string::npos)
      << minicom.out << minicom.err;

  ASSERT_TRUE(cli.Wait(10000));
  EXPECT_FALSE(fs::exists(LockFileOf(station.port())));
  EXPECT_FALSE(fs::exists(LockFileNamedAfter(link.path())));
}

INSTANTIATE_TEST_SUITE_P(Names, ToolHoldsAPortWithALink,
                         ::testing::Values(LookCase{"ByDeviceSeenByLink", false, true},
                                           LookCase{"ByLinkSeenByDevice", true, false},
                                           LookCase{"ByLinkSeenByLink", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A lock folder of the test's own, which the program is pointed at.
class LockFolder {
 public:
  std::string path() const { return folder_.path().string(); }
  std::string Setting() const { return "SETORVIK_LOCK_DIR=" + path(); }

 private:
  const testing::ScratchFolder folder_{"orvik-locks"};
};

// The lock folder is writable by every user, so anything may lie there
// under a port's lock name. What is no plain file counts as held, and is
// never opened in a way that waits: a FIFO would wait for a writer for
// ever, with the ending signals held off.
TEST(UucpLock, ALockThatIsNoPlainFileCountsAsHeldAndIsNeverWaitedOn) {
  testing::PtyPair line;
  const LockFolder folder;
  const std::string lock = LockFileNamedAfter(line.port(), folder.path());
  const std::string stale = folder.path() + "/stale";
  const struct {
    const char* what;
    void (*plant)(const std::string& lock, const std::string& stale);
    fs::file_type type;
  } cases[] = {
      {"a FIFO", [](const std::string& at, const std::string&) { mkfifo(at.c_str(), 0644); }, fs::file_type::fifo},
      {"a folder", [](const std::string& at, const std::string&) { fs::create_directory(at); },
       fs::file_type::directory},
      {"a link to a stale lock",
       [](const std::string& at, const std::string& to) {
         testing::WriteTextFile(to, "  99999999\n");
         fs::create_symlink(to, at);
       },
       fs::file_type::symlink},
  };
  for (const auto& c : cases) {
    c.plant(lock, stale);
    testing::Child cli({SETORVIK_CLI_PATH, "--port", line.port(), "read"}, {.environment = {folder.Setting()}});
    const std::optional<int> status = cli.Wait(5000);  // an open takes milliseconds; a read 3 s and more
    ASSERT_TRUE(status) << c.what << ": the run did not end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << c.what;
    EXPECT_NE(cli.Err().find("another program holds the port"), std::string::npos) << c.what << ": " << cli.Err();
    EXPECT_EQ(fs::symlink_status(lock).type(), c.type) << c.what << " left as it was";
    EXPECT_EQ(line.Receive(100), "") << c.what;
    fs::remove(lock);
    fs::remove(stale);
  }
}

TEST(UucpLock, SigtermEndsARunThatAPlantedFifoKeepsOffThePort) {
  testing::PtyPair line;
  const LockFolder folder;
  ASSERT_EQ(mkfifo(LockFileNamedAfter(line.port(), folder.path()).c_str(), 0644), 0);
  testing::Child cli({SETORVIK_CLI_PATH, "--port", line.port(), "--retries", "3", "read"},
                     {.environment = {folder.Setting()}});
  EXPECT_TRUE(cli.WaitUntilBlockedIn(testing::SleepCalls(), 5000)) << "the wait before the next try";
  kill(cli.pid(), SIGTERM);
  const std::optional<int> status = cli.Wait(5000);
  ASSERT_TRUE(status) << "deaf to SIGTERM";
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << *status;
  EXPECT_EQ(cli.Err(), testing::NotOpenedLine(line.port(), "another program holds the port") +
                           testing::ErrLine(line.port(), "trying again in 5 s (retry 1 of 3)"));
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
  testing::WriteTextFile(LockFileOf(station.port()), text);
  const ProcessResult held = cliReadOnlyLocks();
  EXPECT_EQ(held.exitStatus, 1);
  EXPECT_NE(held.err.find("another program holds the port"), std::string::npos) << held.err;
  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);
  fs::remove(LockFileOf(station.port()));
}

}  // namespace
}  // namespace orvik
