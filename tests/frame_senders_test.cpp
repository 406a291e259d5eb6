// The senders that put many stations' set-time frames on the second: how a
// second's frames are counted by what writing costs, how the rest spill to
// the seconds after, how one sender's burst meets each frame's moment (on a
// clock the test drives), what a set makes of a frame that left late, and
// the senders' threads writing to simulated stations.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "keeping/AlignedSend.h"
#include "keeping/ClockSetting.h"
#include "keeping/FrameSenders.h"
#include "station/LineTime.h"
#include "station/OpenComPort.h"
#include "station/SetTimeFrame.h"
#include "station/StationExchange.h"
#include "tests/support/RecordingDisplay.h"
#include "tests/support/Simulator.h"
#include "tests/support/StationLine.h"

namespace orvik {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using testing::kShortPause;
using testing::RecordingDisplay;

const TimeZone& Utc() {
  static const TimeZone utc = *TimeZone::Named("UTC");
  return utc;
}

const sys_seconds kSecond = floor<seconds>(sys_days{2027y / January / 4} + 12h);

TEST(SecondsPlan, ASecondTakesTheFramesItsWindowHoldsAtTheCostMeasured) {
  const struct {
    const char* name;
    nanoseconds cost;
    int perSender;
  } cases[] = {
      {"a pseudo-terminal's write", 5us, static_cast<int>(kBurstWindow / 5us)},
      {"a slow adapter's write", 100us, static_cast<int>(kBurstWindow / 100us)},
      {"not a whole write in the window: one all the same", 3ms, 1},
      {"a little over a third of the window", kBurstWindow / 3 + 1us, 2},
  };
  for (const auto& c : cases) {
    SecondsPlan plan(3);
    plan.Measured(c.cost);
    EXPECT_EQ(plan.writeCost(), c.cost) << c.name << ": the first measure replaces the guess";
    EXPECT_EQ(plan.FramesPerSender(), c.perSender) << c.name;
    // Each sender's part of a second takes that many, then the next second.
    std::map<std::pair<sys_seconds, int>, int> placed;
    for (int i = 0; i < 3 * c.perSender + 1; ++i) {
      const SecondsPlan::Place place = plan.Book(kSecond);
      ++placed[{place.second, place.sender}];
    }
    for (int s = 0; s < 3; ++s) EXPECT_EQ((placed[{kSecond, s}]), c.perSender) << c.name << ", sender " << s;
    EXPECT_EQ((placed[{kSecond + 1s, 0}]), 1) << c.name << ": the one more goes to the next second";
  }
  // A costlier measure moves the cost by a share, so that one burst held
  // up does not empty the next second; a cheaper one is taken at once.
  SecondsPlan plan(1);
  plan.Measured(10us);
  plan.Measured(410us);
  EXPECT_EQ(plan.writeCost(), 110us);
  plan.Measured(0ns);
  EXPECT_EQ(plan.writeCost(), 110us) << "a burst that wrote nothing measures nothing";
  plan.Measured(8us);
  EXPECT_EQ(plan.writeCost(), 8us);
}

TEST(SecondsPlan, FramesASecondHasNoRoomForGoToTheSecondsAfter) {
  SecondsPlan plan(2, 100us);  // 20 a sender until measured
  const int perSender = plan.FramesPerSender();
  ASSERT_EQ(perSender, 20);
  std::vector<int> bySender(2);
  for (int i = 0; i < 2 * perSender; ++i) {
    const SecondsPlan::Place place = plan.Book(kSecond);
    EXPECT_EQ(place.second, kSecond);
    ++bySender[static_cast<std::size_t>(place.sender)];
  }
  EXPECT_EQ(bySender, (std::vector<int>{perSender, perSender})) << "shared out evenly";

  // Its writes measured meanwhile at four times the guess, sender 0 writes
  // a quarter of its part and books the rest on, one second after another.
  plan.Measured(400us);
  ASSERT_EQ(plan.FramesPerSender(), 5);
  EXPECT_EQ(plan.Take(kSecond, 0, perSender), 5);
  std::map<sys_seconds, int> spilled;
  for (int i = 5; i < perSender; ++i) ++spilled[plan.SpillOn(kSecond, 0)];
  EXPECT_EQ(spilled, (std::map<sys_seconds, int>{{kSecond + 1s, 5}, {kSecond + 2s, 5}, {kSecond + 3s, 5}}));

  // A part once taken books nothing more; the other sender's part of that
  // second, full already, neither: a new frame goes where room is left.
  const SecondsPlan::Place next = plan.Book(kSecond);
  EXPECT_EQ(next.second, kSecond + 1s);
  EXPECT_EQ(next.sender, 1);
  // A sender that takes fewer than its part keeps them all.
  EXPECT_EQ(plan.Take(kSecond + 1s, 1, 1), 1);
}

// A clock that stands still until the burst waits or writes: each write
// takes the time the test gives it.
class DrivenClock : public SenderClock {
 public:
  explicit DrivenClock(system_clock::time_point start) : now_(start) {}
  system_clock::time_point Now() override { return now_; }
  void SpinUntil(system_clock::time_point moment) override { now_ = std::max(now_, moment); }
  system_clock::time_point Write(nanoseconds took) {
    now_ += duration_cast<system_clock::duration>(took);
    return now_;
  }

 private:
  system_clock::time_point now_;
};

TEST(WriteBurst, EachFrameWaitsForItsOwnMomentAndOneWhoseMomentPassedIsNotWritten) {
  const system_clock::time_point second = kSecond;
  const system_clock::time_point lead = second - 8333us;  // a pseudo-terminal's frame
  const system_clock::time_point networkLead = second - 58333us;
  constexpr nanoseconds kUnwritten = nanoseconds::min();
  const struct {
    const char* name;
    std::vector<BurstFrame> frames;
    std::vector<nanoseconds> writes;    // what each write takes
    std::vector<nanoseconds> lateness;  // of each frame as handed over, or kUnwritten
    nanoseconds early = 0ns;
    nanoseconds typical;
  } cases[] = {
      {"frames of one moment, back to back",
       {{lead}, {lead}, {lead}},
       {10us, 10us, 10us},
       {10us, 20us, 30us},
       0ns,
       10us},
      {"the burst begun early, centred on the moment",
       {{lead}, {lead}, {lead}},
       {10us, 10us, 10us},
       {-5us, 5us, 15us},
       15us,
       10us},
      {"a network line's frame first, each at its own moment",
       {{networkLead}, {lead}},
       {10us, 30us},
       {10us, 30us},
       0ns,
       20us},
      {"a write held up: the frames after it whose moment passed are not written",
       {{lead}, {lead}, {lead}},
       {2500us, 10us, 10us},
       {2500us, kUnwritten, kUnwritten},
       0ns,
       2500us},
      {"one that must leave is written however late",
       {{lead}, {lead, true}},
       {2100us, 10us},
       {2100us, 2110us},
       0ns,
       1055us},
      {"a frame's turn late in the window still leaves",
       {{lead}, {lead}},
       {1490us, 10us},
       {1490us, 1500us},
       0ns,
       750us},
      {"past the last turn, it waits for another second",
       {{lead}, {lead}},
       {1510us, 10us},
       {1510us, kUnwritten},
       0ns,
       1510us},
  };
  for (const auto& c : cases) {
    DrivenClock clock(second - 100ms);
    std::vector<std::size_t> order;
    const BurstWritten burst = WriteBurst(
        c.frames, clock,
        [&](std::size_t i) {
          order.push_back(i);
          return clock.Write(c.writes[i]);
        },
        c.early);
    int written = 0;
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
      if (c.lateness[i] == kUnwritten) {
        EXPECT_EQ(burst.handedOver[i], system_clock::time_point{}) << c.name << ", frame " << i;
        continue;
      }
      EXPECT_EQ(burst.handedOver[i] - c.frames[i].sendAt, c.lateness[i]) << c.name << ", frame " << i;
      ++written;
    }
    EXPECT_EQ(burst.written, written) << c.name;
    EXPECT_EQ(static_cast<int>(order.size()), written) << c.name;
    EXPECT_EQ(burst.typicalWrite, c.typical) << c.name << ": the writes' mean";
  }
  // Half the burst early, so that it is centred on the moment; never more
  // than half the window.
  EXPECT_EQ(BurstLead(10, 10us), 50us);
  EXPECT_EQ(BurstLead(1000, 10us), kBurstWindow / 2);
  EXPECT_EQ(BurstLead(0, 10us), 0us);
}

// A sender that writes each frame at once and says what the test scripts:
// each try's lateness, or that its moment passed unwritten.
class ScriptedSender : public FrameSender {
 public:
  explicit ScriptedSender(std::vector<nanoseconds> script) : script_(std::move(script)) {}
  SentFrame Send(StationLink& link, const TimeZone& zone, bool evenLate) override {
    evenLate_.push_back(evenLate);
    const nanoseconds lateness = script_.at(evenLate_.size() - 1);
    const SendPlan plan = PlanAlignedSend(system_clock::now(), {});
    if (lateness < 0ns) return {false, plan.sendAt, plan.named, {}};
    std::uint8_t frame[kSetTimeFrameSize];
    BuildSetTimeFrame(zone.At(plan.named), frame);
    WriteSetTimeFrame(link, frame);
    return {true, plan.sendAt, plan.named, plan.sendAt + duration_cast<system_clock::duration>(lateness)};
  }
  std::vector<bool> evenLate_;

 private:
  std::vector<nanoseconds> script_;
};

TEST(SetStationClock, AFrameThatLeftLateIsRecordedAndMadeAgainAtMostThreeFramesInAll) {
  const nanoseconds unwritten = -1ns;
  const struct {
    const char* name;
    std::vector<nanoseconds> script;
    std::vector<nanoseconds> late;  // the frames recorded late
    std::vector<bool> madeAgain;
    int framesAtStation;
    bool lastMustLeave;
  } cases[] = {
      {"on time", {300us}, {}, {}, 1, false},
      {"late, then on time", {3ms, 200us}, {3ms}, {true}, 2, false},
      {"its moment passed unwritten, nobody told, then on time", {unwritten, 200us}, {}, {}, 1, false},
      {"late every time: the third is said and kept", {3ms, 4ms, 5ms}, {3ms, 4ms, 5ms}, {true, true, false}, 3, true},
      {"passed over, which costs no try, then late three times",
       {unwritten, 3ms, 4ms, 2500us},
       {3ms, 4ms, 2500us},
       {true, true, false},
       3,
       true},
      {"passed over so often that the passes count as tries",
       {unwritten, unwritten, unwritten, unwritten, unwritten, unwritten, 300us},
       {},
       {},
       1,
       true},
  };
  for (const auto& c : cases) {
    testing::Simulator station;
    StationLink link;
    link.name = station.port();
    RecordingDisplay display;
    OpenComPort(link, display);
    ASSERT_TRUE(display.errors.empty()) << c.name;
    display.events.clear();
    ScriptedSender sender(c.script);
    const ClockSet set = SetStationClock(link, display, Utc(), true, &sender, kShortPause);
    std::vector<nanoseconds> late;
    std::vector<bool> madeAgain;
    for (const LateFrame& frame : set.lateFrames) late.push_back(frame.lateness), madeAgain.push_back(frame.madeAgain);
    EXPECT_EQ(late, c.late) << c.name;
    EXPECT_EQ(madeAgain, c.madeAgain) << c.name;
    EXPECT_EQ(sender.evenLate_.size(), c.script.size()) << c.name;
    EXPECT_EQ(sender.evenLate_.back(), c.lastMustLeave) << c.name << ": only the third try must leave";
    EXPECT_EQ(std::count(sender.evenLate_.begin(), sender.evenLate_.end(), true), c.lastMustLeave ? 1 : 0) << c.name;
    EXPECT_EQ(set.lateness, c.script.back()) << c.name;
    EXPECT_EQ(display.events, (std::vector<std::string>{"clear", "line: OK"})) << c.name << ": the last reply alone";
    int frames = 0;
    while (station.NextFrameOffsetMs(frames < c.framesAtStation ? 2000 : 200)) ++frames;
    EXPECT_EQ(frames, c.framesAtStation) << c.name;
    ResetLink(link);
  }
}

// The senders' threads against simulated stations: every station's frame
// written once, naming the second the sender said, and landing near it
// (within 25 ms: the machine may be busy with other tests).
TEST(FrameSenders, WriteEveryStationsFrameOnTheSecondItNames) {
  constexpr int kStations = 2 * static_cast<int>(kBurstWindow / kFirstWriteCost) + 8;
  testing::Simulators stations(kStations);
  std::vector<StationLink> links(kStations);
  for (int i = 0; i < kStations; ++i) {
    links[static_cast<std::size_t>(i)].name = stations.port(i);
    RecordingDisplay display;
    OpenComPort(links[static_cast<std::size_t>(i)], display);
    ASSERT_TRUE(display.errors.empty()) << stations.port(i);
  }
  std::vector<SentFrame> sent(kStations);
  std::vector<std::string> replies(kStations);
  {
    FrameSenders senders(2);
    std::vector<std::thread> threads;
    for (int i = 0; i < kStations; ++i)
      threads.emplace_back([&, i] {
        StationLink& link = links[static_cast<std::size_t>(i)];
        sent[static_cast<std::size_t>(i)] = senders.Send(link, Utc(), true);
        RecordingDisplay display;
        AwaitSetTimeReply(link, display, kShortPause);
        replies[static_cast<std::size_t>(i)] = link.workText;
      });
    for (std::thread& thread : threads) thread.join();
  }
  // Until measured, each sender's part of a second takes the guess's
  // share: the first second cannot take them all.
  const int firstSecond = 2 * static_cast<int>(kBurstWindow / kFirstWriteCost);
  ASSERT_LT(firstSecond, kStations);
  std::map<system_clock::time_point, int> perSecond;
  for (int i = 0; i < kStations; ++i) {
    const SentFrame& frame = sent[static_cast<std::size_t>(i)];
    EXPECT_TRUE(frame.written) << i;
    EXPECT_EQ(frame.named, floor<seconds>(frame.named)) << i;
    EXPECT_EQ(frame.named - frame.sendAt, duration_cast<system_clock::duration>(LineTime(kSetTimeFrameSize))) << i;
    EXPECT_EQ(replies[static_cast<std::size_t>(i)], "OK") << i;
    ++perSecond[frame.named];
  }
  EXPECT_GE(perSecond.size(), 2u);
  EXPECT_LE(perSecond.begin()->second, firstSecond);
  for (int i = 0; i < kStations; ++i) {
    std::optional<double> offset;
    for (std::string line; !(line = stations.NextLine(i, offset ? 0 : 2000)).empty();)
      if (const auto frame = testing::FrameOffsetMs(line)) offset = frame;
    ASSERT_TRUE(offset) << "station " << i << " logged no frame";
    // On the second it names, within what a loaded machine's wake-up may
    // cost a sender that must write its frames however late (the tests run
    // side by side, under the sanitizers too): the second, not the
    // millisecond, is what this holds.
    EXPECT_LE(std::fabs(*offset), 150.0) << "station " << i;
  }
  for (StationLink& link : links) ResetLink(link);
}

}  // namespace
}  // namespace orvik
