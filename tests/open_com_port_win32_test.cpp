// OpenComPort on Windows, with the display recorded, against the station
// simulator behind a COM port of the wine prefix: names that open nothing,
// and a station that comes back.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "station/OpenComPort.h"
#include "station/SharedState.h"
#include "station/StationExchange.h"
#include "tests/support/ExpectedTexts.h"
#include "tests/support/FreshSharedState.h"
#include "tests/support/LinuxSideWin32.h"
#include "tests/support/OpensNothing.h"
#include "tests/support/Simulator.h"
#include "tests/support/StationLine.h"

namespace orvik {
namespace {

using std::chrono::milliseconds;
using testing::kComBroken;
using testing::kStationTime;
using testing::Simulator;

using OpenComPortTest = testing::RecordedLink;

// Every system's names are open_com_port_test.cpp's.
TEST_F(OpenComPortTest, AMissingPortNamedInTheDeviceNamespaceOpensNothing) {
  testing::ExpectOpensNothing("\\\\.\\COM99", PortFailure::NotFound);
}

TEST_F(OpenComPortTest, AStationThatComesBackOpensAgainWithANewOk) {
  Simulator station({"--hangup"});
  ComName = station.port();
  OpenComPort(display);
  ASSERT_TRUE(display.errors.empty());

  ReadTimeExchange(display, milliseconds(50));
  EXPECT_EQ(display.errors, std::vector<std::string>{kComBroken});

  // The simulator says so when its line is back.
  std::string line;
  for (int i = 0; i < 10 && line.rfind("Port name: ", 0) != 0; ++i) line = station.NextLine(1000);
  ASSERT_EQ(line, "Port name: " + station.linuxLink());

  display = {};
  OpenComPort(display);
  ASSERT_TRUE(display.errors.empty()) << display.errors[0];
  ReadTimeExchange(display, milliseconds(50));
  ASSERT_EQ(display.replyLines.size(), 1u);
  EXPECT_TRUE(std::regex_match(display.replyLines[0], kStationTime));
}

// Windows programs name a port in the device namespace (the only way to
// COM10 and above), or by its bare name with or without a colon: each
// spelling opens the port, set up as COMn, and reads the station.
TEST_F(OpenComPortTest, EverySpellingOfAComPortOpensItAndReadsTheStation) {
  Simulator pooled;
  Simulator single(ORVIK_SINGLE_DIGIT_PORT, {});
  const std::string five = single.port();
  const std::string names[] = {"\\\\.\\" + pooled.port(),
                               "\\\\?\\" + pooled.port(),
                               pooled.port() + ":",
                               pooled.port(),
                               "\\\\.\\" + five,
                               five + ":",
                               five};
  for (const std::string& name : names) {
    display = {};
    ComName = name;
    OpenComPort(display);
    ASSERT_TRUE(display.errors.empty()) << name << ": " << display.errors[0];
    EXPECT_EQ(display.panels[1], "9600") << name;
    ReadTimeExchange(display, milliseconds(50));
    ASSERT_EQ(display.replyLines.size(), 1u) << name;
    EXPECT_TRUE(std::regex_match(display.replyLines[0], kStationTime)) << name << ": " << display.replyLines[0];
  }
}

}  // namespace
}  // namespace orvik
