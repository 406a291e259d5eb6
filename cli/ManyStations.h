#pragma once
// Many stations served at once: each station's run (StationRun.h) on a
// thread of its own, so that a slow, silent or broken station holds up no
// other. Each station's lines for standard error are written as they come
// (ErrorLine.h); its lines for standard output are handed on when it is
// done. Their aligned sets' frames are written by the run's few senders
// (FrameSenders.h), so that the second is shared by what writing costs.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/StationRun.h"

namespace orvik {

using StationFinished =
    std::function<void(std::size_t index, const StationResult& result, const std::vector<std::string>& out)>;

// Runs every station and calls `finished` on the calling thread for each,
// as soon as it is done, in the order they end; returns when all are. A
// station for which no thread could be started fails with the system's
// reason; once a stop of the run is requested (StopRequest.h), no station
// is begun, and those not begun are not reached.
void ServeAtOnce(const Invocation& run, const std::vector<StationOptions>& stations, const StationFinished& finished);

}  // namespace orvik
