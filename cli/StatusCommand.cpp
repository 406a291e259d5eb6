#include "cli/StatusCommand.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "cli/ErrorLine.h"
#include "cli/FleetTimer.h"
#include "cli/report/PrometheusStatus.h"
#include "keeping/RateFit.h"
#include "system/Console.h"
#include "system/LocalClock.h"
#include "system/TimeZone.h"
#include "text/VisibleText.h"

namespace orvik {

namespace {

using namespace std::chrono;
using Instant = system_clock::time_point;
using json = nlohmann::ordered_json;

// The last precise reading of the history, where it has one.
const ClockSample* LastReading(const StationRecord& record) {
  for (auto event = record.history.rbegin(); event != record.history.rend(); ++event)
    if (event->kind == ClockEvent::Reading) return &event->sample;
  return nullptr;
}

std::string Printed(const char* format, double value, double other = 0) {
  char text[64];
  std::snprintf(text, sizeof text, format, value, other);
  return text;
}

// How long ago, as a time service's client says it: 45s, 12m, 3h, 9d.
std::string Age(Instant then, Instant now) {
  const long long s = std::max<long long>(0, duration_cast<seconds>(now - then).count());
  if (s < 100) return std::to_string(s) + "s";
  if (s < 100 * 60) return std::to_string(s / 60) + "m";
  if (s < 48 * 3600) return std::to_string(s / 3600) + "h";
  return std::to_string(s / 86400) + "d";
}

// An offset and its uncertainty, in milliseconds below a second, in
// seconds above: "-0.4ms ±3.6ms", "+2.347s ±0.004s"; an offset read in
// whole seconds has none: "+2.000s".
std::string OffsetText(double offset, std::optional<double> uncertainty) {
  if (!uncertainty) return Printed("%+.3fs", offset);
  if (std::abs(offset) < 1 && *uncertainty < 1)
    return Printed("%+.1fms \u00b1%.1fms", offset * 1e3, *uncertainty * 1e3);
  return Printed("%+.3fs \u00b1%.3fs", offset, *uncertainty);
}

// A date and time in the computer's local time: "2026-12-25 00:04".
std::string LocalText(Instant at) {
  const LocalDateTime t = TimeZone::Local().At(at);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", t.Year, t.Month, t.Day, t.Hour, t.Minute);
  return text;
}

double EpochSeconds(Instant t) { return duration<double>(t.time_since_epoch()).count(); }

// A cell as wide as its column, the text at the left; counted in
// characters, not bytes, so that ± and a name in UTF-8 line up.
std::size_t Width(const std::string& text) {
  std::size_t width = 0;
  for (const char c : text) width += (static_cast<unsigned char>(c) & 0xc0) != 0x80 ? 1 : 0;
  return width;
}

// What stopped status from reading a server, in words.
std::string FleetFailureWords(const FleetRead& read) {
  const HttpAnswer& http = read.http;
  const auto withWords = [&](std::string said) { return http.detail.empty() ? said : said + " (" + http.detail + ")"; };
  switch (read.failure) {
    case FleetReadFailure::None: break;
    case FleetReadFailure::NotTheApi: return "not Prometheus's query API: " + read.words;
    case FleetReadFailure::QueryRefused: return "Prometheus refused the query: " + read.words;
    case FleetReadFailure::Http:
      switch (http.failure) {
        case HttpFailure::None: break;
        case HttpFailure::UnsupportedScheme: return withWords("only http:// and https:// addresses are read");
        case HttpFailure::BadAddress: return withWords("not an address that can be read");
        case HttpFailure::NameNotFound: return withWords("the host name could not be looked up");
        case HttpFailure::ConnectFailed: return withWords("no server answers there");
        case HttpFailure::TimedOut:
          return withWords("no connection within " + std::to_string(kHttpConnectTimeout.count()) +
                           " s, or no whole answer within " + std::to_string(kHttpTotalTimeout.count()) + " s");
        case HttpFailure::SecureChannel: return withWords("the secure connection failed");
        case HttpFailure::Redirected:
          return "the server sends the query on to " + (http.detail.empty() ? "another address" : http.detail) +
                 ", which is not followed: give the address it serves the API at";
        case HttpFailure::ErrorStatus: return "the server answered with HTTP status " + std::to_string(http.status);
        case HttpFailure::TooLarge:
          return "the answer is larger than " + std::to_string(kMostHttpBodyBytes / (1024 * 1024)) + " MiB";
        case HttpFailure::Other: return withWords("the exchange with the server failed");
      }
  }
  return "the query failed";
}

int RunFleetStatus(const Invocation& invocation) {
  const FleetRead read = ReadFleet(invocation.prometheus);
  if (read.failure != FleetReadFailure::None) {
    SayError(Severity::Failure, "", invocation.prometheus + ": " + FleetFailureWords(read));
    return 1;
  }
  const std::string text = invocation.json ? StatusJson(read.stations, std::nullopt, true) + "\n"
                                           : StatusText(read.stations, system_clock::now(), std::nullopt, true);
  return WriteConsoleText(ConsoleStream::Out, text) ? 0 : 1;
}

}  // namespace

StationStatus StatusOf(const StationRecord& record) {
  StationStatus status;
  status.port = record.port;
  if (record.attemptedAt) status.outcome = record.outcome;
  status.attemptedAt = record.attemptedAt;
  status.attempts = record.attempts;
  status.lastSuccess = record.lastSuccess;
  status.lastSet = record.lastSet;
  if (const ClockSample* reading = LastReading(record)) {
    status.offsetSeconds = duration<double>(reading->offset).count();
    status.offsetUncertaintySeconds = duration<double>(reading->uncertainty).count();
    status.offsetAt = reading->at;
  }
  const RateFit fit = FitClockRate(record.history);
  if (fit.rate) {
    status.rate = *fit.rate;
    status.rateUncertainty = fit.uncertainty;
    status.rateSince = fit.since;
  }
  status.rateSamples = fit.samples;
  return status;
}

std::string StatusText(const std::vector<StationStatus>& stations, Instant now, std::optional<Instant> nextRun,
                       bool bySite) {
  const auto ageOr = [&](const std::optional<Instant>& at) { return at ? Age(*at, now) : std::string("-"); };
  // [SITE], STATION, LAST, AGE, SET, OFFSET, READ, RATE, N.
  std::vector<std::vector<std::string>> rows = {{"STATION", "LAST", "AGE", "SET", "OFFSET", "READ", "RATE (ppm)", "N"}};
  rows.reserve(stations.size() + 1);
  for (const StationStatus& station : stations) {
    std::vector<std::string> row;
    row.push_back(VisibleText(station.port));
    row.push_back(station.outcome ? VisibleText(*station.outcome) : "-");
    row.push_back(ageOr(station.attemptedAt));
    row.push_back(ageOr(station.lastSet));
    row.push_back(station.offsetSeconds ? OffsetText(*station.offsetSeconds, station.offsetUncertaintySeconds) : "-");
    row.push_back(station.offsetSeconds ? ageOr(station.offsetAt) : "-");
    std::string rate = "-";
    if (station.rate && station.rateUncertainty)
      rate = Printed("%+.2f \u00b1%.2f", *station.rate * 1e6, *station.rateUncertainty * 1e6);
    else if (station.rate) rate = Printed("%+.2f", *station.rate * 1e6);
    row.push_back(rate);
    row.push_back(station.rateSamples ? std::to_string(*station.rateSamples) : "-");
    rows.push_back(std::move(row));
  }
  if (bySite) {
    rows.front().insert(rows.front().begin(), "SITE");
    for (std::size_t i = 0; i < stations.size(); ++i)
      rows[i + 1].insert(rows[i + 1].begin(), VisibleText(stations[i].site));
  }
  // The figures to the right of their columns (AGE, SET, READ, RATE, N),
  // the words to the left.
  const std::size_t first = bySite ? 1 : 0;
  std::vector<std::size_t> widths(rows.front().size(), 0);
  for (const auto& row : rows)
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], Width(row[c]));
  std::string text;
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      const std::string pad(widths[c] - Width(row[c]), ' ');
      const bool right = c >= first && (c - first == 2 || c - first == 3 || c - first >= 5);
      line += (c == 0 ? "" : "  ") + (right ? pad + row[c] : row[c] + (c + 1 == row.size() ? "" : pad));
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + "\n";
  }
  if (nextRun)
    text += "next run of setorvik-fleet.timer: " + LocalText(*nextRun) + " (in " + Age(now, *nextRun) + ")\n";
  return text;
}

std::string StatusJson(const std::vector<StationStatus>& stations, std::optional<Instant> nextRun, bool bySite) {
  const auto instant = [](const std::optional<Instant>& at) { return at ? json(EpochSeconds(*at)) : json(nullptr); };
  const auto number = [](const auto& value) { return value ? json(*value) : json(nullptr); };
  json list = json::array();
  for (const StationStatus& station : stations) {
    json object = json::object();
    if (bySite) object["site"] = station.site;
    object["port"] = station.port;
    object["outcome"] = number(station.outcome);
    object["last_attempt_timestamp_seconds"] = instant(station.attemptedAt);
    object["attempts"] = number(station.attempts);
    object["last_success_timestamp_seconds"] = instant(station.lastSuccess);
    object["last_set_timestamp_seconds"] = instant(station.lastSet);
    if (station.offsetSeconds) {
      object["offset_seconds"] = *station.offsetSeconds;
      object["offset_uncertainty_seconds"] = number(station.offsetUncertaintySeconds);
      object["offset_timestamp_seconds"] = instant(station.offsetAt);
    }
    if (station.rate) {
      object["rate_ppm"] = *station.rate * 1e6;
      object["rate_uncertainty_ppm"] = station.rateUncertainty ? json(*station.rateUncertainty * 1e6) : json(nullptr);
      if (station.rateSince) object["rate_since_timestamp_seconds"] = EpochSeconds(*station.rateSince);
    }
    object["rate_samples"] = number(station.rateSamples);
    list.push_back(std::move(object));
  }
  json object = {{"stations", std::move(list)}};
  if (nextRun) object["next_run_timestamp_seconds"] = EpochSeconds(*nextRun);
  return object.dump(-1, ' ', false, json::error_handler_t::replace);
}

int RunStatusCommand(const Invocation& invocation) {
  if (!invocation.prometheus.empty()) return RunFleetStatus(invocation);
  const std::optional<std::string> fleet = FleetMetricsFile();
  if (invocation.metricsFile.empty() && !fleet) {
    WriteConsoleText(
        ConsoleStream::Err,
        ErrorLine(Severity::Failure, "", "status reads the state beside --metrics-file PATH") + kTryHelp + "\n");
    return 2;
  }
  const std::string path = StatePathBeside(invocation.metricsFile.empty() ? *fleet : invocation.metricsFile);
  std::vector<StationRecord> records;
  std::string why;
  if (!ReadStateFile(path, records, why)) {
    SayError(Severity::Failure, "", path + ": " + why);
    return 1;
  }
  // The fleet's timer is the next run of the fleet's state only.
  const std::optional<Instant> nextRun =
      invocation.metricsFile.empty() || invocation.metricsFile == fleet ? NextFleetRun() : std::nullopt;
  std::vector<StationStatus> stations;
  stations.reserve(records.size());
  for (const StationRecord& record : records) stations.push_back(StatusOf(record));
  const std::string text =
      invocation.json ? StatusJson(stations, nextRun) + "\n" : StatusText(stations, system_clock::now(), nextRun);
  return WriteConsoleText(ConsoleStream::Out, text) ? 0 : 1;
}

}  // namespace orvik
