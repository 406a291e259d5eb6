#pragma once
// Many stations served at once: each station's run (StationRun.h) on a
// thread of its own, so that a slow, silent or broken station holds up no
// other, its words gathered (StationOutput.h) and handed on whole. Their
// aligned sets' frames are written by the run's few senders
// (FrameSenders.h), so that the second is shared by what writing costs.

#include <cstddef>
#include <functional>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/StationOutput.h"
#include "cli/StationRun.h"

namespace orvik {

using StationFinished =
    std::function<void(std::size_t index, const StationResult& result, const GatheredOutput& words)>;

// Runs every station and calls `finished` on the calling thread for each,
// in the order they are listed, as soon as it and every one before it are
// done; returns when all are. A station for which no thread could be
// started fails with the system's reason.
void ServeAtOnce(const Invocation& run, const std::vector<StationOptions>& stations, const StationFinished& finished);

}  // namespace orvik
