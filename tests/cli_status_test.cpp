// status against the state that real runs leave: the fleet's daily command
// on the station simulator's pseudo-terminal, ten days in a row on a clock
// moved a day at a time by libfaketime (the simulator's clock with it, so
// that its rate of +37 ppm shows as it would over ten real days), with and
// without a set by hand in the middle; and status's own errors.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/Cli.h"
#include "tests/support/Environment.h"
#include "tests/support/ReadFile.h"
#include "tests/support/Sanitizer.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/Simulator.h"

namespace orvik {
namespace {

using testing::Cli;
using testing::ProcessResult;
using testing::ScratchFolder;

constexpr long long kDay = 86400;

struct DaysCase {
  const char* name;
  bool setByHand;  // halfway through day 5, a set that no run knows of
  int leastSamples;
};

void PrintTo(const DaysCase& c, std::ostream* os) { *os << c.name; }

class TenDailyRuns : public ::testing::TestWithParam<DaysCase> {};

// The fleet's unit's command (packaging/setorvik-fleet.service), on a
// stations file whose line gives the station's reply format.
TEST_P(TenDailyRuns, KnowTheClocksRateWithinAPpm) {
  if (testing::kBuiltWithAddressSanitizer)
    GTEST_SKIP() << "libfaketime cannot run a program built with AddressSanitizer";
  const DaysCase& c = GetParam();
  const ScratchFolder folder("orvik-status");
  const std::string shift = folder / "shift";
  ASSERT_TRUE(testing::ShiftFakeTime(shift, 0));
  testing::Environment environment;
  environment.FakeTimeBy(ORVIK_FAKETIME_LIBRARY, shift);
  testing::Simulator station({"--rate", "37", "--drift", "1.2"});
  const std::string stations = folder / "stations";
  testing::WriteTextFile(stations, station.port() + " --reply-format \"%H:%M:%S %d.%m.%Y %*\"\n");
  const std::string metrics = folder / "setorvik.prom";
  for (int day = 0; day < 10; ++day) {
    ASSERT_TRUE(testing::ShiftFakeTime(shift, day * kDay));
    const ProcessResult run = Cli({"--ports-file", stations, "--retries", "3", "set", "--verify", "--precise",
                                   "--max-drift", "0.5", "--metrics-file", metrics});
    ASSERT_EQ(run.exitStatus, 0) << "day " << day << ": " << run.out << run.err;
    if (c.setByHand && day == 4) {
      ASSERT_TRUE(testing::ShiftFakeTime(shift, day * kDay + kDay / 2));
      const ProcessResult byHand = Cli({"--port", station.port(), "set", "--no-align"});
      ASSERT_EQ(byHand.exitStatus, 0) << byHand.err;
    }
  }
  const ProcessResult json = Cli({"status", "--metrics-file", metrics, "--json"});
  ASSERT_EQ(json.exitStatus, 0) << json.err;
  const auto object = nlohmann::json::parse(json.out);
  ASSERT_EQ(object["stations"].size(), 1u) << json.out;
  const auto& shown = object["stations"][0];
  EXPECT_EQ(shown["port"], station.port());
  EXPECT_EQ(shown["outcome"], "set");
  ASSERT_TRUE(shown.contains("rate_ppm")) << json.out;
  const double ppm = shown["rate_ppm"], uncertainty = shown["rate_uncertainty_ppm"];
  const int samples = shown["rate_samples"];
  std::cout << c.name << ": rate " << ppm << " ppm ± " << uncertainty << " from " << samples << " readings\n";
  EXPECT_NEAR(ppm, 37, 1) << json.out;
  EXPECT_NEAR(ppm, 37, uncertainty + 0.05) << "the truth within the bar (and the simulator's own timing)";
  EXPECT_LT(uncertainty, 1) << json.out;
  EXPECT_GE(samples, c.leastSamples) << json.out;
  EXPECT_LE(std::abs(static_cast<double>(shown["offset_seconds"])), 0.05) << "read where the last set landed";

  // The same as a line of the table, and the metrics' series beside it.
  const ProcessResult text = Cli({"status", "--metrics-file", metrics});
  ASSERT_EQ(text.exitStatus, 0) << text.err;
  EXPECT_TRUE(std::regex_search(text.out, std::regex("^STATION +LAST +AGE +SET +OFFSET +READ +RATE \\(ppm\\) +N\n")))
      << text.out;
  EXPECT_TRUE(std::regex_search(
      text.out,
      std::regex(station.port() +
                 R"( +set +\d+[smh] +\d+[smh] +[+-]\d+\.\dms ±\d+\.\dms +\d+[smh] +\+3[678]\.\d\d ±\d\.\d\d +\d+\n)")))
      << text.out;
  const std::string prom = testing::ReadFile(metrics);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(prom, m, std::regex(R"(\nsetorvik_clock_rate_ratio\{port="[^"]*"\} (\S+)\n)"))) << prom;
  EXPECT_NEAR(std::stod(m[1]) * 1e6, ppm, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Cli, TenDailyRuns,
                         ::testing::Values(DaysCase{"Steady", false, 10}, DaysCase{"SetByHandInTheMiddle", true, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

// What status says where there is nothing to show, or it is asked wrongly;
// and a state file that any user may read, as the fleet's folder is.
TEST(CliStatus, SaysWhatItCannotShow) {
  const ScratchFolder folder("orvik-status");
  const std::string metrics = folder / "setorvik.prom";
  const ProcessResult missing = Cli({"status", "--metrics-file", metrics});
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_EQ(missing.err.rfind("setorvik-cli: " + (folder / "setorvik.state").string() + ": ", 0), 0u) << missing.err;
  testing::WriteTextFile(folder / "setorvik.state", "");
  const ProcessResult empty = Cli({"status", "--metrics-file", metrics});
  EXPECT_EQ(empty.exitStatus, 0) << empty.err;
  EXPECT_EQ(empty.out, "STATION  LAST  AGE  SET  OFFSET  READ  RATE (ppm)  N\n");
  const ProcessResult wrong = Cli({"status", "--port", "/dev/ttyS0"});
  EXPECT_EQ(wrong.exitStatus, 2);
  EXPECT_EQ(wrong.err,
            testing::ErrLine(
                "", "--port goes with set and read; status takes --metrics-file PATH or --prometheus URL, and --json") +
                "Try 'setorvik-cli --help' for more information.\n");
  const ProcessResult withAction = Cli({"status", "set"});
  EXPECT_EQ(withAction.exitStatus, 2);

  // A real run's state, made as the service makes it (UMask=0022).
  testing::Simulator station({"--drift", "0.3"});
  const mode_t was = umask(022);
  const ProcessResult run = Cli({"--port", station.port(), "--metrics-file", metrics, "read", "--reply-format",
                                 "%H:%M:%S %d.%m.%Y %*", "--precise"});
  umask(was);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  struct stat made {};
  ASSERT_EQ(stat((folder / "setorvik.state").c_str(), &made), 0);
  EXPECT_EQ(made.st_mode & 0777, 0644u);
  const ProcessResult shown = Cli({"status", "--metrics-file", metrics});
  EXPECT_TRUE(std::regex_search(shown.out, std::regex(R"( +read +\d+s +- +\+\d+\.\dms ±\d\.\dms +\d+s +- +0\n)")))
      << shown.out;
}

}  // namespace
}  // namespace orvik
