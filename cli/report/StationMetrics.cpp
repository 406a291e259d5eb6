#include "cli/report/StationMetrics.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "cli/report/ClockChange.h"
#include "cli/report/StationState.h"
#include "keeping/RateFit.h"
#include "system/Utf8File.h"
#include "text/Cp1251.h"
#include "text/VisibleText.h"

namespace orvik {

namespace {

struct Metric {
  const char* name;
  const char* help;
  // The values a former file may give it that are kept: one outside is
  // not this program's (changed by hand, or by another writer), and would
  // overflow the durations it is read into. Only the kept series have one.
  double mostKept = 0;
};

// Gauges all: each says how things stood after the last run, which a
// later run may make smaller (a success becomes a failure, fewer attempts).
constexpr Metric kLastAttempt{series::kLastAttempt,
                              "When setorvik-cli last tried the station, in seconds since the epoch."};
constexpr Metric kSuccess{series::kSuccess,
                          "Whether setorvik-cli's last try of the station succeeded (1) or failed (0)."};
constexpr Metric kLastSuccess{series::kLastSuccess,
                              "When setorvik-cli last succeeded with the station, in seconds since the epoch.",
                              kMostEpochSeconds};
constexpr Metric kClockSet{series::kClockSet,
                           "Whether setorvik-cli's last set of the station set its clock (1) or, the drift within "
                           "--max-drift, left it as it was (0)."};
constexpr Metric kDrift{series::kDrift, "The station's clock minus the computer's, as setorvik-cli last read it."};
constexpr Metric kAttempts{series::kAttempts, "How many times setorvik-cli tried the station in its last run."};
constexpr Metric kRunDuration{"setorvik_last_run_duration_seconds",
                              "How long setorvik-cli's last run took, from its start to its last station's end."};
constexpr Metric kBuildInfo{"setorvik_build_info", "The version of setorvik-cli that wrote this file."};
constexpr Metric kDriftUncertainty{
    series::kDriftUncertainty, "How far either way the precise drift may be off, as setorvik-cli last measured it."};
// A clock that gains or loses more than a second a second is no clock.
constexpr Metric kClockRate{series::kClockRate,
                            "Seconds the station's clock gains a second (negative: loses), fitted over its precise "
                            "readings since the last step.",
                            1};
constexpr Metric kClockRateUncertainty{series::kClockRateUncertainty,
                                       "How far either way the station's clock rate may be off."};
constexpr Metric kClockRateSamples{series::kClockRateSamples,
                                   "How many precise readings the station's clock rate was fitted over."};
constexpr Metric kFrameLateness{"setorvik_frame_lateness_seconds",
                                "How late the last set-time frame left against the moment planned."};
constexpr Metric kLateFrames{"setorvik_late_frames", "Frames of the last set that left too late and were made again."};
// Kept from run to run, for a station that was not set this time.
constexpr Metric kLastSet{series::kLastSet, "The second that the station's last set named, in seconds since the epoch.",
                          kMostEpochSeconds};
constexpr Metric kFailure{series::kFailure,
                          "Why setorvik-cli's last try of the station failed, as the kind label says (bad_line: its "
                          "line of the stations file was refused)."};
// The run as a whole, so that a run that refused a line or failed a
// station shows the same day, whatever each station's own series say.
constexpr Metric kRunSuccess{"setorvik_run_success",
                             "Whether setorvik-cli's last run served every station it was given (1) or not (0)."};
constexpr Metric kRunStations{"setorvik_run_stations", "How many stations setorvik-cli's last run was given."};
constexpr Metric kRunLinesRefused{"setorvik_run_lines_refused",
                                  "How many lines of the stations file setorvik-cli's last run refused as wrong."};
constexpr Metric kRunEnd{"setorvik_run_end_timestamp_seconds",
                         "When setorvik-cli's last run ended, in seconds since the epoch."};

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

// The former file's samples, read once: each line "NAME{LABELS} VALUE" whose
// value is a finite number. A line that was changed by hand, cut short or
// given other line ends is dropped, not copied on for ever.
class FormerSamples {
 public:
  explicit FormerSamples(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find('\n', at);
      if (end == std::string_view::npos) end = text.size();
      const std::string_view line = text.substr(at, end - at);
      at = end + 1;
      const std::size_t space = line.rfind(' ');
      if (line.starts_with('#') || space == std::string_view::npos) continue;
      const std::string_view number = line.substr(space + 1);
      double value = 0;
      const auto [stop, error] = std::from_chars(number.data(), number.data() + number.size(), value);
      if (error != std::errc() || stop != number.data() + number.size() || !std::isfinite(value)) continue;
      samples_.emplace(line.substr(0, space), value);
    }
  }

  // The value the former file gave the metric for these labels, when it
  // lies within what the metric keeps.
  std::optional<double> Number(const Metric& metric, const std::string& labels) const {
    const auto found = samples_.find(std::string(metric.name) + labels);
    if (found == samples_.end() || std::abs(found->second) > metric.mostKept) return std::nullopt;
    return found->second;
  }

 private:
  std::unordered_map<std::string, double> samples_;
};

std::optional<std::string> FormerValue(const FormerSamples& previous, const Metric& metric, const std::string& labels) {
  const std::optional<double> value = previous.Number(metric, labels);
  return value ? std::optional(Number(*value)) : std::nullopt;
}

}  // namespace

std::string MetricsText(const Invocation& run, const std::vector<StationOptions>& stations,
                        const std::vector<StationResult>& results, const std::string& previousText,
                        std::chrono::duration<double> runDuration, const std::vector<StationRecord>& records) {
  const FormerSamples previous(previousText);
  // Each station's rate, from its history as this run leaves it.
  std::unordered_map<std::string, RateFit> fits;
  for (const StationRecord& record : records) fits.emplace(record.port, FitClockRate(record.history));
  const auto fitOf = [&](std::size_t i) -> const RateFit* {
    const auto found = fits.find(stations[i].port);
    return found != fits.end() && found->second.rate ? &found->second : nullptr;
  };
  // A port named twice has its series once, from the station that serves
  // it (the first, or the one whose line was not refused); a line that
  // names no port has none.
  std::vector<bool> hasSeries(stations.size(), false);
  {
    std::unordered_map<std::string, std::size_t> owner;
    for (std::size_t i = 0; i < stations.size(); ++i) {
      if (stations[i].port.empty()) continue;
      const auto [at, isNew] = owner.try_emplace(Labels(stations[i].port), i);
      if (!isNew && results[at->second].lineRefused && !results[i].lineRefused) at->second = i;
    }
    for (const auto& entry : owner) hasSeries[entry.second] = true;
  }
  std::string text;
  const auto family = [&](const Metric& metric, const std::string& samples) {
    if (samples.empty()) return;
    text += std::string("# HELP ") + metric.name + " " + metric.help + "\n";
    text += std::string("# TYPE ") + metric.name + " gauge\n" + samples;
  };
  const auto perStation = [&](const Metric& metric, const auto& valueOf) {
    std::string samples;
    for (std::size_t i = 0; i < stations.size(); ++i) {
      if (!hasSeries[i]) continue;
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
  // A rate is a property of the station's clock: it stands, from the
  // readings kept, until a step leaves too few behind it.
  perStation(kClockRate, [&](std::size_t i, const std::string&) -> Value {
    const RateFit* fit = fitOf(i);
    return fit ? std::optional(Number(*fit->rate)) : std::nullopt;
  });
  perStation(kClockRateUncertainty, [&](std::size_t i, const std::string&) -> Value {
    const RateFit* fit = fitOf(i);
    return fit ? std::optional(Number(fit->uncertainty)) : std::nullopt;
  });
  perStation(kClockRateSamples, [&](std::size_t i, const std::string&) -> Value {
    const RateFit* fit = fitOf(i);
    return fit ? std::optional(std::to_string(fit->samples)) : std::nullopt;
  });
  perStation(kFrameLateness, [&](std::size_t i, const std::string&) -> Value {
    if (!results[i].facts.frameLateness) return std::nullopt;
    return Number(std::chrono::duration<double>(*results[i].facts.frameLateness).count());
  });
  perStation(kLateFrames, [&](std::size_t i, const std::string&) -> Value {
    if (!results[i].facts.frameLateness) return std::nullopt;
    return std::to_string(results[i].facts.lateFrames);
  });
  perStation(kLastSet, [&](std::size_t i, const std::string& labels) -> Value {
    if (results[i].facts.setAt) return Number(EpochSeconds(*results[i].facts.setAt));
    return FormerValue(previous, kLastSet, labels);
  });
  {
    std::string samples;
    for (std::size_t i = 0; i < stations.size(); ++i) {
      if (!hasSeries[i] || results[i].done) continue;
      const std::string labels = Labels(stations[i].port);
      samples += std::string(kFailure.name) + labels.substr(0, labels.size() - 1) + ",kind=\"" +
                 FailureKindName(results[i]) + "\"} 1\n";
    }
    family(kFailure, samples);
  }
  std::size_t served = 0;
  std::size_t refused = 0;
  std::chrono::system_clock::time_point end{};
  for (const StationResult& result : results) {
    served += result.done ? 1 : 0;
    refused += result.lineRefused ? 1 : 0;
    end = std::max(end, result.finishedAt);
  }
  const auto runFamily = [&](const Metric& metric, const std::string& value) {
    family(metric, std::string(metric.name) + " " + value + "\n");
  };
  runFamily(kRunSuccess, served == stations.size() ? "1" : "0");
  runFamily(kRunStations, std::to_string(stations.size()));
  runFamily(kRunLinesRefused, std::to_string(refused));
  runFamily(kRunEnd, Number(EpochSeconds(end)));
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
  const std::string statePath = StatePathBeside(utf8Path);
  std::vector<StationRecord> former;
  if (!ReadStateFile(statePath, former, notRead)) former.clear();
  const std::vector<StationRecord> records =
      UpdatedRecords(run, stations, results, former, std::chrono::system_clock::now());
  const std::string text = MetricsText(run, stations, results, previous, runDuration, records);
  // The collector reads only names ending in .prom: it passes over the
  // file written beside this one until it is in place. The state follows
  // the metrics, so that a metrics path refused leaves nothing beside it.
  if (!ReplaceUtf8FileWith(utf8Path, text, problem)) return false;
  if (WriteStateFile(statePath, records, problem)) return true;
  problem = statePath + ": " + problem;
  return false;
}

}  // namespace orvik
