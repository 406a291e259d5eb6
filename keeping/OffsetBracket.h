#pragma once
// What a run of read commands has learnt of a station's offset, and when
// the next commands are to reach the station so that their answers cut what
// is still unknown into pieces.
//
// The station shows whole seconds, but each of its answers tells on which
// side of one of its second boundaries the command arrived: a command that
// reached it at `t` and was answered with the second that starts at `S`
// puts the offset (station minus computer) in [S - t, S + 1 s - t). A
// command timed so that the station's boundary would fall at a point `p`
// inside what is still unknown says whether the offset is below `p` or not.
//
// The commands are planned in rounds. A round's commands are sent without
// waiting for the replies before them (the replies come back in order), so
// what spaces them is the station's own exchange, not the link's round trip:
// one pass of the station's second takes as many points, evenly inside what
// is unknown, as that spacing lets fit. After the first answer, one round
// cuts the second into steps of about one exchange; each later round has room
// for one point only and halves what is left, until it is narrow enough.
//
// A clock that keeps its pace gives answers that never contradict, but so
// may one that stands still or runs far too fast, for a second or so: each
// answer only says on which side of a point the offset lay. So the last
// round also checks it from outside, a little above and a little below what
// is known, each more than a second after the answer that set the bound on
// its other side; a clock that moved meanwhile answers one of them from the
// wrong side.

#include <chrono>
#include <deque>
#include <utility>
#include <vector>

namespace orvik {

class OffsetBracket {
 public:
  using Instant = std::chrono::system_clock::time_point;
  using Duration = std::chrono::nanoseconds;

  // How many points one round takes at most, so that a spacing given too
  // short never has hundreds of commands sent in a second. At 9600 baud
  // the spacing itself allows 34, which cut a second into 35 steps of 29 ms,
  // and the two halvings after them leave 7 ms.
  static constexpr int kStepsPerSweep = 36;

  // Narrow enough to stop: the offset known within 4 ms either way.
  static constexpr std::chrono::milliseconds kNarrowEnough{8};
  // How far outside what is known the two checks are aimed, at least; with
  // a longer exchange, one exchange and a millisecond.
  static constexpr std::chrono::milliseconds kCheckMargin{20};
  // Each check comes this long after the answer that set the bound on the
  // other side, at the earliest: a clock that stands still, or one that runs
  // 6 % fast or slow, has moved by then further than the margin and what
  // was known before the last round together (32 and 16 ms at 9600 baud).
  static constexpr std::chrono::milliseconds kCheckAfter{900};

  // How far an answer may miss what the answers before it allow and still
  // be taken for the timing's own error rather than a clock that jumped.
  static constexpr std::chrono::milliseconds kTimingError{10};

  // The moments the next round's commands should reach the station, in
  // order: none before `ready`, the earliest moment a command can get there,
  // and each at least `spacing` (one exchange at the station) after the one
  // before. Before any answer, `ready` alone. Their answers are given to
  // Take in the same order.
  std::vector<Instant> PlanRound(Instant ready, Duration spacing);

  // Takes the answer to a command that reached the station at `arrived`:
  // the start of the whole second the station showed, as an instant. False,
  // and nothing learnt, when the answer is further than kTimingError outside
  // what the answers before it allow: the station's clock did not keep its
  // pace between them.
  bool Take(Instant shownSecond, Instant arrived);

  // Whether the offset is known narrowly enough and checked from both sides.
  bool Done() const { return narrowed_ && checkedAbove_ && checkedBelow_; }

  // Whether any answer has been taken, and the bounds known since.
  bool Known() const { return known_; }
  Duration Low() const { return low_; }
  Duration High() const { return high_; }
  Duration Width() const { return high_ - low_; }
  Duration Middle() const { return low_ + Width() / 2; }

 private:
  // What a planned command is for.
  enum class Aim { Inside, Above, Below };
  struct Planned {
    Instant arrival;
    Aim aim;
  };

  struct Point {
    Duration offset;  // the offset tried
    Instant ready;    // the command not to arrive before this
    Aim aim;
  };

  // The moments a round's points are met, each the first not before its
  // `ready` or, where two of those would come too close, all behind one
  // boundary.
  static std::vector<Planned> Schedule(const std::vector<Point>& points, Duration spacing);

  // Takes the answer [low, low + 1 s) to a command that reached the station
  // at `arrived` into what is known.
  bool Narrow(Duration low, Instant arrived);

  bool known_ = false;
  Duration low_{};         // the offset is at least this
  Duration high_{};        // and less than this
  Instant lowSetAt_;       // when the command whose answer set low_ reached the station
  Instant highSetAt_;      // and high_
  bool narrowed_ = false;  // narrow enough
  bool checkedAbove_ = false;
  bool checkedBelow_ = false;
  std::deque<Aim> awaited_;  // what the planned commands not yet answered are for
};

}  // namespace orvik
