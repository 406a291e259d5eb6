// Bad port names, a misbehaving station, and a long run of exchanges.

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
#include "tests/support/RecordingDisplay.h"
#include "tests/support/Simulator.h"

namespace orvik {
namespace {

using testing::kNotFound;
using testing::kComBroken;
using testing::RecordingDisplay;
using testing::Simulator;
using std::chrono::milliseconds;
namespace fs = std::filesystem;

constexpr milliseconds kShortPause{50};
const std::regex kStationTime(R"(\d\d:\d\d:\d\d \d\d\.\d\d\.\d{4} [A-Z][a-z])");

class Faults : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSharedState();
    scratch = fs::temp_directory_path() / ("orvik-faults-" + std::to_string(getpid()));
    fs::create_directories(scratch);
  }
  void TearDown() override {
    ResetSharedState();
    fs::remove_all(scratch);
  }

  void Connect(Simulator& station) {
    ComName = station.port();
    OpenComPort(display);
    ASSERT_TRUE(display.errors.empty()) << display.errors[0];
    display = {};
  }

  fs::path scratch;
  RecordingDisplay display;
};

TEST_F(Faults, BadPortNamesFailCleanlyAndNothingIsWritten) {
  const fs::path file = scratch / "file";
  std::ofstream(file).close();
  const fs::path link = scratch / "link-to-file";
  fs::create_symlink(file, link);

  const std::string names[] = {
      "",
      "COM?",
      "COM0",
      "COM999",
      scratch.string(),
      file.string(),
      link.string(),
      "/dev/null",
      "/dev/" + std::string(10000, 'a'),
      std::string(10000, 'x'),
      "COM 1",
      " /dev/null",
      "\xCF\xEE\xF0\xF2",  // CP1251 letters
      "/dev/\xCF\xEE\xF0\xF2",
      "..",
      "/dev/../dev/null",
      (scratch / ".." / scratch.filename() / "file").string(),
  };
  for (const std::string& name : names) {
    RecordingDisplay shown;
    ComName = name;
    OpenComPort(shown);
    EXPECT_EQ(ComHandle, InvalidPortHandle) << name.substr(0, 40);
    EXPECT_EQ(shown.errors, std::vector<std::string>{name + kNotFound}) << name.substr(0, 40);
    // The set-time exchange sends its frame whatever the handle holds.
    SetTimeExchange(shown, milliseconds(0));
    EXPECT_EQ(shown.errors.back(), kComBroken);
  }
  EXPECT_EQ(fs::file_size(file), 0u) << "no frame went into the file";
}

TEST_F(Faults, AFloodOfNoiseShowsNoMoreThanAReplyAndTheNextExchangeWorks) {
  // 10,000 bytes wait in the line when it is opened, and 10,000 more come
  // with the first reply.
  for (const bool setFirst : {true, false}) {
    SCOPED_TRACE(setFirst ? "set-time first" : "read-time first");
    ResetSharedState();
    Simulator station({"--flood", "10000"});
    Connect(station);
    if (setFirst) SetTimeExchange(display, kShortPause);
    else ReadTimeExchange(display, kShortPause);
    ASSERT_TRUE(display.errors.empty()) << display.errors[0];
    EXPECT_EQ(WorkText.size(), setFirst ? 2u : 22u);

    display = {};
    ReadTimeExchange(display, kShortPause);
    ASSERT_EQ(display.replyLines.size(), 1u) << (display.errors.empty() ? "" : display.errors[0]);
    EXPECT_TRUE(std::regex_match(display.replyLines[0], kStationTime)) << ::testing::PrintToString(display.replyLines[0]);
  }
}

TEST_F(Faults, EveryByteValueArrivesAsItWasSent) {
  for (int first = 0; first < 256; first += 22) {
    std::string reply;
    char hex[3];
    for (int i = 0; i < 24; ++i) {
      std::snprintf(hex, sizeof hex, "%02X", (first + i) % 256);
      reply += hex;
    }
    ResetSharedState();
    Simulator station({"--read-reply", reply});
    Connect(station);
    ReadTimeExchange(display, kShortPause);
    ASSERT_TRUE(display.errors.empty());
    std::string expected;
    for (int i = 0; i < 22; ++i) expected += static_cast<char>((first + i) % 256);
    EXPECT_EQ(WorkText, expected) << "from byte " << first;
  }
}

TEST_F(Faults, AHangUpInTheMiddleOfAReplyBreaksTheLine) {
  for (const bool readTime : {true, false}) {
    ResetSharedState();
    display = {};
    Simulator station({"--hangup", "--partial", "1"});
    Connect(station);
    if (readTime) ReadTimeExchange(display, kShortPause);
    else SetTimeExchange(display, kShortPause);
    EXPECT_EQ(display.errors, std::vector<std::string>{kComBroken}) << readTime;
  }
}

TEST_F(Faults, AStationThatComesBackOpensAgainWithANewOk) {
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

std::size_t OpenDescriptors() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{}));
}

long ResidentKiB() {
  long pages = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

TEST_F(Faults, AThousandExchangesLeakNeitherDescriptorsNorMemory) {
  Simulator station;
  Connect(station);
  const auto round = [&](int exchanges) {
    for (int i = 0; i < exchanges; ++i) {
      if (i % 100 == 99) OpenComPort(display);  // a new "Ok" now and then
      if (i % 2 == 0) SetTimeExchange(display, milliseconds(1));
      else ReadTimeExchange(display, milliseconds(1));
    }
  };
  round(100);  // warm up: allocations that are made once
  const std::size_t descriptors = OpenDescriptors();
  const long memory = ResidentKiB();
  display = {};

  round(1000);
  EXPECT_TRUE(display.errors.empty()) << display.errors.size() << " errors, the first: " << display.errors[0];
  EXPECT_EQ(OpenDescriptors(), descriptors);
  EXPECT_LT(ResidentKiB() - memory, 1024) << "KiB grown over 1,000 exchanges";
}

}  // namespace
}  // namespace orvik
