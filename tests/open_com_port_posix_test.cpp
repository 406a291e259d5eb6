// OpenComPort and the port close on POSIX, with the display recorded:
// names that open nothing, and the close before any port was chosen.

#include <fcntl.h>
#include <gtest/gtest.h>

#include "station/OpenComPort.h"
#include "station/SharedState.h"
#include "tests/support/ExpectedTexts.h"
#include "tests/support/FreshSharedState.h"
#include "tests/support/PortHolder.h"
#include "tests/support/PtyPair.h"
#include "tests/support/RecordingDisplay.h"

namespace orvik {
namespace {

using testing::kNotFound;
using testing::PortHolder;
using testing::PtyPair;
using testing::RecordingDisplay;

using OpenComPortTest = testing::RecordedLink;

// Each failure is also kept as a kind, with the port's own, beside the
// text shown.
TEST_F(OpenComPortTest, PortsThatDoNotOpenReportTheNameAndNeFound) {
  PtyPair held;
  PortHolder holder(held.port());
  const struct {
    std::string name;
    PortFailure failure;
  } cases[] = {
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
  const std::vector<std::string> expected = {"panel 0: COM?",
                                             "panel 1: ", "error: /dev/orvik-no-such-port" + kNotFound};
  EXPECT_EQ(display.events, expected);
}

TEST_F(OpenComPortTest, TheCloseBeforeAnyPortWasChosenClosesNothing) {
  const int stdinFlags = fcntl(0, F_GETFD);
  CloseComPort();  // handle 0, which is standard input's descriptor
  EXPECT_EQ(ComHandle, NoPortHandle);
  EXPECT_EQ(fcntl(0, F_GETFD), stdinFlags);
}

}  // namespace
}  // namespace orvik
