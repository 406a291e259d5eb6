// The serial line's contract, the same on every system: what opens, what a
// fresh and a closed handle do, and the reads, against each system's far
// end (the station simulator, on a pseudo-terminal here and through a COM
// port that wine maps to it on Windows; the names of what is no serial
// line, RefusedNames.h). What each system adds to it (its own names, the
// open's locks, signals, what the far end sees of the settings) is in
// serial_line_posix_test.cpp and serial_line_win32_test.cpp.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "line/SerialLine.h"
#include "tests/support/FreePort.h"
#include "tests/support/RefusedNames.h"
#include "tests/support/Simulator.h"
#include "tests/support/StationLine.h"

namespace orvik {
namespace {

using namespace std::chrono_literals;

using testing::MsSince;
using testing::Simulator;
using testing::StationTimeouts;
using Clock = std::chrono::steady_clock;

TEST(OpenPort, WhatIsNoSerialLineDoesNotOpenAndGetsNothingWritten) {
  const testing::RefusedNames names;
  for (const testing::RefusedName& row : testing::kRefusedOnEverySystem) {
    const std::string name = names.NameOf(row.kind);
    EXPECT_EQ(OpenPort(name), InvalidPortHandle) << row.what << ": " << name;
    EXPECT_EQ(LastPortError().Failure, row.failure) << row.what << ": " << name;
  }
  EXPECT_EQ(names.FileContent(), "");
}

TEST(ClosePort, NoHandleAndTheInvalidHandleCloseNothing) {
  EXPECT_FALSE(ClosePort(NoPortHandle));
  EXPECT_FALSE(ClosePort(InvalidPortHandle));
  EXPECT_EQ(LastPortError().Failure, PortFailure::BadHandle);
}

TEST(OpenPort, AFreshPortHasNoTimeoutsAndAClosedHandleWorksNoMore) {
  testing::FreePort line;
  const PortHandle handle = OpenPort(line.port());
  ASSERT_NE(handle, InvalidPortHandle) << LastPortError();
  PortTimeouts fresh{1ms, 1ms, 1ms, 1ms, 1ms};
  ASSERT_TRUE(GetPortTimeouts(handle, fresh));
  EXPECT_EQ(fresh, PortTimeouts{});
  EXPECT_TRUE(line.Held());

  ASSERT_TRUE(ClosePort(handle));
  EXPECT_TRUE(line.FreeWithin(5000)) << "the close lets go of the line";
  testing::ExpectClosedHandleWorksNoMore(handle);
}

class LineContract : public ::testing::Test {
 protected:
  void Open(const std::vector<std::string>& options, const PortTimeouts& timeouts = StationTimeouts()) {
    station = std::make_unique<Simulator>(options);
    handle = OpenPort(station->port());
    ASSERT_NE(handle, InvalidPortHandle) << LastPortError();
    ASSERT_TRUE(SetPortTimeouts(handle, timeouts));
  }
  void TearDown() override { ClosePort(handle); }

  struct TimedRead {
    bool ok;
    std::uint32_t received;
    long took;  // milliseconds
    std::string bytes;
  };

  // Sends the read command and reads the reply into a buffer of `count`.
  TimedRead AskForTheTime(std::uint32_t count) {
    const std::uint8_t command = 'R';
    std::uint32_t written = 0;
    EXPECT_TRUE(WritePort(handle, &command, 1, written));
    std::string buffer(count, '\0');
    TimedRead read{};
    const auto start = Clock::now();
    read.ok = ReadPort(handle, buffer.data(), count, read.received);
    read.took = MsSince(start);
    read.bytes = buffer.substr(0, read.received);
    return read;
  }

  std::unique_ptr<Simulator> station;
  PortHandle handle = InvalidPortHandle;
};

// One read against a far end that answers so; the station's time-outs (10
// ms between bytes once one has come, 1 ms a byte + 2000 ms in all) unless
// the row gives others. The bounds of `took` leave room for a loaded
// machine and, on Windows, the system's tick.
struct ReadCase {
  const char* name;
  std::vector<std::string> farEnd;  // the simulator's options
  std::optional<PortTimeouts> timeouts;
  std::uint32_t count;
  std::uint32_t fewest, most;  // bytes received
  long atLeastMs, underMs;     // how long the read took
};

void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

class Reads : public LineContract, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(Reads, EndAsTheTimeoutsSay) {
  const ReadCase& c = GetParam();
  Open(c.farEnd, c.timeouts.value_or(StationTimeouts()));
  const TimedRead read = AskForTheTime(c.count);
  ASSERT_TRUE(read.ok) << "a time-out is not a failure: " << LastPortError();
  EXPECT_GE(read.received, c.fewest);
  EXPECT_LE(read.received, c.most);
  EXPECT_GE(read.took, c.atLeastMs);
  EXPECT_LT(read.took, c.underMs);
}

INSTANTIATE_TEST_SUITE_P(
    SerialLine, Reads,
    ::testing::Values(
        // Well under the 2024 ms total: it did not wait for the time-out.
        ReadCase{"AllBytesArrivedEndTheReadAtOnce",
                 {"--read-reply", "303132333435363738393A3B3C3D3E3F404142434445464748"},
                 {},
                 24,
                 24,
                 24,
                 0,
                 1500},
        ReadCase{"APartialReplyEndsTheIntervalAfterItsLastByte", {"--partial", "3"}, {}, 24, 3, 3, 0, 1500},
        // The interval runs only once a byte has arrived: the read waits the
        // 300 ms for the first, then ends long before the total.
        ReadCase{
            "TheIntervalCountsOnlyOnceAByteHasCome", {"--delay", "300", "--partial", "3"}, {}, 24, 3, 3, 290, 1500},
        ReadCase{"AGapLongerThanTheIntervalEndsTheRead", {"--gap", "300", "--partial", "3"}, {}, 24, 1, 1, 0, 280},
        // 1 ms x 24 bytes + 2000 ms.
        ReadCase{"ASilentLineReadsNothingAfterTheTotalTimeout", {"--silent"}, {}, 24, 0, 0, 2000, 3500},
        // 200 reply bytes 5 ms apart would keep a per-byte time-out alive
        // for a second; the total bound of 300 ms ends the read.
        ReadCase{"BytesThatKeepComingDoNotStretchTheTotalTimeout",
                 {"--gap", "5", "--read-reply", std::string(400, '5')},
                 PortTimeouts{200ms, 0ms, 300ms, 1ms, 10ms},
                 1000,
                 1,
                 199,
                 290,
                 1500}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LineContract, AReadFailsWhenTheFarEndHangsUp) {
  // A total of 5 s, so that a simulator slowed by a loaded machine still
  // hangs up within the read.
  Open({"--hangup"}, PortTimeouts{10ms, 0ms, 5000ms, 1ms, 10ms});
  const TimedRead read = AskForTheTime(24);
  EXPECT_FALSE(read.ok);
  EXPECT_EQ(LastPortError().Failure, PortFailure::HungUp) << "system error " << LastPortError().SystemError;
  // Linux notices it at once (serial_line_posix_test.cpp); wine's serial
  // line only when the read's total time-out ends.
  EXPECT_LT(read.took, 7000) << "a hang-up ends the read";
  std::uint32_t written = 0;
  const std::uint8_t command = 'R';
  EXPECT_FALSE(WritePort(handle, &command, 1, written)) << "the line stays gone";
}

TEST_F(LineContract, DiscardThrowsAwayWhatHasArrived) {
  Open({"--flood", "1000"}, PortTimeouts{10ms, 0ms, 200ms, 1ms, 10ms});  // noise waits in the line when it opens
  std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(DiscardInput(handle));
  char buffer[16];
  std::uint32_t received = 99;
  ASSERT_TRUE(ReadPort(handle, buffer, 16, received));
  EXPECT_EQ(received, 0u);
}

}  // namespace
}  // namespace orvik
