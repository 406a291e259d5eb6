// The words of the daily setting's commands, read as setorvik-cli reads
// them on every system: which command, its time, and the options of set
// that each scheduled run is given.

#include <gtest/gtest.h>

#include "cli/CommandLine.h"

namespace orvik {
namespace {

struct Accepted {
  const char* name;
  std::vector<std::string> args;
  Invocation::Kind kind;
  std::string port;
  int atHour, atMinute;
  std::vector<std::string> setOptions;
  friend void PrintTo(const Accepted& c, std::ostream* os) { *os << c.name; }
};

class ScheduleWords : public ::testing::TestWithParam<Accepted> {};

TEST_P(ScheduleWords, AreReadSo) {
  const Accepted& c = GetParam();
  Invocation invocation;
  std::string problem;
  ASSERT_TRUE(ParseCommandLine(c.args, invocation, problem)) << problem;
  EXPECT_EQ(invocation.kind, c.kind);
  EXPECT_EQ(invocation.ports, c.port.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.port});
  EXPECT_EQ(invocation.atHour, c.atHour);
  EXPECT_EQ(invocation.atMinute, c.atMinute);
  EXPECT_EQ(invocation.setOptions, c.setOptions);
}

INSTANTIATE_TEST_SUITE_P(
    Cli, ScheduleWords,
    ::testing::Values(
        Accepted{"AtThreeByDefault", {"schedule", "--port", "COM3"}, Invocation::Schedule, "COM3", 3, 0, {}},
        Accepted{"OptionsOfSetKeptAsTyped",
                 {"schedule", "--port", "COM3", "--at", "04:30", "--retries", "5", "--log=x.log", "--verify"},
                 Invocation::Schedule,
                 "COM3",
                 4,
                 30,
                 {"--retries", "5", "--log", "x.log", "--verify"}},
        Accepted{
            "WordsInAnyOrder", {"--at=23:59", "--port=COM 7", "schedule"}, Invocation::Schedule, "COM 7", 23, 59, {}},
        Accepted{"MidnightIsATime", {"schedule", "--at", "00:00", "--port", "x"}, Invocation::Schedule, "x", 0, 0, {}},
        Accepted{"List", {"schedule", "--list"}, Invocation::ListSchedules, "", 3, 0, {}},
        Accepted{"UnscheduleAPort", {"unschedule", "--port", "COM3"}, Invocation::Unschedule, "COM3", 3, 0, {}},
        Accepted{"UnscheduleAll", {"unschedule", "--all"}, Invocation::UnscheduleAll, "", 3, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct Refused {
  const char* name;
  std::vector<std::string> args;
  std::string problem;
  friend void PrintTo(const Refused& c, std::ostream* os) { *os << c.name; }
};

class WrongScheduleWords : public ::testing::TestWithParam<Refused> {};

TEST_P(WrongScheduleWords, AreAUsageError) {
  const Refused& c = GetParam();
  Invocation invocation;
  std::string problem;
  EXPECT_FALSE(ParseCommandLine(c.args, invocation, problem));
  EXPECT_EQ(problem, c.problem);
}

INSTANTIATE_TEST_SUITE_P(
    Cli, WrongScheduleWords,
    ::testing::Values(
        Refused{"NoPort", {"schedule"}, "--port NAME is required"},
        Refused{
            "HourPast23", {"schedule", "--port", "x", "--at", "24:00"}, "--at takes a time of day from 00:00 to 23:59"},
        Refused{"MinutePast59",
                {"schedule", "--port", "x", "--at", "12:60"},
                "--at takes a time of day from 00:00 to 23:59"},
        Refused{"OneDigitHour",
                {"schedule", "--port", "x", "--at", "7:30"},
                "--at takes the time as HH:MM, two digits each (03:00, not 3:00)"},
        Refused{"NoTime", {"schedule", "--port", "x", "--at"}, "--at needs a time of day, HH:MM"},
        Refused{"AnAction",
                {"schedule", "--port", "x", "set"},
                "schedule runs set --verify itself: give only the options of set"},
        Refused{"ABadOptionOfSet",
                {"schedule", "--port", "x", "--retries", "many"},
                "--retries takes a number from 0 to 9999"},
        Refused{"ListWithAPort", {"schedule", "--list", "--port", "x"}, "schedule --list takes nothing more"},
        Refused{"ListWithAnOption", {"schedule", "--list", "--verify"}, "schedule --list takes nothing more"},
        Refused{"AllWithSchedule", {"schedule", "--all", "--port", "x"}, "--all goes with unschedule"},
        Refused{"UnscheduleNothing", {"unschedule"}, "unschedule takes --port NAME or --all, nothing more"},
        Refused{"UnschedulePortAndAll",
                {"unschedule", "--all", "--port", "x"},
                "unschedule takes --port NAME or --all, nothing more"},
        Refused{"UnscheduleWithAnOption",
                {"unschedule", "--port", "x", "--retries", "2"},
                "unschedule takes --port NAME or --all, nothing more"},
        Refused{"UnscheduleAtATime",
                {"unschedule", "--port", "x", "--at", "04:00"},
                "unschedule takes --port NAME or --all, nothing more"},
        Refused{"TwoCommands", {"schedule", "unschedule", "--port", "x"}, "give one command: schedule or unschedule"},
        Refused{"AtWithoutSchedule", {"--port", "x", "--at", "04:00", "set"}, "--at goes with schedule"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvik
