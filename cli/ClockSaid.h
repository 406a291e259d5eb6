#pragma once
// What the command line says of the clock work's results (keeping/): the
// station's time and drift, the decision --max-drift makes, a frame that
// left late, and why a reading gave no drift. Each is one line, UTF-8,
// without prefixes. And whether the computer's clock may be the reference
// for a set, which --require-synced decides.

#include <chrono>
#include <optional>
#include <string>

#include "cli/CommandLine.h"
#include "cli/StationOutput.h"
#include "keeping/ClockSetting.h"
#include "system/TimeZone.h"

namespace orvik {

// Says to `output` when the system reports the computer's clock
// unsynchronised (and, with --require-synced, when it cannot tell); false
// when --require-synced refuses.
bool ComputerClockAccepted(const Invocation& invocation, StationOutput& output);

// "station time 2027-01-04 10:00:00 Europe/Berlin, drift +1.5 s" for a
// judged reading; with --precise, the drift to the millisecond and how it
// was measured, or with `landed`, "landed +1.2 ms ± 5.1 ms (…)"; on a
// network port, that the ± leaves the network leg out.
std::string DriftWords(const DriftReading& reading, const TimeZone& zone, bool landed);

// Why a reading that was not judged gave no drift, in the command line's
// words; nothing for a reading the link's own failure explains.
std::optional<std::string> DriftFailureWords(const DriftReading& reading, const std::string& replyFormat);

// "drift beyond 2 s: setting the clock", or "drift within …: the clock is
// left as it is".
std::string DriftDecisionWords(bool beyond, std::chrono::duration<double> mostDrift);

// A frame that left late, and whether it is set again.
std::string LateFrameWords(const LateFrame& frame);

}  // namespace orvik
