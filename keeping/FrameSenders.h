#pragma once
// Many stations' set-time frames put on the second by a few sender threads.
// A frame takes microseconds to hand to the kernel; what is scarce is the
// moment just before each second. Were every station's thread to wake for
// its own frame, hundreds of them woken in the same millisecond would queue
// for the cores and write late. So a station's thread gives its frame to a
// sender and waits for it to be written; each sender holds the frames of the
// seconds it was given, sleeps to just before each, spins the last of it on
// the steady clock, and writes them one after another, each against its own
// moment. A second takes as many frames as the writes measured in the run
// so far fit in its window, and the rest go to the seconds after, so the
// spread follows the machine: a run's stations share the seconds by what
// writing costs here, not by a fixed number. A sender's frames of one
// second are written from a little before their moment to a little after
// it, the burst centred on it, so that each lands within half the burst of
// its second.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "station/SharedState.h"
#include "system/TimeZone.h"

namespace orvik {

// What a sender's frames of one second are planned to fill: the window of
// kMostFrameLateness, centred on the moment, so that the last of them
// leaves half of it late and the other half is left for a write slower
// than measured and a late wake-up before a frame is late.
inline constexpr std::chrono::microseconds kBurstWindow{2000};

// How late a frame's turn in a burst may come and the frame still be
// written: three quarters of kMostFrameLateness, the rest left for the
// write and the kernel's delivery after it.
inline constexpr std::chrono::microseconds kLastTurn{1500};

// What one frame's write is taken to cost before the run has measured one:
// a slow machine's pseudo-terminal or adapter. A costlier line overruns the
// first second's window, and its frames past the last turn go to the next
// second, which costs them no try.
inline constexpr std::chrono::microseconds kFirstWriteCost{20};

// What became of a frame given to a sender.
struct SentFrame {
  // False when its moment had passed by more than kLastTurn before its
  // turn came: it was not written, and the caller tries again.
  bool written = false;
  std::chrono::system_clock::time_point sendAt;      // the moment it was to be written
  std::chrono::system_clock::time_point named;       // the second it named
  std::chrono::system_clock::time_point handedOver;  // its last byte handed to the line, when written
  // The run was stopped before its second's burst: it was not written,
  // and nothing more is to be sent.
  bool stopped = false;
};

// What writes a station's set-time frame on the second for it.
class FrameSender {
 public:
  virtual ~FrameSender() = default;
  // Writes the set-time frame of `zone`'s time to the link's port, timed as
  // PlanAlignedSend times it (AlignedSend.h), for the first second that has
  // room for it; blocks until it was written or its moment passed. With
  // `evenLate`, it is written however late its turn comes. Safe on many
  // threads; the link is the sender's until it returns.
  virtual SentFrame Send(StationLink& link, const TimeZone& zone, bool evenLate) = 0;
};

// Which second each frame is given and which sender writes it, and how many
// frames a second takes: the bookkeeping of FrameSenders, apart from its
// threads and its clock so that a test drives it. Not safe on many threads:
// its owner holds a lock around it.
class SecondsPlan {
 public:
  // `senders` at least 1.
  explicit SecondsPlan(int senders, std::chrono::nanoseconds firstWriteCost = kFirstWriteCost);

  // What one frame's write costs, as measured so far.
  std::chrono::nanoseconds writeCost() const { return writeCost_; }

  // How many frames one sender writes in one second's kBurstWindow at that
  // cost: at least 1.
  int FramesPerSender() const;

  struct Place {
    std::chrono::sys_seconds second;
    int sender = 0;
  };

  // Books one frame into the first second from `earliest` on in which a
  // sender has room left and has not taken its frames yet: to the sender
  // with the fewest there.
  Place Book(std::chrono::sys_seconds earliest);

  // Sender `sender` takes the `booked` frames it holds for `second`, to
  // write them: the second is closed to it from then on. Gives how many of
  // them it writes there, by the cost measured by now; it books each of the
  // rest on with SpillOn. When it holds fewer than it may write, frames
  // booked for its seconds after, by a costlier guess, come forward to fill
  // the room (Unbook).
  int Take(std::chrono::sys_seconds second, int sender, int booked);

  // Books a frame that `second` had no room for into the next second after
  // it with room in the same sender's part; gives that second.
  std::chrono::sys_seconds SpillOn(std::chrono::sys_seconds second, int sender);

  // A frame booked into `second` for `sender` is written in an earlier
  // second that had room left: `second` has that room again.
  void Unbook(std::chrono::sys_seconds second, int sender);

  // What one write of a sender's second took, as its burst measured it
  // (its writes' mean): the cost that the seconds from now on are planned
  // by, taken at once when cheaper and by a share when costlier, so that
  // one burst held up by another thread does not empty the next second.
  // Zero when it wrote nothing, which measures nothing.
  void Measured(std::chrono::nanoseconds typicalWrite);

 private:
  struct Part {
    int booked = 0;
    bool taken = false;
  };
  bool HasRoom(const Part& part) const { return !part.taken && part.booked < FramesPerSender(); }

  int senders_;
  std::chrono::nanoseconds writeCost_;
  bool measured_ = false;
  // The seconds booked and not yet taken by all their senders: a part a
  // sender.
  std::map<std::chrono::sys_seconds, std::vector<Part>> seconds_;
};

// The clock a sender keeps time by; tests drive one of their own.
class SenderClock {
 public:
  virtual ~SenderClock() = default;
  // The real-time clock, which a frame's moment is read on.
  virtual std::chrono::system_clock::time_point Now() = 0;
  // Returns once Now() has reached `moment` (at once when it has).
  virtual void SpinUntil(std::chrono::system_clock::time_point moment) = 0;
};

// One frame of a burst: when it is to be written, and whether it is written
// however late its turn comes.
struct BurstFrame {
  std::chrono::system_clock::time_point sendAt;
  bool evenLate = false;
};

struct BurstWritten {
  // For each frame, when its last byte was handed to the line; the epoch
  // for one not written, its moment passed by more than kLastTurn.
  std::vector<std::chrono::system_clock::time_point> handedOver;
  int written = 0;
  std::chrono::nanoseconds typicalWrite{};  // the writes' mean; zero when none
};

// Writes one sender's frames of one second, `frames` in the order of their
// moments, each once its moment less `early` has come: `write(i)` writes
// the i-th and gives when it was handed over. A frame whose moment passed
// by more than kLastTurn before its turn is not written, unless evenLate.
BurstWritten WriteBurst(const std::vector<BurstFrame>& frames, SenderClock& clock,
                        const std::function<std::chrono::system_clock::time_point(std::size_t)>& write,
                        std::chrono::nanoseconds early = {});

// How early a burst of `frames` begins before its moment, so that it is
// centred on it at `typicalWrite` a frame: half its length, and never more
// than half the window.
std::chrono::nanoseconds BurstLead(int frames, std::chrono::nanoseconds typicalWrite);

// The senders of one run: a thread each, started here and stopped when it
// is destroyed, which must be after every Send has returned.
class FrameSenders final : public FrameSender {
 public:
  // `senders` at least 1: one for each core the run may use
  // (UsableCores.h), or fewer.
  explicit FrameSenders(int senders);
  ~FrameSenders() override;
  FrameSenders(const FrameSenders&) = delete;
  FrameSenders& operator=(const FrameSenders&) = delete;

  SentFrame Send(StationLink& link, const TimeZone& zone, bool evenLate) override;

 private:
  struct Due;
  void Serve(int sender);

  std::mutex lock_;
  std::condition_variable given_;  // a frame was booked, or the senders are to stop
  SecondsPlan plan_;
  // Each sender's frames by the second they are booked into, in the order
  // they are to be written.
  std::vector<std::map<std::chrono::sys_seconds, std::deque<Due*>>> due_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace orvik
