// Stations on the network: the station link through a real ser2net, run by
// each test on 127.0.0.1 in front of the station simulator's line, by both
// name forms (RFC 2217 and raw TCP). Exchanges pause 50 ms instead of 3 s.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>

#include "line/SerialLine.h"
#include "station/OpenComPort.h"
#include "station/SetTimeFrame.h"
#include "station/SharedState.h"
#include "station/StationExchange.h"
#include "system/LocalClock.h"
#include "tests/support/ExpectedTexts.h"
#include "tests/support/RecordingDisplay.h"
#include "tests/support/Ser2net.h"
#include "tests/support/Simulator.h"
#include "tests/support/StationLine.h"

namespace orvik {
namespace {

using testing::kComBroken;
using testing::kNoDevice;
using testing::kNotFound;
using testing::kShortPause;
using testing::kStationTime;
using testing::MsSince;
using testing::RecordingDisplay;
using testing::Ser2net;
using testing::Simulator;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The simulator logs each frame as "set-time frame 44 19 03 ...: ...".
std::string FrameLogged(Simulator& station) {
  const std::string line = station.NextLine(3000);
  std::smatch m;
  if (!std::regex_search(line, m, std::regex("^set-time frame ((?:[0-9A-F]{2} ?){8}):"))) return "no frame: " + line;
  return m[1].str();
}

// Each test runs for both forms of name.
class NetworkStation : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { ResetSharedState(); }
  void TearDown() override { ResetSharedState(); }

  void Start(const std::vector<std::string>& simulatorOptions = {}, const std::string& rfc2217Line = "9600n81") {
    station = std::make_unique<Simulator>(simulatorOptions);
    server = std::make_unique<Ser2net>(station->port(), rfc2217Line);
  }

  bool Rfc2217() const { return GetParam(); }
  std::string Name() const { return Rfc2217() ? server->Rfc2217Name() : server->RawName(); }

  // Opens the port as "Ok" in the window does.
  void Ok() {
    ComName = Name();
    OpenComPort(display);
    ASSERT_TRUE(display.errors.empty()) << display.errors[0];
    display = {};
  }

  std::unique_ptr<Simulator> station;
  std::unique_ptr<Ser2net> server;  // ends before the station
  RecordingDisplay display;
};

INSTANTIATE_TEST_SUITE_P(Forms, NetworkStation, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Rfc2217" : "RawTcp"; });

TEST_P(NetworkStation, CarriesBothExchanges) {
  Start();
  ComName = Name();
  OpenComPort(display);
  EXPECT_TRUE(display.errors.empty());
  EXPECT_EQ(display.panels[0], Name());
  EXPECT_EQ(display.panels[1], "9600");

  display = {};
  const LocalDateTime before = Now();
  SetTimeExchange(display, kShortPause);
  EXPECT_EQ(display.events, (std::vector<std::string>{"clear", "line: OK"}));
  char date[16];
  std::snprintf(date, sizeof date, "44 %02X %02X %02X", before.Year - 2000, before.Month, before.Day);
  EXPECT_EQ(FrameLogged(*station).substr(0, 11), date);

  ReadTimeExchange(display, kShortPause);
  ASSERT_EQ(display.replyLines.size(), 1u);
  EXPECT_TRUE(std::regex_match(display.replyLines[0], kStationTime)) << display.replyLines[0];
}

TEST_P(NetworkStation, AYearByteOfFFReachesTheStationUnchanged) {
  Start();
  Ok();
  // 31 December 2255, 13:59:59: the year byte is FF, which Telnet doubles,
  // and the hour byte is CR, which only binary mode passes as it stands.
  const LocalDateTime lastDay{2255, 12, 31, 13, 59, 59, 0};
  std::uint8_t frame[kSetTimeFrameSize];
  BuildSetTimeFrame(lastDay, frame);
  std::uint32_t written = 0;
  ASSERT_TRUE(WritePort(ComHandle, frame, sizeof frame, written));
  EXPECT_EQ(written, kSetTimeFrameSize);
  EXPECT_EQ(FrameLogged(*station), "44 FF 0C 1F 0D 3B 3B 01") << "a Monday";

  char reply[2];
  std::uint32_t received = 0;
  ASSERT_TRUE(ReadPort(ComHandle, reply, 2, received));
  EXPECT_EQ(std::string(reply, received), "OK");
}

TEST_P(NetworkStation, ReadTimeDiscardsWhatTheConnectionHolds) {
  // "XY" after every reply: the set-time read takes the 2-byte reply and
  // leaves the trailer in the connection for the next exchange.
  Start({"--trailer", "XY"});
  Ok();
  SetTimeExchange(display, kShortPause);
  ASSERT_EQ(display.replyLines, std::vector<std::string>{"OK"});
  std::this_thread::sleep_for(milliseconds(100));  // the trailer is in the connection by now
  ReadTimeExchange(display, kShortPause);
  ASSERT_EQ(display.replyLines.size(), 1u);
  EXPECT_TRUE(std::regex_match(display.replyLines[0], std::regex(R"(\d\d:\d\d:\d\d .*)"))) << display.replyLines[0];
}

TEST_P(NetworkStation, ASilentStationIsReportedMissingAfterTheReadTimeOut) {
  Start({"--silent"});
  Ok();
  ReadTimeExchange(display, kShortPause);
  EXPECT_EQ(display.events, std::vector<std::string>{"error: " + kNoDevice});

  // The read gives up after 2000 + N ms, counted on the monotonic clock.
  char reply[24];
  std::uint32_t received = 99;
  const auto start = Clock::now();
  ASSERT_TRUE(ReadPort(ComHandle, reply, 24, received));
  const long took = MsSince(start);
  EXPECT_EQ(received, 0u);
  EXPECT_GE(took, 2024);
  EXPECT_LT(took, 2500);
}

TEST_P(NetworkStation, BytesSpreadOutEndTheReadAtTheFirstGap) {
  // 200 ms between reply bytes, far more than the 10 ms the line allows
  // between two bytes arriving on the connection.
  Start({"--gap", "200"});
  Ok();
  const auto start = Clock::now();
  SetTimeExchange(display, kShortPause);
  EXPECT_LT(MsSince(start), 200 + 50 + 150);
  EXPECT_EQ(WorkText, std::string("O\0", 2));
}

TEST_P(NetworkStation, AStationThatHangsUpBreaksTheLine) {
  for (const bool readTime : {true, false}) {
    ResetSharedState();
    display = {};
    server.reset();
    Start({"--hangup"});
    Ok();
    if (readTime) ReadTimeExchange(display, kShortPause);
    else SetTimeExchange(display, kShortPause);
    EXPECT_EQ(display.events, std::vector<std::string>{"error: " + kComBroken}) << readTime;
  }
}

TEST_P(NetworkStation, AServerStoppedDuringAnExchangeBreaksTheLine) {
  // The station has not answered when the server stops, while the exchange
  // pauses for the answer: the line broke, the station is not missing, and
  // that is told when the connection closes.
  Start({"--silent"});
  Ok();
  std::thread stopper([this] {
    std::this_thread::sleep_for(milliseconds(200));
    server->Stop();
  });
  const auto start = std::chrono::steady_clock::now();
  ReadTimeExchange(display, milliseconds(2500));
  const auto took = std::chrono::steady_clock::now() - start;
  stopper.join();
  EXPECT_EQ(display.events, std::vector<std::string>{"error: " + kComBroken});
  EXPECT_LT(took, milliseconds(1500)) << "the server's close ended the pause, not its end";
}

TEST_P(NetworkStation, TheConnectionIsThePort) {
  Start();
  Ok();
  // ser2net serves one client at a time: it closes a second one's
  // connection at once.
  const auto start = Clock::now();
  EXPECT_EQ(OpenPort(Name()), InvalidPortHandle);
  EXPECT_EQ(LastPortError().Failure, PortFailure::ServerClosed);
  EXPECT_LT(MsSince(start), 1500);

  // A new "Ok" lets the connection go before it connects again.
  Ok();
  ReadTimeExchange(display, kShortPause);
  EXPECT_EQ(display.replyLines.size(), 1u);

  // Closing the window closes the connection: the port is free for others.
  CloseComPort();
  const PortHandle other = OpenPort(Name());
  EXPECT_NE(other, InvalidPortHandle) << LastPortError();
  ClosePort(other);
}

TEST_P(NetworkStation, ASecondWindowIsToldThePortIsNotFound) {
  Start();
  const PortHandle first = OpenPort(Name());
  ASSERT_NE(first, InvalidPortHandle);
  ComName = Name();
  OpenComPort(display);
  EXPECT_EQ(display.errors, std::vector<std::string>{Name() + kNotFound});
  EXPECT_EQ(display.panels[0], "COM?");
  ClosePort(first);
}

// The remote line as the station sees it: the pseudo-terminal's settings.
termios LineSettings(const std::string& device) {
  termios t{};
  const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    tcgetattr(fd, &t);
    close(fd);
  }
  return t;
}

TEST(NetworkStationRfc2217, SetsTheRemoteLineTo9600_8N1WithoutFlowControl) {
  ResetSharedState();
  Simulator station;
  // ser2net starts the line at 1200 baud, 7 data bits, even parity, two
  // stop bits, with both kinds of flow control.
  Ser2net server(station.port(), "1200e72,rtscts,xonxoff");
  const PortHandle port = OpenPort(server.Rfc2217Name());
  ASSERT_NE(port, InvalidPortHandle);
  PortSettings before;
  ASSERT_TRUE(GetPortSettings(port, before));
  EXPECT_EQ(before.BaudRate, 1200u);
  EXPECT_EQ(before.ByteSize, 7);
  EXPECT_EQ(before.Parity, ParityKind::Even);
  EXPECT_EQ(before.StopBits, StopBitCount::Two);
  ClosePort(port);

  RecordingDisplay display;
  ComName = server.Rfc2217Name();
  OpenComPort(display);
  ASSERT_TRUE(display.errors.empty());

  // What the server confirmed...
  PortSettings confirmed;
  ASSERT_TRUE(GetPortSettings(ComHandle, confirmed));
  PortSettings station8N1;
  station8N1.BaudRate = 9600;
  EXPECT_EQ(confirmed, station8N1);

  // ...and what the station's line runs at. A pseudo-terminal always
  // carries 8 bits without parity; speed, stop bits and flow control are
  // the client's doing.
  const termios line = LineSettings(station.port());
  EXPECT_EQ(cfgetospeed(&line), B9600);
  EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(line.c_iflag & (IXON | IXOFF), 0u);
  ResetSharedState();
}

}  // namespace
}  // namespace orvik
