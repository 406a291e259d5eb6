#include "cli/report/PrometheusStatus.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <tuple>

#include <nlohmann/json.hpp>

#include "cli/report/StationMetrics.h"

namespace orvik {

namespace {

using json = nlohmann::json;
using Instant = StationStatus::Instant;

// The series read, and what each may hold: a value outside is not one a
// metrics file writes, and is unknown.
struct Range {
  double least;
  double most;
  bool whole = false;  // a count or a flag
};
constexpr Range kInstant{0, kMostEpochSeconds};
constexpr Range kFlag{0, 1, true};
constexpr Range kCount{0, 1e6, true};
constexpr Range kOffset{-kMostEpochSeconds, kMostEpochSeconds};
constexpr Range kSpread{0, kMostEpochSeconds};
// A clock that gains or loses more than a second a second is no clock.
constexpr Range kRate{-1, 1};
constexpr Range kRateSpread{0, 1};

struct Read {
  const char* name;
  Range range;
};
constexpr Read kReads[] = {
    {series::kLastAttempt, kInstant},    {series::kSuccess, kFlag},    {series::kLastSuccess, kInstant},
    {series::kClockSet, kFlag},          {series::kDrift, kOffset},    {series::kDriftUncertainty, kSpread},
    {series::kAttempts, kCount},         {series::kClockRate, kRate},  {series::kClockRateUncertainty, kRateSpread},
    {series::kClockRateSamples, kCount}, {series::kLastSet, kInstant}, {series::kFailure, kFlag},
};

// The query: every series of these names, at once.
std::string Query() {
  std::string names;
  for (const Read& read : kReads) names += (names.empty() ? "" : "|") + std::string(read.name);
  return "{__name__=~\"" + names + "\"}";
}

// Percent-encoded as a query's value: all but the unreserved characters.
std::string Encoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '_' || c == '.' || c == '~';
    if (unreserved) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0xf];
    }
  }
  return encoded;
}

// The value as the API writes it, a string ("1766534712.25", "NaN",
// "+Inf"), when it is a number within the range.
std::optional<double> Value(const std::string& text, const Range& range) {
  double value = 0;
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || stop != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  if (value < range.least || value > range.most || (range.whole && value != std::floor(value))) return std::nullopt;
  return value;
}

Instant At(double epochSeconds) {
  return Instant(std::chrono::duration_cast<Instant::duration>(std::chrono::duration<double>(epochSeconds)));
}

// What one station's series said, by name.
struct Gathered {
  std::string site;
  std::string port;
  std::map<std::string, double, std::less<>> values;
  std::optional<std::string> failureKind;
};

std::optional<double> Of(const Gathered& station, const char* name) {
  const auto found = station.values.find(std::string_view(name));
  return found != station.values.end() ? std::optional(found->second) : std::nullopt;
}

StationStatus StatusOf(const Gathered& station) {
  StationStatus status;
  status.site = station.site;
  status.port = station.port;
  const auto instant = [&](const char* name) {
    const std::optional<double> value = Of(station, name);
    return value ? std::optional(At(*value)) : std::nullopt;
  };
  const auto count = [&](const char* name) {
    const std::optional<double> value = Of(station, name);
    return value ? std::optional(static_cast<int>(*value)) : std::nullopt;
  };
  status.attemptedAt = instant(series::kLastAttempt);
  status.lastSuccess = instant(series::kLastSuccess);
  status.lastSet = instant(series::kLastSet);
  status.attempts = count(series::kAttempts);
  const std::optional<double> success = Of(station, series::kSuccess);
  const std::optional<double> clockSet = Of(station, series::kClockSet);
  if (success == 1.0) status.outcome = clockSet == 1.0 ? "set" : clockSet == 0.0 ? "left" : "read";
  else if (station.failureKind) status.outcome = *station.failureKind;
  else if (success == 0.0) status.outcome = "failed";
  // The drift is the last run's reading.
  status.offsetSeconds = Of(station, series::kDrift);
  if (status.offsetSeconds) {
    status.offsetUncertaintySeconds = Of(station, series::kDriftUncertainty);
    status.offsetAt = status.attemptedAt;
  }
  status.rate = Of(station, series::kClockRate);
  if (status.rate) status.rateUncertainty = Of(station, series::kClockRateUncertainty);
  status.rateSamples = count(series::kClockRateSamples);
  return status;
}

FleetRead NotTheApi(std::string words) {
  FleetRead read;
  read.failure = FleetReadFailure::NotTheApi;
  read.words = std::move(words);
  return read;
}

// The API's error object's words, "bad_data: parse error at char 3".
std::optional<std::string> ApiError(const json& answer) {
  if (!answer.is_object() || answer.value("status", json()) != "error") return std::nullopt;
  const json type = answer.value("errorType", json());
  const json error = answer.value("error", json());
  std::string words = type.is_string() ? type.get<std::string>() : "";
  if (error.is_string()) words += (words.empty() ? "" : ": ") + error.get<std::string>();
  return words.empty() ? "an error without words" : words;
}

}  // namespace

std::string FleetQueryUrl(const std::string& server) {
  std::string base = server;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/api/v1/query?query=" + Encoded(Query());
}

FleetRead StationsOfAnswer(std::string_view body) {
  const json answer = json::parse(body, nullptr, false);
  if (answer.is_discarded()) return NotTheApi("the answer is not JSON");
  if (const std::optional<std::string> error = ApiError(answer)) {
    FleetRead read;
    read.failure = FleetReadFailure::QueryRefused;
    read.words = *error;
    return read;
  }
  if (!answer.is_object() || answer.value("status", json()) != "success" || !answer.contains("data") ||
      !answer["data"].is_object())
    return NotTheApi("the answer is JSON, but not the query API's");
  const json& data = answer["data"];
  if (data.value("resultType", json()) != "vector" || !data.contains("result") || !data["result"].is_array())
    return NotTheApi("the answer holds no vector of series");

  // A station is its labels but the series' name (and the failure's kind).
  std::map<std::string, Gathered> stations;
  for (const json& sample : data["result"]) {
    if (!sample.is_object() || !sample.contains("metric") || !sample["metric"].is_object() ||
        !sample.contains("value") || !sample["value"].is_array() || sample["value"].size() != 2 ||
        !sample["value"][1].is_string())
      return NotTheApi("a series of the answer is not as the query API writes one");
    json labels = sample["metric"];
    const json name = labels.value("__name__", json());
    const json port = labels.value("port", json());
    if (!name.is_string() || !port.is_string()) continue;
    const auto read = std::find_if(std::begin(kReads), std::end(kReads), [&](const Read& r) { return name == r.name; });
    if (read == std::end(kReads)) continue;
    const std::optional<double> value = Value(sample["value"][1].get<std::string>(), read->range);
    const json kind = labels.value("kind", json());
    labels.erase("__name__");
    if (read->name == std::string_view(series::kFailure)) labels.erase("kind");
    // nlohmann::json keeps an object's keys in order, so equal label sets
    // dump alike.
    Gathered& station = stations[labels.dump(-1, ' ', false, json::error_handler_t::replace)];
    station.port = port.get<std::string>();
    const json site = labels.contains("site") ? labels["site"] : labels.value("instance", json());
    if (site.is_string()) station.site = site.get<std::string>();
    if (!value) continue;
    if (read->name == std::string_view(series::kFailure)) {
      if (*value == 1 && kind.is_string()) station.failureKind = kind.get<std::string>();
    } else {
      station.values.emplace(read->name, *value);
    }
  }
  FleetRead read;
  for (const auto& entry : stations) read.stations.push_back(StatusOf(entry.second));
  std::stable_sort(read.stations.begin(), read.stations.end(), [](const StationStatus& a, const StationStatus& b) {
    return std::tie(a.site, a.port) < std::tie(b.site, b.port);
  });
  return read;
}

FleetRead ReadFleet(const std::string& server) {
  HttpAnswer answer = HttpGet(FleetQueryUrl(server));
  // The API says why it refused a query in its own JSON, with a status of
  // 400, 422 or 503.
  if (answer.failure == HttpFailure::ErrorStatus) {
    const json error = json::parse(answer.body, nullptr, false);
    if (const std::optional<std::string> words = ApiError(error)) {
      FleetRead read;
      read.failure = FleetReadFailure::QueryRefused;
      read.words = *words;
      read.http = std::move(answer);
      return read;
    }
  }
  if (answer.failure != HttpFailure::None) {
    FleetRead read;
    read.failure = FleetReadFailure::Http;
    read.http = std::move(answer);
    return read;
  }
  return StationsOfAnswer(answer.body);
}

}  // namespace orvik
