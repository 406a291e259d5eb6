#include "cli/report/StationMetrics.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <optional>
#include <string_view>

#include "cli/report/ClockChange.h"
#include "keeping/ClockRate.h"
#include "system/Utf8File.h"
#include "text/Cp1251.h"
#include "text/VisibleText.h"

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
constexpr Metric kClockSet{"setorvik_last_clock_set",
                           "Whether setorvik-cli's last set of the station set its clock (1) or, the drift within "
                           "--max-drift, left it as it was (0)."};
constexpr Metric kDrift{"setorvik_drift_seconds",
                        "The station's clock minus the computer's, as setorvik-cli last read it."};
constexpr Metric kAttempts{"setorvik_last_attempts", "How many times setorvik-cli tried the station in its last run."};
constexpr Metric kRunDuration{"setorvik_last_run_duration_seconds",
                              "How long setorvik-cli's last run took, from its start to its last station's end."};
constexpr Metric kBuildInfo{"setorvik_build_info", "The version of setorvik-cli that wrote this file."};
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

// A label value as the text format wants it: backslash, double quote and
// line feed escaped, every other character as it is.
std::string Escaped(std::string_view value) {
  std::string escaped;
  for (const char c : value) {
    if (c == '\\' || c == '"') {
      escaped += '\\';
      escaped += c;
    } else if (c == '\n') {
      escaped += "\\n";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// The station's labels: its name as the port label, exactly. The format
// holds only UTF-8, so a name that is not UTF-8 is shown there as the
// command line shows it, and its bytes in hexadecimal go beside it as a
// label of their own: two stations never share a series.
std::string Labels(const std::string& port) {
  if (IsUtf8(port)) return "{port=\"" + Escaped(port) + "\"}";
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (const char c : port) hex += std::string(1, kHex[(c >> 4) & 0xf]) + kHex[c & 0xf];
  return "{port=\"" + Escaped(VisibleText(port)) + "\",port_bytes=\"" + hex + "\"}";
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

// The value the former file gave the metric for these labels, when it is a
// finite number and nothing else: a line that was changed by hand, cut
// short or given other line ends is dropped, not copied on for ever.
std::optional<double> FormerNumber(const std::string& previous, const Metric& metric, const std::string& labels) {
  const std::string start = std::string(metric.name) + labels + " ";
  for (std::size_t at = 0; at < previous.size();) {
    std::size_t end = previous.find('\n', at);
    if (end == std::string::npos) end = previous.size();
    const std::string_view line(previous.data() + at, end - at);
    at = end + 1;
    if (!line.starts_with(start)) continue;
    const std::string_view text = line.substr(start.size());
    double value = 0;
    const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || stop != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

std::optional<std::string> FormerValue(const std::string& previous, const Metric& metric, const std::string& labels) {
  const std::optional<double> value = FormerNumber(previous, metric, labels);
  return value ? std::optional(Number(*value)) : std::nullopt;
}

std::optional<KeptSet> FormerSet(const std::string& previous, const std::string& labels) {
  const std::optional<double> at = FormerNumber(previous, kLastSet, labels);
  const std::optional<double> offset = FormerNumber(previous, kOffsetAfterSet, labels);
  if (!at || !offset) return std::nullopt;
  using namespace std::chrono;
  return KeptSet{system_clock::time_point(duration_cast<system_clock::duration>(duration<double>(*at))),
                 duration_cast<nanoseconds>(duration<double>(*offset))};
}

}  // namespace

std::string MetricsText(const Invocation& run, const std::vector<StationOptions>& stations,
                        const std::vector<StationResult>& results, const std::string& previous,
                        std::chrono::duration<double> runDuration) {
  std::string text;
  const auto family = [&](const Metric& metric, const std::string& samples) {
    if (samples.empty()) return;
    text += std::string("# HELP ") + metric.name + " " + metric.help + "\n";
    text += std::string("# TYPE ") + metric.name + " gauge\n" + samples;
  };
  const auto perStation = [&](const Metric& metric, const auto& valueOf) {
    std::string samples;
    for (std::size_t i = 0; i < stations.size(); ++i) {
      const std::string labels = Labels(stations[i].port);
      if (const std::optional<std::string> value = valueOf(i, labels))
        samples += std::string(metric.name) + labels + " " + *value + "\n";
    }
    family(metric, samples);
  };
  using Value = std::optional<std::string>;
  perStation(kLastAttempt,
             [&](std::size_t i, const std::string&) -> Value { return Number(EpochSeconds(results[i].attemptedAt)); });
  perStation(kSuccess, [&](std::size_t i, const std::string&) -> Value { return results[i].done ? "1" : "0"; });
  perStation(kLastSuccess, [&](std::size_t i, const std::string& labels) -> Value {
    if (results[i].done) return Number(EpochSeconds(results[i].finishedAt));
    return FormerValue(previous, kLastSuccess, labels);
  });
  perStation(kClockSet, [&](std::size_t i, const std::string&) -> Value {
    const std::optional<ClockChange> change = ClockChangeOf(run, stations[i], results[i]);
    if (!change) return std::nullopt;
    return *change == ClockChange::Set ? "1" : "0";
  });
  // The precise reading, where there is one, is the drift's better figure.
  perStation(kDrift, [&](std::size_t i, const std::string&) -> Value {
    if (!DriftStillHolds(run, results[i])) return std::nullopt;
    const StationFacts& facts = results[i].facts;
    if (facts.precise) return Number(std::chrono::duration<double>(facts.precise->drift).count());
    return Number(std::chrono::duration<double>(*facts.drift).count());
  });
  perStation(kDriftUncertainty, [&](std::size_t i, const std::string&) -> Value {
    if (!DriftStillHolds(run, results[i]) || !results[i].facts.precise) return std::nullopt;
    return Number(std::chrono::duration<double>(results[i].facts.precise->uncertainty).count());
  });
  perStation(kAttempts,
             [&](std::size_t i, const std::string&) -> Value { return std::to_string(results[i].attempts); });
  // A rate is a property of the station's clock: the last one measured
  // stays until another is.
  perStation(kClockRate, [&](std::size_t i, const std::string& labels) -> Value {
    // A drift read after this run's own set says nothing of the rate since
    // the one before.
    const StationFacts& facts = results[i].facts;
    const std::optional<PreciseReading>& sinceFormer = facts.setAt ? facts.preciseBeforeSet : facts.precise;
    if (const std::optional<double> rate = ClockRate(sinceFormer, FormerSet(previous, labels))) return Number(*rate);
    return FormerValue(previous, kClockRate, labels);
  });
  perStation(kFrameLateness, [&](std::size_t i, const std::string&) -> Value {
    if (!results[i].facts.frameLateness) return std::nullopt;
    return Number(std::chrono::duration<double>(*results[i].facts.frameLateness).count());
  });
  perStation(kLateFrames, [&](std::size_t i, const std::string&) -> Value {
    if (!results[i].facts.frameLateness) return std::nullopt;
    return std::to_string(results[i].facts.lateFrames);
  });
  const auto keptSet = [&](std::size_t i, const std::string& labels) {
    const StationFacts& facts = results[i].facts;
    const std::optional<PreciseReading> landed = facts.preciseLanded ? facts.precise : std::optional<PreciseReading>();
    return SetToKeep(facts.setAt, landed, FormerSet(previous, labels));
  };
  perStation(kLastSet, [&](std::size_t i, const std::string& labels) -> Value {
    const std::optional<KeptSet> kept = keptSet(i, labels);
    return kept ? std::optional(Number(EpochSeconds(kept->at))) : std::nullopt;
  });
  perStation(kOffsetAfterSet, [&](std::size_t i, const std::string& labels) -> Value {
    const std::optional<KeptSet> kept = keptSet(i, labels);
    return kept ? std::optional(Number(std::chrono::duration<double>(kept->offsetAfter).count())) : std::nullopt;
  });
  family(kRunDuration, std::string(kRunDuration.name) + " " + Number(runDuration.count()) + "\n");
  family(kBuildInfo, std::string(kBuildInfo.name) + "{version=\"" + Escaped(SETORVIK_VERSION) + "\"} 1\n");
  return text;
}

bool WriteMetricsFile(const std::string& utf8Path, const Invocation& run, const std::vector<StationOptions>& stations,
                      const std::vector<StationResult>& results, std::chrono::duration<double> runDuration,
                      std::string& problem) {
  // None the first time; and a FIFO, a device or a file larger than any
  // this program writes is not read (and, but for the too large file, not
  // replaced either).
  std::string previous;
  std::string notRead;
  if (!ReadRegularUtf8File(utf8Path, kMostMetricsBytes, previous, notRead)) previous.clear();
  const std::string text = MetricsText(run, stations, results, previous, runDuration);
  // The collector reads only names ending in .prom: it passes over the
  // file written beside this one until it is in place.
  return ReplaceUtf8FileWith(utf8Path, text, problem);
}

}  // namespace orvik
