#pragma once
// --json: a station's run as one JSON object on one line (JSON Lines), for
// a program to read: the port, the command, the outcome, each reply as
// text and as the bytes in hex, the station's time and drift when a reply
// format is known, how early the set-time frame was aimed to go out, the
// attempts, and on failure the error's text and its kinds.

#include <string>

#include "cli/CommandLine.h"
#include "cli/StationRun.h"

namespace orvik {

// The object's text, without the line end.
std::string StationJsonLine(const Invocation& run, const StationOptions& station, const StationResult& result);

}  // namespace orvik
