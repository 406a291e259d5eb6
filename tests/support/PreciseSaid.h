#pragma once
// What the command line's precise read says, and what the simulator knew:
// the tests of the precise read on both systems read them alike.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <regex>
#include <string>

#include "keeping/OffsetBracket.h"
#include "keeping/PreciseDrift.h"
#include "tests/support/Simulator.h"

namespace orvik::testing {

// The widest ± a precise read prints, in seconds: half of what it narrows
// the offset to and of what its timing cannot see, with the drift's own
// rounding to the millisecond, rounded up to one.
inline const double kWidestWithinS =
    std::ceil(std::chrono::duration<double, std::milli>((OffsetBracket::kNarrowEnough + kUnseenLate) / 2).count() +
              0.5) /
    1000;

// What a precise read says: "drift -2.347 s ± 0.005 s (32 reads in 2.8 s)",
// or "landed -5.1 ms ± 5.1 ms (...)" after a set; the figures in seconds.
struct PreciseSaid {
  double value = 0, within = 0;
  int reads = 0;
  double seconds = 0;
};

inline std::optional<PreciseSaid> PreciseFigures(const std::string& out, bool landed) {
  static const std::regex kDrift(R"(station time [^,]*, drift ([+-]\d+\.\d{3}) s \xC2\xB1 (\d+\.\d{3}) s )"
                                 R"(\((\d+) reads in (\d+\.\d) s[;)])");
  static const std::regex kLanded(R"(landed ([+-]\d+\.\d) ms \xC2\xB1 (\d+\.\d) ms \((\d+) reads in (\d+\.\d) s[;)])");
  std::smatch m;
  if (!std::regex_search(out, m, landed ? kLanded : kDrift)) return std::nullopt;
  const double unit = landed ? 1e-3 : 1;
  return PreciseSaid{std::stod(m[1]) * unit, std::stod(m[2]) * unit, std::stoi(m[3]), std::stod(m[4])};
}

// The station's true offset at its last read, as the simulator logged it, in seconds.
inline std::optional<double> LastTrueOffset(Simulator& station) {
  static const std::regex kOffset(R"(read command: reply .* \(clock off by ([+-]\d+\.\d\d) ms\))");
  std::optional<double> last;
  std::smatch m;
  for (std::string line; !(line = station.NextLine(500)).empty();)
    if (std::regex_match(line, m, kOffset)) last = std::stod(m[1]) / 1000;
  return last;
}

// Expects a precise read's drift to lie within what it says of the offset
// the simulator logged at its last read, give or take `unseenS` of timing
// that a test's own setting adds (wine's serial layer); gives what it said,
// for further checks.
inline std::optional<PreciseSaid> ExpectDriftWithinWhatItSays(const std::string& out, Simulator& station,
                                                              double unseenS) {
  const std::optional<PreciseSaid> said = PreciseFigures(out, false);
  EXPECT_TRUE(said) << out;
  const std::optional<double> truth = LastTrueOffset(station);
  EXPECT_TRUE(truth) << "the simulator logged no read";
  if (!said || !truth) return said;
  EXPECT_LE(said->within, kWidestWithinS) << out;
  EXPECT_NEAR(said->value, *truth, said->within + unseenS) << out;
  return said;
}

}  // namespace orvik::testing
