#pragma once
// The two exchanges with the station. Each sends its bytes, pauses so the
// station can answer, reads the reply under the port's time-outs and shows
// it, or reports why it could not. Each blocks its caller for the pause and
// the read: at least 3 s, about 5 s when the station is silent.

#include <chrono>

#include "station/Display.h"

namespace orvik {

// The time the station is given to answer before its reply is read. Only
// tests pass a shorter one.
inline constexpr std::chrono::milliseconds kReplyPause{3000};

// Sends the computer's local date and time in the set-time frame and shows
// the station's 2-byte reply. It checks no handle and discards nothing
// first: with no port open, the read after the pause fails and says so.
void SetTimeExchange(Display& display, std::chrono::milliseconds pause = kReplyPause);

// Sends the read command ("R") and shows the first 22 bytes of the station's
// 24-byte reply. With no port open it does nothing at all.
void ReadTimeExchange(Display& display, std::chrono::milliseconds pause = kReplyPause);

}  // namespace orvik
