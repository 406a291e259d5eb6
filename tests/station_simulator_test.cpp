// Many simulated stations from one simulator process (--count): each on a
// line of its own, with a clock, a set state, a line timing and a log of
// its own; what one station does (a hang-up, a slow reply, a tool that no
// longer reads) holds up none of the others; and the limits it says it
// cannot pass.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "station/StationProtocol.h"
#include "tests/support/Child.h"
#include "tests/support/PollUntil.h"
#include "tests/support/Process.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/Simulator.h"
#include "tests/support/TextLines.h"
#include "tests/support/ToolEnd.h"
#include "tools/station_simulator/LineTiming.h"

namespace orvik {
namespace {

using namespace std::chrono;
using simulator::LineTiming;
using testing::Lines;
using testing::Simulators;
using testing::ToolEnd;

// 12:00:00 on Wednesday 5 March 2031.
const std::string kFrame2031("\x44\x1F\x03\x05\x0C\x00\x00\x03", 8);
const std::string kReadByte(1, static_cast<char>(orvik::kReadCommand));

// What a station's clock shows at `at` when it runs `drift` off the local time.
std::string ShownAt(system_clock::time_point at, seconds drift) {
  const std::time_t t = system_clock::to_time_t(at + drift);
  std::tm local{};
  localtime_r(&t, &local);
  static const char* const kDays[] = {"Su", "Mo", "Tu", "We", "Th", "Fr", "Sa"};
  char text[32];
  std::strftime(text, sizeof text, "%H:%M:%S %d.%m.%Y ", &local);
  return text + std::string(kDays[local.tm_wday]) + "\r\n";
}

TEST(ManyStations, EachAnswersOnItsOwnLineWithItsOwnClockAndLogsUnderItsPort) {
  // All three start an hour ahead; the middle one alone is set.
  testing::Child process({STATION_SIMULATOR_PATH, "--count", "3", "--drift", "3600"});
  ASSERT_TRUE(testing::PollUntil(10000, [&] { return Lines(process.Out()).size() >= 3; })) << process.Err();
  std::vector<std::string> ports;
  for (const std::string& line : Lines(process.Out())) {
    ASSERT_TRUE(line.starts_with("Port name: ")) << line;
    ports.push_back(line.substr(11));
  }
  ASSERT_EQ(ports.size(), 3u);
  EXPECT_NE(ports[0], ports[1]);
  EXPECT_NE(ports[1], ports[2]);
  EXPECT_NE(ports[0], ports[2]);

  std::vector<std::unique_ptr<ToolEnd>> tools;
  for (const std::string& port : ports) tools.push_back(std::make_unique<ToolEnd>(port));
  tools[1]->Write(kFrame2031);
  EXPECT_EQ(tools[1]->Read(2, 3000), "OK");
  std::vector<std::string> replies;
  const auto before = system_clock::now();
  for (const auto& tool : tools) {
    tool->Write(kReadByte);
    replies.push_back(tool->Read(kReadReplySize, 3000));
  }
  const auto after = system_clock::now();
  EXPECT_TRUE(replies[1] == "12:00:00 05.03.2031 We\r\n" || replies[1] == "12:00:01 05.03.2031 We\r\n") << replies[1];
  for (const std::size_t i : {0u, 2u})
    EXPECT_TRUE(replies[i] == ShownAt(before, 3600s) || replies[i] == ShownAt(after, 3600s))
        << "station " << i << ": " << replies[i];

  // Each log line after the names starts with its station's port, in the
  // order the commands went.
  std::vector<std::regex> expected = {
      std::regex(ports[1] + R"(: set-time frame 44 1F 03 05 0C 00 00 03: station clock now 12:00:00 05\.03\.2031 )"
                            R"(We, frame off by [+-]\d+\.\d\d ms)")};
  for (const std::string& port : ports)
    expected.emplace_back(port + R"(: read command: reply [0-9A-F ]{71} \(clock off by [+-]\d+\.\d\d ms\))");
  ASSERT_TRUE(testing::PollUntil(3000, [&] { return Lines(process.Out()).size() >= 3 + expected.size(); }));
  const std::vector<std::string> lines = Lines(process.Out());
  ASSERT_EQ(lines.size(), 3 + expected.size()) << process.Out();
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_TRUE(std::regex_match(lines[3 + i], expected[i])) << lines[3 + i];
}

// The simulator takes a frame's time when it reads the frame, a moment
// after it was written: well within 50 ms of the aimed offset on a busy
// machine. Had the stations one line timing, each frame would wait for the
// frames before it, 8.33 ms each, and the last of twelve be 90 ms later.
TEST(ManyStations, FramesWrittenToAllAtOnceAreEachTimedOnTheirOwnLine) {
  constexpr int kStations = 12;
  constexpr double kReadLatencyMs = 50;
  Simulators stations(kStations);
  std::vector<std::unique_ptr<ToolEnd>> tools;
  for (int i = 0; i < kStations; ++i) tools.push_back(std::make_unique<ToolEnd>(stations.port(i)));

  // The simulator reads the frame in the local zone of this process.
  std::tm named{};
  named.tm_year = 131, named.tm_mon = 2, named.tm_mday = 5, named.tm_hour = 12, named.tm_isdst = -1;
  const auto namedAt = system_clock::from_time_t(std::mktime(&named));
  std::vector<double> aimed;
  for (const auto& tool : tools) {
    const auto sent = system_clock::now();
    tool->Write(kFrame2031);
    aimed.push_back(duration<double, std::milli>(namedAt - (sent + 8 * LineTiming::kByteTime)).count());
  }
  for (int i = 0; i < kStations; ++i) {
    std::optional<double> logged;
    for (std::string line; !logged && !(line = stations.NextLine(i, 3000)).empty();)
      logged = testing::FrameOffsetMs(line);
    ASSERT_TRUE(logged) << "station " << i << ": no frame logged";
    EXPECT_LE(*logged, aimed[i] + 0.01) << "station " << i;
    EXPECT_GE(*logged, aimed[i] - kReadLatencyMs) << "station " << i;
  }
}

// With --link each station keeps a link of its own, numbered from 1. The
// station that hangs up comes back behind the same link; the others stay on
// their lines, where the tool's end is still open, and are served still.
TEST(ManyStations, OneStationsHangUpLeavesTheOthersOnTheirLines) {
  const testing::ScratchFolder scratch("orvik-links");
  const std::string folder = scratch.path().string();
  Simulators stations(3, {"--hangup", "--link", folder + "/station"});
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(stations.port(i), folder + "/station-" + std::to_string(i + 1));
    EXPECT_TRUE(std::filesystem::is_symlink(stations.port(i)));
  }
  ToolEnd first(stations.port(0));
  ToolEnd third(stations.port(2));
  auto second = std::make_unique<ToolEnd>(stations.port(1));
  second->Write(kReadByte);
  EXPECT_TRUE(stations.NextLine(1, 3000).starts_with("read command: reply "));
  EXPECT_EQ(stations.NextLine(1, 3000), "hanging up");
  EXPECT_EQ(stations.NextLine(1, 3000), "Port name: " + stations.port(1));
  EXPECT_TRUE(second->HungUp());

  // The first is on its line still, and hangs up at its own first command.
  EXPECT_FALSE(first.HungUp());
  first.Write(kReadByte);
  EXPECT_TRUE(stations.NextLine(0, 3000).starts_with("read command: reply "));
  EXPECT_EQ(stations.NextLine(0, 3000), "hanging up");
  // Behind its link the second is on its new line, its one hang-up done,
  // and answers as a station does.
  second = std::make_unique<ToolEnd>(stations.port(1));
  second->Write(kReadByte);
  EXPECT_EQ(second->Read(kReadReplySize, 3000).size(), kReadReplySize);
  EXPECT_FALSE(second->HungUp());
  EXPECT_FALSE(third.HungUp());
  EXPECT_EQ(stations.NextLine(2, 200), "") << "the third was never spoken to";
}

// One thread serves every station: a reply that --gap spreads over seconds,
// and a station whose replies nobody reads, must not stop it.
TEST(ManyStations, ASlowReplyHoldsUpNoOtherStation) {
  Simulators stations(2, {"--gap", "100"});  // 2.3 s for a read reply
  ToolEnd slow(stations.port(0));
  ToolEnd other(stations.port(1));
  slow.Write(kReadByte);
  ASSERT_EQ(slow.Read(1, 3000).size(), 1u);
  other.Write(kReadByte);
  EXPECT_EQ(other.Read(1, 3000).size(), 1u);
  // Had the second waited for the first's reply, all of the first's would
  // be there by now.
  const std::size_t meanwhile = slow.Read(kReadReplySize, 0).size();
  EXPECT_LT(meanwhile, kReadReplySize - 1);
  const std::size_t rest = kReadReplySize - 1 - meanwhile;
  EXPECT_EQ(slow.Read(rest, 3000).size(), rest) << "the rest of the first's reply";
  EXPECT_EQ(other.Read(kReadReplySize - 1, 3000).size(), kReadReplySize - 1) << "the rest of the second's reply";
}

TEST(ManyStations, AToolThatNoLongerReadsHoldsUpNoOtherStation) {
  Simulators stations(2);
  ToolEnd deaf(stations.port(0));
  ToolEnd other(stations.port(1));
  // Far more reply than the line can hold for a reader that never comes.
  for (int i = 0; i < 20; ++i) deaf.Write(std::string(200, 'R'));
  for (int i = 0; i < 3; ++i) {
    other.Write(kReadByte);
    EXPECT_EQ(other.Read(kReadReplySize, 3000).size(), kReadReplySize) << "read " << i;
  }
}

// What the simulator refuses, and says why before it opens anything: a
// count that is no number of stations is a usage error (2); a count the
// descriptor limit cannot hold, and a line it cannot set up, fail (1).
struct Refusal {
  const char* name;
  std::string command;  // for /bin/sh, after SIMULATOR=<the simulator's path>
  int exitStatus;
  std::string says;
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class Refusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refusals, SayWhyAndNameNoPort) {
  const Refusal& c = GetParam();
  const testing::ProcessResult run =
      testing::RunProcess({"/bin/sh", "-c", "SIMULATOR='" STATION_SIMULATOR_PATH "'; " + c.command});
  EXPECT_EQ(run.exitStatus, c.exitStatus) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refusals,
    ::testing::Values(
        Refusal{"NoStations", "exec \"$SIMULATOR\" --count 0", 2, "--count N"},
        Refusal{"NotANumber", "exec \"$SIMULATOR\" --count many", 2, "--count N"},
        Refusal{"Negative", "exec \"$SIMULATOR\" --count -3", 2, "--count N"},
        Refusal{"BeyondTheHardLimit", "ulimit -S -n 32 && ulimit -H -n 100 && exec \"$SIMULATOR\" --count 100", 1,
                "station_simulator: 100 stations need up to 216 open files, and this process may have only 100 (its "
                "hard limit): raise it (ulimit -Hn) or ask for fewer stations"},
        Refusal{"ALinkItCannotMake", "exec \"$SIMULATOR\" --count 3 --link /nonexistent/station", 1,
                "station_simulator: station 1 of 3: cannot link /nonexistent/station-1: No such file or directory"}),
    [](const auto& info) { return std::string(info.param.name); });

// Under a soft limit below what the stations need, the simulator raises it
// as far as the hard limit lets it: all 300 lines are opened and named.
TEST(ManyStations, RaisesTheSoftDescriptorLimitForItsLines) {
  const testing::ProcessResult run = testing::RunProcess(
      {"/bin/sh", "-c",
       "ulimit -S -n 32 && ulimit -H -n 4096 && exec timeout 2 '" STATION_SIMULATOR_PATH "' --count 300"});
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 300u) << run.err;
  for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, std::regex("Port name: /dev/pts/\\d+")));
  EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace orvik
