#pragma once
// One station as status shows it, from either of its sources: the state
// file the runs keep beside their metrics file (StationState.h), or the
// series a Prometheus server gathered from the metrics files of many
// machines (PrometheusStatus.h). What the source does not know is empty.

#include <chrono>
#include <optional>
#include <string>

namespace orvik {

struct StationStatus {
  using Instant = std::chrono::system_clock::time_point;
  // From a Prometheus server: the series' site label, or its instance
  // where it has no site. Empty from a state file.
  std::string site;
  std::string port;  // as named, exactly
  // "set", "left", "read", or the failure's kind (FailureKindName).
  std::optional<std::string> outcome;
  std::optional<Instant> attemptedAt;
  std::optional<int> attempts;
  std::optional<Instant> lastSuccess;
  std::optional<Instant> lastSet;
  // The last offset read (the station's clock minus the computer's), with
  // its uncertainty when it was measured precisely, and when it was read.
  std::optional<double> offsetSeconds;
  std::optional<double> offsetUncertaintySeconds;
  std::optional<Instant> offsetAt;
  // The clock's rate (seconds gained a second), its uncertainty, since
  // when it was fitted, and over how many readings.
  std::optional<double> rate;
  std::optional<double> rateUncertainty;
  std::optional<Instant> rateSince;
  std::optional<int> rateSamples;
};

}  // namespace orvik
