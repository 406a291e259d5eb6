#pragma once
// status --prometheus URL: every station of every site, from the series
// that the metrics files (StationMetrics.h) left in a Prometheus server,
// read through its instant query API (GET URL/api/v1/query?query=...) in
// one query. A station is one set of labels; its site is the series' site
// label, or its instance where it has none. A value the API gives that is
// not a number, or lies outside what the metrics file writes, is unknown.

#include <string>
#include <string_view>
#include <vector>

#include "cli/report/StationStatus.h"
#include "system/HttpGet.h"

namespace orvik {

enum class FleetReadFailure {
  None,
  Http,          // the exchange failed: `http` says how
  NotTheApi,     // the answer is not the query API's JSON; `words` says what is wrong
  QueryRefused,  // the server answered with the API's error; `words` holds its own
};

struct FleetRead {
  FleetReadFailure failure = FleetReadFailure::None;
  HttpAnswer http;
  std::string words;
  std::vector<StationStatus> stations;  // by site, then port
};

// The address of the query for the server at `server` (http://HOST:PORT,
// with the path of a prefix it is served under, if any).
std::string FleetQueryUrl(const std::string& server);

// The stations of an answer of the API to that query.
FleetRead StationsOfAnswer(std::string_view body);

// Asks the server and reads its answer.
FleetRead ReadFleet(const std::string& server);

}  // namespace orvik
