// setorvik-cli.exe setting the station simulator's clock on a COM port that
// wine maps to the simulator's line: on the second, at once with
// --no-align, in a zone that Windows names, and the drift read, whole
// seconds and precise. Windows says nothing a program can read on whether
// its clock is synchronised.

#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <regex>

#include "tests/support/LateFrames.h"
#include "tests/support/PreciseSaid.h"
#include "tests/support/Process.h"
#include "tests/support/Simulator.h"

namespace orvik {
namespace {

using testing::ExpectDriftWithinWhatItSays;
using testing::ProcessResult;
using testing::Simulator;

// Far above what a set under wine on a loaded machine misses by, far below
// the 0 to 1000 ms of a frame sent at an arbitrary moment.
constexpr double kAlignedMs = 25;

ProcessResult Cli(const Simulator& station, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {SETORVIK_CLI_PATH, "--port", station.port()});
  return testing::RunProcess(arguments);
}

// The computer's local zone ahead of UTC now, in ms: the simulator reads
// frames in the same local time.
double LocalAheadOfUtcMs() {
  TIME_ZONE_INFORMATION zone{};
  const DWORD which = GetTimeZoneInformation(&zone);
  const LONG bias = zone.Bias + (which == TIME_ZONE_ID_DAYLIGHT ? zone.DaylightBias : zone.StandardBias);
  return -bias * 60e3;
}

struct WineSetCase {
  const char* name;
  std::vector<std::string> arguments;
  double leastMs, mostMs;  // where the frame's offset must lie, less the local zone's lead
  bool inUtc;              // the station kept in UTC, not in the local time that the simulator reads
};

void PrintTo(const WineSetCase& c, std::ostream* os) { *os << c.name; }

class WineSet : public ::testing::TestWithParam<WineSetCase> {};

TEST_P(WineSet, TheFrameArrivesAsTheSecondItNames) {
  const WineSetCase& c = GetParam();
  Simulator station;
  const ProcessResult run = Cli(station, c.arguments);
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out, "OK\n");
  const testing::LateFramesSaid late = testing::SplitLateFrames(run.err);
  EXPECT_EQ(late.rest, "");
  // A frame said late and made again is followed by the one that counts.
  std::optional<double> offset;
  for (int frame = 0; frame <= late.madeAgain; ++frame) offset = station.NextFrameOffsetMs(2000);
  ASSERT_TRUE(offset) << "no frame logged";
  if (c.inUtc) *offset += LocalAheadOfUtcMs();
  EXPECT_GE(*offset, c.leastMs);
  EXPECT_LE(*offset, c.mostMs);
}

INSTANTIATE_TEST_SUITE_P(Cli, WineSet,
                         ::testing::Values(WineSetCase{"Aligned", {"set"}, -kAlignedMs, kAlignedMs, false},
                                           WineSetCase{"NoAlign", {"--no-align", "set"}, -1000 - kAlignedMs, 0, false},
                                           WineSetCase{
                                               "ZoneUtc", {"set", "--zone", "UTC"}, -kAlignedMs, kAlignedMs, true},
                                           // Tokyo keeps +9 h all year.
                                           WineSetCase{"ZoneByWindowsName",
                                                       {"set", "--zone=Tokyo Standard Time"},
                                                       9 * 3600e3 - kAlignedMs,
                                                       9 * 3600e3 + kAlignedMs,
                                                       true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CliClock, AZoneWindowsDoesNotKnowIsAUsageError) {
  Simulator station;
  // A name of the zone database, which Windows does not use.
  const ProcessResult run = Cli(station, {"set", "--zone", "Europe/Berlin"});
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_EQ(run.err.rfind("setorvik-cli: --zone: this system knows no time zone named \"Europe/Berlin\"\n", 0), 0u)
      << run.err;
  EXPECT_FALSE(station.NextFrameOffsetMs(200));
}

TEST(CliClock, RequireSyncedRefusesAsWindowsCannotSay) {
  Simulator station;
  const ProcessResult run = Cli(station, {"set", "--require-synced"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err,
            "setorvik-cli: this system does not say whether its clock is synchronised; --require-synced: the "
            "station's clock is not set\n");
  EXPECT_FALSE(station.NextFrameOffsetMs(200));
}

TEST(CliClock, ReadSaysHowFarTheStationHasDrifted) {
  Simulator station({"--drift", "-2.4"});
  const ProcessResult run = Cli(station, {"read", "--reply-format", "%H:%M:%S %d.%m.%Y %*"});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(run.out, m, std::regex(R"(station time .* local time, drift ([+-]\d+\.\d) s\n$)")))
      << run.out;
  EXPECT_NEAR(std::strtod(m[1].str().c_str(), nullptr), -2.4, 0.55);
}

// Under wine each read's timing passes through wine's own serial layer,
// which the tool cannot see: a few milliseconds on a busy machine.
constexpr double kUnseenUnderWineS = 0.005;

TEST(CliClock, PreciseReadMeasuresTheTrueOffsetWithinWhatItSays) {
  Simulator station({"--drift", "-1.2345"});
  const ProcessResult run = Cli(station, {"read", "--reply-format", "%H:%M:%S %d.%m.%Y %*", "--precise"});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  ExpectDriftWithinWhatItSays(run.out, station, kUnseenUnderWineS);
}

// The replies gathered between the commands under a COM port's own
// time-outs: a station that replies 150 ms late has its commands spaced by
// that, and each reply is its own command's.
TEST(CliClock, PreciseReadOfAStationThatRepliesLate) {
  Simulator station({"--drift", "0.777", "--delay", "150"});
  const ProcessResult run = Cli(station, {"read", "--reply-format", "%H:%M:%S %d.%m.%Y %*", "--precise"});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  ExpectDriftWithinWhatItSays(run.out, station, kUnseenUnderWineS);
}

}  // namespace
}  // namespace orvik
