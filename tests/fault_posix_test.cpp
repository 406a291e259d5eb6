// Bad port names on POSIX, and a station coming back on its link.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>

#include "station/OpenComPort.h"
#include "station/SharedState.h"
#include "station/StationExchange.h"
#include "tests/support/ExpectedTexts.h"
#include "tests/support/OpensNothing.h"
#include "tests/support/RecordingDisplay.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/Simulator.h"
#include "tests/support/StationLine.h"

namespace orvik {
namespace {

using testing::kComBroken;
using testing::kShortPause;
using testing::kStationTime;
using testing::RecordingDisplay;
using testing::Simulator;
namespace fs = std::filesystem;

class PosixFaults : public ::testing::Test {
 protected:
  void SetUp() override { ResetSharedState(); }
  void TearDown() override { ResetSharedState(); }

  void Connect(Simulator& station) {
    ComName = station.port();
    OpenComPort(display);
    ASSERT_TRUE(display.errors.empty()) << display.errors[0];
    display = {};
  }

  const testing::ScratchFolder scratch{"orvik-faults"};
  RecordingDisplay display;
};

TEST_F(PosixFaults, BadPortNamesFailCleanlyAndNothingIsWritten) {
  const fs::path file = scratch / "file";
  testing::WriteTextFile(file, "");
  const fs::path link = scratch / "link-to-file";
  fs::create_symlink(file, link);

  // Those that open nothing on every system are open_com_port_test.cpp's.
  const std::string names[] = {
      "COM999",
      link.string(),
      "/dev/" + std::string(10000, 'a'),
      "COM 1",
      " /dev/null",
      "\xCF\xEE\xF0\xF2",  // CP1251 letters
      "/dev/\xCF\xEE\xF0\xF2",
      "..",
      "/dev/../dev/null",
      (scratch / ".." / scratch.path().filename().string() / "file").string(),
  };
  for (const std::string& name : names) testing::ExpectOpensNothing(name);
  EXPECT_EQ(fs::file_size(file), 0u) << "no frame went into the file";
}

TEST_F(PosixFaults, AStationThatComesBackOpensAgainWithANewOk) {
  const std::string link = (scratch / "station").string();
  Simulator station({"--hangup", "--link", link});
  ASSERT_EQ(station.port(), link);
  Connect(station);

  ReadTimeExchange(display, kShortPause);
  EXPECT_EQ(display.errors, std::vector<std::string>{kComBroken});

  // The simulator says so when its line is back.
  std::string line;
  for (int i = 0; i < 10 && line.rfind("Port name: ", 0) != 0; ++i) line = station.NextLine(1000);
  ASSERT_EQ(line, "Port name: " + link);

  display = {};
  OpenComPort(display);
  ASSERT_TRUE(display.errors.empty()) << display.errors[0];
  ReadTimeExchange(display, kShortPause);
  ASSERT_EQ(display.replyLines.size(), 1u);
  EXPECT_TRUE(std::regex_match(display.replyLines[0], kStationTime));
}

}  // namespace
}  // namespace orvik
