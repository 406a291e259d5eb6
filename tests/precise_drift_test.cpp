// The precise drift's plan, driven by a model station with no line and no
// sleep: where each read command must reach the station, what its whole
// second answer tells, how many reads and seconds narrowing a second to a
// few milliseconds takes on lines of each speed.

#include <sched.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "keeping/AlignedSend.h"
#include "keeping/OffsetBracket.h"
#include "keeping/PreciseDrift.h"
#include "system/UsableCores.h"

namespace orvik {
namespace {

using namespace std::chrono;
using Instant = system_clock::time_point;

const Instant kStart = sys_days{year{2026} / 12 / 24} + 21h + 10min + 5s + 123457us;

struct Line {
  const char* name;
  // From a command reaching the station to the next one able to, when that
  // one waits for its reply: the reply on the line and the link both ways.
  nanoseconds turnaround;
  double meanSeconds;  // what a measurement may take on average
  // How far apart a round's commands reach the station: one exchange, and
  // a station's own time to reply.
  nanoseconds spacing = kReadSpacing;
};

struct Measured {
  bool refused = false;  // an answer was refused as no steady clock's
  bool inside = false;   // the true offset lies within what is known
  double errorMs = 0;
  int reads = 0;
  double seconds = 0;
};

// A station whose clock runs `offset` off the computer's, answering each
// command with the whole second it shows then; `timingError` is how late
// each command really reached it against the moment the plan took for it;
// `rate`, how many seconds its clock gains a second (-1: it stands still).
// Each round's commands go out without waiting for the replies before
// them; the next round waits for the last reply.
Measured Measure(nanoseconds offset, const Line& line, nanoseconds timingError = {}, double rate = 0) {
  OffsetBracket bracket;
  Measured m;
  Instant now = kStart;
  while (!bracket.Done() && m.reads <= 200) {
    const std::vector<Instant> round = bracket.PlanRound(now, line.spacing);
    EXPECT_FALSE(round.empty()) << "a round with no command";
    if (round.empty()) break;
    for (std::size_t i = 0; i < round.size(); ++i) {
      EXPECT_GE(round[i], now) << "a command planned for a moment already past";
      if (i > 0) {
        EXPECT_GE(round[i] - round[i - 1], line.spacing) << "the station still busy with the one before";
      }
      const Instant reached = round[i] + timingError;
      const auto gained = duration_cast<nanoseconds>((reached - kStart) * rate);
      const auto shown = floor<seconds>(reached + offset + gained);
      ++m.reads;
      if (!bracket.Take(time_point_cast<Instant::duration>(shown), round[i])) {
        m.refused = true;
        return m;
      }
    }
    now = round.back() + line.turnaround;
  }
  m.inside = bracket.Low() <= offset + timingError && offset + timingError < bracket.High();
  m.errorMs = duration<double, std::milli>(bracket.Middle() - offset).count();
  m.seconds = duration<double>(now - kStart).count();
  return m;
}

// 200 offsets spread over +-3 s on a pseudo-terminal, a 9600-baud line
// (its reply takes 25 ms) and behind relays that hold 50 ms and 200 ms
// each way: the link's round trip costs a turnaround between rounds, not
// one between every two commands. A station that replies 150 ms late has
// its commands that much further apart: fewer fit a second, so more rounds
// halve what is left.
TEST(PreciseDrift, NarrowsASecondToAFewMillisecondsInAFewSeconds) {
  const Line lines[] = {
      {"pseudo-terminal", 1ms, 3.0},
      {"9600-baud line", 27ms, 3.0},
      {"relay of 50 ms each way", 127ms, 3.5},
      {"relay of 200 ms each way", 427ms, 4.5},
      {"station replying 150 ms late", 177ms, 6.5, kReadSpacing + 150ms},
  };
  for (const Line& line : lines) {
    double total = 0, longest = 0;
    int mostReads = 0;
    for (int i = 0; i < 200; ++i) {
      const auto offset = duration_cast<nanoseconds>(duration<double>(-3.0 + 6.0 * i / 199 + 0.000321 * i));
      const Measured m = Measure(offset, line);
      ASSERT_FALSE(m.refused) << line.name << ", offset " << offset.count();
      ASSERT_TRUE(m.inside) << line.name << ", offset " << offset.count();
      EXPECT_LE(std::fabs(m.errorMs), 4.0) << line.name;
      total += m.seconds;
      longest = std::max(longest, m.seconds);
      mostReads = std::max(mostReads, m.reads);
    }
    EXPECT_LE(total / 200, line.meanSeconds) << line.name;
    EXPECT_LE(longest, 8.0) << line.name;
    EXPECT_LE(mostReads, 80) << line.name;
  }
}

TEST(PreciseDrift, TimingOffByAMillisecondStillMeasuresWithinIt) {
  const Line line{"9600-baud line", 27ms, 0};
  for (const auto late : {-1ms, 1ms, 3ms}) {
    for (int i = 0; i < 50; ++i) {
      const Measured m = Measure(duration_cast<nanoseconds>(duration<double>(-1.0 + 0.0417 * i)), line, late);
      ASSERT_FALSE(m.refused) << i;
      EXPECT_LE(std::fabs(m.errorMs - duration<double, std::milli>(late).count()), 4.0 + 1e-6) << i;
    }
  }
}

// A clock that stands still, or runs 6 % or 10 % fast or slow, answers
// without contradiction for a second or so; the checks from outside catch it.
TEST(PreciseDrift, AClockThatDoesNotKeepItsPaceIsRefused) {
  const Line lines[] = {{"pseudo-terminal", 500us, 0}, {"9600-baud line", 27ms, 0}, {"relay", 127ms, 0}};
  for (const Line& line : lines) {
    for (const double rate : {-1.0, 0.1, -0.1, 0.06, -0.06}) {
      for (int i = 0; i < 20; ++i) {
        const Measured m = Measure(duration_cast<nanoseconds>(duration<double>(0.05 * i)), line, {}, rate);
        EXPECT_TRUE(m.refused) << line.name << ", rate " << rate << ", case " << i;
      }
    }
  }
}

// What one answer allows, and an answer that breaks with the ones before:
// a clock that jumped gives no drift; a few milliseconds off is the
// timing's own error and is taken where the two meet.
TEST(PreciseDrift, AnAnswerOutsideWhatIsKnownIsRefusedOrTakenAsTimingError) {
  const struct {
    const char* name;
    bool above;         // the answer's second lies above what is known, or below it
    nanoseconds apart;  // by this much (negative: they overlap)
    bool taken;
  } cases[] = {
      {"overlapping", true, -500ms, true}, {"3 ms above", true, 3ms, true},  {"3 ms below", false, 3ms, true},
      {"20 ms above", true, 20ms, false},  {"a second on", true, 1s, false}, {"a second back", false, 1s, false},
  };
  for (const auto& c : cases) {
    OffsetBracket bracket;
    const Instant first = kStart;
    ASSERT_TRUE(bracket.Take(floor<seconds>(first), first));
    EXPECT_EQ(bracket.Width(), 1s);
    const OffsetBracket before = bracket;
    const Instant next = first + 400ms;
    // The answer puts the offset in [low, low + 1 s).
    const nanoseconds low = c.above ? before.High() + c.apart : before.Low() - c.apart - 1s;
    EXPECT_EQ(bracket.Take(next + low, next), c.taken) << c.name;
    if (!c.taken) {
      EXPECT_EQ(bracket.Low(), before.Low()) << c.name << ": nothing learnt";
      EXPECT_EQ(bracket.High(), before.High()) << c.name;
    } else if (c.apart > 0ns) {
      EXPECT_EQ(bracket.Width(), c.apart) << c.name << ": between the two";
    }
  }
}

// A run held to fewer cores than the machine has (taskset, CPUAffinity=,
// a container's cpuset) starts a frame sender for each core it has.
TEST(UsableCores, CountsTheCoresTheProcessMayRunOn) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(UsableCores(), CPU_COUNT(&all));
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  int counted = 0;
  // On a thread of its own, so that the test's other threads keep theirs.
  std::thread([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (sched_setaffinity(0, sizeof one, &one) == 0) counted = UsableCores();
  }).join();
  EXPECT_EQ(counted, 1);
}

}  // namespace
}  // namespace orvik
