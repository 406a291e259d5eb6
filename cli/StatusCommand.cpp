#include "cli/StatusCommand.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "cli/ErrorLine.h"
#include "cli/FleetTimer.h"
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
// seconds above: "-0.4ms ±3.6ms", "+2.347s ±0.004s".
std::string OffsetText(const ClockSample& sample) {
  const double offset = duration<double>(sample.offset).count();
  const double uncertainty = duration<double>(sample.uncertainty).count();
  if (std::abs(offset) < 1 && uncertainty < 1) return Printed("%+.1fms \u00b1%.1fms", offset * 1e3, uncertainty * 1e3);
  return Printed("%+.3fs \u00b1%.3fs", offset, uncertainty);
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

}  // namespace

std::string StatusText(const std::vector<StationRecord>& records, Instant now, std::optional<Instant> nextRun) {
  // STATION, LAST, AGE, SET, OFFSET, READ, RATE, N.
  std::vector<std::vector<std::string>> rows = {
      {"STATION", "LAST", "AGE", "SET", "OFFSET", "READ", "RATE (ppm)", "N"}};
  rows.reserve(records.size() + 1);
  for (const StationRecord& record : records) {
    std::vector<std::string> row;
    row.push_back(VisibleText(record.port));
    row.push_back(record.attemptedAt ? record.outcome : "-");
    row.push_back(record.attemptedAt ? Age(*record.attemptedAt, now) : "-");
    row.push_back(record.lastSet ? Age(*record.lastSet, now) : "-");
    const ClockSample* reading = LastReading(record);
    row.push_back(reading ? OffsetText(*reading) : "-");
    row.push_back(reading ? Age(reading->at, now) : "-");
    const RateFit fit = FitClockRate(record.history);
    row.push_back(fit.rate ? Printed("%+.2f \u00b1%.2f", *fit.rate * 1e6, fit.uncertainty * 1e6) : "-");
    row.push_back(std::to_string(fit.samples));
    rows.push_back(std::move(row));
  }
  std::vector<std::size_t> widths(rows.front().size(), 0);
  for (const auto& row : rows)
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], Width(row[c]));
  std::string text;
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      // The figures to the right of their columns, the words to the left.
      const std::string pad(widths[c] - Width(row[c]), ' ');
      const bool right = c == 2 || c == 3 || c >= 5;
      line += (c == 0 ? "" : "  ") + (right ? pad + row[c] : row[c] + (c + 1 == row.size() ? "" : pad));
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + "\n";
  }
  if (nextRun) text += "next run of setorvik-fleet.timer: " + LocalText(*nextRun) + " (in " + Age(now, *nextRun) + ")\n";
  return text;
}

std::string StatusJson(const std::vector<StationRecord>& records, std::optional<Instant> nextRun) {
  json stations = json::array();
  for (const StationRecord& record : records) {
    json station = {{"port", record.port}};
    const auto instant = [](const std::optional<Instant>& at) { return at ? json(EpochSeconds(*at)) : json(nullptr); };
    station["outcome"] = record.attemptedAt ? json(record.outcome) : json(nullptr);
    station["last_attempt_timestamp_seconds"] = instant(record.attemptedAt);
    station["attempts"] = record.attempts;
    station["last_success_timestamp_seconds"] = instant(record.lastSuccess);
    station["last_set_timestamp_seconds"] = instant(record.lastSet);
    if (const ClockSample* reading = LastReading(record)) {
      station["offset_seconds"] = duration<double>(reading->offset).count();
      station["offset_uncertainty_seconds"] = duration<double>(reading->uncertainty).count();
      station["offset_timestamp_seconds"] = EpochSeconds(reading->at);
    }
    const RateFit fit = FitClockRate(record.history);
    if (fit.rate) {
      station["rate_ppm"] = *fit.rate * 1e6;
      station["rate_uncertainty_ppm"] = fit.uncertainty * 1e6;
      station["rate_since_timestamp_seconds"] = EpochSeconds(*fit.since);
    }
    station["rate_samples"] = fit.samples;
    stations.push_back(std::move(station));
  }
  json object = {{"stations", std::move(stations)}};
  if (nextRun) object["next_run_timestamp_seconds"] = EpochSeconds(*nextRun);
  return object.dump(-1, ' ', false, json::error_handler_t::replace);
}

int RunStatusCommand(const Invocation& invocation) {
  const std::optional<std::string> fleet = FleetMetricsFile();
  if (invocation.metricsFile.empty() && !fleet) {
    WriteConsoleText(ConsoleStream::Err,
                     ErrorLine(Severity::Failure, "", "status reads the state beside --metrics-file PATH") +
                         kTryHelp + "\n");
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
  const std::optional<Instant> nextRun = invocation.metricsFile.empty() || invocation.metricsFile == fleet
                                             ? NextFleetRun()
                                             : std::nullopt;
  const std::string text = invocation.json ? StatusJson(records, nextRun) + "\n"
                                           : StatusText(records, system_clock::now(), nextRun);
  return WriteConsoleText(ConsoleStream::Out, text) ? 0 : 1;
}

}  // namespace orvik
