// setorvik-cli on POSIX: a port that another program holds, what is tried
// again and what is not, and the system's own words for a refusal it does
// not name; the journal's priorities.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <thread>

#include "cli/PortAdvice.h"
#include "cli/schedule/ScheduleMessages.h"
#include "tests/support/Child.h"
#include "tests/support/Cli.h"
#include "tests/support/PortHolder.h"
#include "tests/support/Process.h"
#include "tests/support/PtyPair.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/Simulator.h"
#include "tests/support/StationLine.h"

namespace orvik {
namespace {

namespace fs = std::filesystem;

TEST(Cli, APortThatAnotherProgramHoldsIsNamedSo) {
  testing::PtyPair held;
  testing::PortHolder holder(held.port());
  const testing::ProcessResult run = testing::Cli({"--port", held.port(), "read"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, testing::NotOpenedLine(held.port(), "another program holds the port"));
  EXPECT_EQ(run.out, "");
}

// Names that another try cannot mend are tried once, whatever --retries
// asks; a refusal the tool has no words of its own for is told in the
// system's words.
TEST(Cli, WhatAnotherTryCannotMendIsNotTriedAgain) {
  const testing::ScratchFolder scratch("orvik-cli-names");
  const std::string file = (scratch / "file").string();
  testing::WriteTextFile(file, "");
  const std::string loop = (scratch / "loop").string();
  fs::create_symlink(scratch / "round", loop);
  fs::create_symlink(loop, scratch / "round");
  const std::string noName =
      "no port has such a name (COMn, a name under /dev/, a path never holding \"?\", or rfc2217://HOST:PORT or "
      "socket://HOST:PORT)";
  const struct {
    std::string port;
    std::string why;
  } cases[] = {
      {"/dev/null", "it is not a serial port"},
      {file, "it is not a serial port"},
      {"orvik?", noName},
      {"/dev/orvik?", noName},
      {loop, "Too many levels of symbolic links"},
      {"/dev/" + std::string(300, 'a'), "File name too long"},
  };
  for (const auto& c : cases) {
    const testing::ProcessResult run = testing::Cli({"--port", c.port, "--retries", "2", "read"});
    EXPECT_EQ(run.exitStatus, 1) << c.port;
    EXPECT_EQ(run.err, testing::NotOpenedLine(c.port, c.why));
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(fs::file_size(file), 0u);
}

// A port held by another program may be let go: the next try takes it.
TEST(Cli, APortThatAnotherProgramLetsGoIsTakenOnTheNextTry) {
  testing::Simulator station;
  std::optional<testing::PortHolder> holder(std::in_place, station.port());
  testing::Child cli({SETORVIK_CLI_PATH, "--port", station.port(), "--retries", "1", "set"});
  ASSERT_TRUE(cli.WaitUntilBlockedIn(testing::SleepCalls(), 10000)) << "the wait before the next try";
  holder.reset();
  const std::optional<int> status = cli.Wait(15000);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << cli.Err();
  EXPECT_EQ(cli.Out(), "OK\n");
  EXPECT_EQ(cli.Err(), testing::NotOpenedLine(station.port(), "another program holds the port") +
                           testing::ErrLine(station.port(), "trying again in 5 s (retry 1 of 1)"));
}

// A station whose line goes during the reply's pause, as an adapter pulled
// out does: the run ends with the broken line's report soon after, not when
// the 3 s pause is over. What is bounded is the time from the far end's
// close to the run's end; the margin is wide, and what is left of the pause
// is 2.5 s.
TEST(Cli, ALineThatHangsUpDuringThePauseIsReportedAtOnce) {
  struct Case {
    const char* name;
    std::vector<std::string> command;
    std::string logged;  // how the simulator's log starts once the command is in
  };
  const Case cases[] = {
      {"set", {"--no-align", "set"}, "set-time frame"},
      {"read", {"read"}, "read command"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<testing::Simulator> station(std::in_place, std::vector<std::string>{"--silent"});
    const std::string port = station->port();
    std::vector<std::string> argv{SETORVIK_CLI_PATH, "--port", port};
    argv.insert(argv.end(), c.command.begin(), c.command.end());
    testing::Child cli(argv);
    bool logged = false;
    while (!logged) {
      const std::string line = station->NextLine(10000);
      ASSERT_FALSE(line.empty()) << "the station got no command";
      logged = line.starts_with(c.logged);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // well into the pause
    // Its end of the pseudo-terminal closes as it ends.
    station.reset();
    const long long closed = testing::MonotonicNs();
    const std::optional<int> status = cli.Wait(10000);
    const double seconds = static_cast<double>(testing::MonotonicNs() - closed) / 1e9;
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << cli.Err();
    // A set may warn first of a clock that no time service keeps.
    const std::string err = cli.Err();
    const std::string report = testing::ErrLine(port, "СОМ сломался");
    EXPECT_TRUE(err.ends_with(report)) << err;
    EXPECT_EQ(cli.Out(), "");
    EXPECT_LT(seconds, 1.5) << "from the close to the run's end";
  }
}

// A link's name is the name of its UUCP lock file too: one of this
// process's own, so that tests side by side never hold each other's.
fs::path StationLink(const testing::ScratchFolder& scratch) {
  return scratch / ("station-" + std::to_string(getpid()));
}

// What the far end of a pseudo-terminal receives within the wait, up to
// `count` bytes.
std::string ReceiveUpTo(const testing::PtyPair& pty, std::size_t count, int waitMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  std::string got;
  while (got.size() < count && std::chrono::steady_clock::now() < end) got += pty.Receive(50);
  return got;
}

// A line that breaks before the station answered, as an adapter pulled out
// and put straight back in does, is tried again, and the next try opens the
// device anew under the name it was given. The simulator hangs up on its
// first command and comes back on a new line behind the same link.
TEST(Cli, ALineThatBrokeBeforeTheStationAnsweredIsTriedAgain) {
  const struct {
    const char* name;
    std::vector<std::string> command;
    std::string out;  // a pattern
  } cases[] = {
      {"in the set's pause", {"--no-align", "set"}, "OK\n"},
      {"in the read's wait", {"read"}, testing::kStationTimePattern + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::ScratchFolder scratch("orvik-cli-replugged");
    const std::string link = StationLink(scratch).string();
    testing::Simulator station({"--hangup", "--link", link});
    std::vector<std::string> words{"--port", link, "--retries", "3"};
    words.insert(words.end(), c.command.begin(), c.command.end());
    const testing::ProcessResult run = testing::Cli(words);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err,
              testing::ErrLine(link, "СОМ сломался") + testing::ErrLine(link, "trying again in 5 s (retry 1 of 3)"));
    EXPECT_TRUE(std::regex_match(run.out, std::regex(c.out))) << run.out;
  }
}

// The same in the wait for the second that the frame is aimed at, before
// anything was sent: the far end goes, and a new line takes its place
// behind the same name, as udev puts an adapter back.
TEST(Cli, ALineThatBrokeInTheWaitForTheSecondIsTriedAgain) {
  const testing::ScratchFolder scratch("orvik-cli-replugged");
  const fs::path link = StationLink(scratch);
  std::optional<testing::PtyPair> first(std::in_place);
  fs::create_symlink(first->port(), link);
  testing::Child cli({SETORVIK_CLI_PATH, "--port", link.string(), "--retries", "1", "set"});
  ASSERT_TRUE(cli.WaitUntilBlockedIn(testing::SleepCalls(), 10000)) << "the wait for the second";
  ASSERT_EQ(first->Receive(0), "") << "the frame went out before the line broke";
  first.reset();
  testing::PtyPair second;
  fs::remove(link);
  fs::create_symlink(second.port(), link);

  // The next try, 5 s on, sends its frame on the new line.
  ASSERT_EQ(ReceiveUpTo(second, 8, 10000).size(), 8u) << "no frame on the line put back: " << cli.Err();
  second.Send("OK");
  const std::optional<int> status = cli.Wait(10000);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << cli.Err();
  EXPECT_EQ(cli.Out(), "OK\n");
  EXPECT_EQ(cli.Err(), testing::ErrLine(link.string(), "СОМ сломался") +
                           testing::ErrLine(link.string(), "trying again in 5 s (retry 1 of 1)"));
}

// Once the station has answered, a line that breaks is not tried again:
// the frame has landed, and the run says the line broke.
TEST(Cli, ALineThatBrokeAfterTheStationAnsweredIsNotTriedAgain) {
  testing::PtyPair pty;
  const std::string port = pty.port();
  testing::Child cli({SETORVIK_CLI_PATH, "--port", port, "--retries", "3", "set", "--no-align", "--verify"});
  ASSERT_EQ(ReceiveUpTo(pty, 8, 10000).size(), 8u) << "no set-time frame";
  pty.Send("OK");
  ASSERT_EQ(ReceiveUpTo(pty, 1, 10000), "R") << "no read command after the set";
  pty.HangUp();
  const std::optional<int> status = cli.Wait(10000);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << cli.Err();
  EXPECT_EQ(cli.Out(), "OK\n");
  EXPECT_EQ(cli.Err(), testing::ErrLine(port, "СОМ сломался")) << "no retry once the station answered";
}

// The daily setting on Linux is the systemd timer's: the commands that keep
// one in Windows' Task Scheduler say so, as a usage error.
TEST(Cli, ScheduleCommandsPointToTheSystemdTimer) {
  for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
           {"schedule", "--port", "/dev/ttyUSB0"}, {"schedule", "--list"}, {"unschedule", "--all"}}) {
    const testing::ProcessResult run = testing::Cli(words);
    EXPECT_EQ(run.exitStatus, 2) << words[0];
    EXPECT_EQ(run.err, std::string("setorvik-cli: ") + kScheduleOnLinux + "\n" + kTryHelp + "\n");
    EXPECT_EQ(run.out, "");
  }
}

// systemd names the stream it joined to the journal in JOURNAL_STREAM
// (device:inode); a shell between gives the program that of its own
// standard error, as systemd would. Each line then begins with its
// priority: 4 for the warning of a clock not known to be synchronised, 3 for
// the station that failed. A JOURNAL_STREAM that names another stream, as
// a child whose standard error went elsewhere inherits it, changes nothing.
// The run has a /run of its own with no journal's socket in it, so that
// the station's line stays on the stream as it does without a journal to
// take its entry (journal_fields_test.sh sends it to one).
TEST(Cli, UnderTheJournalEachErrorLineCarriesItsPriority) {
  const std::string missing = "/dev/orvik-no-such-port";
  const std::string warning = testing::ErrLine(
      "",
      "the computer's clock is not synchronised (the kernel says no time service keeps it); setting the station "
      "by it all the same");
  const std::string failure = testing::NotOpenedLine(missing, InThisSystemsWords(kNoSuchDevice));
  const auto run = [&](const std::string& stream) {
    return testing::RunProcess(
        {"/usr/bin/unshare", "-rm", "/bin/sh", "-c",
         "mount -t tmpfs run /run && ORVIK_TEST_KERNEL_CLOCK=unsynchronised JOURNAL_STREAM=" + stream +
             " exec \"$0\" \"$@\"",
         SETORVIK_CLI_PATH, "--port", missing, "set"});
  };
  const testing::ProcessResult journal = run("$(stat -L -c %d:%i /proc/self/fd/2)");
  EXPECT_EQ(journal.exitStatus, 1);
  EXPECT_EQ(journal.err, "<4>" + warning + "<3>" + failure);
  const testing::ProcessResult elsewhere = run("1:1");
  EXPECT_EQ(elsewhere.err, warning + failure);
}

}  // namespace
}  // namespace orvik
