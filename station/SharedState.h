#pragma once
// The state of a station link, kept in one place so that a reader finds all
// of it at once. The window's link is this thread's (the names below, which
// a test puts back to the start state with ResetSharedState()); the command
// line gives each station's run a StationLink of its own and passes it to
// the port setup and the exchanges.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "line/SerialLine.h"

namespace orvik {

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

struct StationLink {
  // The port's name exactly as the user chose or typed it (CP1251); "COM?"
  // until the window's first "Ok". Read by OpenComPort.
  std::string name;
  // The port handle: NoPortHandle at start; after each open, the handle the
  // open returned, or InvalidPortHandle when it failed.
  PortHandle handle = NoPortHandle;
  // Scratch text of the port setup (mode text, error text) and of the
  // exchanges (reply text). What one operation leaves here, the next finds.
  std::string workText;
  // The exchanges' byte buffer: bytes 0-7 hold the outgoing frame, bytes
  // 0-23 receive the reply.
  std::array<std::uint8_t, 1024> ioBuffer{};
  // How many bytes the last exchange's read put at the start of ioBuffer (up
  // to 24); the reply area shows only the first 22 of them (2 of the set-time
  // reply), up to the first zero byte.
  std::uint32_t replyRead = 0;
  // The port's line settings and time-outs, as OpenComPort last set them.
  PortSettings settings;
  PortTimeouts timeouts;
  LinkOutcome outcome;
};

// This thread's link, the window's, by the names its code uses.
extern thread_local StationLink ThreadLink;
extern thread_local std::string& ComName;
extern thread_local PortHandle& ComHandle;
extern thread_local std::string& WorkText;
extern thread_local std::array<std::uint8_t, 1024>& IoBuffer;
extern thread_local PortSettings& ComSettings;
extern thread_local PortTimeouts& ComTimeouts;
extern thread_local LinkOutcome& LastLinkOutcome;

// Back to the start state; a port it still holds is closed.
void ResetLink(StationLink& link);

// ResetLink(ThreadLink).
void ResetSharedState();

}  // namespace orvik
