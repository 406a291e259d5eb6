// OpenComPort and the port close, with the display recorded.

#include <fcntl.h>
#include <gtest/gtest.h>

#include "station/OpenComPort.h"
#include "station/SharedState.h"
#include "tests/support/PortHolder.h"
#include "tests/support/PtyPair.h"
#include "tests/support/ExpectedTexts.h"
#include "tests/support/RecordingDisplay.h"

namespace orvik {
namespace {

using testing::OtherProcessCanLock;
using testing::PortHolder;
using testing::PtyPair;
using testing::kNotFound;
using testing::RecordingDisplay;

const std::string kModeSuffix = ": baud=9600 parity=N data=8 stop=1";

class OpenComPortTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetSharedState(); }
  void TearDown() override { ResetSharedState(); }
  RecordingDisplay display;
};

TEST_F(OpenComPortTest, AFreePortOpensAt9600WithTheStationTimeouts) {
  PtyPair pty;
  ComName = pty.port();
  OpenComPort(display);

  EXPECT_TRUE(display.errors.empty());
  EXPECT_NE(ComHandle, InvalidPortHandle);
  EXPECT_NE(ComHandle, NoPortHandle);
  EXPECT_EQ(display.panels[0], pty.port());
  EXPECT_EQ(display.panels[1], "9600");
  EXPECT_EQ(WorkText, pty.port() + kModeSuffix);
  EXPECT_EQ(ComSettings.BaudRate, 9600u);
  EXPECT_EQ(ComTimeouts, (PortTimeouts{10, 1, 2000, 1, 10}));
  EXPECT_FALSE(OtherProcessCanLock(pty.port())) << "the port is held";
}

// Each failure is also kept as a kind, with the port's own, beside the
// text shown.
TEST_F(OpenComPortTest, PortsThatDoNotOpenReportTheNameAndNeFound) {
  PtyPair held;
  PortHolder holder(held.port());
  const struct {
    std::string name;
    PortFailure failure;
  } cases[] = {
      {"/dev/orvik-no-such-port", PortFailure::NotFound},
      {"", PortFailure::BadName},
      {"COM?", PortFailure::BadName},
      {held.port(), PortFailure::Busy},
  };
  for (const auto& [name, failure] : cases) {
    RecordingDisplay shown;
    ComName = name;
    OpenComPort(shown);
    EXPECT_EQ(ComHandle, InvalidPortHandle) << name;
    EXPECT_EQ(LastLinkOutcome.Failure, LinkFailure::PortNotOpened) << name;
    EXPECT_EQ(LastLinkOutcome.Port.Failure, failure) << name;
    ASSERT_EQ(shown.errors.size(), 1u) << name;
    EXPECT_EQ(shown.errors[0], name + kNotFound);
    EXPECT_EQ(WorkText, name + kNotFound);
    EXPECT_EQ(shown.panels[0], "COM?");
    EXPECT_EQ(shown.panels[1], "");
  }
}

TEST_F(OpenComPortTest, PanelsAreResetBeforeAFailedOpenIsReported) {
  PtyPair pty;
  ComName = pty.port();
  OpenComPort(display);
  ASSERT_EQ(display.panels[1], "9600");

  display.events.clear();
  ComName = "/dev/orvik-no-such-port";
  OpenComPort(display);
  const std::vector<std::string> expected = {"panel 0: COM?", "panel 1: ", "error: /dev/orvik-no-such-port" + kNotFound};
  EXPECT_EQ(display.events, expected);
}

TEST_F(OpenComPortTest, ChoosingTheSamePortAgainOpensIt) {
  PtyPair pty;
  ComName = pty.port();
  OpenComPort(display);
  const PortHandle first = ComHandle;
  OpenComPort(display);
  EXPECT_TRUE(display.errors.empty());
  EXPECT_NE(ComHandle, InvalidPortHandle);
  EXPECT_NE(ComHandle, first);
  EXPECT_EQ(display.panels[0], pty.port());
}

TEST_F(OpenComPortTest, ANewChoiceReleasesThePortHeldBefore) {
  PtyPair a, b;
  ComName = a.port();
  OpenComPort(display);
  ComName = b.port();
  OpenComPort(display);
  EXPECT_TRUE(OtherProcessCanLock(a.port()));
  EXPECT_FALSE(OtherProcessCanLock(b.port()));
}

TEST_F(OpenComPortTest, TheCloseReleasesThePortAndIgnoresNoHandle) {
  const int stdinFlags = fcntl(0, F_GETFD);
  CloseComPort();  // before any port was chosen: handle 0
  EXPECT_EQ(ComHandle, NoPortHandle);
  EXPECT_EQ(fcntl(0, F_GETFD), stdinFlags);

  PtyPair pty;
  ComName = pty.port();
  OpenComPort(display);
  CloseComPort();
  EXPECT_TRUE(OtherProcessCanLock(pty.port()));
}

}  // namespace
}  // namespace orvik
