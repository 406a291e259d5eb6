#include "station/StationExchange.h"

#include <algorithm>
#include <thread>

#include "system/LocalClock.h"
#include "line/SerialLine.h"
#include "station/Messages.h"
#include "station/SetTimeFrame.h"
#include "station/SharedState.h"

namespace orvik {

namespace {

using std::chrono::steady_clock;

// Bytes of IoBuffer zeroed before each read: the longest reply.
constexpr std::size_t kReplyArea = 24;

// A reply is shown only when fewer than this many whole seconds pass between
// the start of the pause and the end of the read.
constexpr std::chrono::seconds kMissingDeviceLimit{6};

// What both exchanges do once their command is out: wait, read up to
// `requested` bytes, and show the first `shown` of them or report.
void AwaitReply(Display& display, std::uint32_t requested, std::size_t shown, std::chrono::milliseconds pause) {
  std::fill_n(IoBuffer.begin(), kReplyArea, std::uint8_t{0});
  // The monotonic clock, so that midnight or a clock change during the
  // exchange is not taken for a missing device.
  const auto StartTime = steady_clock::now();
  std::this_thread::sleep_for(pause);
  std::uint32_t IoCount = 0;
  if (!ReadPort(ComHandle, IoBuffer.data(), requested, IoCount)) {
    LastLinkOutcome = {LinkFailure::LineBroken, LastPortError()};
    display.ErrorReport(kComBrokenText);
    return;
  }
  const auto StopTime = steady_clock::now();
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(StopTime - StartTime);

  // The station answers both commands, so not one byte back means no station.
  // Bytes that did not arrive of a partial reply stay zero and end the text.
  if (elapsed >= kMissingDeviceLimit || IoCount == 0) {
    LastLinkOutcome = {LinkFailure::NoStation, {}};
    display.ErrorReport(kNoDeviceText);
    return;
  }
  display.ClearReplyArea();
  WorkText.assign(reinterpret_cast<const char*>(IoBuffer.data()), shown);
  display.AddReplyLine(WorkText);
}

}  // namespace

void SetTimeExchange(Display& display, std::chrono::milliseconds pause) {
  LastLinkOutcome = {};
  BuildSetTimeFrame(Now(), IoBuffer.data());
  // The write's outcome is not looked at: the read that follows decides
  // what the user is told.
  std::uint32_t IoCount = 0;
  WritePort(ComHandle, IoBuffer.data(), kSetTimeFrameSize, IoCount);
  AwaitReply(display, 2, 2, pause);
}

void ReadTimeExchange(Display& display, std::chrono::milliseconds pause) {
  LastLinkOutcome = {};
  if (ComHandle == NoPortHandle || ComHandle == InvalidPortHandle) return;
  // Whatever came in since the last exchange is not the answer to this one.
  DiscardInput(ComHandle);
  const std::uint8_t CommandByte = 0x52;
  std::uint32_t IoCount = 0;
  WritePort(ComHandle, &CommandByte, 1, IoCount);
  AwaitReply(display, 24, 22, pause);
}

}  // namespace orvik
