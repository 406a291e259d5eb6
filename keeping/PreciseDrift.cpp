#include "keeping/PreciseDrift.h"

#include <algorithm>
#include <deque>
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
// second reply to its command would be on its way by then (and later by a
// station's own time to reply). One would leave every later reply matched
// to the wrong command.
constexpr nanoseconds kStrayWait = LineTime(kReadReplySize) + milliseconds{5};
// Replies are gathered while the next command waits to be sent, up to this
// long before it is, so that the write is not held up by a read.
constexpr milliseconds kGatherBefore{2};
// While gathering, a read returns this long after the bytes stop, so that a
// reply is timed as it comes.
constexpr milliseconds kGatherInterval{1};

struct ReadAnswer {
  system_clock::time_point arrived;   // when the command reached the station
  system_clock::time_point answered;  // when the reply's last byte came
  std::string bytes;                  // the reply as it came
  std::string text;                   // up to a zero byte
};

// The replies to the commands, read as they come and cut one from the
// next: a reply ends with its LF, or after kReadReplySize bytes without one.
// Each is timed when its last byte is read, so replies are gathered while
// the commands after them wait to be sent. A failure is reported on the
// display as a read reports it.
class ReplyStream {
 public:
  ReplyStream(StationLink& link, Display& display) : link_(link), display_(display) {}

  // A command was written: one more reply is to come.
  void Expect() { ++outstanding_; }

  // Reads what comes until `end`, or until a reply is whole when
  // `oneIsEnough`; false when the line broke.
  bool Gather(steady_clock::time_point end, bool oneIsEnough) {
    if (outstanding_ == 0 || end - steady_clock::now() < milliseconds{1}) return true;
    PortTimeouts brief = link_.timeouts;
    brief.ReadInterval = kGatherInterval;
    brief.ReadTotalMultiplier = milliseconds{0};
    bool read = true;
    while (outstanding_ > 0 && !(oneIsEnough && !whole_.empty())) {
      const auto left = floor<milliseconds>(end - steady_clock::now());
      if (left < milliseconds{1}) break;
      if (pending_.size() >= outstanding_ * kReadReplySize) break;  // the rest is beyond the replies
      brief.ReadTotalConstant = left;
      std::uint8_t chunk[kReadReplySize * OffsetBracket::kStepsPerSweep];
      const std::size_t want = std::min(outstanding_ * kReadReplySize - pending_.size(), sizeof chunk);
      std::uint32_t more = 0;
      read =
          SetPortTimeouts(link_.handle, brief) && ReadPort(link_.handle, chunk, static_cast<std::uint32_t>(want), more);
      if (!read) break;
      const auto now = system_clock::now();
      pending_.append(reinterpret_cast<const char*>(chunk), more);
      for (std::size_t size; outstanding_ > 0 && (size = Complete()) > 0;) Cut(size, now);
    }
    if (!SetPortTimeouts(link_.handle, link_.timeouts) || !read) return Broken();
    return true;
  }

  // The next reply, waited for until `end`. A reply cut short by the end
  // is taken as it is. False when the line broke or nothing came.
  bool Next(steady_clock::time_point end, ReadAnswer& answer) {
    if (whole_.empty() && !Gather(end, true)) return false;
    if (whole_.empty()) {
      if (pending_.empty() || outstanding_ == 0) {
        link_.outcome = {LinkFailure::NoStation, {}};
        display_.ErrorReport(kNoDeviceText);
        return false;
      }
      Cut(pending_.size(), system_clock::now());
    }
    answer.bytes = std::move(whole_.front().bytes);
    answer.answered = whole_.front().answered;
    whole_.pop_front();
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
  struct Whole {
    std::string bytes;
    system_clock::time_point answered;
  };

  // The size of the first whole reply in pending_, 0 while it is not whole.
  std::size_t Complete() const { return WholeReadReplySize(pending_); }

  void Cut(std::size_t size, system_clock::time_point answered) {
    whole_.push_back({pending_.substr(0, size), answered});
    pending_.erase(0, size);
    --outstanding_;
  }

  bool Broken() {
    ReportLineBroken(link_, display_);
    return false;
  }

  StationLink& link_;
  Display& display_;
  std::string pending_;          // read and not yet cut into a reply
  std::deque<Whole> whole_;      // replies cut and not yet taken
  std::size_t outstanding_ = 0;  // replies still to come, whole or not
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
  const nanoseconds roundTrip = MeasuredRoundTrip(link.handle);
  if (roundTrip > nanoseconds{0}) reading.networkLeg = roundTrip / 2;
  // A command reaches the station when its one byte is complete there.
  const auto toStation = duration_cast<system_clock::duration>(LineTime(1) + roundTrip / 2);
  // What a reply takes beyond the station's own time: its bytes on the line
  // and the way back.
  const auto fromStation = duration_cast<system_clock::duration>(LineTime(kReadReplySize) + roundTrip / 2);
  // Whatever came in before is no answer; from here every byte is a reply,
  // in the order of the commands.
  DiscardInput(link.handle);
  ReplyStream replies(link, display);
  OffsetBracket bracket;
  // Commands reach the station one exchange apart, and as much more as its
  // first reply took: a station slow to reply is still busy with one
  // command when the next would come.
  nanoseconds spacing = kReadSpacing;
  nanoseconds stationWait{};  // how long the first reply took at the station
  const auto start = steady_clock::now();
  system_clock::time_point firstWritten{};
  const auto gone = [&reading](PreciseOutcome outcome) {
    reading.outcome = outcome;
    return reading;
  };
  for (;;) {
    struct Sent {
      system_clock::time_point arrived;
      steady_clock::time_point replyEnd;  // when its reply is given up
    };
    std::vector<Sent> sent;
    for (const auto arrival : bracket.PlanRound(system_clock::now() + kWakeUp + toStation, spacing)) {
      const auto sendAt = arrival - toStation;
      if (!replies.Gather(steady_clock::now() + (sendAt - system_clock::now()) - kGatherBefore, false))
        return gone(PreciseOutcome::NoReply);
      SleepUntilRealTime(sendAt);
      const system_clock::time_point written = system_clock::now();
      std::uint32_t count = 0;
      if (!WritePort(link.handle, &kReadCommand, 1, count)) {
        ReportLineBroken(link, display);
        return gone(PreciseOutcome::NoReply);
      }
      replies.Expect();
      if (reading.reads == 0 && sent.empty()) firstWritten = written;
      sent.push_back({written + toStation, steady_clock::now() + kReplyPause});
    }
    for (const Sent& command : sent) {
      ReadAnswer answer;
      answer.arrived = command.arrived;
      if (!replies.Next(command.replyEnd, answer)) return gone(PreciseOutcome::NoReply);
      ++reading.reads;
      if (reading.reads == 1) Show(link, display, answer.bytes);
      const StationReading station = ReadStationTime(replyFormat, answer.text);
      if (!station.time) {
        reading.mismatch = ReplyMismatch{answer.text, station, reading.reads};
        return gone(PreciseOutcome::Unmatched);
      }
      // What the reply took at the station, from the command's arrival to
      // its reply's first byte. Replies that differ by more than a line's
      // own unevenness say the station took its time over the commands,
      // and its clock may have been read anywhere in that time.
      const nanoseconds took = answer.answered - answer.arrived - fromStation;
      if (reading.reads == 1) {
        reading.stationTime = *station.time;
        reading.replyLeast = reading.replyMost = took;
        stationWait = std::max(took, nanoseconds{0});
        spacing = kReadSpacing + stationWait;
      }
      reading.replyLeast = std::min(reading.replyLeast, took);
      reading.replyMost = std::max(reading.replyMost, took);
      if (reading.replyMost - reading.replyLeast > kReplyLatencySpread) return gone(PreciseOutcome::Unsteady);
      // The start of the second shown, as an instant: StationDrift gives the
      // middle of it against a reference taken to the millisecond.
      const auto reference = floor<milliseconds>(answer.arrived);
      const auto shownSecond = reference + StationDrift(*station.time, answer.arrived, zone) - milliseconds{500};
      if (!bracket.Take(shownSecond, answer.arrived)) {
        reading.ruledOut = *station.time;
        return gone(PreciseOutcome::Inconsistent);
      }
      reading.measuredAt = answer.arrived;
    }
    std::string stray;
    if (!replies.Stray(kStrayWait + stationWait, stray)) return gone(PreciseOutcome::NoReply);
    reading.took = system_clock::now() - firstWritten;
    if (!stray.empty()) {
      reading.stray = stray;
      return gone(PreciseOutcome::Stray);
    }
    if (bracket.Done()) break;
    // A stopped run sends no round more: the bracket stays as wide as it is.
    if (reading.reads >= kMostReads || steady_clock::now() - start > kMostTime || StopRequested()) {
      reading.uncertainty = (bracket.Width() + kUnseenLate) / 2;
      return gone(PreciseOutcome::Unnarrowed);
    }
  }
  // The station read its clock when the command reached it or up to
  // kUnseenLate after: the offset reaches that much below the bracket.
  const nanoseconds low = bracket.Low() - kUnseenLate;
  reading.outcome = PreciseOutcome::Measured;
  reading.uncertainty = (bracket.High() - low) / 2;
  reading.drift = low + reading.uncertainty;
  return reading;
}

}  // namespace orvik
