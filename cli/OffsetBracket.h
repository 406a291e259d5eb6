#pragma once
// What a run of read commands has learnt of a station's offset, and when
// the next one is to reach the station so that its answer halves what is
// still unknown.
//
// The station shows whole seconds, but each of its answers tells on which
// side of one of its second boundaries the command arrived: a command that
// reached it at `t` and was answered with the second that starts at `S`
// puts the offset (station minus computer) in [S - t, S + 1 s - t). A
// command timed so that the station's boundary would fall inside what is
// still unknown splits it in two. Commands go one after another, each once
// the reply before it is in, so the moments a second offers are spaced by
// an exchange's length: while what is unknown is wide, a sweep down it at
// that spacing narrows it to one spacing within one second; after that,
// each command must wait for its phase to come round again, and halves it.
//
// A clock that keeps its pace gives answers that never contradict, but so
// may one that stands still or runs far too fast, for a second or so: each
// answer only says on which side of a point the offset lay. So near the
// end two more commands check it from outside, a little above (before the
// last halving) and a little below (after it), a second and more after the
// first answer; a clock that moved meanwhile answers one of them from the
// wrong side.

#include <chrono>
#include <optional>

namespace orvik {

class OffsetBracket {
 public:
  using Instant = std::chrono::system_clock::time_point;
  using Duration = std::chrono::nanoseconds;

  // How many commands one sweep is cut into at most, so that a line with
  // a short exchange (a pseudo-terminal) does not send hundreds.
  static constexpr int kStepsPerSweep = 32;

  // Narrow enough to stop: the offset known within 4 ms either way.
  static constexpr std::chrono::milliseconds kNarrowEnough{8};
  // How far outside what is known the two checks are aimed, at least; on
  // a line whose exchange is longer, one exchange and a millisecond.
  static constexpr std::chrono::milliseconds kCheckMargin{20};

  // How far an answer may miss what the answers before it allow and still
  // be taken for the timing's own error rather than a clock that jumped.
  static constexpr std::chrono::milliseconds kTimingError{10};

  // The moment the next command should reach the station: at or after
  // `ready`, the earliest moment the command can get there, and no sooner
  // than `spacing`, an exchange's length, after the one before would allow.
  // Before any answer, `ready` itself.
  Instant NextArrival(Instant ready, Duration spacing);

  // Takes the answer to a command that reached the station at `arrived`:
  // the start of the whole second the station showed, as an instant. False,
  // and nothing learnt, when the answer is further than kTimingError outside
  // what the answers before it allow: the station's clock did not keep its
  // pace between them.
  bool Take(Instant shownSecond, Instant arrived);

  // Whether the offset is known narrowly enough and checked from both sides.
  bool Done() const { return narrowed_ && checks_ == 2; }

  // Whether any answer has been taken, and the bounds known since.
  bool Known() const { return known_; }
  Duration Low() const { return low_; }
  Duration High() const { return high_; }
  Duration Width() const { return high_ - low_; }
  Duration Middle() const { return low_ + Width() / 2; }

 private:
  // Takes the answer [low, low + 1 s) into what is known.
  bool Narrow(Duration low);

  bool known_ = false;
  Duration low_{};         // the offset is at least this
  Duration high_{};        // and less than this
  Duration sweepStep_{};   // the step of the sweep under way, fixed at its start
  bool narrowed_ = false;  // narrow enough
  bool checking_ = false;  // the command last planned is a check
  int checks_ = 0;         // checks answered: the one above, then the one below
};

}  // namespace orvik
