// OpenComPort and the port close, with the display recorded: what every
// system does alike, on a port that nobody holds and on names that open
// none (each system's own in open_com_port_posix_test.cpp,
// open_com_port_win32_test.cpp and fault_posix_test.cpp).

#include <gtest/gtest.h>

#include "station/OpenComPort.h"
#include "station/SharedState.h"
#include "tests/support/FreePort.h"
#include "tests/support/FreshSharedState.h"
#include "tests/support/OpensNothing.h"
#include "tests/support/RefusedNames.h"

namespace orvik {
namespace {

using namespace std::chrono_literals;

using testing::FreePort;
using OpenComPortTest = testing::RecordedLink;

TEST_F(OpenComPortTest, AFreePortOpensAt9600WithTheStationTimeouts) {
  FreePort line;
  ComName = line.port();
  OpenComPort(display);

  EXPECT_TRUE(display.errors.empty());
  EXPECT_NE(ComHandle, InvalidPortHandle);
  EXPECT_NE(ComHandle, NoPortHandle);
  EXPECT_EQ(LastLinkOutcome.Failure, LinkFailure::None);
  EXPECT_EQ(display.panels[0], line.port());
  EXPECT_EQ(display.panels[1], "9600");
  EXPECT_EQ(WorkText, line.port() + ": baud=9600 parity=N data=8 stop=1");
  EXPECT_EQ(ComSettings.BaudRate, 9600u);
  EXPECT_EQ(ComTimeouts, (PortTimeouts{10ms, 1ms, 2000ms, 1ms, 10ms}));
  EXPECT_TRUE(line.Held()) << "the port is held";
}

TEST_F(OpenComPortTest, NamesThatOpenNoPortAreReportedAndGetNothingWritten) {
  const testing::RefusedNames refused;
  for (const testing::RefusedName& row : testing::kRefusedOnEverySystem)
    testing::ExpectOpensNothing(refused.NameOf(row.kind), row.failure);
  for (const std::string& name : testing::kNamesNoSystemOpens) testing::ExpectOpensNothing(name);
  EXPECT_EQ(refused.FileContent(), "") << "no frame went into the file";
}

TEST_F(OpenComPortTest, ChoosingTheSamePortAgainOpensIt) {
  FreePort line;
  ComName = line.port();
  OpenComPort(display);
  const PortHandle first = ComHandle;
  OpenComPort(display);
  EXPECT_TRUE(display.errors.empty());
  EXPECT_NE(ComHandle, InvalidPortHandle);
  EXPECT_NE(ComHandle, first);
  EXPECT_EQ(display.panels[0], line.port());
}

TEST_F(OpenComPortTest, ANewChoiceReleasesThePortHeldBeforeAndTheCloseReleasesTheLast) {
  FreePort a, b;
  ComName = a.port();
  OpenComPort(display);
  ComName = b.port();
  OpenComPort(display);
  EXPECT_TRUE(a.FreeWithin(1000));
  EXPECT_TRUE(b.Held());
  CloseComPort();
  EXPECT_TRUE(b.FreeWithin(1000));
}

}  // namespace
}  // namespace orvik
