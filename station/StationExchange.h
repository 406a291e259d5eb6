#pragma once
// The two exchanges with the station. Each sends its bytes, pauses so the
// station can answer, reads the reply under the port's time-outs and shows
// it, or reports why it could not. Each blocks its caller for the pause and
// the read: at least 3 s, about 5 s when the station is silent. A stop of
// the run (StopRequest.h) cuts the pause before the reply to a read
// command, never the read itself, nor any part of the set-time exchange,
// whose reply says whether the clock was set.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "station/Display.h"
#include "station/SharedState.h"
#include "system/LocalClock.h"

namespace orvik {

// The time the station is given to answer before its reply is read. Only
// tests pass a shorter one.
inline constexpr std::chrono::milliseconds kReplyPause{3000};

// Sends the computer's local date and time in the set-time frame and shows
// the station's 2-byte reply. What came in before the frame is discarded
// first, as the read-time exchanges discard it, so that a late answer to
// an earlier command is never shown as this one's. It checks no handle:
// with no port open, the read after the pause fails and says so.
void SetTimeExchange(Display& display, std::chrono::milliseconds pause = kReplyPause);

// The same with the date and time the frame carries given by the caller,
// who chose the moment to send it; the window's exchange above gives Now().
// Gives when the frame's last byte was handed to the line (the real-time
// clock as its write returned), for a caller that judges how late it went.
std::chrono::system_clock::time_point SetTimeExchange(Display& display, const LocalDateTime& frameTime,
                                                      std::chrono::milliseconds pause = kReplyPause);

// Sends the read command ("R") and shows the first 22 bytes of the station's
// 24-byte reply. With no port open it does nothing at all.
void ReadTimeExchange(Display& display, std::chrono::milliseconds pause = kReplyPause);

// When the reply to a read command was complete, and how long it was.
struct TimedReply {
  std::chrono::system_clock::time_point arrived;  // when the read that completed it returned
  std::size_t bytes = 0;                          // as many as came, up to the 24 asked for
};

// The read-time exchange for a caller that wants to know when the reply
// came: it reads the reply as it arrives, for as long as the pause lasts,
// instead of sleeping through the pause first. Shows and reports as the
// exchange above does; gives nothing when no reply was shown.
std::optional<TimedReply> TimedReadTimeExchange(Display& display, std::chrono::milliseconds pause = kReplyPause);

// What an exchange does with a reply it has read into link.ioBuffer (the
// rest of its reply area zeroed): clears the reply area and shows the first
// `shown` bytes, up to a zero byte; `bytes` is how many came.
void ShowReply(StationLink& link, Display& display, std::size_t bytes, std::size_t shown);

// What an exchange does when the line fails under a read or a write: the
// link's outcome says so, with the system's reason, and the report says
// "СОМ сломался".
void ReportLineBroken(StationLink& link, Display& display);

// The exchanges above on a link the caller holds rather than on this
// thread's (ComHandle, WorkText, LastLinkOutcome: SharedState.h).
std::chrono::system_clock::time_point SetTimeExchange(StationLink& link, Display& display,
                                                      const LocalDateTime& frameTime,
                                                      std::chrono::milliseconds pause = kReplyPause);

// The set-time exchange for a caller that times the frame: `toSend` is
// called between the discard and the write, waits for the moment to write
// and says whether the frame is still to go, so that nothing but the write
// follows the wait (a discard on a network port is a round trip to its
// server). When it says no, nothing is written, read or shown, the link's
// outcome is None, and nothing is given.
std::optional<std::chrono::system_clock::time_point> SetTimeExchange(StationLink& link, Display& display,
                                                                     const LocalDateTime& frameTime,
                                                                     const std::function<bool()>& toSend,
                                                                     std::chrono::milliseconds pause = kReplyPause);
void ReadTimeExchange(StationLink& link, Display& display, std::chrono::milliseconds pause = kReplyPause);
std::optional<TimedReply> TimedReadTimeExchange(StationLink& link, Display& display,
                                                std::chrono::milliseconds pause = kReplyPause);

// The set-time exchange in two halves, for a caller that writes many
// stations' frames in one burst on another thread than the one that waits
// for each reply. The first discards what came in since the last exchange
// and writes a frame built beforehand (BuildSetTimeFrame); it gives when its
// last byte was handed to the line, and leaves the link's outcome for the
// second to decide. The second is the exchange's pause and read, as
// SetTimeExchange does them after its write.
std::chrono::system_clock::time_point WriteSetTimeFrame(StationLink& link, const std::uint8_t* frame);
void AwaitSetTimeReply(StationLink& link, Display& display, std::chrono::milliseconds pause = kReplyPause);

}  // namespace orvik
