// The clock's rate fitted over a station's precise readings (keeping/RateFit),
// as a table of histories; the state file that keeps those histories from
// run to run (cli/report/StationState), within its bounds and against a
// file cut short, changed by hand or too large; and the rate's series in
// the metrics file.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "cli/report/StationMetrics.h"
#include "cli/report/StationState.h"
#include "keeping/RateFit.h"
#include "tests/support/ReadFile.h"
#include "tests/support/ScratchFolder.h"

namespace orvik {
namespace {

using namespace std::chrono;
using Instant = system_clock::time_point;
using testing::ScratchFolder;

const Instant kStart = sys_days{year{2026} / 12 / 24} + 21h + 10min + 5s;

ClockEvent Reading(double days, double offsetSeconds, double uncertaintySeconds = 0.004) {
  const auto at = kStart + duration_cast<system_clock::duration>(duration<double>(days * 86400));
  return {ClockEvent::Reading,
          {at, duration_cast<nanoseconds>(duration<double>(offsetSeconds)),
           duration_cast<nanoseconds>(duration<double>(uncertaintySeconds))}};
}

ClockEvent Set(double days) { return {ClockEvent::Set, {kStart + duration_cast<system_clock::duration>(duration<double>(days * 86400)), {}, {}}}; }

constexpr double kPpm = 1e-6;
constexpr double kDay = 86400;

// What the fleet's daily run leaves at `ppm`: each day the reading that
// finds the clock beyond --max-drift (1.2 s off the first day), the set,
// and the reading where it landed (`landed` off); `noise(i)` moves each
// reading within its 4 ms.
std::vector<ClockEvent> DailySets(int days, double ppm, double landed = 0.001, double (*noise)(int) = nullptr) {
  std::vector<ClockEvent> events;
  for (int day = 0; day < days; ++day) {
    const double jitter = noise ? noise(day) : 0;
    events.push_back(Reading(day, day == 0 ? 1.2 : landed + ppm * kPpm * kDay + jitter));
    events.push_back(Set(day + 1e-5));
    events.push_back(Reading(day + 3e-5, landed - jitter));
  }
  return events;
}

// Noise of either sign, within 3.9 ms, the same every run.
double Jitter(int i) { return 0.0039 * std::sin(i * 2.4); }

struct FitCase {
  const char* name;
  std::vector<ClockEvent> events;
  std::optional<double> ppm;  // the true rate; nothing when none may be given
  int samples;
  int steps;
  double mostUncertaintyPpm;  // what an honest bar needs no more than
};

void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }

std::vector<ClockEvent> Steady(int days, double ppm, double (*noise)(int) = nullptr) {
  std::vector<ClockEvent> events;
  for (int day = 0; day < days; ++day) events.push_back(Reading(day, 0.2 + ppm * kPpm * kDay * day + (noise ? noise(day) : 0)));
  return events;
}

// Five days at +37 ppm, then another clock's offset: 0.8 s off the line,
// going on at the same rate from there.
std::vector<ClockEvent> StepInTheMiddle() {
  std::vector<ClockEvent> events = Steady(5, 37);
  for (int day = 5; day < 10; ++day) events.push_back(Reading(day, 1.0 + 37 * kPpm * kDay * day));
  return events;
}

// The fleet's days with a set by hand between days 4 and 5 that nobody told
// of: the reading of day 5 is 1.4 s short of where the line puts it.
std::vector<ClockEvent> SetByHand() {
  std::vector<ClockEvent> events = DailySets(10, 37);
  for (ClockEvent& event : events)
    if (event.kind == ClockEvent::Reading && event.sample.at > kStart + 4.5 * 24h && event.sample.at < kStart + 5.5 * 24h &&
        event.sample.offset > 1s)
      event.sample.offset -= 1400ms;
  return events;
}

class FitOfReadings : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitOfReadings, GivesTheRateWithinWhatItSaysFromTheReadingsSinceTheLastStep) {
  const FitCase& c = GetParam();
  const RateFit fit = FitClockRate(c.events);
  EXPECT_EQ(fit.steps, c.steps);
  EXPECT_EQ(fit.samples, c.samples);
  ASSERT_EQ(fit.rate.has_value(), c.ppm.has_value());
  if (!c.ppm) return;
  EXPECT_NEAR(*fit.rate / kPpm, *c.ppm, fit.uncertainty / kPpm) << "the truth within the bar";
  EXPECT_LE(fit.uncertainty / kPpm, c.mostUncertaintyPpm);
}

INSTANTIATE_TEST_SUITE_P(
    RateFit, FitOfReadings,
    ::testing::Values(
        FitCase{"SteadyRate", Steady(10, 37), 37, 10, 0, 0.02},
        FitCase{"SteadyRateLosing", Steady(10, -23), -23, 10, 0, 0.02},
        // Every day set: the segments between sets share the rate.
        FitCase{"DailySets", DailySets(10, 37), 37, 18, 0, 0.1},
        FitCase{"DailySetsNoisy", DailySets(10, 37, 0.001, Jitter), 37, 18, 0, 0.1},
        FitCase{"NoisyWithinTheirUncertainty", Steady(10, 5, Jitter), 5, 10, 0, 0.05},
        // Only the readings from the step on.
        FitCase{"StepInTheMiddle", StepInTheMiddle(), 37, 5, 1, 0.05},
        FitCase{"SetByHandBetweenRuns", SetByHand(), 37, 8, 1, 0.1},
        FitCase{"NoReadings", {}, std::nullopt, 0, 0, 0},
        FitCase{"OneReading", {Reading(0, 0.1)}, std::nullopt, 0, 0, 0},
        FitCase{"TwoReadingsTooClose", {Reading(0, 0.1), Reading(1.0 / 288, 0.1)}, std::nullopt, 0, 0, 0},
        // A set between every two readings: no segment holds two.
        FitCase{"ASetBetweenEach", {Reading(0, 0.1), Set(0.1), Reading(1, 0.2), Set(1.1), Reading(2, 0.3)},
                std::nullopt, 0, 0, 0},
        FitCase{"TwoReadingsADayApart", {Reading(0, 0.1), Reading(1, 0.1 + 37 * kPpm * kDay)}, 37, 2, 0, 0.1}),
    [](const auto& info) { return std::string(info.param.name); });

// A crystal whose rate wanders by more than the readings' bars: the bar
// grows with the scatter the line leaves.
TEST(RateFit, ScatterBeyondTheReadingsBarsWidensTheRatesBar) {
  std::vector<ClockEvent> events;
  for (int day = 0; day < 10; ++day) events.push_back(Reading(day, 20 * kPpm * kDay * day + (day % 2 ? 0.03 : -0.03)));
  const RateFit fit = FitClockRate(events);
  ASSERT_TRUE(fit.rate);
  EXPECT_EQ(fit.steps, 0) << "within what the rate's wander explains";
  EXPECT_GT(fit.uncertainty / kPpm, 0.05) << "the readings' own bars allow 0.01 ppm";
  EXPECT_NEAR(*fit.rate / kPpm, 20, fit.uncertainty / kPpm);
}

// --- The state file ---------------------------------------------------------

StationRecord RecordOf(const std::string& port, std::vector<ClockEvent> history) {
  StationRecord record;
  record.port = port;
  record.attemptedAt = kStart;
  record.outcome = "set";
  record.attempts = 1;
  record.lastSuccess = kStart + 3s;
  record.lastSet = kStart + 1s;
  record.history = std::move(history);
  return record;
}

TEST(StationState, ReadsBackWhatItWrote) {
  const std::vector<StationRecord> records = {RecordOf("/dev/ttyUSB0", DailySets(3, 37)),
                                              RecordOf("/dev/x y\\z\n\xff", {Reading(0, -2.347)})};
  const std::vector<StationRecord> back = ParseState(StateText(records));
  ASSERT_EQ(back.size(), 2u);
  for (std::size_t i = 0; i < back.size(); ++i) {
    EXPECT_EQ(back[i].port, records[i].port);
    EXPECT_EQ(back[i].outcome, "set");
    EXPECT_EQ(back[i].attempts, 1);
    EXPECT_EQ(back[i].lastSet, records[i].lastSet);
    ASSERT_EQ(back[i].history.size(), records[i].history.size());
    for (std::size_t k = 0; k < back[i].history.size(); ++k) {
      EXPECT_EQ(back[i].history[k].kind, records[i].history[k].kind);
      EXPECT_LE(abs(back[i].history[k].sample.at - records[i].history[k].sample.at), 1us);
      EXPECT_EQ(back[i].history[k].sample.offset, records[i].history[k].sample.offset);
    }
  }
  EXPECT_EQ(StatePathBeside("/var/lib/setorvik/setorvik.prom"), "/var/lib/setorvik/setorvik.state");
  EXPECT_EQ(StatePathBeside("/srv/metrics"), "/srv/metrics.state");
  EXPECT_EQ(StatePathBeside("/srv/a.b/metrics"), "/srv/a.b/metrics.state");
  EXPECT_EQ(StatePathBeside("/srv/run.state"), "/srv/run.state.state");
}

TEST(StationState, KeepsTheLast64ReadingsOfAtMost90Days) {
  // A reading a day for 100 days: the last 64.
  std::vector<ClockEvent> daily;
  for (int day = 0; day < 100; ++day) {
    daily.push_back(Set(day));
    daily.push_back(Reading(day + 0.5, 0.01));
  }
  KeepWithinBounds(daily, kStart + days{100});
  EXPECT_EQ(std::count_if(daily.begin(), daily.end(), [](const ClockEvent& e) { return e.kind == ClockEvent::Reading; }), 64);
  EXPECT_EQ(daily.front().kind, ClockEvent::Reading) << "no set before the first reading kept";
  EXPECT_EQ(daily.front().sample.at, Reading(36.5, 0).sample.at);
  // One every three days for 192 days: those of the last 90 days.
  std::vector<ClockEvent> sparse;
  for (int i = 0; i < 64; ++i) sparse.push_back(Reading(3 * i, 0.01));
  KeepWithinBounds(sparse, kStart + days{192});
  ASSERT_EQ(sparse.size(), 30u);
  EXPECT_GE(sparse.front().sample.at, kStart + days{192} - kLongestHistory);
  // And a file that holds more keeps only as many.
  std::vector<ClockEvent> many;
  for (int i = 0; i < 1000; ++i) many.push_back(Reading(i / 100.0, 0.01));
  EXPECT_EQ(ParseState(StateText({RecordOf("/dev/ttyS0", many)}))[0].history.size(), kMostReadingsKept);
}

// What a hand, a crash or another program may leave: each damage costs its
// line, or the station's history, and never the other stations'.
TEST(StationState, ADamagedFileCostsOnlyWhatIsDamaged) {
  const std::string good = StateText({RecordOf("/dev/ttyS0", Steady(4, 37)), RecordOf("/dev/ttyS1", Steady(4, 5))});
  const struct {
    const char* name;
    std::string text;
    std::size_t stations;
    std::size_t firstHistory;
  } cases[] = {
      {"whole", good, 2, 4},
      {"cut short in a line", good.substr(0, good.size() - 5), 2, 4},
      {"cut short in the first station", good.substr(0, good.find("reading", good.find("reading") + 1) + 12), 1, 1},
      {"another first line", "setorvik-state 2\n" + good.substr(good.find('\n') + 1), 0, 0},
      {"empty", "", 0, 0},
      {"garbage lines",
       std::regex_replace(good, std::regex("\nreading (\\S+) \\S+"), "\nreading $1 nan\nreading x y z\nwhat ever\n\x01\x02"),
       2, 0},
      {"numbers out of bounds",
       std::regex_replace(good, std::regex("\nreading \\S+ "), "\nreading 1e300 "), 2, 0},
      {"a reading earlier than the one before",
       std::regex_replace(good, std::regex("(\nstation /dev/ttyS0\n(?:.*\n){4}reading) \\S+"), "$1 1000"), 2, 3},
      {"a station named twice", good + "station /dev/ttyS0\nreading 1799999999 0.1 0.004\n", 2, 4},
      {"a port with a broken escape", std::regex_replace(good, std::regex("ttyS0"), "tty\\\\xS0"), 1, 4},
  };
  for (const auto& c : cases) {
    const std::vector<StationRecord> records = ParseState(c.text);
    EXPECT_EQ(records.size(), c.stations) << c.name;
    if (!records.empty() && c.stations > 0) {
      EXPECT_EQ(records[0].history.size(), c.firstHistory) << c.name << "\n" << c.text;
    }
  }
}

StationResult SetAndLanded(Instant at, nanoseconds before, nanoseconds landed) {
  StationResult r;
  r.done = true;
  r.attempts = 1;
  r.attemptedAt = at;
  r.finishedAt = at + 8s;
  PreciseReading p;
  p.outcome = PreciseOutcome::Measured;
  p.uncertainty = 4ms;
  p.drift = before;
  p.measuredAt = at + 2s;
  r.facts.preciseBeforeSet = p;
  r.facts.driftBeforeSet = duration_cast<milliseconds>(before);
  r.facts.setAt = at + 3s;
  p.drift = landed;
  p.measuredAt = at + 7s;
  r.facts.precise = p;
  r.facts.preciseLanded = true;
  r.facts.drift = duration_cast<milliseconds>(landed);
  return r;
}

std::optional<double> Sample(const std::string& text, const std::string& name) {
  const std::regex line("(^|\n)" + name + R"(\{port="/dev/ttyS7"\} (\S+))");
  std::smatch m;
  if (!std::regex_search(text, m, line)) return std::nullopt;
  return std::stod(m[2]);
}

// Three daily runs through the files themselves: the state gains each run's
// reading, set and landing; a station that fails keeps its history and its
// last success; the metrics give the rate, its bar and its readings.
TEST(StationState, RunsAddTheirReadingsAndTheMetricsGiveTheRate) {
  const ScratchFolder folder;
  const std::string metrics = folder / "setorvik.prom";
  Invocation run;
  run.set = run.verify = run.precise = true;
  StationOptions station;
  station.port = "/dev/ttyS7";
  station.maxDrift = duration<double>(0.5);
  std::string problem;
  for (int day = 0; day < 3; ++day) {
    const nanoseconds before = day == 0 ? 1200ms : nanoseconds(3196800us + 1ms);
    ASSERT_TRUE(WriteMetricsFile(metrics, run, {station}, {SetAndLanded(kStart + days{day}, before, 1ms)}, 1s, problem))
        << problem;
  }
  std::vector<StationRecord> records;
  ASSERT_TRUE(ReadStateFile(StatePathBeside(metrics), records, problem)) << problem;
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].history.size(), 9u);
  const std::string text = testing::ReadFile(metrics);
  ASSERT_TRUE(Sample(text, "setorvik_clock_rate_ratio")) << text;
  EXPECT_NEAR(*Sample(text, "setorvik_clock_rate_ratio"), 37e-6, 0.2e-6);
  EXPECT_LT(*Sample(text, "setorvik_clock_rate_uncertainty_ratio"), 0.2e-6);
  EXPECT_EQ(*Sample(text, "setorvik_clock_rate_samples"), 4);
  EXPECT_EQ(text.find("setorvik_offset_after_set_seconds"), std::string::npos);
  struct stat made {};
  ASSERT_EQ(stat(StatePathBeside(metrics).c_str(), &made), 0);

  // The next day it fails: its history, its last success and its rate stay.
  StationResult failed;
  failed.attempts = 4;
  failed.attemptedAt = failed.finishedAt = kStart + days{3};
  failed.outcome.Failure = LinkFailure::NoStation;
  ASSERT_TRUE(WriteMetricsFile(metrics, run, {station}, {failed}, 1s, problem)) << problem;
  ASSERT_TRUE(ReadStateFile(StatePathBeside(metrics), records, problem)) << problem;
  EXPECT_EQ(records[0].outcome, "no_station");
  EXPECT_EQ(records[0].attempts, 4);
  EXPECT_EQ(records[0].lastSuccess, kStart + days{2} + 8s);
  EXPECT_EQ(records[0].history.size(), 9u);
  EXPECT_TRUE(Sample(testing::ReadFile(metrics), "setorvik_clock_rate_ratio"));

  // A state file too large to be ours costs its history, and no more.
  std::filesystem::resize_file(StatePathBeside(metrics), kMostStateBytes + 1);
  ASSERT_TRUE(WriteMetricsFile(metrics, run, {station}, {SetAndLanded(kStart + days{4}, 2s, 1ms)}, 1s, problem))
      << problem;
  ASSERT_TRUE(ReadStateFile(StatePathBeside(metrics), records, problem)) << problem;
  EXPECT_EQ(records[0].history.size(), 3u);
  EXPECT_FALSE(Sample(testing::ReadFile(metrics), "setorvik_clock_rate_ratio"));
}

}  // namespace
}  // namespace orvik
