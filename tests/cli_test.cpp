// setorvik-cli run as a timer runs it, against the station simulator.

#include <gtest/gtest.h>

#include <regex>

#include "cli/PortAdvice.h"
#include "tests/support/Cli.h"
#include "tests/support/Simulator.h"
#include "tests/support/StationLine.h"

namespace orvik {
namespace {

using testing::Cli;
using testing::ProcessResult;
using testing::Simulator;

const std::string kTimeLine = testing::kStationTimePattern + "\n";

TEST(Cli, HelpAndVersion) {
  for (const char* word : {"--help", "-h"}) {
    const ProcessResult help = Cli({"--port", "x", word});
    EXPECT_EQ(help.exitStatus, 0) << word;
    EXPECT_EQ(help.out.rfind("usage: setorvik-cli --port NAME", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("\n  -h, --help    show this text\n"), std::string::npos) << help.out;
  }
  const ProcessResult version = Cli({"--version"});
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_TRUE(std::regex_match(version.out, std::regex("setorvik-cli \\d+\\.\\d+\\.\\d+\n"))) << version.out;
}

// A usage error is one line that says why, then where to read more; nothing
// reaches standard output.
TEST(Cli, AUsageErrorSaysWhyInOneLineAndExitsTwo) {
  const struct {
    std::vector<std::string> arguments;
    std::string reason;
  } cases[] = {
      {{}, "--port NAME or --ports-file FILE is required"},
      {{"read"}, "--port NAME or --ports-file FILE is required"},
      {{"--port", "x"}, "give an action: set or read"},
      {{"--port"}, "--port needs a port name"},
      {{"--port", "", "read"}, "--port NAME is required"},
      {{"--port", "x", "set", "read"}, "give one action: set or read"},
      {{"--port", "x", "read", "--verify"}, "--verify goes with set"},
      {{"--port", "x", "read", "--json=yes"}, "--json takes no value"},
      {{"--port", "x", "--retries", "many", "read"}, "--retries takes a number from 0 to 9999"},
      {{"--port", "x", "--retries", "-1", "read"}, "--retries takes a number from 0 to 9999"},
      {{"--port", "x", "write"}, "unknown argument: write"},
      {{"--bogus", "--port", "x", "read"}, "unknown argument: --bogus"},
      {{"-x", "--port", "x", "read"}, "unknown argument: -x"},
      {{"--port", "x", "--", "read", "--json"}, "unknown argument: --json"},
      {{"--version", "extra"}, "--version takes nothing more"},
  };
  for (const auto& c : cases) {
    const ProcessResult run = Cli(c.arguments);
    std::string words;
    for (const auto& a : c.arguments) words += a + " ";
    EXPECT_EQ(run.exitStatus, 2) << words;
    EXPECT_EQ(run.err, "setorvik-cli: " + c.reason + "\nTry 'setorvik-cli --help' for more information.\n") << words;
    EXPECT_EQ(run.out, "") << words;
  }
}

// After "--" every word is an action, even one that looks like an option.
TEST(Cli, TheActionMayFollowTheEndOfOptions) {
  Simulator station;
  const ProcessResult run = Cli({"--port", station.port(), "--", "read"});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_TRUE(std::regex_match(run.out, std::regex(kTimeLine))) << run.out;
}

struct ActionCase {
  const char* name;
  std::vector<std::string> stationOptions;
  std::vector<std::string> action;  // after --port NAME
  std::string out;                  // a regular expression
};
void PrintTo(const ActionCase& c, std::ostream* out) { *out << c.name; }

class CliActions : public ::testing::TestWithParam<ActionCase> {};

TEST_P(CliActions, PrintTheRepliesAsUtf8) {
  const ActionCase& c = GetParam();
  Simulator station(c.stationOptions);
  std::vector<std::string> arguments = {"--port", station.port()};
  arguments.insert(arguments.end(), c.action.begin(), c.action.end());
  const ProcessResult run = Cli(arguments);
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_TRUE(std::regex_match(run.out, std::regex(c.out))) << run.out;
  EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(Cli, CliActions,
                         ::testing::Values(ActionCase{"Set", {}, {"set"}, "OK\n"},
                                           ActionCase{"Read", {}, {"read"}, kTimeLine},
                                           ActionCase{"SetAndVerify", {}, {"set", "--verify"}, "OK\n" + kTimeLine},
                                           ActionCase{"SetWithRetriesToSpare", {}, {"--retries=2", "set"}, "OK\n"},
                                           // CP1251 bytes from the station, UTF-8 on the terminal.
                                           ActionCase{"CyrillicReply", {"--read-reply", "D1CECC"}, {"read"}, "СОМ\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A port that another program holds: cli_posix_test.cpp, cli_win32_test.cpp.
TEST(Cli, ASilentStationGoesToStandardErrorWithStatusOne) {
  Simulator silent({"--silent"});
  const ProcessResult run = Cli({"--port", silent.port(), "read"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, testing::ErrLine(silent.port(), "Устройство не обнаружено"));
  EXPECT_EQ(run.out, "");
}

TEST(Cli, APortThatIsNotThereGoesToStandardErrorWithStatusOne) {
  const ProcessResult run = Cli({"--port", "/dev/orvik-no-such-port", "read"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, testing::NotOpenedLine("/dev/orvik-no-such-port", InThisSystemsWords(kNoSuchDevice)));
  EXPECT_EQ(run.out, "");
}

// Every line on standard error is "setorvik-cli: PORT: WORDS", the program
// and the port named once, whether one station is served or many.
TEST(Cli, ErrorLinesNameTheProgramAndThePortOnce) {
  Simulator silent({"--silent"});
  const std::string missing = "/dev/orvik-no-such-port";
  const std::string notFound = testing::NotOpenedLine(missing, InThisSystemsWords(kNoSuchDevice));
  const std::string noStation = testing::ErrLine(silent.port(), "Устройство не обнаружено");
  EXPECT_EQ(Cli({"--port", missing, "read"}).err, notFound);
  EXPECT_EQ(Cli({"--port", silent.port(), "read"}).err, noStation);
  const ProcessResult many = Cli({"--port", missing, "--port", silent.port(), "read"});
  EXPECT_EQ(many.exitStatus, 1);
  EXPECT_EQ(many.err, notFound + noStation);
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(Cli, RetriesAreCountedAndSaidOnStandardError) {
  const auto start = testing::MonotonicNs();
  const ProcessResult run = Cli({"--port", "/dev/orvik-no-such-port", "--retries", "2", "set"});
  const double seconds = static_cast<double>(testing::MonotonicNs() - start) / 1e9;
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(Count(run.err, "не найден"), 3u) << run.err;
  const std::string attempt = testing::NotOpenedLine("/dev/orvik-no-such-port", InThisSystemsWords(kNoSuchDevice));
  EXPECT_EQ(run.err, attempt + testing::ErrLine("/dev/orvik-no-such-port", "trying again in 5 s (retry 1 of 2)") +
                         attempt + testing::ErrLine("/dev/orvik-no-such-port", "trying again in 5 s (retry 2 of 2)") +
                         attempt);
  EXPECT_GE(seconds, 10.0) << "5 s between tries";
}

TEST(Cli, ASilentStationIsTriedAgain) {
  Simulator silent({"--silent"});
  const ProcessResult retried = Cli({"--port", silent.port(), "--retries", "1", "read"});
  EXPECT_EQ(retried.exitStatus, 1);
  EXPECT_EQ(Count(retried.err, "Устройство не обнаружено"), 2u) << retried.err;
}

}  // namespace
}  // namespace orvik
