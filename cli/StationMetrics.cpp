#include "cli/StationMetrics.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

#include "cli/ClockRate.h"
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
constexpr Metric kDriftUncertainty{
    "setorvik_drift_uncertainty_seconds",
    "How far either way the precise drift may be off, as setorvik-cli last measured it."};
constexpr Metric kClockRate{"setorvik_clock_rate_ratio",
                            "Seconds the station's clock gains a second (negative: loses), since its last set."};
constexpr Metric kFrameLateness{"setorvik_frame_lateness_seconds",
                                "How late the last set-time frame left against the moment planned."};
constexpr Metric kLateFrames{"setorvik_late_frames", "Frames of the last set that left too late and were made again."};
// Kept from run to run, so that a later precise drift gives the rate.
constexpr Metric kLastSet{"setorvik_last_set_timestamp_seconds",
                          "The second that the station's last set named, in seconds since the epoch."};
constexpr Metric kOffsetAfterSet{
    "setorvik_offset_after_set_seconds",
    "The station's offset just after its last set: where it landed, or 0 where unmeasured."};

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

std::string Number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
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

// A kept value that reads as a number, all of it.
std::optional<double> FormerNumber(const std::string& previous, const Metric& metric, const std::string& label) {
  const std::optional<std::string> text = FormerValue(previous, metric, label);
  if (!text || text->empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text->c_str(), &end);
  if (*end != '\0' || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<KeptSet> FormerSet(const std::string& previous, const std::string& label) {
  const std::optional<double> at = FormerNumber(previous, kLastSet, label);
  const std::optional<double> offset = FormerNumber(previous, kOffsetAfterSet, label);
  if (!at || !offset) return std::nullopt;
  using namespace std::chrono;
  return KeptSet{system_clock::time_point(duration_cast<system_clock::duration>(duration<double>(*at))),
                 duration_cast<nanoseconds>(duration<double>(*offset))};
}

}  // namespace

std::string MetricsText(const std::vector<Invocation>& stations, const std::vector<StationResult>& results,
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
    const StationFacts& facts = results[i].facts;
    if (facts.precise) return Number(std::chrono::duration<double>(facts.precise->drift).count());
    if (!facts.drift) return std::nullopt;
    return Number(std::chrono::duration<double>(*facts.drift).count());
  });
  family(kAttempts, [&](std::size_t i, const std::string&) -> Value { return std::to_string(results[i].attempts); });
  family(kDriftUncertainty, [&](std::size_t i, const std::string&) -> Value {
    if (!results[i].facts.precise) return std::nullopt;
    return Number(std::chrono::duration<double>(results[i].facts.precise->uncertainty).count());
  });
  // A rate is a property of the station's clock: the last one measured
  // stays until another is.
  family(kClockRate, [&](std::size_t i, const std::string& label) -> Value {
    if (const std::optional<double> rate = ClockRate(results[i].facts, FormerSet(previous, label)))
      return Number(*rate);
    if (const std::optional<double> former = FormerNumber(previous, kClockRate, label)) return Number(*former);
    return std::nullopt;
  });
  family(kFrameLateness, [&](std::size_t i, const std::string&) -> Value {
    if (!results[i].facts.frameLateness) return std::nullopt;
    return Number(std::chrono::duration<double>(*results[i].facts.frameLateness).count());
  });
  family(kLateFrames, [&](std::size_t i, const std::string&) -> Value {
    if (!results[i].facts.frameLateness) return std::nullopt;
    return std::to_string(results[i].facts.lateFrames);
  });
  const auto keptSet = [&](std::size_t i, const std::string& label) {
    return SetToKeep(results[i].facts, FormerSet(previous, label));
  };
  family(kLastSet, [&](std::size_t i, const std::string& label) -> Value {
    const std::optional<KeptSet> kept = keptSet(i, label);
    return kept ? std::optional(Number(EpochSeconds(kept->at))) : std::nullopt;
  });
  family(kOffsetAfterSet, [&](std::size_t i, const std::string& label) -> Value {
    const std::optional<KeptSet> kept = keptSet(i, label);
    return kept ? std::optional(Number(std::chrono::duration<double>(kept->offsetAfter).count())) : std::nullopt;
  });
  return text;
}

bool WriteMetricsFile(const std::string& utf8Path, const std::vector<Invocation>& stations,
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
