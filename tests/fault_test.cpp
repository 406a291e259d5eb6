// A misbehaving station, and a long run of exchanges.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <regex>

#include "station/OpenComPort.h"
#include "station/SharedState.h"
#include "station/StationExchange.h"
#include "tests/support/ExchangeKind.h"
#include "tests/support/ExpectedTexts.h"
#include "tests/support/FreshSharedState.h"
#include "tests/support/ProcessUsage.h"
#include "tests/support/RecordingDisplay.h"
#include "tests/support/Sanitizer.h"
#include "tests/support/Simulator.h"
#include "tests/support/StationLine.h"

namespace orvik {
namespace {

using std::chrono::milliseconds;
using testing::ExchangeKind;
using testing::kComBroken;
using testing::kShortPause;
using testing::kStationTime;
using testing::RecordingDisplay;
using testing::Simulator;

class Faults : public testing::FreshSharedState {
 protected:
  void Connect(Simulator& station) {
    ComName = station.port();
    OpenComPort(display);
    ASSERT_TRUE(display.errors.empty()) << display.errors[0];
    display = {};
  }

  RecordingDisplay display;
};

// Rows that run each exchange first.
class EachExchangeFaults : public Faults, public ::testing::WithParamInterface<ExchangeKind> {};

TEST_P(EachExchangeFaults, AFloodOfNoiseShowsNoMoreThanAReplyAndTheNextExchangeWorks) {
  // 10,000 bytes wait in the line when it is opened, and 10,000 more come
  // with the first reply.
  Simulator station({"--flood", "10000"});
  Connect(station);
  RunExchange(GetParam(), display, kShortPause);
  ASSERT_TRUE(display.errors.empty()) << display.errors[0];
  EXPECT_EQ(WorkText.size(), GetParam() == ExchangeKind::SetTime ? 2u : 22u);

  display = {};
  ReadTimeExchange(display, kShortPause);
  ASSERT_EQ(display.replyLines.size(), 1u) << (display.errors.empty() ? "" : display.errors[0]);
  EXPECT_TRUE(std::regex_match(display.replyLines[0], kStationTime)) << ::testing::PrintToString(display.replyLines[0]);
}

TEST_P(EachExchangeFaults, AHangUpInTheMiddleOfAReplyBreaksTheLine) {
  Simulator station({"--hangup", "--partial", "1"});
  Connect(station);
  RunExchange(GetParam(), display, kShortPause);
  EXPECT_EQ(display.errors, std::vector<std::string>{kComBroken});
}

INSTANTIATE_TEST_SUITE_P(Faults, EachExchangeFaults, testing::BothExchanges(), testing::NameOfExchange);

// Each row a reply of 24 byte values in a row, from its first one on, so
// that the rows together cover all 256.
class ByteValues : public Faults, public ::testing::WithParamInterface<int> {};

TEST_P(ByteValues, ArriveAsTheyWereSent) {
  const int first = GetParam();
  std::string reply;
  char hex[3];
  for (int i = 0; i < 24; ++i) {
    std::snprintf(hex, sizeof hex, "%02X", (first + i) % 256);
    reply += hex;
  }
  Simulator station({"--read-reply", reply});
  Connect(station);
  ReadTimeExchange(display, kShortPause);
  ASSERT_TRUE(display.errors.empty());
  std::string expected;
  for (int i = 0; i < 22; ++i) expected += static_cast<char>((first + i) % 256);
  EXPECT_EQ(WorkText, expected);
}

INSTANTIATE_TEST_SUITE_P(Faults, ByteValues, ::testing::Range(0, 256, 22),
                         [](const auto& info) { return "From" + std::to_string(info.param); });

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
  EXPECT_LT(testing::ResidentKiB() - memory, testing::MemoryBoundKiB(1024)) << "KiB grown over 1,000 exchanges";
}

}  // namespace
}  // namespace orvik
