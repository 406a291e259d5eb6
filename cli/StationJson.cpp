#include "cli/StationJson.h"

#include <chrono>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "text/Cp1251.h"

namespace orvik {

namespace {

// Keys in the order written, so that a person reading the line finds the
// port first.
using json = nlohmann::ordered_json;

// The names by which a program tells the failures apart; the text beside
// them is for people and may change.
const char* LinkFailureName(LinkFailure failure) {
  switch (failure) {
    case LinkFailure::None: return "none";
    case LinkFailure::PortNotOpened: return "port_not_opened";
    case LinkFailure::SettingsRefused: return "settings_refused";
    case LinkFailure::LineBroken: return "line_broken";
    case LinkFailure::NoStation: return "no_station";
  }
  return "none";
}

std::string Hex(const std::string& bytes) {
  std::string text;
  char pair[3];
  for (const char byte : bytes) {
    std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned char>(byte));
    text += pair;
  }
  return text;
}

std::string DateTimeText(const LocalDateTime& t) {
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second);
  return text;
}

double Seconds(std::chrono::nanoseconds value) { return std::chrono::duration<double>(value).count(); }

}  // namespace

std::string StationJsonLine(const Invocation& run, const StationOptions& station, const StationResult& result) {
  json object = {{"port", station.port},
                 {"command", run.set ? "set" : "read"},
                 {"outcome", result.done ? "done" : "failed"},
                 {"attempts", result.attempts}};
  json replies = json::array();
  for (const std::string& reply : result.replies) {
    // The text ends at the first zero byte, as the station's reply is shown;
    // the bytes are all that were read.
    replies.push_back({{"text", Cp1251ToUtf8(reply.substr(0, reply.find('\0')))}, {"hex", Hex(reply)}});
  }
  object["replies"] = replies;
  const StationFacts& facts = result.facts;
  if (facts.stationTime) {
    object["station_time"] = DateTimeText(*facts.stationTime);
    object["zone"] = station.zone.name().empty() ? "local" : station.zone.name();
  }
  if (facts.precise) {
    object["drift_seconds"] = Seconds(facts.precise->drift);
    object["drift_uncertainty_seconds"] = Seconds(facts.precise->uncertainty);
    object["precise_reads"] = facts.precise->reads;
    object["precise_took_seconds"] = Seconds(facts.precise->took);
    if (facts.preciseLanded) object["landed_seconds"] = Seconds(facts.precise->drift);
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
    const char* portKind = PortFailureName(result.outcome.Port.Failure);
    const char* kind = result.facts.replyUnmatched  ? "reply_unmatched"
                       : result.facts.driftUnjudged ? "drift_unjudged"
                       : result.outputFailure       ? "output_failed"
                                                    : LinkFailureName(result.outcome.Failure);
    object["error"] = {{"text", FailureText(result)},
                       {"kind", kind},
                       {"port_failure", portKind ? portKind : "Other"},
                       {"system_error", result.outcome.Port.SystemError}};
  }
  // A port typed in no valid UTF-8 is written with U+FFFD in its place
  // rather than breaking the line.
  return object.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace orvik
