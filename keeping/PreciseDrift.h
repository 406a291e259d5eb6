#pragma once
// The station's drift to a few milliseconds, though it answers in whole
// seconds: rounds of its ordinary read commands, each timed to reach the
// station where its answer cuts what is still unknown of its offset
// (OffsetBracket.h). Nothing but the read command is sent, and each reaches
// the station after its reply to the one before is complete; a round's
// commands are written without waiting for those replies to come back, so
// a link's round trip does not space them out. A station that is slow to
// reply has its commands spaced wider, by the time its first reply took.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "keeping/ReplyFormat.h"
#include "station/Display.h"
#include "station/LineTime.h"
#include "station/SharedState.h"
#include "station/StationProtocol.h"
#include "system/LocalClock.h"
#include "system/TimeZone.h"

namespace orvik {

// How far apart read commands reach the station: one exchange on its line
// (the command's byte and the reply), and a margin for a wake-up late or a
// network's jitter, so that the station has finished each reply before the
// next command comes: 28 ms.
inline constexpr std::chrono::nanoseconds kReadSpacing = LineTime(1 + kReadReplySize) + std::chrono::milliseconds{2};

// What the timing of a command cannot see, all of it on one side: the
// command may reach the station later than it is taken to, never earlier.
// Its byte may start up to a byte's time after it is written (the driver,
// a USB frame of 1 ms), and the station reads its clock while it handles
// the command, which a station does within a millisecond of the byte. So
// the station may have read its clock up to this long after the moment the
// answers are timed by, and the offset may lie that much below what they
// give: the uncertainty reaches that far down.
inline constexpr std::chrono::milliseconds kStationReads{1};
inline constexpr std::chrono::nanoseconds kUnseenLate = LineTime(1) + kStationReads;

// How unevenly late a station's replies may come and still be taken to
// read its clock as each command arrives: a USB adapter holds what it
// receives up to 16 ms (its latency timer), and a busy computer looks a few
// ms late. A station whose replies differ by more takes its time over the
// commands, and when within that time it read its clock no answer says.
inline constexpr std::chrono::milliseconds kReplyLatencySpread{25};

enum class PreciseOutcome {
  Measured,
  NoReply,       // the station did not answer a read, or the line broke: the link's outcome says which
  Unmatched,     // a reply did not match the reply format
  Stray,         // bytes came beyond the replies, so no reply can be told for which read it came
  Inconsistent,  // the station's answers cannot all be true of one clock keeping its pace
  Unnarrowed,    // so many reads did not narrow it down, the timing too rough for it
  Unsteady,      // the replies came so unevenly late that when the station read its clock is unknown
};

struct PreciseReading {
  PreciseOutcome outcome = PreciseOutcome::NoReply;
  std::chrono::nanoseconds drift{};        // station minus computer, the middle of what is known
  std::chrono::nanoseconds uncertainty{};  // half of what is known: the drift is within this either way
  // A network port's one way, taken as half the round trip measured as it
  // opened; the uncertainty leaves it out, as how the round trip divides
  // between the two ways, and what lies beyond a relay, is not measured.
  // Nothing for a local port.
  std::optional<std::chrono::nanoseconds> networkLeg;
  int reads = 0;                                     // read exchanges made
  std::chrono::nanoseconds took{};                   // from the first command to the measurement's end
  LocalDateTime stationTime{};                       // what the first reply showed
  std::chrono::system_clock::time_point measuredAt;  // when the last read reached the station
  // Why no drift was given, beyond the outcome: the reply that did not
  // match; the bytes beyond the replies (CP1251); what the read that ruled
  // the station's pace out showed (the reads made say which it was); the
  // least and the most time a reply took beyond its own time on the line
  // (and the network's round trip), when they were too far apart. When the
  // answers did not narrow it, the uncertainty above is what was left.
  std::optional<ReplyMismatch> mismatch;
  std::string stray;
  LocalDateTime ruledOut{};
  std::chrono::nanoseconds replyLeast{}, replyMost{};
};

// Measures on the link's open port. The first reply is shown as a read
// shows it; a failure of the line or the station is reported on the display
// as a read reports it, and the outcome says what the answers gave.
PreciseReading MeasurePreciseDrift(StationLink& link, const std::string& replyFormat, const TimeZone& zone,
                                   Display& display);

}  // namespace orvik
