#pragma once
// What the clock work does with a station's clock once its port is open:
// set it at the right moment in the station's zone, read it and judge its
// drift, and tell whether it has drifted too far. Each exchange reports on
// the display as the exchanges do; what the results mean to a person is the
// caller's to say.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "keeping/PreciseDrift.h"
#include "keeping/ReplyFormat.h"
#include "station/Display.h"
#include "station/SharedState.h"
#include "station/StationExchange.h"
#include "system/LocalClock.h"
#include "system/TimeZone.h"

namespace orvik {

// How late a frame may leave before it is said and the set made again.
inline constexpr std::chrono::milliseconds kMostFrameLateness{2};

// A frame that left more than kMostFrameLateness late: how late its last
// byte was handed to the line, and whether the set was made again for it.
struct LateFrame {
  std::chrono::nanoseconds lateness{};
  bool madeAgain = false;
};

struct ClockSet {
  // How long before the second it names the frame was to be written, when
  // it was aimed at one.
  std::optional<std::chrono::nanoseconds> aimedLead;
  // The last frame's last byte handed to the line, against the moment
  // planned (positive: late); and the frames that left too late, in order.
  std::optional<std::chrono::nanoseconds> lateness;
  std::vector<LateFrame> lateFrames;
  std::chrono::system_clock::time_point named;  // the second the last frame named, as the computer's instant
  // A stop of the run (StopRequest.h) came while the first frame waited
  // for its second: no frame was sent. A stop that comes while a frame
  // made again waits leaves the late one before it as the set.
  bool stopped = false;
};

class FrameSender;

// The set-time exchange in the station's zone: with `aligned`, the frame
// sent as the next second that can be met begins; otherwise at once, the
// seconds truncated, as the window sends it. A frame that would leave late
// waits for the next second; one that left late all the same is made
// again, aimed at the next second, and the reply shown is the last frame's.
// With a `sender` (FrameSenders.h), as for many stations at once, the
// aligned frame is given to it to write, for the first second it has room
// in; without one, this thread sleeps to the moment and writes it. Only
// tests pass a shorter `pause`.
ClockSet SetStationClock(StationLink& link, Display& display, const TimeZone& zone, bool aligned,
                         FrameSender* sender = nullptr, std::chrono::milliseconds pause = kReplyPause);

enum class DriftJudged { Judged, NoReply, Unmatched, Unjudged };

struct DriftReading {
  DriftJudged outcome = DriftJudged::NoReply;
  std::chrono::milliseconds drift{};      // station minus computer, when judged
  LocalDateTime stationTime{};            // the time the station showed, when judged
  std::optional<PreciseReading> precise;  // with `precise`: the measurement, judged or not
  std::optional<ReplyMismatch> mismatch;  // a read alone's reply that did not match
};

// The read-time exchange, timed, the reply read by `replyFormat` in `zone`:
// the station's time and its drift from the computer. With `precise`, the
// drift to a few milliseconds by many reads (PreciseDrift.h). Unmatched:
// a reply in another form than the pattern's; Unjudged: the station's
// answers gave no drift.
DriftReading ReadStationDrift(StationLink& link, Display& display, const std::string& replyFormat, const TimeZone& zone,
                              bool precise);

// Whether a drift is beyond the most a station may drift before it is set.
bool DriftBeyond(std::chrono::milliseconds drift, std::chrono::duration<double> mostDrift);

}  // namespace orvik
