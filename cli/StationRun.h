#pragma once
// One station's run: the port opened, the exchanges the command line asks
// for, and the tries again when the failure may pass, as --retries allows.
// What it shows goes where this thread's station words go (StationWords.h).

#include <optional>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "station/SharedState.h"

namespace orvik {

struct StationResult {
  bool done = false;
  int attempts = 0;                     // 1 and up
  std::vector<std::string> replyLines;  // the last attempt's, UTF-8, as shown
  // When it failed: the last error report (UTF-8) and, for a port that did
  // not open, why, in this system's words.
  std::string failure;
  LinkOutcome outcome;  // what the last attempt ended in
  // The errno of a reply that could not be written to standard output.
  std::optional<int> outputFailure;
};

// Runs the invocation's exchanges on invocation.port, on this thread's
// station link, which it leaves in its start state.
StationResult RunStation(const Invocation& invocation);

}  // namespace orvik
