// setorvik-cli setting the station simulator's clock on its pseudo-terminal:
// on the second, in a zone, across a change of summer time, only when it
// has drifted, and by a computer clock said to be unsynchronised. The
// simulator logs how far each frame's time was from the true moment its
// last byte was complete.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <regex>
#include <thread>
#include <vector>

#include "tests/support/Environment.h"
#include "tests/support/LateFrames.h"
#include "tests/support/PreciseSaid.h"
#include "tests/support/Process.h"
#include "tests/support/ReadFile.h"
#include "tests/support/Sanitizer.h"
#include "tests/support/Simulator.h"
#include "tests/support/StationLine.h"

namespace orvik {
namespace {

using testing::Environment;
using testing::ExpectDriftWithinWhatItSays;
using testing::kWidestWithinS;
using testing::PreciseFigures;
using testing::PreciseSaid;
using testing::ProcessResult;
using testing::Simulator;

const std::string kPattern = "%H:%M:%S %d.%m.%Y %*";  // how the simulator writes its time
const std::string kTimeLine = testing::kStationTimePattern + "\n";

// Far above what a set on a loaded machine misses by, far below the
// 0 to 1000 ms of a frame sent at an arbitrary moment.
constexpr double kAlignedMs = 25;

ProcessResult Cli(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), SETORVIK_CLI_PATH);
  return testing::RunProcess(arguments);
}

// The drift that a line "station time ..., drift -2.4 s" gives, in seconds.
std::optional<double> DriftSaid(const std::string& out) {
  static const std::regex kDrift(
      R"(station time \d{4}-\d\d-\d\d \d\d:\d\d:\d\d (local time|[A-Za-z_/+-]+), drift ([+-]\d+\.\d) s\n)");
  std::smatch m;
  if (!std::regex_search(out, m, kDrift)) return std::nullopt;
  return std::strtod(m[2].str().c_str(), nullptr);
}

struct SetCase {
  const char* name;
  std::vector<std::string> arguments;  // after --port
  const char* simulatorZone;           // TZ of the simulator, whose zone the station keeps
  const char* computerZone;            // TZ of the command line
  double leastMs, mostMs;              // where the frame's offset must lie
};

void PrintTo(const SetCase& c, std::ostream* os) { *os << c.name; }

class AlignedSet : public ::testing::TestWithParam<SetCase> {};

TEST_P(AlignedSet, TheFrameArrivesAsTheSecondItNames) {
  const SetCase& c = GetParam();
  Environment environment;
  environment.Set("TZ", c.simulatorZone);
  Simulator station;
  environment.Set("TZ", c.computerZone);
  std::vector<std::string> arguments = {"--port", station.port()};
  arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
  const ProcessResult run = Cli(arguments);
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out, "OK\n");
  const testing::LateFramesSaid late = testing::SplitLateFrames(run.err);
  EXPECT_EQ(late.rest, "");
  // A frame said late and made again is followed by the one that counts.
  std::optional<double> offset;
  for (int frame = 0; frame <= late.madeAgain; ++frame) offset = station.NextFrameOffsetMs(1000);
  ASSERT_TRUE(offset) << "no frame logged";
  EXPECT_GE(*offset, c.leastMs);
  EXPECT_LE(*offset, c.mostMs);
}

INSTANTIATE_TEST_SUITE_P(
    Cli, AlignedSet,
    ::testing::Values(
        SetCase{"Aligned", {"set"}, "Europe/Moscow", "Europe/Moscow", -kAlignedMs, kAlignedMs},
        SetCase{"OptionsFirst", {"--retries", "1", "set"}, "Europe/Moscow", "Europe/Moscow", -kAlignedMs, kAlignedMs},
        // At once, the seconds dropped: up to a second and the frame's 8 ms behind.
        SetCase{"NoAlign", {"set", "--no-align"}, "Europe/Moscow", "Europe/Moscow", -1000 - kAlignedMs, 0},
        SetCase{"ZoneUtc", {"set", "--zone", "UTC"}, "UTC", "Asia/Tokyo", -kAlignedMs, kAlignedMs},
        SetCase{"ZoneByName", {"--zone=America/Sao_Paulo", "set"}, "America/Sao_Paulo", "UTC", -kAlignedMs, kAlignedMs},
        // Without --zone the computer's own: a station kept in UTC is set nine hours ahead.
        SetCase{"LocalTimeByDefault", {"set"}, "UTC", "Asia/Tokyo", 9 * 3600e3 - kAlignedMs, 9 * 3600e3 + kAlignedMs}),
    [](const auto& info) { return std::string(info.param.name); });

// The simulator and the command line both on a clock moved to just before
// or just after a change of summer time, under libfaketime (the offset of
// both from the true time the same, so the frame's offset still shows).
struct ChangeCase {
  const char* name;
  std::time_t fakeUtc;       // where the faked clock stands when the case starts
  bool byZoneOption;         // --zone Europe/Berlin; otherwise the computer's TZ is Berlin's
  const char* stationClock;  // what the simulator's clock shows after the set
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class SummerTimeChange : public ::testing::TestWithParam<ChangeCase> {};

// libfaketime and AddressSanitizer both wrap the clock's calls: a program
// built with the sanitizer may hang as it starts under libfaketime, which
// finds its clock_gettime called again before it has set itself up.

TEST_P(SummerTimeChange, TheFrameCarriesTheZonesTimeAndWeekday) {
  if (testing::kBuiltWithAddressSanitizer)
    GTEST_SKIP() << "libfaketime cannot run a program built with AddressSanitizer";
  const ChangeCase& c = GetParam();
  Environment environment;
  const char* preloaded = std::getenv("LD_PRELOAD");
  environment.Set("LD_PRELOAD", std::string(ORVIK_FAKETIME_LIBRARY) + (preloaded ? std::string(":") + preloaded : ""));
  const long long shift = c.fakeUtc - std::time(nullptr);
  environment.Set("FAKETIME", (shift < 0 ? "" : "+") + std::to_string(shift));
  environment.Set("FAKETIME_DONT_FAKE_MONOTONIC", "1");
  environment.Set("FAKETIME_NO_CACHE", "1");
  environment.Set("TZ", "Europe/Berlin");
  Simulator station;
  std::vector<std::string> arguments = {"--port", station.port(), "set"};
  if (c.byZoneOption) {
    environment.Set("TZ", "UTC");
    arguments.insert(arguments.end(), {"--zone", "Europe/Berlin"});
  }
  const ProcessResult run = Cli(arguments);
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out, "OK\n");

  std::string frameLine;
  for (std::string line; (line = station.NextLine(1000)) != "";)
    if (line.rfind("set-time frame", 0) == 0) frameLine = line;
  static const std::regex kFrame(R"(set-time frame .*: station clock now (.*), frame off by ([+-]\d+\.\d\d) ms)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(frameLine, m, kFrame)) << frameLine;
  EXPECT_TRUE(std::regex_match(m[1].str(), std::regex(c.stationClock))) << m[1];
  EXPECT_LE(std::fabs(std::strtod(m[2].str().c_str(), nullptr)), kAlignedMs) << frameLine;
}

// Berlin goes from +1 h to +2 h at 01:00 UTC on 29 March 2026, a Sunday,
// and back at 01:00 UTC on 25 October 2026, a Sunday too.
constexpr std::time_t kSpringChange = 1774746000;
constexpr std::time_t kAutumnChange = 1792890000;

INSTANTIATE_TEST_SUITE_P(
    Cli, SummerTimeChange,
    ::testing::Values(ChangeCase{"BeforeSpring", kSpringChange - 5, false, R"(01:59:5\d 29\.03\.2026 Su)"},
                      ChangeCase{"AfterSpring", kSpringChange + 2, false, R"(03:00:0\d 29\.03\.2026 Su)"},
                      ChangeCase{"BeforeAutumn", kAutumnChange - 5, true, R"(02:59:5\d 25\.10\.2026 Su)"},
                      ChangeCase{"AfterAutumn", kAutumnChange + 2, true, R"(02:00:0\d 25\.10\.2026 Su)"},
                      // Just before midnight UTC, Berlin is already on the next day, a Tuesday.
                      ChangeCase{"NextDayInTheZone", 1793059197, true, R"(00:59:5\d 27\.10\.2026 Tu)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CliClock, AZoneTheSystemDoesNotKnowIsAUsageError) {
  const ProcessResult run = Cli({"--port", "/dev/orvik-no-such-port", "set", "--zone", "Mars/Olympus_Mons"});
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_EQ(run.err.rfind("setorvik-cli: --zone: this system knows no time zone named \"Mars/Olympus_Mons\"\n", 0), 0u)
      << run.err;
  EXPECT_EQ(run.out, "");
}

TEST(CliClock, ReadSaysHowFarTheStationHasDrifted) {
  Simulator station({"--drift", "-2.4"});
  const ProcessResult run = Cli({"--port", station.port(), "read", "--reply-format", kPattern});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_TRUE(std::regex_match(run.out, std::regex(kTimeLine + "station time .*, drift -\\d\\.\\d s\n"))) << run.out;
  const std::optional<double> drift = DriftSaid(run.out);
  ASSERT_TRUE(drift) << run.out;
  // The station shows whole seconds: the drift is known within half of one.
  EXPECT_NEAR(*drift, -2.4, 0.55);
}

TEST(CliClock, AReplyThatDoesNotMatchThePatternIsSaidPlainlyAndFails) {
  // "12-34-56" and an escape character, CR LF.
  Simulator station({"--read-reply", "31322D33342D35361B0D0A"});
  const ProcessResult run = Cli({"--port", station.port(), "--reply-format", kPattern, "read"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, "setorvik-cli: " + station.port() +
                         ": the station's reply \"12-34-56\\x1b\\x0d\\x0a\" does not match --reply-format \"" +
                         kPattern + "\": at character 3 it wanted \":\"\n");
}

struct MaxDriftCase {
  const char* name;
  const char* stationDrift;
  const char* said;
  bool set;
};

void PrintTo(const MaxDriftCase& c, std::ostream* os) { *os << c.name; }

class MaxDrift : public ::testing::TestWithParam<MaxDriftCase> {};

TEST_P(MaxDrift, SetsOnlyAStationThatDriftedFurther) {
  const MaxDriftCase& c = GetParam();
  Simulator station({"--drift", c.stationDrift});
  const ProcessResult run = Cli({"--port", station.port(), "set", "--max-drift", "2", "--reply-format", kPattern});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_NE(run.out.find(std::string(c.said) + "\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("OK\n") != std::string::npos, c.set) << run.out;
  std::optional<double> offset = station.NextFrameOffsetMs(c.set ? 1000 : 200);
  EXPECT_EQ(offset.has_value(), c.set);
  if (offset) {
    EXPECT_LE(std::fabs(*offset), kAlignedMs);
  }
}

INSTANTIATE_TEST_SUITE_P(Cli, MaxDrift,
                         ::testing::Values(MaxDriftCase{"Beyond", "-5", "drift beyond 2 s: setting the clock", true},
                                           MaxDriftCase{"Ahead", "7.5", "drift beyond 2 s: setting the clock", true},
                                           MaxDriftCase{"Within", "0.8", "drift within 2 s: the clock is left as it is",
                                                        false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CliClock, VerifyWithAPatternSaysTheDriftLeftAfterTheSet) {
  Simulator station({"--drift", "-30"});
  const ProcessResult run = Cli({"--port", station.port(), "set", "--verify", "--reply-format", kPattern});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_TRUE(std::regex_match(run.out, std::regex("OK\n" + kTimeLine + "station time .*\n"))) << run.out;
  const std::optional<double> drift = DriftSaid(run.out);
  ASSERT_TRUE(drift) << run.out;
  EXPECT_LE(std::fabs(*drift), 0.55);
}

struct UnsynchronisedCase {
  const char* name;
  std::vector<std::string> arguments;
  int exitStatus;
  const char* err;
  bool set;
};

void PrintTo(const UnsynchronisedCase& c, std::ostream* os) { *os << c.name; }

class UnsynchronisedClock : public ::testing::TestWithParam<UnsynchronisedCase> {};

TEST_P(UnsynchronisedClock, IsSaidAndWithRequireSyncedRefused) {
  const UnsynchronisedCase& c = GetParam();
  Environment environment;
  environment.Set("ORVIK_TEST_KERNEL_CLOCK", "unsynchronised");
  Simulator station;
  std::vector<std::string> arguments = {"--port", station.port()};
  arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
  const ProcessResult run = Cli(arguments);
  EXPECT_EQ(run.exitStatus, c.exitStatus);
  EXPECT_EQ(run.err, c.err);
  EXPECT_EQ(station.NextFrameOffsetMs(c.set ? 1000 : 200).has_value(), c.set);
}

INSTANTIATE_TEST_SUITE_P(
    Cli, UnsynchronisedClock,
    ::testing::Values(
        UnsynchronisedCase{"Warned",
                           {"set"},
                           0,
                           "setorvik-cli: the computer's clock is not synchronised (the kernel says no time service "
                           "keeps it); setting the station by it all the same\n",
                           true},
        UnsynchronisedCase{"Refused",
                           {"set", "--require-synced"},
                           1,
                           "setorvik-cli: the computer's clock is not synchronised (the kernel says no time service "
                           "keeps it); --require-synced: the station's clock is not set\n",
                           false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The precise drift ----------------------------------------------------

TEST(CliPrecise, ReadMeasuresTheTrueOffsetWithinWhatItSays) {
  for (const char* drift : {"-2.347", "0.5005"}) {
    Simulator station({"--drift", drift, "--rate", "-23"});
    const ProcessResult run = Cli({"--port", station.port(), "read", "--reply-format", kPattern, "--precise"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_TRUE(std::regex_search(run.out, std::regex("^" + kTimeLine))) << "the first reply as a read shows it";
    const std::optional<PreciseSaid> said = ExpectDriftWithinWhatItSays(run.out, station, 0);
    if (said) {
      EXPECT_LE(said->seconds, 8) << run.out;
    }
  }
}

// What one precise read said against the offset the simulator logged.
struct Judged {
  std::string simulator;  // its options, for the message
  std::string out, err;
  std::optional<PreciseSaid> said;
  std::optional<double> truth;
};

// Runs each simulator's options through a precise read (`set --verify`
// when `landed`), four at a time; the truth is the offset logged at the
// last read, or, after a set, where the frame put the clock: how far the
// frame was off, less the time the station took to take it.
std::vector<Judged> JudgedRuns(const std::vector<std::vector<std::string>>& simulators, bool landed,
                               double takeDelayMs = 0) {
  std::vector<Judged> judged(simulators.size());
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> lanes;
  for (int lane = 0; lane < 4; ++lane)
    lanes.emplace_back([&] {
      for (std::size_t i; (i = next++) < simulators.size();) {
        Judged& j = judged[i];
        for (const std::string& option : simulators[i]) j.simulator += option + " ";
        Simulator station(simulators[i]);
        const ProcessResult run =
            landed ? Cli({"--port", station.port(), "set", "--verify", "--reply-format", kPattern, "--precise"})
                   : Cli({"--port", station.port(), "read", "--reply-format", kPattern, "--precise"});
        j.out = run.out, j.err = run.err;
        j.said = PreciseFigures(run.out, landed);
        if (!landed) {
          j.truth = testing::LastTrueOffset(station);
        } else if (const std::optional<double> off = station.NextFrameOffsetMs(2000)) {
          j.truth = (*off - takeDelayMs) / 1000;
        }
      }
    });
  for (std::thread& lane : lanes) lane.join();
  return judged;
}

void ExpectTheTruthWithin(const std::vector<Judged>& runs) {
  int outside = 0;
  for (const Judged& j : runs) {
    EXPECT_TRUE(j.said) << j.simulator << ": " << j.out << j.err;
    EXPECT_TRUE(j.truth) << j.simulator << ": nothing logged";
    if (!j.said || !j.truth) continue;
    EXPECT_LE(j.said->within, kWidestWithinS) << j.simulator << ": " << j.out;
    if (std::fabs(j.said->value - *j.truth) > j.said->within + 1e-9) {
      ++outside;
      ADD_FAILURE() << j.simulator << ": said " << j.said->value << " ± " << j.said->within << ", the truth "
                    << *j.truth << "\n"
                    << j.out;
    }
  }
  EXPECT_EQ(outside, 0) << "of " << runs.size() << " runs";
}

// Offsets spread over +-3 s, each read once: the truth the simulator logged
// lies within the ± printed, the command's byte and the moment the station
// reads its clock, which lie on one side, included.
TEST(CliPrecise, TheTrueOffsetLiesWithinTheSaidUncertaintyInEveryRun) {
  std::vector<std::vector<std::string>> simulators;
  for (int i = 0; i < 24; ++i) simulators.push_back({"--drift", std::to_string(-3.0 + 6.0 * i / 23 + 0.000321 * i)});
  ExpectTheTruthWithin(JudgedRuns(simulators, false));
}

// A station that replies late, always by the same time: its commands are
// spaced by what its first reply took, so that each reply is its own
// command's, and the reply is waited for as a plain read waits.
TEST(CliPrecise, AStationThatRepliesLateIsMeasuredAsAPlainReadReadsIt) {
  std::vector<std::vector<std::string>> simulators;
  for (const char* delay : {"40", "150", "400"})
    for (const char* drift : {"-1.2345", "0.0001", "2.71828"})
      simulators.push_back({"--delay", delay, "--drift", drift});
  const std::vector<Judged> runs = JudgedRuns(simulators, false);
  for (const Judged& j : runs) {
    EXPECT_EQ(j.err, "") << j.simulator;
    EXPECT_TRUE(std::regex_search(j.out, std::regex("^" + kTimeLine))) << j.simulator << ": " << j.out;
    if (j.said) {
      EXPECT_LE(j.said->seconds, 15) << j.simulator << ": " << j.out;
    }
  }
  ExpectTheTruthWithin(runs);
}

// After an aligned set the clock sits on the second the tool aims at: where
// the set landed, as the check says it, holds what the station logged of
// its frame and the time it took to take it.
TEST(CliPrecise, WhereASetLandedIsWithinWhatTheCheckSays) {
  for (const char* takeDelay : {"0", "7.3", "20"}) {
    std::vector<std::vector<std::string>> simulators;
    for (const char* drift : {"-3", "0.4", "1.7", "-0.25"})
      simulators.push_back({"--drift", drift, "--take-delay", takeDelay});
    ExpectTheTruthWithin(JudgedRuns(simulators, true, std::stod(takeDelay)));
  }
}

TEST(CliPrecise, JsonCarriesTheDriftAndItsUncertainty) {
  Simulator station({"--drift", "1.25"});
  const ProcessResult run = Cli({"--port", station.port(), "--json", "read", "--reply-format", kPattern, "--precise"});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  static const std::regex kFields(R"("drift_seconds":([-0-9.e]+),"drift_uncertainty_seconds":([-0-9.e]+),)"
                                  R"("precise_reads":(\d+),"precise_took_seconds":([-0-9.e]+))");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(run.out, m, kFields)) << run.out;
  EXPECT_NEAR(std::stod(m[1]), 1.25, std::stod(m[2]));
  EXPECT_LE(std::stod(m[2]), kWidestWithinS);
  // A local port has no network leg to leave out.
  EXPECT_EQ(run.out.find("network_leg"), std::string::npos) << run.out;
  // The reply shown is the first read's, its bytes all 24 that came.
  static const std::regex kReply(R"re("replies":\[\{"text":"[^"]{22}","hex":"[0-9A-F]{44}0D0A"\}\])re");
  EXPECT_TRUE(std::regex_search(run.out, kReply)) << run.out;
}

// On a real station this shows its own delay in taking the frame.
TEST(CliPrecise, VerifyAfterASetSaysWhereItLandedTheStationsDelayInTakingTheFrame) {
  Simulator station({"--drift", "-3", "--take-delay", "20"});
  const ProcessResult run = Cli({"--port", station.port(), "set", "--verify", "--reply-format", kPattern, "--precise"});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  const std::optional<PreciseSaid> landed = PreciseFigures(run.out, true);
  ASSERT_TRUE(landed) << run.out;
  EXPECT_NEAR(landed->value, -0.020, 0.005) << run.out;
}

TEST(CliPrecise, MaxDriftDecidesByThePreciseDrift) {
  const struct {
    const char* drift;
    bool set;
  } cases[] = {{"0.120", true}, {"0.020", false}, {"-0.080", true}};
  for (const auto& c : cases) {
    Simulator station({"--drift", c.drift});
    const ProcessResult run =
        Cli({"--port", station.port(), "set", "--max-drift", "0.05", "--reply-format", kPattern, "--precise"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(run.out.find(c.set ? "drift beyond 0.05 s: setting the clock" : "drift within 0.05 s: the clock is left"),
              std::string::npos)
        << c.drift << ": " << run.out;
  }
}

// A station whose answers no one clock keeping its pace could give: one that
// answers the same time always, one whose clock runs a tenth fast, one
// that takes its time over each read, one that answers what is no time at
// all, and one that sends more than its replies. Each is said, and gives no drift.
TEST(CliPrecise, AStationWhoseAnswersDoNotHoldTogetherGivesNoDrift) {
  const struct {
    const char* name;
    std::vector<std::string> simulator;
    const char* said;
    const char* kind;
  } cases[] = {
      {"frozen",
       {"--read-reply", "31323A30303A30302030352E30332E323033312057650D0A"},
       "the station's clock did not keep its pace between reads",
       "drift_unjudged"},
      {"a tenth fast",
       {"--rate", "100000"},
       "the station's clock did not keep its pace between reads",
       "drift_unjudged"},
      // Its answers would cut the second as well as a steady station's,
      // each about a moment up to 200 ms later than the command's.
      {"replies late by a random 0 to 200 ms, the clock read then",
       {"--delay-jitter", "200"},
       "too unevenly to tell when it read its clock; no drift is given",
       "drift_unjudged"},
      {"nonsense", {"--read-reply", "3F3F3A3F3F0D0A"}, "does not match --reply-format", "reply_unmatched"},
      // A second line behind each reply would leave every later reply taken
      // for the read after its own.
      {"a second reply to each read",
       {"--trailer", "12:00:00 05.03.2031 We\r\n"},
       "beyond its replies",
       "reply_unmatched"},
  };
  for (const auto& c : cases) {
    Simulator station(c.simulator);
    const ProcessResult run = Cli({"--port", station.port(), "read", "--reply-format", kPattern, "--precise"});
    EXPECT_EQ(run.exitStatus, 1) << c.name;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << c.name << ": " << run.err;
    EXPECT_EQ(run.out.find("drift"), std::string::npos) << c.name << ": " << run.out;
    Simulator again(c.simulator);
    const ProcessResult json = Cli({"--port", again.port(), "--json", "read", "--reply-format", kPattern, "--precise"});
    EXPECT_NE(json.out.find(std::string("\"kind\":\"") + c.kind + "\""), std::string::npos)
        << c.name << ": " << json.out;
    EXPECT_EQ(json.out.find("drift_seconds"), std::string::npos) << c.name;
  }
}

// A station gaining 50 ppm, set, then read an hour later in the faked time
// of both the simulator and the command line: the metrics file gives its rate.
TEST(CliPrecise, TwoRunsAnHourApartGiveTheClocksRate) {
  if (testing::kBuiltWithAddressSanitizer)
    GTEST_SKIP() << "libfaketime cannot run a program built with AddressSanitizer";
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("orvik-rate-" + std::to_string(getpid()) + "-" + std::to_string(std::time(nullptr)));
  std::filesystem::create_directories(folder);
  struct Removed {
    std::filesystem::path path;
    ~Removed() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } removed{folder};
  const std::string shift = (folder / "shift").string();
  const auto shiftBy = [&](const char* text) {
    std::FILE* file = std::fopen(shift.c_str(), "w");
    ASSERT_TRUE(file);
    ASSERT_GT(std::fputs(text, file), 0);
    ASSERT_EQ(std::fclose(file), 0);
  };
  shiftBy("+0\n");
  Environment environment;
  const char* preloaded = std::getenv("LD_PRELOAD");
  environment.Set("LD_PRELOAD", std::string(ORVIK_FAKETIME_LIBRARY) + (preloaded ? std::string(":") + preloaded : ""));
  environment.Set("FAKETIME_TIMESTAMP_FILE", shift);
  environment.Set("FAKETIME_DONT_FAKE_MONOTONIC", "1");
  environment.Set("FAKETIME_NO_CACHE", "1");
  Simulator station({"--rate", "50"});
  const std::string metrics = (folder / "setorvik.prom").string();
  const ProcessResult set = Cli({"--port", station.port(), "--metrics-file", metrics, "set", "--verify",
                                 "--reply-format", kPattern, "--precise"});
  ASSERT_EQ(set.exitStatus, 0) << set.err;
  shiftBy("+3600\n");
  const ProcessResult read =
      Cli({"--port", station.port(), "--metrics-file", metrics, "read", "--reply-format", kPattern, "--precise"});
  ASSERT_EQ(read.exitStatus, 0) << read.err;
  const std::string text = testing::ReadFile(metrics);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(\nsetorvik_clock_rate_ratio\{port="[^"]*"\} (\S+)\n)"))) << text;
  EXPECT_NEAR(std::stod(m[1]), 50e-6, 2e-6) << text;
}

}  // namespace
}  // namespace orvik
