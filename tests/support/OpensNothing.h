#pragma once
// A name that opens no port: OpenComPort reports it with " не найден",
// keeps no handle and the failure's kind (when the test knows which), and
// resets the port's panels; a set-time exchange after it, which sends its
// frame whatever the handle holds, reports the broken line.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "station/OpenComPort.h"
#include "station/SharedState.h"
#include "station/StationExchange.h"
#include "tests/support/ExpectedTexts.h"
#include "tests/support/RecordingDisplay.h"

namespace orvik::testing {

inline void ExpectOpensNothing(const std::string& name, std::optional<PortFailure> failure = std::nullopt) {
  const std::string shownName = name.substr(0, 40);
  RecordingDisplay shown;
  ComName = name;
  OpenComPort(shown);
  EXPECT_EQ(ComHandle, InvalidPortHandle) << shownName;
  EXPECT_EQ(LastLinkOutcome.Failure, LinkFailure::PortNotOpened) << shownName;
  if (failure) EXPECT_EQ(LastLinkOutcome.Port.Failure, *failure) << shownName;
  EXPECT_EQ(shown.errors, std::vector<std::string>{name + kNotFound}) << shownName;
  EXPECT_EQ(WorkText, name + kNotFound) << shownName;
  EXPECT_EQ(shown.panels[0], "COM?") << shownName;
  EXPECT_EQ(shown.panels[1], "") << shownName;
  SetTimeExchange(shown, std::chrono::milliseconds(0));
  EXPECT_EQ(shown.errors.back(), kComBroken) << shownName;
}

}  // namespace orvik::testing
