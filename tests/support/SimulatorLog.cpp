// What the station simulator logs, read the same way on both systems.

#include <chrono>
#include <cstdlib>
#include <regex>

#include "tests/support/Simulator.h"

namespace orvik::testing {

std::optional<double> FrameOffsetMs(const std::string& logLine) {
  static const std::regex kFrame(R"(^set-time frame .*, frame off by ([+-]\d+\.\d\d) ms(, taken .*)?$)");
  std::smatch m;
  if (!std::regex_match(logLine, m, kFrame)) return std::nullopt;
  return std::strtod(m[1].str().c_str(), nullptr);
}

std::optional<double> Simulator::NextFrameOffsetMs(int waitMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    const std::string line = NextLine(static_cast<int>(left));
    if (line.empty()) return std::nullopt;
    if (const auto offset = FrameOffsetMs(line)) return offset;
  }
}

}  // namespace orvik::testing
