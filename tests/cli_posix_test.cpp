// setorvik-cli and a port that another program holds, on POSIX.

#include <gtest/gtest.h>

#include "tests/support/PortHolder.h"
#include "tests/support/Process.h"
#include "tests/support/PtyPair.h"

namespace orvik {
namespace {

TEST(Cli, APortThatAnotherProgramHoldsIsNamedSo) {
  testing::PtyPair held;
  testing::PortHolder holder(held.port());
  const testing::ProcessResult run = testing::RunProcess({SETORVIK_CLI_PATH, "--port", held.port(), "read"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, held.port() + " не найден\nsetorvik-cli: " + held.port() + ": another program holds the port\n");
  EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace orvik
