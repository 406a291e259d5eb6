#include "keeping/PreciseDrift.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "keeping/AlignedSend.h"
#include "keeping/OffsetBracket.h"
#include "keeping/ReplyFormat.h"
#include "keeping/StationDrift.h"
#include "line/SerialLine.h"
#include "station/Messages.h"
#include "station/SharedState.h"
#include "station/StationExchange.h"
#include "system/StopRequest.h"

namespace orvik {

namespace {

using namespace std::chrono;

// Enough for a slow line to narrow a second down to kNarrowEnough; a
// measurement that has not by then never will.
constexpr int kMostReads = 200;
constexpr seconds kMostTime{30};
// Between the end of the sleep and the command's write: a wake-up's lateness.
constexpr milliseconds kWakeUp{1};
// After a round's last reply, how long bytes beyond it are waited for: a
// second reply to its command would be on its way by then. One would leave
// every later reply matched to the wrong command.
constexpr nanoseconds kStrayWait = LineTime(kReadReplySize) + milliseconds{5};

struct ReadAnswer {
  system_clock::time_point arrived;   // when the command reached the station
  system_clock::time_point answered;  // when the reply's last byte came
  std::string bytes;                  // the reply as it came
  std::string text;                   // up to a zero byte
};

// The replies to a round's commands, read as they come and cut one from the
// next: a reply ends with its LF, or after kReadReplySize bytes without one.
// A failure is reported on the display as a read reports it.
class ReplyStream {
 public:
  ReplyStream(StationLink& link, Display& display) : link_(link), display_(display) {}

  // The next reply, waited for until `end`; `outstanding` replies, this one
  // among them, are still to come, and no more bytes than theirs are read.
  // A reply cut short by the end is taken as it is. False when the line broke
  // or nothing came.
  bool Next(std::size_t outstanding, steady_clock::time_point end, ReadAnswer& answer) {
    answer.answered = system_clock::now();
    while (Complete() == 0 && steady_clock::now() < end) {
      std::uint8_t chunk[kReadReplySize * OffsetBracket::kStepsPerSweep];
      const std::size_t want = std::min(outstanding * kReadReplySize - pending_.size(), sizeof chunk);
      std::uint32_t more = 0;
      if (!ReadPort(link_.handle, chunk, static_cast<std::uint32_t>(want), more)) return Broken();
      if (more == 0) continue;
      answer.answered = system_clock::now();
      pending_.append(reinterpret_cast<const char*>(chunk), more);
    }
    const std::size_t size = Complete() > 0 ? Complete() : pending_.size();
    if (size == 0) {
      link_.outcome = {LinkFailure::NoStation, {}};
      display_.ErrorReport(kNoDeviceText);
      return false;
    }
    answer.bytes = pending_.substr(0, size);
    pending_.erase(0, size);
    answer.text = answer.bytes.substr(0, answer.bytes.find('\0'));
    return true;
  }

  // Bytes beyond the replies taken so far: those already read, and what
  // comes within `wait`. False when the line broke.
  bool Stray(nanoseconds wait, std::string& stray) {
    stray = std::exchange(pending_, {});
    PortTimeouts brief = link_.timeouts;
    brief.ReadInterval = brief.ReadTotalMultiplier = milliseconds{0};
    brief.ReadTotalConstant = ceil<milliseconds>(wait);
    std::uint8_t chunk[256];
    std::uint32_t more = 0;
    const bool read = SetPortTimeouts(link_.handle, brief) && ReadPort(link_.handle, chunk, sizeof chunk, more);
    if (!SetPortTimeouts(link_.handle, link_.timeouts) || !read) return Broken();
    stray.append(reinterpret_cast<const char*>(chunk), more);
    return true;
  }

 private:
  // The size of the first whole reply in pending_, 0 while it is not whole.
  std::size_t Complete() const {
    const std::size_t end = pending_.find('\n');
    if (end != std::string::npos && end < kReadReplySize) return end + 1;
    return pending_.size() >= kReadReplySize ? kReadReplySize : 0;
  }

  bool Broken() {
    ReportLineBroken(link_, display_);
    return false;
  }

  StationLink& link_;
  Display& display_;
  std::string pending_;  // read and not yet taken as a reply
};

// Shown as an exchange shows its reply: from the link's buffer, which then
// holds every byte that came.
void Show(StationLink& link, Display& display, const std::string& reply) {
  std::fill(link.ioBuffer.begin(), link.ioBuffer.begin() + kReadReplySize, std::uint8_t{0});
  std::copy(reply.begin(), reply.end(), link.ioBuffer.begin());
  ShowReply(link, display, reply.size(), kReadReplyShown);
}

}  // namespace

PreciseReading MeasurePreciseDrift(StationLink& link, const std::string& replyFormat, const TimeZone& zone,
                                   Display& display) {
  link.outcome = {};
  PreciseReading reading;
  // A command reaches the station when its one byte is complete there.
  const auto toStation = duration_cast<system_clock::duration>(LineTime(1) + MeasuredRoundTrip(link.handle) / 2);
  // Whatever came in before is no answer; from here every byte is a reply,
  // in the order of the commands.
  DiscardInput(link.handle);
  ReplyStream replies(link, display);
  OffsetBracket bracket;
  const auto start = steady_clock::now();
  system_clock::time_point firstWritten{};
  for (;;) {
    struct Sent {
      system_clock::time_point arrived;
      steady_clock::time_point replyEnd;  // when its reply is given up
    };
    std::vector<Sent> sent;
    for (const auto arrival : bracket.PlanRound(system_clock::now() + kWakeUp + toStation, kReadSpacing)) {
      SleepUntilRealTime(arrival - toStation);
      const system_clock::time_point written = system_clock::now();
      std::uint32_t count = 0;
      if (!WritePort(link.handle, &kReadCommand, 1, count)) {
        ReportLineBroken(link, display);
        reading.outcome = PreciseOutcome::NoReply;
        return reading;
      }
      if (reading.reads == 0 && sent.empty()) firstWritten = written;
      sent.push_back({written + toStation, steady_clock::now() + kReplyPause});
    }
    for (std::size_t i = 0; i < sent.size(); ++i) {
      ReadAnswer answer;
      answer.arrived = sent[i].arrived;
      if (!replies.Next(sent.size() - i, sent[i].replyEnd, answer)) {
        reading.outcome = PreciseOutcome::NoReply;
        return reading;
      }
      ++reading.reads;
      if (reading.reads == 1) Show(link, display, answer.bytes);
      const StationReading station = ReadStationTime(replyFormat, answer.text);
      if (!station.time) {
        reading.mismatch = ReplyMismatch{answer.text, station, reading.reads};
        reading.outcome = PreciseOutcome::Unmatched;
        return reading;
      }
      if (reading.reads == 1) reading.stationTime = *station.time;
      // The start of the second shown, as an instant: StationDrift gives the
      // middle of it against a reference taken to the millisecond.
      const auto reference = floor<milliseconds>(answer.arrived);
      const auto shownSecond = reference + StationDrift(*station.time, answer.arrived, zone) - milliseconds{500};
      if (!bracket.Take(shownSecond, answer.arrived)) {
        reading.ruledOut = *station.time;
        reading.outcome = PreciseOutcome::Inconsistent;
        return reading;
      }
      reading.measuredAt = answer.arrived;
    }
    std::string stray;
    if (!replies.Stray(kStrayWait, stray)) {
      reading.outcome = PreciseOutcome::NoReply;
      return reading;
    }
    reading.took = system_clock::now() - firstWritten;
    if (!stray.empty()) {
      reading.stray = stray;
      reading.outcome = PreciseOutcome::Stray;
      return reading;
    }
    if (bracket.Done()) break;
    // A stopped run sends no round more: the bracket stays as wide as it is.
    if (reading.reads >= kMostReads || steady_clock::now() - start > kMostTime || StopRequested()) {
      reading.uncertainty = bracket.Width() / 2;
      reading.outcome = PreciseOutcome::Unnarrowed;
      return reading;
    }
  }
  reading.outcome = PreciseOutcome::Measured;
  reading.drift = bracket.Middle();
  reading.uncertainty = bracket.Width() / 2;
  return reading;
}

}  // namespace orvik
