#include "cli/report/StationJson.h"

#include <chrono>
#include <cstdio>
#include <optional>

#include <nlohmann/json.hpp>

#include "cli/report/ClockChange.h"
#include "text/Cp1251.h"

namespace orvik {

namespace {

using namespace std::chrono_literals;

// Keys in the order written, so that a person reading the line finds the
// port first.
using json = nlohmann::ordered_json;

std::string Hex(const std::string& bytes) {
  std::string text;
  char pair[3];
  for (const char byte : bytes) {
    std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned char>(byte));
    text += pair;
  }
  return text;
}

// RFC 3339: the date and time, then the offset from UTC ("+03:00", "Z").
std::string DateTimeText(const LocalDateTime& t, std::chrono::seconds offset) {
  char text[64];
  int at = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", t.Year, t.Month, t.Day, t.Hour, t.Minute,
                         t.Second);
  const long long minutes = offset.count() / 60;
  if (minutes == 0) {
    std::snprintf(text + at, sizeof text - at, "Z");
  } else {
    const long long away = minutes < 0 ? -minutes : minutes;
    std::snprintf(text + at, sizeof text - at, "%c%02lld:%02lld", minutes < 0 ? '-' : '+', away / 60, away % 60);
  }
  return text;
}

// An instant in UTC, to the millisecond.
std::string InstantText(std::chrono::system_clock::time_point instant) {
  using namespace std::chrono;
  const auto exact = floor<milliseconds>(instant);
  const auto day = floor<days>(exact);
  const year_month_day date{day};
  const hh_mm_ss<milliseconds> time{exact - day};
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
  return text;
}

double Seconds(std::chrono::nanoseconds value) { return std::chrono::duration<double>(value).count(); }

}  // namespace

std::string StationJsonLine(const Invocation& run, const StationOptions& station, const StationResult& result) {
  json object = {{"port", station.port},
                 {"command", run.set ? "set" : "read"},
                 {"outcome", result.done ? "done" : "failed"},
                 {"time", InstantText(result.attemptedAt)},
                 {"attempts", result.attempts}};
  const StationFacts& facts = result.facts;
  // Whether a set sent its frame, or --max-drift found the drift within
  // bounds and left the clock as it was; nothing for a read or a failure.
  if (const std::optional<ClockChange> change = ClockChangeOf(run, station, result))
    object["clock"] = *change == ClockChange::Left ? "left" : "set";
  json replies = json::array();
  for (std::size_t i = 0; i < result.replies.size(); ++i) {
    // The text ends at the first zero byte, as the station's reply is shown;
    // the bytes are all that were read, the reply area's end and all.
    const std::string& shown = result.replies[i];
    replies.push_back({{"text", Cp1251ToUtf8(shown.substr(0, shown.find('\0')))}, {"hex", Hex(result.repliesRead[i])}});
  }
  object["replies"] = replies;
  if (facts.stationTime) {
    // The offset the zone had at the instant the station's time names: the
    // reading's moment moved by the drift.
    const std::chrono::seconds offset = station.zone.OffsetAt(result.finishedAt + facts.drift.value_or(0ms));
    object["station_time"] = DateTimeText(*facts.stationTime, offset);
    object["zone"] = station.zone.KnownName();
  }
  if (facts.precise) {
    object["drift_seconds"] = Seconds(facts.precise->drift);
    object["drift_uncertainty_seconds"] = Seconds(facts.precise->uncertainty);
    object["precise_reads"] = facts.precise->reads;
    object["precise_took_seconds"] = Seconds(facts.precise->took);
    if (facts.preciseLanded) object["landed_seconds"] = Seconds(facts.precise->drift);
    // The uncertainty leaves a network port's one way out: what was taken
    // for it is said beside it.
    if (facts.precise->networkLeg) {
      object["network_leg_seconds"] = Seconds(*facts.precise->networkLeg);
      object["network_leg_in_uncertainty"] = false;
    }
  } else if (facts.drift) {
    object["drift_seconds"] = Seconds(*facts.drift);
  }
  if (facts.driftBeforeSet) object["drift_before_set_seconds"] = Seconds(*facts.driftBeforeSet);
  if (facts.aimedLead) object["aimed_lead_seconds"] = Seconds(*facts.aimedLead);
  if (facts.frameLateness) {
    object["frame_lateness_seconds"] = Seconds(*facts.frameLateness);
    object["late_frames"] = facts.lateFrames;
  }
  if (result.done) {
    object["error"] = nullptr;
  } else {
    // No port call failed (a station that did not answer): no port failure.
    const PortFailure port = result.outcome.Port.Failure;
    const char* portKind = PortFailureName(port);
    object["error"] = {
        {"text", FailureText(result)},
        {"kind", FailureKindName(result)},
        {"port_failure", port == PortFailure::None ? json(nullptr) : json(portKind ? portKind : "other")},
        {"system_error", result.outcome.Port.SystemError}};
  }
  // A port typed in no valid UTF-8 is written with U+FFFD in its place
  // rather than breaking the line.
  return object.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace orvik
