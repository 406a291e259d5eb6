// The set-time and read-time exchanges against the station simulator, with
// the display recorded. Most exchanges pause 50 ms instead of 3 s; a few keep
// the real pause to show the timing a user sees.

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <thread>

#include "station/OpenComPort.h"
#include "station/SharedState.h"
#include "station/StationExchange.h"
#include "system/LocalClock.h"
#include "tests/support/ExchangeKind.h"
#include "tests/support/ExpectedTexts.h"
#include "tests/support/FreshSharedState.h"
#include "tests/support/RecordingDisplay.h"
#include "tests/support/Simulator.h"
#include "tests/support/StationLine.h"

namespace orvik {
namespace {

using testing::ExchangeKind;
using testing::kComBroken;
using testing::kNoDevice;
using testing::kShortPause;
using testing::kStationTime;
using testing::MsSince;
using testing::RecordingDisplay;
using testing::Simulator;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class Exchange : public testing::FreshSharedState {
 protected:
  // Starts a simulator with the options and opens its port as "Ok" would.
  void Connect(const std::vector<std::string>& options = {}) {
    station = std::make_unique<Simulator>(options);
    ComName = station->port();
    OpenComPort(display);
    ASSERT_TRUE(display.errors.empty()) << display.errors[0];
    display.events.clear();
  }

  std::unique_ptr<Simulator> station;
  RecordingDisplay display;
};

TEST_F(Exchange, SetTimeSendsTheLocalTimeAndShowsTheTwoByteReply) {
  Connect();
  const LocalDateTime before = Now();
  const auto start = Clock::now();
  SetTimeExchange(display);  // the real 3 s pause
  const long took = MsSince(start);

  EXPECT_EQ(display.events, (std::vector<std::string>{"clear", "line: OK"}));
  EXPECT_EQ(WorkText, "OK");
  EXPECT_GE(took, 3000);
  EXPECT_LT(took, 4500) << "a full reply ends the read at once";

  // What the station received: the frame of the moment of the press.
  const std::string log = station->NextLine(2000);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(log, m, std::regex("^set-time frame ((?:[0-9A-F]{2} ?){8}):"))) << log;
  std::istringstream hex(m[1].str());
  std::vector<int> frame;
  for (int byte; hex >> std::hex >> byte;) frame.push_back(byte);
  ASSERT_EQ(frame.size(), 8u);
  EXPECT_EQ(frame[0], 0x44);
  EXPECT_EQ(frame[1], before.Year - 2000);
  EXPECT_EQ(frame[2], before.Month);
  EXPECT_EQ(frame[3], before.Day);
  // The weekday by the standard library's calendar, 1 = Monday.
  const std::chrono::year_month_day date{std::chrono::year(before.Year), std::chrono::month(before.Month),
                                         std::chrono::day(before.Day)};
  EXPECT_EQ(frame[7], std::chrono::weekday(std::chrono::sys_days(date)).iso_encoding());
  const int sentSeconds = frame[4] * 3600 + frame[5] * 60 + frame[6];
  const int beforeSeconds = before.Hour * 3600 + before.Minute * 60 + before.Second;
  EXPECT_LE(std::abs(sentSeconds - beforeSeconds), 1);
}

TEST_F(Exchange, ReadTimeShowsTheStationsTimeAsTwentyTwoCharacters) {
  Connect();
  const auto start = Clock::now();
  ReadTimeExchange(display);  // the real 3 s pause
  const long took = MsSince(start);

  ASSERT_EQ(display.replyLines.size(), 1u);
  const std::string& line = display.replyLines[0];
  EXPECT_EQ(line.size(), 22u) << "CR LF, bytes 22 and 23, are read and not shown";
  EXPECT_TRUE(std::regex_match(line, kStationTime)) << line;
  EXPECT_EQ(WorkText, line);
  EXPECT_GE(took, 3000);
  EXPECT_LT(took, 4500);
}

// The station starts a day behind, so that only a set that took can bring
// its clock to the computer's.
TEST_F(Exchange, AStationClockSetAndReadBack) {
  Connect({"--drift", "-86400"});
  const auto today = [] {
    const LocalDateTime now = Now();
    char text[16];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d", now.Day, now.Month, now.Year);
    return std::string(text);
  };
  ReadTimeExchange(display, kShortPause);
  ASSERT_EQ(display.replyLines.size(), 1u);
  EXPECT_EQ(display.replyLines[0].find(today()), std::string::npos) << "a day behind: " << display.replyLines[0];
  SetTimeExchange(display, kShortPause);
  ReadTimeExchange(display, kShortPause);
  ASSERT_EQ(display.replyLines.size(), 1u) << "each exchange clears the reply area";
  EXPECT_NE(display.replyLines[0].find(today()), std::string::npos) << display.replyLines[0];
}

struct ReplyCase {
  const char* name;
  std::vector<std::string> options;
  ExchangeKind exchange;
  std::string workText;  // the bytes put in the reply line
};
void PrintTo(const ReplyCase& c, std::ostream* out) { *out << c.name; }

class Replies : public Exchange, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(Replies, AreShownAsReceivedUpToTheirLength) {
  const ReplyCase& c = GetParam();
  Connect(c.options);
  RunExchange(c.exchange, display, kShortPause);
  ASSERT_TRUE(display.errors.empty()) << display.errors[0];
  ASSERT_EQ(display.replyLines.size(), 1u);
  EXPECT_EQ(WorkText, c.workText);
}

INSTANTIATE_TEST_SUITE_P(
    Exchange, Replies,
    ::testing::Values(ReplyCase{"TwentyFourTextBytesShowTwentyTwo",
                                {"--read-reply", "4142434445464748494A4B4C4D4E4F505152535455565758"},
                                ExchangeKind::ReadTime,
                                "ABCDEFGHIJKLMNOPQRSTUV"},
                      ReplyCase{"AZeroByteInside",
                                {"--read-reply", "4F4B0058590D0A"},
                                ExchangeKind::ReadTime,
                                std::string("OK\0XY\r\n", 7) + std::string(15, '\0')},
                      ReplyCase{"Cp1251Bytes",
                                {"--read-reply", "D1CECC"},
                                ExchangeKind::ReadTime,
                                "\xD1\xCE\xCC" + std::string(19, '\0')},
                      ReplyCase{"APartialReadReply",
                                {"--read-reply", "41424344454647480D0A", "--partial", "5"},
                                ExchangeKind::ReadTime,
                                "ABCDE" + std::string(17, '\0')},
                      ReplyCase{"APartialSetReply", {"--partial", "1"}, ExchangeKind::SetTime, std::string("O\0", 2)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Exchange, BytesSpreadOutEndTheReadAtTheFirstGap) {
  // 500 ms between reply bytes is far more than the 10 ms the line allows.
  Connect({"--gap", "500"});
  SetTimeExchange(display, kShortPause);
  ASSERT_TRUE(display.errors.empty());
  EXPECT_EQ(WorkText, std::string("O\0", 2));
}

TEST_F(Exchange, ASilentStationIsReportedMissing) {
  Connect({"--silent"});
  for (const bool readTime : {true, false}) {
    display = {};
    const auto start = Clock::now();
    if (readTime) ReadTimeExchange(display, kShortPause);
    else SetTimeExchange(display, kShortPause);
    const long took = MsSince(start);
    EXPECT_EQ(display.events, std::vector<std::string>{"error: " + kNoDevice}) << readTime;
    EXPECT_EQ(LastLinkOutcome.Failure, LinkFailure::NoStation) << readTime;
    // The read gave up after 2000 + N ms.
    EXPECT_GE(took, 2000 + 50);
    EXPECT_LT(took, 4000);
  }
}

TEST_F(Exchange, SixWholeSecondsOrMoreReportTheMissingDeviceDespiteAReply) {
  Connect();
  WorkText = "before";
  ReadTimeExchange(display, milliseconds(6000));
  EXPECT_EQ(display.events, std::vector<std::string>{"error: " + kNoDevice});
  EXPECT_EQ(WorkText, "before") << "nothing shown, nothing built";
}

TEST_F(Exchange, AStationThatHangsUpBreaksTheLine) {
  for (const bool readTime : {true, false}) {
    ResetSharedState();
    display = {};
    Connect({"--hangup"});
    if (readTime) ReadTimeExchange(display, kShortPause);
    else SetTimeExchange(display, kShortPause);
    EXPECT_EQ(display.events, std::vector<std::string>{"error: " + kComBroken}) << readTime;
    // The same kind on every system, kept as the failing read left it.
    EXPECT_EQ(LastLinkOutcome.Failure, LinkFailure::LineBroken) << readTime;
    EXPECT_EQ(LastLinkOutcome.Port.Failure, PortFailure::HungUp) << readTime;
  }
}

TEST_F(Exchange, WithNoPortOpenReadTimeDoesNothingAndSetTimeReportsTheBrokenLine) {
  for (const PortHandle handle : {NoPortHandle, InvalidPortHandle}) {
    ComHandle = handle;
    display = {};
    const auto start = Clock::now();
    ReadTimeExchange(display);
    EXPECT_LT(MsSince(start), 500) << "at once, with the real pause in force";
    EXPECT_TRUE(display.events.empty());
  }

  ComHandle = NoPortHandle;
  const auto start = Clock::now();
  SetTimeExchange(display);  // the real pause
  EXPECT_GE(MsSince(start), 3000) << "reported after the pause";
  EXPECT_EQ(display.events, std::vector<std::string>{"error: " + kComBroken});
}

TEST_F(Exchange, EachExchangeDiscardsWhatCameBeforeItsCommand) {
  // The station sends "XY" after every reply, too late for the read that
  // wanted the reply: it waits in the line for the next exchange.
  Connect({"--trailer", "XY"});
  for (const ExchangeKind next : {ExchangeKind::ReadTime, ExchangeKind::SetTime}) {
    ReadTimeExchange(display, kShortPause);
    ASSERT_EQ(display.replyLines.size(), 1u);
    RunExchange(next, display, kShortPause);
    ASSERT_EQ(display.replyLines.size(), 1u);
    EXPECT_EQ(display.replyLines[0].substr(0, 2).find('X'), std::string::npos) << "the stale XY was shown";
  }
  EXPECT_EQ(display.replyLines[0], "OK");
}

// A read that gave up before the station's answer came leaves the answer
// in the line; the set that follows shows its own reply, not the first two
// bytes of that answer (the hour's digits).
TEST_F(Exchange, ALateAnswerIsNotTakenForTheSetsReply) {
  // Every reply comes 2.5 s after its command: after the read's 2 s
  // time-out and within the set's real 3 s pause.
  Connect({"--delay", "2500"});
  ReadTimeExchange(display, kShortPause);
  ASSERT_EQ(display.events, std::vector<std::string>{"error: " + kNoDevice});
  const std::string read = station->NextLine(2000);
  ASSERT_EQ(read.rfind("read command", 0), 0u) << read;
  std::this_thread::sleep_for(milliseconds(1000));  // the late answer is in the line by now

  display = {};
  SetTimeExchange(display);
  EXPECT_EQ(display.events, (std::vector<std::string>{"clear", "line: OK"}));
  EXPECT_EQ(LastLinkOutcome.Failure, LinkFailure::None);
}

}  // namespace
}  // namespace orvik
