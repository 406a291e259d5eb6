// The set-time frame's bytes, and the simulated station's reading of them.

#include <gtest/gtest.h>

#include <array>

#include "station/SetTimeFrame.h"
#include "tools/station_simulator/StationModel.h"

namespace orvik {
namespace {

using Frame = std::array<std::uint8_t, 8>;

TEST(SetTimeFrame, FieldsArePlainBytes) {
  const struct {
    // The year byte is the year less 2000, kept to its low eight bits: 2025 gives 25 (0x19), 1999
    // gives -1 and so 0xFF, the same byte as 2255, and 2256 wraps to 0x00. The last byte is the
    // weekday, from 1 for Monday to 7 for Sunday.
    LocalDateTime when;
    Frame frame;
  } cases[] = {
      {{2025, 3, 7, 14, 5, 9, 870}, {0x44, 0x19, 0x03, 0x07, 0x0E, 0x05, 0x09, 0x05}},  // milliseconds dropped
      {{1999, 12, 31, 23, 59, 59, 999}, {0x44, 0xFF, 0x0C, 0x1F, 0x17, 0x3B, 0x3B, 0x05}},
      {{2000, 1, 2, 0, 0, 0, 0}, {0x44, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x07}},  // a Sunday
      {{2255, 6, 2, 12, 30, 0, 0}, {0x44, 0xFF, 0x06, 0x02, 0x0C, 0x1E, 0x00, 0x06}},
      {{2256, 1, 1, 0, 0, 0, 0}, {0x44, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x02}},
  };
  for (const auto& c : cases) {
    Frame frame{};
    BuildSetTimeFrame(c.when, frame.data());
    EXPECT_EQ(frame, c.frame) << c.when.Year;
  }
}

using simulator::Command;
using simulator::StationModel;

// Every byte of one call carries the same instant, so no gap can open inside it; a test of gaps
// needs a call for each instant. The model keeps a half-received frame between calls.
std::vector<Command> FeedAll(StationModel& model, const std::vector<std::uint8_t>& bytes,
                             StationModel::Clock::time_point when = StationModel::Clock::now()) {
  std::vector<Command> commands;
  for (const std::uint8_t b : bytes)
    if (auto c = model.Feed(b, when)) commands.push_back(*c);
  return commands;
}

TEST(StationModel, TakesFramesAndReadCommandsAndIgnoresTheRest) {
  StationModel model;
  const auto commands = FeedAll(model, {0x00, 0xFF, 'x', 'R', 0x44, 0x19, 0x03, 0x07, 0x0E, 0x05, 0x09, 0x05, 'R'});
  // Stops the test here on a wrong count, since the indexing below would run past the end.
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[0].kind, Command::ReadTime);
  EXPECT_EQ(commands[1].kind, Command::SetTime);
  EXPECT_EQ(commands[1].time.Year, 2025);
  EXPECT_EQ(commands[1].time.Second, 9);
  EXPECT_EQ(commands[2].kind, Command::ReadTime);
}

TEST(StationModel, AFrameOutOfRangeIsDropped) {
  StationModel model;
  // Month 13, then a good frame: only the good one counts.
  const auto commands = FeedAll(model, {0x44, 0x19, 13, 7, 14, 5, 9, 5, 0x44, 0x19, 3, 7, 14, 5, 9, 5});
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].time.Month, 3);
}

TEST(StationModel, AFrameThatStopsShortDoesNotSwallowTheNextCommand) {
  StationModel model;
  const auto start = StationModel::Clock::now();
  EXPECT_TRUE(FeedAll(model, {0x44, 0x19}, start).empty());
  // One millisecond past the gap, the unfinished frame no longer claims the byte; within it, 'R'
  // could be taken as the third byte, the month. Passing the time in spares the test a sleep.
  const auto later = FeedAll(model, {'R'}, start + StationModel::kFrameGap + std::chrono::milliseconds(1));
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0].kind, Command::ReadTime);
}

}  // namespace
}  // namespace orvik
