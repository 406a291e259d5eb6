// setorvik-cli and a port that another program holds, on POSIX.

#include <gtest/gtest.h>

#include "cli/ScheduleMessages.h"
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

// The daily setting on Linux is the systemd timer's: the commands that keep
// one in Windows' Task Scheduler say so, as a usage error.
TEST(Cli, ScheduleCommandsPointToTheSystemdTimer) {
  for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
           {"schedule", "--port", "/dev/ttyUSB0"}, {"schedule", "--list"}, {"unschedule", "--all"}}) {
    std::vector<std::string> argv = {SETORVIK_CLI_PATH};
    argv.insert(argv.end(), words.begin(), words.end());
    const testing::ProcessResult run = testing::RunProcess(argv);
    EXPECT_EQ(run.exitStatus, 2) << words[0];
    EXPECT_EQ(run.err, std::string("setorvik-cli: ") + kScheduleOnLinux + "\n");
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
}  // namespace orvik
