#include "cli/StationMetrics.h"

#include <charconv>
#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

#include "cli/VisibleText.h"
#include "system/Utf8File.h"

namespace orvik {

namespace {

struct Metric {
  const char* name;
  const char* help;
};

// Gauges all: each says how things stood after the last run, which a
// later run may make smaller (a success becomes a failure, fewer attempts).
constexpr Metric kLastAttempt{"setorvik_last_attempt_timestamp_seconds",
                              "When setorvik-cli last tried the station, in seconds since the epoch."};
constexpr Metric kSuccess{"setorvik_last_attempt_success",
                          "Whether setorvik-cli's last try of the station succeeded (1) or failed (0)."};
constexpr Metric kLastSuccess{"setorvik_last_success_timestamp_seconds",
                              "When setorvik-cli last succeeded with the station, in seconds since the epoch."};
constexpr Metric kDrift{"setorvik_drift_seconds",
                        "The station's clock minus the computer's, as setorvik-cli last read it."};
constexpr Metric kAttempts{"setorvik_last_attempts", "How many times setorvik-cli tried the station in its last run."};

// The label as the text format wants it: UTF-8, with backslash, double
// quote and line end escaped. A name that is not UTF-8 or holds control
// characters is shown as the command line shows it.
std::string Label(const std::string& port) {
  std::string value;
  for (const char c : VisibleText(port)) {
    if (c == '\\' || c == '"') value += '\\';
    value += c;
  }
  return "{port=\"" + value + "\"}";
}

// The shortest text that reads back as the same double: -0.467, not
// -0.46700000000000003.
std::string Number(double value) {
  char text[64];
  const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
  return std::string(text, written.ptr);
}

double EpochSeconds(std::chrono::system_clock::time_point t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

// The value the former file gave the metric for this label, as written.
std::optional<std::string> FormerValue(const std::string& previous, const Metric& metric, const std::string& label) {
  const std::string start = std::string(metric.name) + label + " ";
  for (std::size_t at = 0; at < previous.size();) {
    std::size_t end = previous.find('\n', at);
    if (end == std::string::npos) end = previous.size();
    const std::string_view line(previous.data() + at, end - at);
    if (line.starts_with(start)) return std::string(line.substr(start.size()));
    at = end + 1;
  }
  return std::nullopt;
}

}  // namespace

std::string MetricsText(const std::vector<StationOptions>& stations, const std::vector<StationResult>& results,
                        const std::string& previous) {
  std::string text;
  const auto family = [&](const Metric& metric, const auto& valueOf) {
    std::string samples;
    for (std::size_t i = 0; i < stations.size(); ++i) {
      const std::string label = Label(stations[i].port);
      if (const std::optional<std::string> value = valueOf(i, label))
        samples += std::string(metric.name) + label + " " + *value + "\n";
    }
    if (samples.empty()) return;
    text += std::string("# HELP ") + metric.name + " " + metric.help + "\n";
    text += std::string("# TYPE ") + metric.name + " gauge\n" + samples;
  };
  using Value = std::optional<std::string>;
  family(kLastAttempt,
         [&](std::size_t i, const std::string&) -> Value { return Number(EpochSeconds(results[i].attemptedAt)); });
  family(kSuccess, [&](std::size_t i, const std::string&) -> Value { return results[i].done ? "1" : "0"; });
  family(kLastSuccess, [&](std::size_t i, const std::string& label) -> Value {
    if (results[i].done) return Number(EpochSeconds(results[i].finishedAt));
    return FormerValue(previous, kLastSuccess, label);
  });
  family(kDrift, [&](std::size_t i, const std::string&) -> Value {
    if (!results[i].facts.drift) return std::nullopt;
    return Number(std::chrono::duration<double>(*results[i].facts.drift).count());
  });
  family(kAttempts, [&](std::size_t i, const std::string&) -> Value { return std::to_string(results[i].attempts); });
  return text;
}

bool WriteMetricsFile(const std::string& utf8Path, const std::vector<StationOptions>& stations,
                      const std::vector<StationResult>& results, std::string& problem) {
  std::string previous;
  std::string noFormer;  // none the first time, and then no success to keep
  ReadUtf8File(utf8Path, previous, noFormer);
  const std::string text = MetricsText(stations, results, previous);
  // The collector reads only names ending in .prom: it passes over the
  // file written beside this one until it is in place.
  return ReplaceUtf8FileWith(utf8Path, text, problem);
}

}  // namespace orvik
