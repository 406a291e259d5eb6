// How a port is held and given back, on real pseudo-terminals: its
// settings, exclusive mode, UUCP lock files, and the terminals that are
// never a station's line.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "line/SerialLine.h"
#include "station/OpenComPort.h"
#include "station/SharedState.h"
#include "tests/support/DeviceLink.h"
#include "tests/support/ExpectedTexts.h"
#include "tests/support/PortChecks.h"
#include "tests/support/PortHolder.h"
#include "tests/support/PtyPair.h"
#include "tests/support/ReadFile.h"
#include "tests/support/RecordingDisplay.h"
#include "tests/support/ScratchFolder.h"

namespace orvik {
namespace {

using testing::LockFileOf;
using testing::PtyPair;
using testing::ReadFile;
using testing::RecordingDisplay;
namespace fs = std::filesystem;

std::string LockText(pid_t pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
  return text;
}

// Another program, alive until the test lets it go.
class OtherProcess {
 public:
  OtherProcess() {
    pid_ = fork();
    if (pid_ == 0) {
      pause();
      _exit(0);
    }
  }
  ~OtherProcess() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_;
};

// The id of a process that has ended.
pid_t GonePid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

class PortHold : public ::testing::Test {
 protected:
  // A lock file of the same device number may be left by a program that
  // was killed outright; each test starts without one.
  void SetUp() override {
    ResetSharedState();
    fs::remove(LockFileOf(pty.port()));
  }
  void TearDown() override {
    ResetSharedState();
    fs::remove(LockFileOf(pty.port()));
  }
  PtyPair pty;
  RecordingDisplay display;
};

TEST_F(PortHold, TheSettingsAreGivenBackAsTheyWereWhenOpened) {
  testing::SetTellingSettings(pty.port());
  const termios before = testing::SettingsOf(pty.port());
  ComName = pty.port();
  OpenComPort(display);
  ASSERT_TRUE(display.errors.empty());
  ASSERT_FALSE(testing::SameSettings(testing::SettingsOf(pty.port()), before)) << "raw 9600 8N1 while held";

  CloseComPort();
  EXPECT_TRUE(testing::SameSettings(testing::SettingsOf(pty.port()), before));

  // A new "Ok" lets go of the port it held the same way.
  ComName = pty.port();
  OpenComPort(display);
  PtyPair other;
  ComName = other.port();
  OpenComPort(display);
  EXPECT_TRUE(testing::SameSettings(testing::SettingsOf(pty.port()), before));
}

TEST_F(PortHold, APortAlreadyInExclusiveModeIsRefusedAndLeftSo) {
  // Another program set exclusive mode and holds no flock; this test runs
  // as root, which passes through exclusive mode.
  auto other = std::make_unique<testing::PortHolder>(pty.port(), testing::HoldBy::ExclusiveMode);

  ComName = pty.port();
  OpenComPort(display);
  EXPECT_EQ(ComHandle, InvalidPortHandle);
  EXPECT_EQ(LastPortError().Failure, PortFailure::Busy);
  EXPECT_EQ(display.errors, std::vector<std::string>{pty.port() + testing::kNotFound});
  EXPECT_EQ(testing::ExclusiveModeOf(pty.port()), 1) << "the other program's exclusive mode was cleared";
  EXPECT_FALSE(fs::exists(LockFileOf(pty.port())));

  // Killed, it leaves its exclusive mode on the terminal, which this test
  // keeps up as the line's far end: nobody holds the port any more.
  other.reset();
  ASSERT_EQ(testing::ExclusiveModeOf(pty.port()), 1);
  EXPECT_NE(OpenPort(pty.port()), InvalidPortHandle) << "free again once the other program is gone";
}

// The master side of a pseudo-terminal, /dev/tty with no controlling
// terminal, and the machine's console and virtual terminals.
TEST(RefusedTerminals, TerminalsThatAreNeverAStationsLineDoNotOpen) {
  for (const std::string name :
       {"/dev/ptmx", "/dev/pts/ptmx", "/dev/tty", "/dev/console", "/dev/tty0", "/dev/tty1", "/dev/tty63"}) {
    EXPECT_EQ(OpenPort(name), InvalidPortHandle) << name;
    EXPECT_EQ(LastPortError().Failure, PortFailure::NotATerminal) << name;
  }
}

// The program's own controlling terminal, by its name and as /dev/tty, in a
// child that leads a session of its own with the pseudo-terminal as its
// controlling terminal. The child reports each failure as a bit.
TEST(RefusedTerminals, TheProgramsOwnControllingTerminalDoesNotOpen) {
  PtyPair pty;
  PtyPair stranger;
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    const int terminal = open(pty.port().c_str(), O_RDWR);  // without O_NOCTTY: the controlling terminal now
    if (terminal < 0 || ioctl(terminal, TIOCSCTTY, 0) != 0) _exit(64);
    int failures = 0;
    if (OpenPort(pty.port()) != InvalidPortHandle || LastPortError().Failure != PortFailure::NotATerminal)
      failures |= 1;
    if (OpenPort("/dev/tty") != InvalidPortHandle || LastPortError().Failure != PortFailure::NotATerminal)
      failures |= 2;
    if (OpenPort(stranger.port()) == InvalidPortHandle) failures |= 4;  // another terminal still opens
    _exit(failures);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: its name opened, 2: /dev/tty opened, 4: another terminal did not";
}

// A program with no controlling terminal (started by setsid) may still
// have its user's terminal as a standard descriptor. The child reports the
// descriptors through which the terminal opened as bits.
TEST(RefusedTerminals, ATerminalOnAnyStandardDescriptorDoesNotOpen) {
  PtyPair pty;
  PtyPair stranger;
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    const int terminal = open(pty.port().c_str(), O_RDWR | O_NOCTTY);
    const int nothing = open("/dev/null", O_RDWR);
    if (terminal < 0 || nothing < 0) _exit(64);
    int failures = 0;
    for (int standard = 0; standard <= 2; ++standard) {
      const int kept = dup(standard);
      dup2(terminal, standard);
      if (OpenPort(pty.port()) != InvalidPortHandle || LastPortError().Failure != PortFailure::NotATerminal)
        failures |= 1 << standard;
      const PortHandle other = OpenPort(stranger.port());
      if (other == InvalidPortHandle) failures |= 8;
      ClosePort(other);
      dup2(kept, standard);
      close(kept);
    }
    _exit(failures);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1, 2, 4: it opened while on descriptor 0, 1, 2; 8: another terminal did not";
}

TEST_F(PortHold, AUucpLockIsTakenWhileHeldAndRemovedOnClose) {
  const std::string lock = LockFileOf(pty.port());
  const PortHandle handle = OpenPort(pty.port());
  ASSERT_NE(handle, InvalidPortHandle);
  EXPECT_EQ(ReadFile(lock), LockText(getpid())) << "ten characters of process id and a newline";
  EXPECT_EQ(fs::status(lock).permissions(), fs::perms(0644));
  ClosePort(handle);
  EXPECT_FALSE(fs::exists(lock));
}

// Programs of the UUCP convention name a lock after the path they were
// given, so a port is locked under each of its names: its device, the name
// it was opened by, and the links to it in /dev and /dev/serial/by-id.
TEST_F(PortHold, APortIsLockedUnderEveryNameItGoesByAndEachLockIsRemoved) {
  // The link's own name is the folder's, which no other run has: its lock
  // file is named after it alone.
  const testing::ScratchFolder scratch("orvik-lock-link");
  const fs::path elsewhere = scratch / scratch.path().filename().string();
  fs::create_symlink(pty.port(), elsewhere);
  const testing::DeviceLink inDev(testing::DevLinkPath(), pty.port());
  const testing::DeviceLink byId(testing::ByIdLinkPath(), pty.port());
  const std::vector<std::string> locks = {
      LockFileOf(pty.port()),
      "/run/lock/LCK.." + elsewhere.filename().string(),  // the last part of a path outside /dev
      testing::LockFileNamedAfter(inDev.path()),
      testing::LockFileNamedAfter(byId.path()),
  };

  const PortHandle handle = OpenPort(elsewhere.string());
  ASSERT_NE(handle, InvalidPortHandle);
  for (const std::string& lock : locks) EXPECT_EQ(ReadFile(lock), LockText(getpid())) << lock;
  ClosePort(handle);
  for (const std::string& lock : locks) EXPECT_FALSE(fs::exists(lock)) << lock;
  fs::remove(elsewhere);
}

TEST_F(PortHold, ALiveLockUnderAnyOfItsNamesRefusesThePortByEveryName) {
  OtherProcess alive;
  const testing::DeviceLink inDev(testing::DevLinkPath(), pty.port());
  const std::string byDevice = LockFileOf(pty.port());
  const std::string byLink = testing::LockFileNamedAfter(inDev.path());
  for (const std::string& held : {byDevice, byLink}) {
    testing::WriteTextFile(held, LockText(alive.pid()));
    for (const std::string& name : {pty.port(), inDev.path()}) {
      EXPECT_EQ(OpenPort(name), InvalidPortHandle) << name << " with " << held;
      EXPECT_EQ(LastPortError().Failure, PortFailure::Busy) << name << " with " << held;
      EXPECT_EQ(ReadFile(held), LockText(alive.pid())) << "another's lock is left alone";
      const std::string& other = held == byDevice ? byLink : byDevice;
      EXPECT_FALSE(fs::exists(other)) << other << ": taken by the refused open and left behind";
    }
    fs::remove(held);
  }
}

TEST_F(PortHold, AnotherProgramsLockRefusesThePortAndAStaleOneIsRemoved) {
  const std::string lock = LockFileOf(pty.port());
  OtherProcess alive;
  const struct {
    const char* what;
    std::string content;
    bool opens;
  } cases[] = {
      {"a live process", LockText(alive.pid()), false},
      {"a live process, written without padding", std::to_string(alive.pid()) + "\n", false},
      {"a process that is gone", LockText(GonePid()), true},
      {"this very process id, left by an earlier program", LockText(getpid()), true},
      {"no process id", "hello\n", false},
      {"nothing yet", "", false},
  };
  for (const auto& c : cases) {
    testing::WriteTextFile(lock, c.content);
    const PortHandle handle = OpenPort(pty.port());
    EXPECT_EQ(handle != InvalidPortHandle, c.opens) << c.what;
    if (c.opens) {
      EXPECT_EQ(ReadFile(lock), LockText(getpid())) << c.what << ": the lock is this program's now";
      ClosePort(handle);
      EXPECT_FALSE(fs::exists(lock)) << c.what;
    } else {
      EXPECT_EQ(LastPortError().Failure, PortFailure::Busy) << c.what;
      EXPECT_EQ(ReadFile(lock), c.content) << c.what << ": another's lock is left alone";
      EXPECT_TRUE(testing::OtherProcessCanLock(pty.port())) << c.what << ": no flock kept";
    }
  }
  fs::remove(lock);
}

}  // namespace
}  // namespace orvik
