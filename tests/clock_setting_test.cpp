// The command line's parts that set the station's clock well: the options,
// the reply's pattern, the moment to send, the zone and the drift.

#include <gtest/gtest.h>

#include <chrono>

#include "cli/CommandLine.h"
#include "keeping/AlignedSend.h"
#include "keeping/ReplyFormat.h"
#include "keeping/StationDrift.h"
#include "system/TimeZone.h"

namespace orvik {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// An instant given as UTC fields.
system_clock::time_point Utc(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms = 0) {
  return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s} + milliseconds{ms};
}

std::string Fields(const LocalDateTime& t) {
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.Year, t.Month, t.Day, t.Hour, t.Minute,
                t.Second, t.Millisecond);
  return text;
}

TEST(CommandLine, OptionsStandBeforeOrAfterTheAction) {
  const std::vector<std::vector<std::string>> orders = {
      {"--port", "p", "--zone", "UTC", "--no-align", "--verify", "--retries", "2", "set"},
      {"set", "--verify", "--port=p", "--retries=2", "--no-align", "--zone=UTC"},
      {"--no-align", "set", "--zone", "UTC", "--port", "p", "--verify", "--retries", "2"},
  };
  for (const auto& args : orders) {
    Invocation invocation;
    std::string problem;
    ASSERT_TRUE(ParseCommandLine(args, invocation, problem)) << problem;
    EXPECT_TRUE(invocation.set);
    EXPECT_TRUE(invocation.verify);
    EXPECT_FALSE(invocation.align);
    EXPECT_EQ(invocation.retries, 2);
    EXPECT_EQ(invocation.ports, std::vector<std::string>{"p"});
    EXPECT_EQ(invocation.eachStation.zone.name(), "UTC");
  }

  Invocation invocation;
  std::string problem;
  ASSERT_TRUE(ParseCommandLine({"read", "--reply-format", "%H:%M:%S %d.%m.%Y %*", "--port", "p"}, invocation, problem));
  EXPECT_EQ(invocation.eachStation.replyFormat, "%H:%M:%S %d.%m.%Y %*");
  EXPECT_TRUE(invocation.align) << "aligned unless told otherwise";
  ASSERT_TRUE(ParseCommandLine({"set", "--port", "p", "--reply-format=%H%M%S%d%m%y", "--max-drift", "2.5"}, invocation,
                               problem));
  EXPECT_EQ(invocation.eachStation.maxDrift, std::chrono::duration<double>(2.5));
}

TEST(CommandLine, MisusedOptionsAreUsageErrorsThatSayWhy) {
  const struct {
    std::vector<std::string> args;
    std::string problem;
  } cases[] = {
      {{"--port", "p", "--zone", "Nowhere/Atlantis", "set"},
       "--zone: this system knows no time zone named \"Nowhere/Atlantis\""},
      {{"--port", "p", "set", "--zone"}, "--zone needs a time zone's name"},
      {{"--port", "p", "set", "--max-drift", "2"}, "--max-drift needs --reply-format, to read the station's time"},
      {{"--port", "p", "read", "--reply-format", "%H:%M:%S %d.%m.%Y", "--max-drift", "2"}, "--max-drift goes with set"},
      {{"--port", "p", "read", "--no-align"}, "--no-align goes with set"},
      {{"--port", "p", "read", "--require-synced"}, "--require-synced goes with set"},
      {{"--port", "p", "set", "--reply-format", "%H:%M %d.%m.%Y", "--max-drift", "1"},
       "--reply-format: it has no field for the second (%S)"},
  };
  for (const auto& c : cases) {
    Invocation invocation;
    std::string problem;
    EXPECT_FALSE(ParseCommandLine(c.args, invocation, problem)) << c.problem;
    EXPECT_EQ(problem, c.problem);
  }
  for (const char* seconds : {"-1", "two", "1,5", "inf", "nan", ""}) {
    Invocation invocation;
    std::string problem;
    EXPECT_FALSE(ParseCommandLine({"--port", "p", "set", "--reply-format", "%H%M%S%d%m%Y", "--max-drift", seconds},
                                  invocation, problem))
        << seconds;
  }
}

TEST(ReplyFormat, PatternsThatCannotReadATimeAreRefused) {
  const struct {
    std::string pattern;
    std::string problem;
  } cases[] = {
      {"%H:%M:%S %d.%m.%Y", ""},
      {"%% %H%M%S %d/%m/%y %*", ""},
      {"%H:%M:%S %d.%m", "it has no field for the year (%Y)"},
      {"%H:%M:%S %d.%m.%Y %", "it ends in a lone %"},
      {"%H:%M:%S %d.%m.%Y %a", "%a is not a field it knows (%H %M %S %d %m %y %Y %* %%)"},
      {"%H:%M:%S %d.%m.%Y %H", "it gives the hour (%H) twice"},
      {"%H:%M:%S %d.%m.%y %Y", "it gives the year (%Y) twice"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReplyFormatProblem(c.pattern).value_or(""), c.problem) << c.pattern;
}

TEST(ReplyFormat, ReadsTheStationsTimeOrSaysWhereTheReplyDiffers) {
  const struct {
    std::string pattern;
    std::string reply;
    std::string time;  // the fields read, or empty
    std::size_t stoppedAt;
    std::string wanted;
  } cases[] = {
      {"%H:%M:%S %d.%m.%Y %*", std::string("12:34:56 24.12.2026 Th\r\n\0\0", 26), "2026-12-24 12:34:56.000", 0, ""},
      {"%d/%m/%y %H%M%S", "01/02/27 230059", "2027-02-01 23:00:59.000", 0, ""},
      {"%*, %d.%m.%Y %H:%M:%S", "Mittwoch, 4.3.2026 7:05:09", "2026-03-04 07:05:09.000", 0, ""},
      {"100%% %H:%M:%S %d.%m.%Y", "100% 00:00:00 29.02.2028", "2028-02-29 00:00:00.000", 0, ""},
      // Where it differs: the position counts from 0 in the reply.
      {"%H:%M:%S %d.%m.%Y %*", "12-34-56 24.12.2026 Th", "", 2, "\":\""},
      {"%H:%M:%S %d.%m.%Y %*", "24:00:00 24.12.2026 Th", "", 0, "the hour (%H)"},
      {"%H:%M:%S %d.%m.%Y %*", "12:34:56 24.12.2026 ", "", 20, "a word (%*)"},
      {"%H:%M:%S %d.%m.%Y", "12:34:56 24.12.2026 Th", "", 20, "the end of the reply"},
      {"%H:%M:%S %d.%m.%Y", "12:34:56 31.02.2026", "", 0, "a date that exists"},
      // Its instant would not fit the computer's time points.
      {"%H:%M:%S %d.%m.%Y", "10:37:05 04.01.0027", "", 0, "a year from 1970 to 2199"},
      {"%H:%M:%S %d.%m.%Y", "10:37:05 04.01.9999", "", 0, "a year from 1970 to 2199"},
      {"%H:%M:%S %d.%m.%Y", "OK", "", 0, "the hour (%H)"},
      {"%H:%M:%S %d.%m.%Y", "", "", 0, "the hour (%H)"},
  };
  for (const auto& c : cases) {
    const StationReading reading = ReadStationTime(c.pattern, c.reply);
    if (c.time.empty()) {
      EXPECT_FALSE(reading.time) << c.reply;
      EXPECT_EQ(reading.stoppedAt, c.stoppedAt) << c.reply;
      EXPECT_EQ(reading.wanted, c.wanted) << c.reply;
    } else {
      ASSERT_TRUE(reading.time) << c.reply << ": stopped at " << reading.stoppedAt << ", wanted " << reading.wanted;
      EXPECT_EQ(Fields(*reading.time), c.time);
    }
  }
}

TEST(AlignedSend, TheFrameEndsAsTheSecondItNamesBegins) {
  const nanoseconds frameOnLine = 8'333'333ns;  // 8 bytes at 9600 baud, 10 bits a byte
  const struct {
    system_clock::time_point now;
    nanoseconds roundTrip;
    system_clock::time_point named;
  } cases[] = {
      {Utc(2026, 12, 24, 12, 0, 0, 300), 0ns, Utc(2026, 12, 24, 12, 0, 1)},
      {Utc(2026, 12, 24, 12, 0, 0, 0), 0ns, Utc(2026, 12, 24, 12, 0, 1)},
      // Too late for the next second: the one after.
      {Utc(2026, 12, 24, 12, 0, 0, 995), 0ns, Utc(2026, 12, 24, 12, 0, 2)},
      {Utc(2026, 12, 24, 12, 0, 0, 900), 100ms, Utc(2026, 12, 24, 12, 0, 1)},
      {Utc(2026, 12, 24, 12, 0, 0, 950), 100ms, Utc(2026, 12, 24, 12, 0, 2)},
      {Utc(2026, 12, 31, 23, 59, 59, 100), 100ms, Utc(2027, 1, 1, 0, 0, 0)},
      // A round trip of seconds puts the second further out.
      {Utc(2026, 12, 24, 12, 0, 0, 300), 3s, Utc(2026, 12, 24, 12, 0, 2)},
  };
  for (const auto& c : cases) {
    const SendPlan plan = PlanAlignedSend(c.now, c.roundTrip);
    EXPECT_EQ(plan.named, c.named) << c.now.time_since_epoch().count();
    EXPECT_EQ(plan.named - plan.sendAt, duration_cast<system_clock::duration>(frameOnLine + c.roundTrip / 2));
  }
  // Whenever it is asked, the wait is under a second and never negative.
  for (auto now = Utc(2026, 6, 1, 0, 0, 0); now < Utc(2026, 6, 1, 0, 0, 2); now += 7919us) {
    for (const nanoseconds roundTrip : {nanoseconds{0}, nanoseconds{100ms}, nanoseconds{1900ms}}) {
      const SendPlan plan = PlanAlignedSend(now, roundTrip);
      EXPECT_GE(plan.sendAt, now);
      EXPECT_LT(plan.sendAt - now, 1s);
      EXPECT_EQ(floor<seconds>(plan.named), plan.named);
    }
  }
}

TEST(TimeZone, NamedZonesFollowTheirRulesAcrossAChange) {
  EXPECT_FALSE(TimeZone::Named("Nowhere/Atlantis"));
  EXPECT_FALSE(TimeZone::Named(""));
  const struct {
    std::string zone;
    system_clock::time_point instant;
    std::string fields;
  } cases[] = {
      {"UTC", Utc(2026, 12, 24, 21, 59, 59, 999), "2026-12-24 21:59:59.999"},
      {"Europe/Moscow", Utc(2026, 12, 24, 21, 30, 0), "2026-12-25 00:30:00.000"},  // the date moves on
      {"Etc/GMT-3", Utc(2026, 7, 1, 12, 0, 0), "2026-07-01 15:00:00.000"},
      {"America/Los_Angeles", Utc(2026, 1, 1, 5, 0, 0, 250), "2025-12-31 21:00:00.250"},
      // Berlin goes forward at 01:00 UTC on 29 March 2026, back at 01:00 UTC on 25 October.
      {"Europe/Berlin", Utc(2026, 3, 29, 0, 59, 59), "2026-03-29 01:59:59.000"},
      {"Europe/Berlin", Utc(2026, 3, 29, 1, 0, 0), "2026-03-29 03:00:00.000"},
      {"Europe/Berlin", Utc(2026, 10, 25, 0, 30, 0), "2026-10-25 02:30:00.000"},
      {"Europe/Berlin", Utc(2026, 10, 25, 1, 30, 0), "2026-10-25 02:30:00.000"},
  };
  for (const auto& c : cases) {
    const std::optional<TimeZone> zone = TimeZone::Named(c.zone);
    ASSERT_TRUE(zone) << c.zone;
    EXPECT_EQ(zone->name(), c.zone);
    EXPECT_EQ(Fields(zone->At(c.instant)), c.fields) << c.zone;
  }
}

TEST(StationDrift, IsTheStationsClockLessTheComputersInTheStationsZone) {
  const struct {
    std::string zone;
    LocalDateTime station;
    system_clock::time_point taken;
    milliseconds drift;
  } cases[] = {
      // The station shows whole seconds: the middle of the one shown is meant.
      {"UTC", {2026, 12, 24, 12, 0, 0}, Utc(2026, 12, 24, 12, 0, 2, 900), -2400ms},
      {"UTC", {2026, 12, 24, 12, 0, 0}, Utc(2026, 12, 24, 12, 0, 0, 500), 0ms},
      {"UTC", {2026, 12, 24, 12, 0, 5}, Utc(2026, 12, 24, 12, 0, 0, 100), 5400ms},
      {"Europe/Moscow", {2026, 12, 25, 0, 0, 0}, Utc(2026, 12, 24, 21, 0, 0, 200), 300ms},
      // The hour shown twice when Berlin goes back: the moment nearer the reading.
      {"Europe/Berlin", {2026, 10, 25, 2, 30, 0}, Utc(2026, 10, 25, 0, 30, 0, 200), 300ms},
      {"Europe/Berlin", {2026, 10, 25, 2, 30, 0}, Utc(2026, 10, 25, 1, 30, 0, 200), 300ms},
      // A station that missed the change forward is an hour behind.
      {"Europe/Berlin", {2026, 3, 29, 2, 30, 0}, Utc(2026, 3, 29, 1, 30, 0, 500), -3600000ms},
  };
  for (const auto& c : cases) {
    const std::optional<TimeZone> zone = TimeZone::Named(c.zone);
    ASSERT_TRUE(zone);
    EXPECT_EQ(StationDrift(c.station, c.taken, *zone), c.drift) << c.zone << " " << Fields(c.station);
  }
}

TEST(StationDrift, TheReplyIsTakenWhenItsFirstByteLeftTheStation) {
  const auto arrived = Utc(2026, 12, 24, 12, 0, 1);
  // 24 bytes take 25 ms at 9600 baud; half of a 100 ms round trip is 50 ms more.
  EXPECT_EQ(ReplyTakenAt(arrived, 24, 0ns), arrived - 25ms);
  EXPECT_EQ(ReplyTakenAt(arrived, 24, 100ms), arrived - 75ms);
}

}  // namespace
}  // namespace orvik
