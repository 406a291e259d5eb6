// A misbehaving station, and a long run of exchanges.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <regex>

#include "station/OpenComPort.h"
#include "station/SharedState.h"
#include "station/StationExchange.h"
#include "tests/support/ExpectedTexts.h"
#include "tests/support/ProcessUsage.h"
#include "tests/support/RecordingDisplay.h"
#include "tests/support/Simulator.h"
#include "tests/support/StationLine.h"

namespace orvik {
namespace {

using testing::kShortPause;
using testing::kStationTime;
using testing::kComBroken;
using testing::RecordingDisplay;
using testing::Simulator;
using std::chrono::milliseconds;

class Faults : public ::testing::Test {
 protected:
  void SetUp() override { ResetSharedState(); }
  void TearDown() override { ResetSharedState(); }

  void Connect(Simulator& station) {
    ComName = station.port();
    OpenComPort(display);
    ASSERT_TRUE(display.errors.empty()) << display.errors[0];
    display = {};
  }

  RecordingDisplay display;
};

TEST_F(Faults, AFloodOfNoiseShowsNoMoreThanAReplyAndTheNextExchangeWorks) {
  // 10,000 bytes wait in the line when it is opened, and 10,000 more come
  // with the first reply.
  for (const bool setFirst : {true, false}) {
    SCOPED_TRACE(setFirst ? "set-time first" : "read-time first");
    ResetSharedState();
    Simulator station({"--flood", "10000"});
    Connect(station);
    if (setFirst) SetTimeExchange(display, kShortPause);
    else ReadTimeExchange(display, kShortPause);
    ASSERT_TRUE(display.errors.empty()) << display.errors[0];
    EXPECT_EQ(WorkText.size(), setFirst ? 2u : 22u);

    display = {};
    ReadTimeExchange(display, kShortPause);
    ASSERT_EQ(display.replyLines.size(), 1u) << (display.errors.empty() ? "" : display.errors[0]);
    EXPECT_TRUE(std::regex_match(display.replyLines[0], kStationTime)) << ::testing::PrintToString(display.replyLines[0]);
  }
}

TEST_F(Faults, EveryByteValueArrivesAsItWasSent) {
  for (int first = 0; first < 256; first += 22) {
    std::string reply;
    char hex[3];
    for (int i = 0; i < 24; ++i) {
      std::snprintf(hex, sizeof hex, "%02X", (first + i) % 256);
      reply += hex;
    }
    ResetSharedState();
    Simulator station({"--read-reply", reply});
    Connect(station);
    ReadTimeExchange(display, kShortPause);
    ASSERT_TRUE(display.errors.empty());
    std::string expected;
    for (int i = 0; i < 22; ++i) expected += static_cast<char>((first + i) % 256);
    EXPECT_EQ(WorkText, expected) << "from byte " << first;
  }
}

TEST_F(Faults, AHangUpInTheMiddleOfAReplyBreaksTheLine) {
  for (const bool readTime : {true, false}) {
    ResetSharedState();
    display = {};
    Simulator station({"--hangup", "--partial", "1"});
    Connect(station);
    if (readTime) ReadTimeExchange(display, kShortPause);
    else SetTimeExchange(display, kShortPause);
    EXPECT_EQ(display.errors, std::vector<std::string>{kComBroken}) << readTime;
  }
}

TEST_F(Faults, AThousandExchangesLeakNeitherHandlesNorMemory) {
  Simulator station;
  Connect(station);
  const auto round = [&](int exchanges) {
    for (int i = 0; i < exchanges; ++i) {
      if (i % 100 == 99) OpenComPort(display);  // a new "Ok" now and then
      if (i % 2 == 0) SetTimeExchange(display, milliseconds(1));
      else ReadTimeExchange(display, milliseconds(1));
    }
  };
  round(100);  // warm up: allocations that are made once
  const std::size_t handles = testing::OpenHandleCount();
  const long memory = testing::ResidentKiB();
  display = {};

  round(1000);
  EXPECT_TRUE(display.errors.empty()) << display.errors.size() << " errors, the first: " << display.errors[0];
  EXPECT_EQ(testing::OpenHandleCount(), handles);
  EXPECT_LT(testing::ResidentKiB() - memory, 1024) << "KiB grown over 1,000 exchanges";
}

}  // namespace
}  // namespace orvik
