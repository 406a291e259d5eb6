#include "station/StationExchange.h"

#include <algorithm>
#include <thread>

#include "line/SerialLine.h"
#include "station/Messages.h"
#include "station/SetTimeFrame.h"
#include "station/SharedState.h"
#include "station/StationProtocol.h"
#include "system/LocalClock.h"
#include "system/StopRequest.h"

namespace orvik {

namespace {

using std::chrono::steady_clock;

// Bytes of the link's buffer zeroed before each read: the longest reply.
constexpr std::size_t kReplyArea = kReadReplySize;

// A reply is shown only when fewer than this many whole seconds pass between
// the start of the pause and the end of the read.
constexpr std::chrono::seconds kMissingDeviceLimit{6};

using std::chrono::system_clock;

// How a reply is waited for. The window lets the whole pause pass and then
// reads; only a line that hangs up meanwhile ends the pause early
// (WaitOutPause). A caller that times the reply reads as the bytes come,
// until the reply is whole or the pause is over; each read returns as soon
// as its bytes are in, so the moment the last one returns is when the
// reply's last byte reached this computer, give or take the system's
// wake-up.
//
// A stop of the run cuts the pause before a read command's reply, but not
// before a set-time frame's: that reply says whether the clock was set,
// and the run says it.
enum class ReplyWait { WholePause, WholePauseThoughStopped, AsItArrives };

// What both exchanges do once their command is out: wait, read up to
// `requested` bytes, and show the first `shown` of them or report. Gives
// when the reply was complete and its length, or nothing when it was not
// shown.
std::optional<TimedReply> AwaitReply(StationLink& link, Display& display, std::uint32_t requested, std::size_t shown,
                                     std::chrono::milliseconds pause, ReplyWait wait) {
  std::fill_n(link.ioBuffer.begin(), kReplyArea, std::uint8_t{0});
  // The monotonic clock, so that midnight or a clock change during the
  // exchange is not taken for a missing device.
  const auto StartTime = steady_clock::now();
  std::uint32_t IoCount = 0;
  system_clock::time_point arrived{};
  if (wait != ReplyWait::AsItArrives) {
    // The pause ends early only when the line hangs up, and the read then
    // fails as it would have after the whole pause, and says so at once; or
    // when the run is stopped, and the read, under the port's time-outs,
    // still waits for the reply to a command already sent.
    if (WaitOutPause(link.handle, pause) && wait == ReplyWait::WholePauseThoughStopped)
      std::this_thread::sleep_until(StartTime + pause);
    if (!ReadPort(link.handle, link.ioBuffer.data(), requested, IoCount)) {
      ReportLineBroken(link, display);
      return std::nullopt;
    }
    arrived = system_clock::now();
  } else {
    const auto pauseEnd = StartTime + pause;
    do {
      std::uint32_t got = 0;
      if (!ReadPort(link.handle, link.ioBuffer.data() + IoCount, requested - IoCount, got)) {
        ReportLineBroken(link, display);
        return std::nullopt;
      }
      if (got > 0) arrived = system_clock::now();
      IoCount += got;
      // A stop of the run ends the pause as it ends WaitOutPause's: the read
      // just made, under the port's time-outs, gave the station its time.
    } while (IoCount < requested && steady_clock::now() < pauseEnd && !StopRequested());
  }
  const auto StopTime = steady_clock::now();
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(StopTime - StartTime);

  // The station answers both commands, so not one byte back means no station.
  // Bytes that did not arrive of a partial reply stay zero and end the text.
  if (elapsed >= kMissingDeviceLimit || IoCount == 0) {
    link.outcome = {LinkFailure::NoStation, {}};
    display.ErrorReport(kNoDeviceText);
    return std::nullopt;
  }
  ShowReply(link, display, IoCount, shown);
  return TimedReply{arrived, IoCount};
}

bool SendReadCommand(StationLink& link) {
  if (link.handle == NoPortHandle || link.handle == InvalidPortHandle) return false;
  // Whatever came in since the last exchange is not the answer to this one.
  DiscardInput(link.handle);
  std::uint32_t IoCount = 0;
  WritePort(link.handle, &kReadCommand, 1, IoCount);
  return true;
}

}  // namespace

void ReportLineBroken(StationLink& link, Display& display) {
  link.outcome = {LinkFailure::LineBroken, LastPortError()};
  display.ErrorReport(kComBrokenText);
}

void ShowReply(StationLink& link, Display& display, std::size_t bytes, std::size_t shown) {
  display.ClearReplyArea();
  link.replyRead = static_cast<std::uint32_t>(bytes);
  link.workText.assign(reinterpret_cast<const char*>(link.ioBuffer.data()), shown);
  display.AddReplyLine(link.workText);
}

void SetTimeExchange(Display& display, std::chrono::milliseconds pause) {
  SetTimeExchange(ThreadLink, display, Now(), pause);
}

system_clock::time_point SetTimeExchange(Display& display, const LocalDateTime& frameTime,
                                         std::chrono::milliseconds pause) {
  return SetTimeExchange(ThreadLink, display, frameTime, pause);
}

void ReadTimeExchange(Display& display, std::chrono::milliseconds pause) {
  ReadTimeExchange(ThreadLink, display, pause);
}

std::optional<TimedReply> TimedReadTimeExchange(Display& display, std::chrono::milliseconds pause) {
  return TimedReadTimeExchange(ThreadLink, display, pause);
}

system_clock::time_point SetTimeExchange(StationLink& link, Display& display, const LocalDateTime& frameTime,
                                         std::chrono::milliseconds pause) {
  return *SetTimeExchange(
      link, display, frameTime, [] { return true; }, pause);
}

std::optional<system_clock::time_point> SetTimeExchange(StationLink& link, Display& display,
                                                        const LocalDateTime& frameTime,
                                                        const std::function<bool()>& toSend,
                                                        std::chrono::milliseconds pause) {
  link.outcome = {};
  BuildSetTimeFrame(frameTime, link.ioBuffer.data());
  // A late answer to an earlier exchange (a read that gave up) would be
  // read as this frame's reply. As with the write, the discard's outcome
  // is not looked at: with no port open both fail, and the read says so.
  DiscardInput(link.handle);
  if (!toSend()) return std::nullopt;
  // The write's outcome is not looked at: the read that follows decides
  // what the user is told.
  std::uint32_t IoCount = 0;
  WritePort(link.handle, link.ioBuffer.data(), kSetTimeFrameSize, IoCount);
  const system_clock::time_point handedOver = system_clock::now();
  AwaitReply(link, display, kSetReplySize, kSetReplySize, pause, ReplyWait::WholePauseThoughStopped);
  return handedOver;
}

system_clock::time_point WriteSetTimeFrame(StationLink& link, const std::uint8_t* frame) {
  // Whatever came in since the last exchange is not the answer to this one.
  DiscardInput(link.handle);
  // As in SetTimeExchange, the read that follows decides what the user is
  // told.
  std::uint32_t IoCount = 0;
  WritePort(link.handle, frame, kSetTimeFrameSize, IoCount);
  return system_clock::now();
}

void AwaitSetTimeReply(StationLink& link, Display& display, std::chrono::milliseconds pause) {
  link.outcome = {};
  AwaitReply(link, display, kSetReplySize, kSetReplySize, pause, ReplyWait::WholePauseThoughStopped);
}

void ReadTimeExchange(StationLink& link, Display& display, std::chrono::milliseconds pause) {
  link.outcome = {};
  if (SendReadCommand(link)) AwaitReply(link, display, kReadReplySize, kReadReplyShown, pause, ReplyWait::WholePause);
}

std::optional<TimedReply> TimedReadTimeExchange(StationLink& link, Display& display, std::chrono::milliseconds pause) {
  link.outcome = {};
  if (!SendReadCommand(link)) return std::nullopt;
  return AwaitReply(link, display, kReadReplySize, kReadReplyShown, pause, ReplyWait::AsItArrives);
}

}  // namespace orvik
