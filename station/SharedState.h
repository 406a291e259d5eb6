#pragma once
// The state that the window and the station link share, kept in one place
// so that a reader finds all of it at once and a test can put it back to the
// start state with ResetSharedState(). Each thread has its own: the window
// runs the link on one thread, the command line serving many stations runs
// one station's link on each.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "line/SerialLine.h"

namespace orvik {

// The port's name exactly as the user chose or typed it (CP1251); "COM?"
// until the first "Ok". Written by the window, read by OpenComPort.
extern thread_local std::string ComName;

// The port handle: NoPortHandle at start; after each open, the handle the
// open returned, or InvalidPortHandle when it failed.
extern thread_local PortHandle ComHandle;

// Scratch text of the port setup (mode text, error text) and of the
// exchanges (reply text). What one operation leaves here, the next finds.
extern thread_local std::string WorkText;

// The exchanges' byte buffer: bytes 0-7 hold the outgoing frame, bytes 0-23
// receive the reply.
extern thread_local std::array<std::uint8_t, 1024> IoBuffer;

// How many bytes the last exchange's read put at the start of IoBuffer (up
// to 24); the reply area shows only the first 22 of them (2 of the set-time
// reply), up to the first zero byte.
extern thread_local std::uint32_t ReplyReadCount;

// The port's line settings and time-outs, as OpenComPort last set them.
extern thread_local PortSettings ComSettings;
extern thread_local PortTimeouts ComTimeouts;

// What the last port setup or exchange ended in, kept beside the text it
// showed, so that whoever runs them (the command line) decides by kind and
// never by a message's text.
enum class LinkFailure {
  None,             // it showed what it was asked for, or had nothing to do
  PortNotOpened,    // reported " не найден"
  SettingsRefused,  // reported " занят или заданы неверные параметры"
  LineBroken,       // reported "СОМ сломался": the read failed
  NoStation,        // reported "Устройство не обнаружено": no reply in time
};

struct LinkOutcome {
  LinkOutcome() = default;
  LinkOutcome(LinkFailure failure, PortError port, std::optional<PortSettings> lineTook = std::nullopt)
      : Failure(failure), Port(port), LineTook(lineTook) {}

  LinkFailure Failure = LinkFailure::None;
  // The port's failure behind it, as the failing call left it; None where
  // no call failed (a station that did not answer).
  PortError Port;
  // SettingsRefused: what the line runs at as read back after the settings
  // were not taken, where it could be read.
  std::optional<PortSettings> LineTook;
};

extern thread_local LinkOutcome LastLinkOutcome;

// Back to the state at this thread's start; a port it still holds is closed.
void ResetSharedState();

}  // namespace orvik
