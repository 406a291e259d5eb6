// The POSIX serial line on real pseudo-terminals: the names only this
// system refuses, the open's locks, raw mode as the far end sees it,
// signals during a read, a write nobody reads. The contract that every
// system keeps is serial_line_test.cpp.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <thread>

#include "line/SerialLine.h"
#include "tests/support/PortHolder.h"
#include "tests/support/PtyPair.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/StationLine.h"

namespace orvik {
namespace {

using namespace std::chrono_literals;

using testing::MsSince;
using testing::OtherProcessCanLock;
using testing::PortHolder;
using testing::PtyPair;
using testing::StationTimeouts;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class OpenLine : public ::testing::Test {
 protected:
  void SetUp() override {
    handle = OpenPort(pty.port());
    ASSERT_NE(handle, InvalidPortHandle) << LastPortError();
    ASSERT_TRUE(SetPortTimeouts(handle, StationTimeouts()));
  }
  void TearDown() override { ClosePort(handle); }

  PtyPair pty;
  PortHandle handle = InvalidPortHandle;
};

TEST(OpenPort, OnlyATerminalOpensAndNothingIsWrittenElsewhere) {
  const testing::ScratchFolder scratch("orvik-open");
  const std::filesystem::path& dir = scratch.path();
  const std::string file = (dir / "file").string();
  testing::WriteTextFile(file, "");
  const std::string link = (dir / "link").string();
  std::filesystem::create_symlink(file, link);

  // A plain file, a folder, the null device and a missing port are every
  // system's (serial_line_test.cpp).
  const struct {
    std::string name;
    PortFailure failure;
  } cases[] = {
      {link, PortFailure::NotATerminal},
      {"", PortFailure::BadName},
      {"a/b", PortFailure::NotFound},  // a relative path, to nothing
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OpenPort(c.name), InvalidPortHandle) << c.name;
    EXPECT_EQ(LastPortError().Failure, c.failure) << c.name;
  }
  EXPECT_EQ(std::filesystem::file_size(file), 0u);
}

TEST(OpenPort, APortThatAnotherProgramHoldsDoesNotOpen) {
  PtyPair pty;
  PortHolder holder(pty.port());
  EXPECT_EQ(OpenPort(pty.port()), InvalidPortHandle);
  EXPECT_EQ(LastPortError().Failure, PortFailure::Busy);
  EXPECT_EQ(LastPortError().SystemError, EWOULDBLOCK);
}

TEST(OpenPort, APortThisProgramHoldsIsClosedToOthersUntilClosed) {
  PtyPair pty;
  const PortHandle handle = OpenPort(pty.port());
  ASSERT_NE(handle, InvalidPortHandle);
  EXPECT_FALSE(OtherProcessCanLock(pty.port()));
  EXPECT_EQ(OpenPort(pty.port()), InvalidPortHandle) << "a second open in this program";
  EXPECT_EQ(LastPortError().Failure, PortFailure::Busy);

  ASSERT_TRUE(ClosePort(handle));
  EXPECT_TRUE(OtherProcessCanLock(pty.port()));
  const PortHandle again = OpenPort(pty.port());
  EXPECT_NE(again, InvalidPortHandle) << "the same port opens again once closed";
  ClosePort(again);
}

// flock keeps out the programs that honour it; exclusive terminal mode also
// keeps out those that do not lock at all. Root passes through exclusive
// mode, so the other program runs as an unprivileged user.
TEST(OpenPort, ProgramsThatDoNotLockAreKeptOutToo) {
  PtyPair pty;
  ASSERT_EQ(chmod(pty.port().c_str(), 0666), 0);
  const PortHandle handle = OpenPort(pty.port());
  ASSERT_NE(handle, InvalidPortHandle);

  const auto plainOpenError = [&]() {
    const pid_t child = fork();
    if (child == 0) {
      if (getuid() == 0 && setuid(65534) != 0) _exit(100);  // nobody
      const int fd = open(pty.port().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
      _exit(fd >= 0 ? 0 : errno);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(plainOpenError(), EBUSY);
  ASSERT_TRUE(ClosePort(handle));
  EXPECT_EQ(plainOpenError(), 0) << "exclusive mode ends with the close";
}

// No handle is 0 here, standard input's descriptor, which closes nothing.
TEST(ClosePort, NoHandleLeavesStandardInputAsItWas) {
  const int stdinFlags = fcntl(0, F_GETFD);
  EXPECT_FALSE(ClosePort(NoPortHandle));
  EXPECT_EQ(LastPortError().Failure, PortFailure::BadHandle);
  EXPECT_EQ(fcntl(0, F_GETFD), stdinFlags) << "descriptor 0 left as it was";
}

TEST_F(OpenLine, The9600_8N1ModeTextIsAppliedRawAndReadsBack) {
  PortSettings settings;
  ASSERT_TRUE(GetPortSettings(handle, settings));
  ASSERT_TRUE(BuildPortSettings(pty.port() + ": baud=9600 parity=N data=8 stop=1", settings));
  ASSERT_TRUE(SetPortSettings(handle, settings));

  PortSettings readBack;
  ASSERT_TRUE(GetPortSettings(handle, readBack));
  EXPECT_EQ(readBack.BaudRate, 9600u);
  EXPECT_EQ(readBack.ByteSize, 8);
  EXPECT_EQ(readBack.Parity, ParityKind::None);
  EXPECT_EQ(readBack.StopBits, StopBitCount::One);
  EXPECT_FALSE(readBack.XonXoff);
  EXPECT_FALSE(readBack.RtsCts);

  // The terminal itself, seen from the far end of the line.
  termios t{};
  ASSERT_EQ(tcgetattr(pty.master(), &t), 0);
  EXPECT_EQ(cfgetospeed(&t), B9600);
  EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u) << "no echo, no line editing";
  EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF), 0u) << "no CR/LF translation, no XON/XOFF";
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), static_cast<tcflag_t>(CS8));
}

TEST_F(OpenLine, WritesReachTheFarEndAndBytesComeBackUnchanged) {
  PortSettings settings;
  ASSERT_TRUE(GetPortSettings(handle, settings));
  ASSERT_TRUE(BuildPortSettings("p: baud=9600 parity=N data=8 stop=1", settings));
  ASSERT_TRUE(SetPortSettings(handle, settings));

  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::uint32_t written = 0;
  ASSERT_TRUE(WritePort(handle, all.data(), static_cast<std::uint32_t>(all.size()), written));
  EXPECT_EQ(written, all.size());
  EXPECT_EQ(pty.Receive(500), all);

  pty.Send(all);
  std::string back(256, '\0');
  std::uint32_t received = 0;
  ASSERT_TRUE(ReadPort(handle, back.data(), 256, received));
  EXPECT_EQ(received, 256u);
  EXPECT_EQ(back, all) << "raw mode: no byte translated or dropped";
}

void IgnoreSignal(int) {}

// A signal every 20 ms while it lives, with no SA_RESTART, so that every
// blocking call of the line meets EINTR again and again.
class SignalsEvery20ms {
 public:
  SignalsEvery20ms() {
    struct sigaction action {};
    action.sa_handler = IgnoreSignal;
    sigaction(SIGALRM, &action, &previous_);
    itimerval every20ms{{0, 20000}, {0, 20000}};
    setitimer(ITIMER_REAL, &every20ms, nullptr);
  }
  ~SignalsEvery20ms() {
    itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &previous_, nullptr);
  }
  SignalsEvery20ms(const SignalsEvery20ms&) = delete;
  SignalsEvery20ms& operator=(const SignalsEvery20ms&) = delete;

 private:
  struct sigaction previous_ {};
};

TEST_F(OpenLine, SignalsDuringAReadDoNotShortenIt) {
  ASSERT_TRUE(SetPortTimeouts(handle, {10ms, 0ms, 500ms, 1ms, 10ms}));
  char buffer[8];
  std::uint32_t received = 0;
  long took = 0;
  bool ok = false;
  {
    const SignalsEvery20ms signals;
    const auto start = Clock::now();
    ok = ReadPort(handle, buffer, 8, received);
    took = MsSince(start);
  }
  EXPECT_TRUE(ok);
  EXPECT_EQ(received, 0u);
  EXPECT_GE(took, 500);
  EXPECT_LT(took, 2000);
}

TEST_F(OpenLine, AHangUpIsNoticedAtOnce) {
  pty.HangUp();
  char buffer[24];
  std::uint32_t received = 0;
  const auto start = Clock::now();
  EXPECT_FALSE(ReadPort(handle, buffer, 24, received));
  EXPECT_EQ(LastPortError().Failure, PortFailure::HungUp);
  EXPECT_LT(MsSince(start), 1500) << "not waited out to the total time-out";
}

// The reply's pause passes in full while the station talks, and signals do
// not shorten it; only the line hanging up ends it, and then at once.
TEST_F(OpenLine, APauseEndsEarlyOnlyWhenTheLineHangsUp) {
  std::optional<SignalsEvery20ms> signals(std::in_place);
  std::thread farEnd([this] {
    std::this_thread::sleep_for(milliseconds(100));
    pty.Send("OK");
  });
  auto start = Clock::now();
  const bool whole = WaitOutPause(handle, milliseconds(600));
  const long talked = MsSince(start);
  farEnd.join();

  std::thread hangsUp([this] {
    std::this_thread::sleep_for(milliseconds(100));
    pty.HangUp();
  });
  start = Clock::now();
  const bool ended = WaitOutPause(handle, milliseconds(3000));
  const long hungUp = MsSince(start);
  const PortError why = LastPortError();
  hangsUp.join();
  signals.reset();

  EXPECT_TRUE(whole);
  EXPECT_GE(talked, 600) << "bytes that came in did not end the pause";
  EXPECT_LT(talked, 2000);
  EXPECT_FALSE(ended);
  EXPECT_EQ(why.Failure, PortFailure::HungUp);
  EXPECT_LT(hungUp, 1500) << "the hang-up at 100 ms ended the 3 s pause";
}

TEST_F(OpenLine, AWriteThatNobodyReadsEndsAtItsTimeout) {
  // The far end reads nothing, so the line's buffers fill and the rest of
  // the write waits for room until the write's bound of 200 ms has passed.
  ASSERT_TRUE(SetPortTimeouts(handle, {10ms, 1ms, 2000ms, 0ms, 200ms}));
  const std::string flood(1 << 20, 'x');
  std::uint32_t written = 0;
  const auto start = Clock::now();
  EXPECT_FALSE(WritePort(handle, flood.data(), static_cast<std::uint32_t>(flood.size()), written));
  const long took = MsSince(start);
  EXPECT_EQ(LastPortError().Failure, PortFailure::TimedOut);
  EXPECT_GT(written, 0u) << "what fitted went out";
  EXPECT_LT(written, flood.size());
  EXPECT_GE(took, 200);
  EXPECT_LT(took, 1500);
}

}  // namespace
}  // namespace orvik
