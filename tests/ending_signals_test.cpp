// The real programs ended by SIGTERM, SIGINT, SIGHUP and SIGPIPE while they
// hold a port, in the exchange's pause and in its read: the port is given
// back at once (an unprivileged program opens it, no flock, no lock file,
// its settings as before) and the program ends by the signal. A run of many
// stations stops instead, says every station and then ends by the signal.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/Child.h"
#include "tests/support/PollUntil.h"
#include "tests/support/PortChecks.h"
#include "tests/support/ReadFile.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/Simulator.h"

namespace orvik {
namespace {

using testing::Child;
using testing::Simulator;
using testing::Simulators;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

enum class When { Idle, Pause, Read, BoxOpen };

struct SignalCase {
  int signal;
  When when;
};

std::string Describe(const SignalCase& c) {
  const char* when[] = {"Idle", "InThePause", "InTheRead", "WithABoxOpen"};
  return std::string(sigabbrev_np(c.signal)) + when[static_cast<int>(c.when)];
}

std::string Describe(const ::testing::TestParamInfo<SignalCase>& info) { return Describe(info.param); }

void PrintTo(const SignalCase& c, std::ostream* out) { *out << Describe(c); }

// Waits for the exchange to reach the pause, then the read (the pause
// watches the line for a hang-up alone; the read waits for bytes).
void ReachTheMoment(const Child& program, When when) {
  if (when == When::Idle) return;
  if (when == When::BoxOpen) {
    ASSERT_TRUE(program.WaitForOutput("box open\n", 10000)) << "no box";
    return;
  }
  ASSERT_TRUE(program.WaitUntilPollingFor(0, 20000)) << "no pause";
  if (when == When::Read) {
    ASSERT_TRUE(program.WaitUntilPollingFor(POLLIN, 10000)) << "no read";
  }
}

struct Ending {
  int status;
  long ms;  // from the signal to the end
};

Ending SignalAndWait(Child& program, int signal) {
  const auto sent = Clock::now();
  kill(program.pid(), signal);
  const std::optional<int> status = program.Wait(10000);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count();
  return {status.value_or(-1), static_cast<long>(took)};
}

void ExpectEndedBy(const Ending& ending, int signal) {
  ASSERT_TRUE(WIFSIGNALED(ending.status)) << "status " << ending.status;
  EXPECT_EQ(WTERMSIG(ending.status), signal);
}

class CliEndingSignals : public ::testing::TestWithParam<SignalCase> {};

TEST_P(CliEndingSignals, GiveThePortBackAtOnceAndEndByTheSignal) {
  const SignalCase c = GetParam();
  Simulator station({"--silent"});  // the read waits its whole 2 s
  testing::SetTellingSettings(station.port());
  const termios before = testing::SettingsOf(station.port());

  Child cli({SETORVIK_CLI_PATH, "--port", station.port(), "read"});
  ReachTheMoment(cli, c.when);
  ASSERT_TRUE(fs::exists(testing::LockFileOf(station.port()))) << "held";

  const Ending ending = SignalAndWait(cli, c.signal);
  ExpectEndedBy(ending, c.signal);
  // The pause had 3 s to go, the read 2 s: the release did not wait for them.
  EXPECT_LT(ending.ms, 1000);
  testing::ExpectGivenBack(station.port(), before);
}

INSTANTIATE_TEST_SUITE_P(Cli, CliEndingSignals,
                         ::testing::Values(SignalCase{SIGTERM, When::Pause}, SignalCase{SIGTERM, When::Read},
                                           SignalCase{SIGINT, When::Pause}, SignalCase{SIGINT, When::Read},
                                           SignalCase{SIGHUP, When::Pause}, SignalCase{SIGHUP, When::Read},
                                           SignalCase{SIGPIPE, When::Pause}, SignalCase{SIGPIPE, When::Read}),
                         [](const auto& info) { return Describe(info); });

// What a station's line of a stopped run says, from what its simulator
// logged: a station that took a frame has its reply said, and why it went
// no further; one that took none is not reached.
void ExpectSaidAsLogged(Simulators& stations, int i, const std::string& out, const std::string& metrics) {
  const std::string& port = stations.port(i);
  SCOPED_TRACE(port);
  int frames = 0;
  for (std::string line; !(line = stations.NextLine(i, 200)).empty();) frames += line.starts_with("set-time frame");
  const std::string prefix = "\n" + port + ": ";
  const std::size_t at = ("\n" + out).find(prefix);
  ASSERT_NE(at, std::string::npos) << out;
  const std::string line = out.substr(at, out.find('\n', at) - at);
  const std::string failure = "setorvik_last_failure_info{port=\"" + port + "\",kind=\"";
  if (frames == 0) {
    EXPECT_EQ(line, port + ": not reached: the run was stopped before its clock was set");
    EXPECT_NE(metrics.find(failure + "not_reached\"} 1"), std::string::npos) << metrics;
    return;
  }
  EXPECT_EQ(frames, 1);
  // The stop lets the set's exchange end, its reply read, and the read back
  // ends too when it had begun.
  EXPECT_TRUE(line.starts_with(port + ": OK | ")) << line;
  const bool readBack = line.find("stopped") == std::string::npos;
  EXPECT_TRUE(readBack || line.ends_with("OK | stopped: the run was stopped before its clock was read back")) << line;
  EXPECT_NE(metrics.find("setorvik_last_attempt_success{port=\"" + port + "\"} " + (readBack ? "1" : "0")),
            std::string::npos)
      << metrics;
  if (!readBack) EXPECT_NE(metrics.find(failure + "stopped\"} 1"), std::string::npos) << metrics;
}

// A run of many stations, slow ones among them and one that is not there,
// stopped by SIGTERM while the stations take their frames: its lines on
// standard error come as they happen, before the stop; after it, every
// station is said as it stands, with what its simulator logged, the
// metrics are written, the ports are given back and the program ends by
// the signal.
TEST(CliEndingSignals, AStopOfAManyStationRunSaysEveryStationAsItStands) {
  const testing::ScratchFolder folder("orvik-stop");
  const std::string metricsFile = (folder.path() / "setorvik.prom").string();
  Simulators fast(5);
  Simulators slow(5, {"--delay", "2500"});  // its replies come just before the pause's end
  const std::string missing = "/dev/setorvik-no-such-station";
  std::vector<std::string> argv = {SETORVIK_CLI_PATH, "--retries", "3", "--metrics-file", metricsFile, "--port", missing};
  std::vector<std::pair<std::string, termios>> before;
  for (Simulators* stations : {&fast, &slow}) {
    for (int i = 0; i < stations->count(); ++i) {
      testing::SetTellingSettings(stations->port(i));
      before.emplace_back(stations->port(i), testing::SettingsOf(stations->port(i)));
      argv.insert(argv.end(), {"--port", stations->port(i)});
    }
  }
  argv.insert(argv.end(), {"set", "--verify"});
  Child cli(argv);
  const std::string retry = "setorvik-cli: " + missing + ": trying again in 5 s (retry 1 of 3)\n";
  ASSERT_TRUE(testing::PollUntil(10000, [&] { return cli.Err().find(retry) != std::string::npos; })) << cli.Err();
  // The first frame is out: each station has its frame on the way or
  // waits for its second.
  ASSERT_TRUE(fast.NextLine(0, 10000).starts_with("set-time frame"));

  const Ending ending = SignalAndWait(cli, SIGTERM);
  ExpectEndedBy(ending, SIGTERM);
  // The sets under way end (3 s of pause, and the slow ones' 2.5 s in it).
  EXPECT_LT(ending.ms, 8000);
  const std::string out = cli.Out();
  const std::string err = cli.Err();
  const std::string metrics = testing::ReadFile(metricsFile);
  SCOPED_TRACE(out + err);
  EXPECT_NE(err.find("setorvik-cli: " + missing + ": not tried again: the run was stopped\n"), std::string::npos);
  EXPECT_NE(out.find(missing + ": failed: "), std::string::npos);
  // The fast one whose frame was seen was set, its line said though it was
  // not read back. It is read here again, as the others are.
  EXPECT_NE(out.find(fast.port(0) + ": OK"), std::string::npos);
  for (Simulators* stations : {&fast, &slow})
    for (int i = stations == &fast ? 1 : 0; i < stations->count(); ++i) ExpectSaidAsLogged(*stations, i, out, metrics);
  EXPECT_TRUE(std::regex_search(out, std::regex(R"(\n\d+ set, 0 left, 1 failed, \d+ stopped, \d+ not reached\n$)")));
  for (const auto& [port, settings] : before) {
    SCOPED_TRACE(port);
    testing::ExpectGivenBack(port, settings);
  }
}

// A second ending signal does not wait for the stop: every station of the
// run, each held by a thread of its own, is given back at once, whichever
// thread the signal reaches.
TEST(CliEndingSignals, ASecondSignalGivesBackEveryStationOfAManyStationRunAtOnce) {
  std::vector<std::unique_ptr<Simulator>> stations;
  std::vector<termios> before;
  std::vector<std::string> argv = {SETORVIK_CLI_PATH, "read"};
  for (int i = 0; i < 12; ++i) {
    stations.push_back(std::make_unique<Simulator>(std::vector<std::string>{"--silent"}));
    testing::SetTellingSettings(stations.back()->port());
    before.push_back(testing::SettingsOf(stations.back()->port()));
    argv.push_back("--port");
    argv.push_back(stations.back()->port());
  }
  Child cli(argv);
  ASSERT_TRUE(testing::PollUntil(10000, [&] {
    for (const auto& station : stations)
      if (!fs::exists(testing::LockFileOf(station->port()))) return false;
    return true;
  })) << "not all held";

  // The first stops the run, whose reads of silent stations take 2 s.
  kill(cli.pid(), SIGINT);
  const Ending ending = SignalAndWait(cli, SIGTERM);
  ExpectEndedBy(ending, SIGTERM);
  EXPECT_LT(ending.ms, 1000);
  for (std::size_t i = 0; i < stations.size(); ++i) {
    SCOPED_TRACE(stations[i]->port());
    testing::ExpectGivenBack(stations[i]->port(), before[i]);
  }
}

// `setorvik-cli ... read | head -c0`: the reply meets a pipe nobody reads.
TEST(CliEndingSignals, AReaderThatIsGoneEndsItBySigpipeWithThePortGivenBack) {
  Simulator station;
  const termios before = testing::SettingsOf(station.port());
  int pipeFds[2];
  ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
  testing::ChildOptions options;
  options.standardOutput = pipeFds[1];
  Child cli({SETORVIK_CLI_PATH, "--port", station.port(), "read"}, options);
  close(pipeFds[1]);
  close(pipeFds[0]);
  const std::optional<int> status = cli.Wait(10000);
  ASSERT_TRUE(status);
  ExpectEndedBy({*status, 0}, SIGPIPE);
  testing::ExpectGivenBack(station.port(), before);
}

class WindowEndingSignals : public ::testing::TestWithParam<SignalCase> {};

// Idle, or waiting for the user to dismiss a box, the window closes as the
// user would close it, then ends by the signal; held in an exchange, it
// gives the port back at once.
TEST_P(WindowEndingSignals, CloseTheWindowOrGiveThePortBackAtOnce) {
  const SignalCase c = GetParam();
  Simulator station({"--silent"});
  testing::SetTellingSettings(station.port());
  const termios before = testing::SettingsOf(station.port());

  testing::ChildOptions options;
  options.environment = {"QT_QPA_PLATFORM=offscreen"};
  const char* action = c.when == When::Idle ? "wait" : c.when == When::BoxOpen ? "box" : "read";
  Child window({WINDOW_PROBE_PATH, station.port(), action}, options);
  ASSERT_TRUE(window.WaitForOutput("opened\n", 20000)) << window.Out() << window.Err();
  ReachTheMoment(window, c.when);

  const Ending ending = SignalAndWait(window, c.signal);
  ExpectEndedBy(ending, c.signal);
  if (c.when == When::Idle || c.when == When::BoxOpen) {
    EXPECT_NE(window.Out().find("closing\n"), std::string::npos) << "closed as if by the user";
  } else {
    EXPECT_LT(ending.ms, 1000) << "the exchange had seconds to go";
  }
  testing::ExpectGivenBack(station.port(), before);
}

INSTANTIATE_TEST_SUITE_P(Window, WindowEndingSignals,
                         ::testing::Values(SignalCase{SIGTERM, When::Idle}, SignalCase{SIGINT, When::Idle},
                                           SignalCase{SIGHUP, When::Idle}, SignalCase{SIGTERM, When::BoxOpen},
                                           SignalCase{SIGTERM, When::Pause}, SignalCase{SIGHUP, When::Read},
                                           SignalCase{SIGPIPE, When::Pause}),
                         [](const auto& info) { return Describe(info); });

// Started with 0, 1 and 2 closed, the window opens them on /dev/null before
// anything else, so the port gets a number of its own.
TEST(WindowStart, ClosedStandardDescriptorsAreOpenedOnDevNullFirst) {
  Simulator station;
  testing::ChildOptions options;
  options.environment = {"QT_QPA_PLATFORM=offscreen"};
  options.closeStandardDescriptors = true;
  Child window({WINDOW_PROBE_PATH, station.port(), "wait"}, options);
  const std::string lock = testing::LockFileOf(station.port());
  const auto held = [&] {
    long pid = 0;
    std::ifstream(lock) >> pid;
    return pid == window.pid();
  };
  ASSERT_TRUE(testing::PollUntil(20000, held)) << "the window did not open the port";

  const fs::path fds = "/proc/" + std::to_string(window.pid()) + "/fd";
  for (const int fd : {0, 1, 2}) EXPECT_EQ(fs::read_symlink(fds / std::to_string(fd)), "/dev/null") << fd;
  bool portFound = false;
  for (const auto& entry : fs::directory_iterator(fds)) {
    if (fs::read_symlink(entry.path()) != station.port()) continue;
    portFound = true;
    EXPECT_GT(std::stoi(entry.path().filename().string()), 2);
  }
  EXPECT_TRUE(portFound);
}

}  // namespace
}  // namespace orvik
