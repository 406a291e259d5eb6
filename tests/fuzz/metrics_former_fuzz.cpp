// Fuzzes the former metrics file that a run reads back: whatever it holds,
// the new file keeps only finite numbers within what each series may hold,
// so that it overflows nothing and always reads as Prometheus's text.

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cli/report/StationMetrics.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string previous(reinterpret_cast<const char*>(data), size);
  orvik::Invocation run;
  run.set = true;
  std::vector<orvik::StationOptions> stations(2);
  stations[0].port = "/dev/ttyS7";
  stations[1].port = "/dev/ttyUSB0";
  std::vector<orvik::StationResult> results(2);
  for (orvik::StationResult& result : results) {
    result.attempts = 1;
    result.attemptedAt = result.finishedAt = std::chrono::system_clock::time_point(std::chrono::seconds(1767000000));
  }
  // One that read a precise drift, so that a kept set gives it a rate.
  results[1].done = true;
  orvik::PreciseReading precise;
  precise.outcome = orvik::PreciseOutcome::Measured;
  precise.drift = std::chrono::milliseconds(120);
  precise.measuredAt = results[1].finishedAt;
  results[1].facts.precise = precise;
  results[1].facts.drift = std::chrono::milliseconds(120);
  const std::string text = orvik::MetricsText(run, stations, results, previous, std::chrono::seconds(4));
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) std::abort();  // every line ends
    const std::string_view line(text.data() + at, end - at);
    at = end + 1;
    if (line.starts_with("# ")) continue;
    const std::string_view value = line.substr(line.rfind(' ') + 1);
    double number = 0;
    const auto [stop, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (error != std::errc() || stop != value.data() + value.size() || !std::isfinite(number)) std::abort();
  }
  return 0;
}
