#pragma once
// What setorvik-cli does with the station's clock once the port is open:
// set it at the right moment in the station's zone, read it and judge its
// drift, and set it only when it has drifted too far. Each step reports as
// the exchanges do, on the terminal display; the caller judges the outcome.

#include <chrono>
#include <optional>

#include "cli/CommandLine.h"
#include "keeping/PreciseDrift.h"
#include "cli/TerminalDisplay.h"
#include "station/SharedState.h"

namespace orvik {

// Whether the computer's clock may be the reference for a set: says to
// `words` when the system reports it unsynchronised (and, with
// --require-synced, when it cannot tell); false when --require-synced
// refuses.
bool ComputerClockAccepted(const Invocation& invocation, StationWords& words);

// How late a frame may leave before it is said and the set made again.
inline constexpr std::chrono::milliseconds kMostFrameLateness{2};

struct ClockSet {
  // How long before the second it names the frame was to be written, when
  // it was aimed at one.
  std::optional<std::chrono::nanoseconds> aimedLead;
  // The last frame's last byte handed to the line, against the moment
  // planned (positive: late); and how many frames left over
  // kMostFrameLateness late, each said as a warning and made again.
  std::optional<std::chrono::nanoseconds> lateness;
  int lateFrames = 0;
  std::chrono::system_clock::time_point named;  // the second the last frame named, as the computer's instant
};

// The set-time exchange: the frame sent as the next second that can be met
// begins, or at once with --no-align; the date and time in the station's
// zone. A frame that would leave late waits for the next second; one that
// left late all the same is said and made again, aimed at the next second.
ClockSet SetStationClock(const Invocation& run, const StationOptions& station, StationLink& link,
                         TerminalDisplay& display);

enum class DriftJudged { Judged, NoReply, Unmatched, Unjudged };

struct DriftReading {
  DriftJudged outcome = DriftJudged::NoReply;
  std::chrono::milliseconds drift{};      // station minus computer, when judged
  LocalDateTime stationTime{};            // the time the station showed, when judged
  std::optional<PreciseReading> precise;  // with --precise, when judged
};

// The read-time exchange, timed; after the reply line it prints the
// station's time and its drift from the computer, or makes the display's
// own failure say that the reply does not match the pattern. Needs
// --reply-format. With --precise, the drift to a few milliseconds; `landed`: it is what a
// set has just made, said as where the set landed. Unjudged: the station's
// answers gave no drift, which its own failure says.
DriftReading ReadStationDrift(const Invocation& run, const StationOptions& station, StationLink& link,
                              TerminalDisplay& display, bool landed = false);

// Says whether the drift read is beyond --max-drift, so that the clock is
// to be set, or within it and left alone.
bool DriftCallsForSetting(const StationOptions& station, std::chrono::milliseconds drift, TerminalDisplay& display);

}  // namespace orvik
