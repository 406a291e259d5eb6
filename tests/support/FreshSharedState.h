#pragma once
// Tests of the station link start and end with the shared state as the
// program starts with it, whatever a test before them left there.

#include <gtest/gtest.h>

#include "station/SharedState.h"
#include "tests/support/RecordingDisplay.h"

namespace orvik::testing {

class FreshSharedState : public ::testing::Test {
 protected:
  void SetUp() override { ResetSharedState(); }
  void TearDown() override { ResetSharedState(); }
};

// The same, with what the station link shows recorded.
class RecordedLink : public FreshSharedState {
 protected:
  RecordingDisplay display;
};

}  // namespace orvik::testing
