// setorvik-cli against what a careless or hostile start gives it: closed
// standard descriptors, unwritable output, control characters from the
// station and in names, names that CP1251 cannot hold, and its own
// terminal as the port.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/Child.h"
#include "tests/support/Cli.h"
#include "tests/support/PortChecks.h"
#include "tests/support/Process.h"
#include "tests/support/PtyPair.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/Simulator.h"
#include "text/Cp1251.h"

namespace orvik {
namespace {

using testing::Cli;
using testing::ProcessResult;
using testing::RunProcess;
using testing::Simulator;
namespace fs = std::filesystem;

// The CLI started by a shell with the redirections given, as a user's
// command line or a unit file would start it.
ProcessResult CliRedirected(const std::string& redirections, const std::vector<std::string>& arguments) {
  std::vector<std::string> words = {"/bin/sh", "-c", "exec \"$0\" \"$@\" " + redirections, SETORVIK_CLI_PATH};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return RunProcess(words);
}

// Every byte the simulator logged as received, in order, once it has been
// quiet for a while.
std::vector<int> BytesReceived(Simulator& station) {
  std::vector<int> bytes;
  for (std::string line; !(line = station.NextLine(300)).empty();) {
    if (line.rfind("received ", 0) != 0) continue;
    std::istringstream hex(line.substr(9));
    for (std::string pair; hex >> pair;) bytes.push_back(std::stoi(pair, nullptr, 16));
  }
  return bytes;
}

struct ClosedCase {
  const char* name;
  const char* redirections;
  std::vector<std::string> action;
  std::vector<std::string> stationOptions;
  int exitStatus;
  std::size_t bytesSent;  // the frame (8, from "D") or the read command ("R")
};

void PrintTo(const ClosedCase& c, std::ostream* out) { *out << c.redirections; }

class ClosedDescriptors : public ::testing::TestWithParam<ClosedCase> {};

// With descriptor 1 or 2 closed the port would open as that descriptor,
// and the replies or the error texts would go to the station.
TEST_P(ClosedDescriptors, OnlyTheProtocolsBytesReachTheStation) {
  const ClosedCase& c = GetParam();
  std::vector<std::string> options = {"--log-bytes"};
  options.insert(options.end(), c.stationOptions.begin(), c.stationOptions.end());
  Simulator station(options);
  std::vector<std::string> arguments = {"--port", station.port()};
  arguments.insert(arguments.end(), c.action.begin(), c.action.end());

  const ProcessResult run = CliRedirected(c.redirections, arguments);
  EXPECT_EQ(run.exitStatus, c.exitStatus) << run.err;
  const std::vector<int> bytes = BytesReceived(station);
  ASSERT_EQ(bytes.size(), c.bytesSent) << ::testing::PrintToString(bytes);
  EXPECT_EQ(bytes[0], c.bytesSent == 8 ? 'D' : 'R');
}

INSTANTIATE_TEST_SUITE_P(Cli, ClosedDescriptors,
                         ::testing::Values(ClosedCase{"AllThree", "<&- >&- 2>&-", {"set"}, {}, 0, 8},
                                           ClosedCase{"Output", ">&-", {"read"}, {}, 0, 1},
                                           // No answer: "Устройство не обнаружено" goes to standard error.
                                           ClosedCase{"Errors", "2>&-", {"read"}, {"--silent"}, 1, 1}),
                         [](const ::testing::TestParamInfo<ClosedCase>& info) { return std::string(info.param.name); });

TEST(Cli, OutputThatCannotBeWrittenEndsInStatusOneAndAMessage) {
  Simulator station;
  const ProcessResult read = CliRedirected(">/dev/full", {"--port", station.port(), "read"});
  EXPECT_EQ(read.exitStatus, 1);
  EXPECT_EQ(read.err, "setorvik-cli: cannot write to standard output: No space left on device\n");

  const ProcessResult help = CliRedirected(">/dev/full", {"--help"});
  EXPECT_EQ(help.exitStatus, 1);
  EXPECT_EQ(help.err, "setorvik-cli: cannot write to standard output: No space left on device\n");
}

// ESC ] 0 ; x BEL retitles a terminal, ESC [ 2 J clears it; then C1 (0x98
// in CP1251), DEL, TAB and a Cyrillic letter.
TEST(Cli, ControlCharactersOfAReplyShowAsEscapesOnATerminalAndInAFile) {
  Simulator station({"--read-reply", "1B5D303B78071B5B324A987F09C041"});
  const std::string shown =
      "\\x1b]0;x\\x07\\x1b[2J\\x98\\x7f\\x09\xD0\x90"
      "A\n";

  const ProcessResult toFile = Cli({"--port", station.port(), "read"});
  EXPECT_EQ(toFile.exitStatus, 0);
  EXPECT_EQ(toFile.out, shown);

  testing::PtyPair terminal;  // raw, so the terminal adds no CR of its own
  const int screen = open(terminal.port().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(screen, 0);
  testing::ChildOptions options;
  options.standardOutput = screen;
  testing::Child run({SETORVIK_CLI_PATH, "--port", station.port(), "read"}, options);
  close(screen);
  const std::optional<int> status = run.Wait(10000);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(terminal.Receive(300), shown);
}

TEST(Cli, NamesInMessagesNeverWriteControlCharactersOrBrokenUtf8) {
  const struct {
    std::vector<std::string> arguments;
    std::string err;
  } cases[] = {
      {{"--port", "/dev/orvik-\x1b[2J", "read"}, testing::NotOpenedLine("/dev/orvik-\\x1b[2J", "no such device")},
      {{"--port",
        "/dev/orvik-\xff\x9b"
        "2J",
        "read"},
       testing::NotOpenedLine("/dev/orvik-\\xff\\x9b2J", "the name is not valid UTF-8")},
      {{"--port",
        "/dev/orvik-\xc2\x9b"
        "2J",
        "read"},  // C1 CSI, well-formed UTF-8
       testing::NotOpenedLine("/dev/orvik-\\x9b2J",
                              "the name holds a character that code page 1251 lacks, so no port opens by it")},
  };
  for (const auto& c : cases) {
    const ProcessResult run = Cli(c.arguments);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, c.err);
  }
  const ProcessResult usage = Cli({"--port", "x", "\x1b]0;owned\x07"});
  EXPECT_EQ(usage.exitStatus, 2);
  EXPECT_EQ(usage.err.rfind("setorvik-cli: unknown argument: \\x1b]0;owned\\x07\n", 0), 0u) << usage.err;
}

// Links whose names differ only in a letter that CP1251 lacks: the name
// typed must not open the other one.
TEST(Cli, ANameThatCp1251CannotHoldOpensNothing) {
  Simulator a({"--log-bytes"});
  Simulator b({"--log-bytes"});
  const testing::ScratchFolder scratch("orvik-names");
  const fs::path& dir = scratch.path();
  fs::create_symlink(a.port(), dir / "st?");
  fs::create_symlink(b.port(), dir / "st\xC3\xA9");  // "sté"
  const std::string d = dir.string();

  const struct {
    std::string port;
    std::string err;
  } cases[] = {
      {d + "/st\xC3\xA9",
       testing::NotOpenedLine(d + "/st\xC3\xA9",
                              "the name holds a character that code page 1251 lacks, so no port opens by it")},
      {d + "/st\xE9", testing::NotOpenedLine(d + "/st\\xe9", "the name is not valid UTF-8")},
      {d + "/st?", testing::NotOpenedLine(d + "/st?",
                                          "no port has such a name (COMn, a name under /dev/, a path never holding "
                                          "\"?\", or rfc2217://HOST:PORT or socket://HOST:PORT)")},
  };
  for (const auto& c : cases) {
    const ProcessResult run = Cli({"--port", c.port, "--retries", "3", "set"});
    EXPECT_EQ(run.exitStatus, 1) << c.port;
    EXPECT_EQ(run.err, c.err) << "tried once: such a name never opens";
  }
  EXPECT_TRUE(BytesReceived(a).empty());
  EXPECT_TRUE(BytesReceived(b).empty());
}

// Run from a terminal, with that terminal named as the port (`--port
// $(tty)`, or /dev/tty): in a session that the terminal controls, and under
// `setsid`, which leaves the program no controlling terminal but the same
// terminal as its standard descriptors.
TEST(Cli, ItsOwnTerminalIsRefusedAndLeftAsItWas) {
  const struct {
    const char* what;
    bool byName;       // the port is the terminal's name, else /dev/tty
    bool controlling;  // the terminal is the session's controlling terminal
  } cases[] = {
      {"its controlling terminal by name", true, true},
      {"its controlling terminal as /dev/tty", false, true},
      {"its standard descriptors' terminal under setsid", true, false},
  };
  for (const auto& c : cases) {
    testing::PtyPair terminal;
    testing::SetTellingSettings(terminal.port());
    const termios before = testing::SettingsOf(terminal.port());
    const std::string port = c.byName ? terminal.port() : "/dev/tty";
    const pid_t child = fork();
    if (child == 0) {
      setsid();
      const int fd = open(terminal.port().c_str(), c.controlling ? O_RDWR : O_RDWR | O_NOCTTY);
      if (fd < 0 || (c.controlling && ioctl(fd, TIOCSCTTY, 0) != 0)) _exit(64);
      for (int standard = 0; standard <= 2; ++standard) dup2(fd, standard);
      execl(SETORVIK_CLI_PATH, SETORVIK_CLI_PATH, "--port", port.c_str(), "read", nullptr);
      _exit(65);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << c.what << ": " << status;
    const std::string screen = terminal.Receive(300);
    EXPECT_NE(screen.find("setorvik-cli: " + port + ": не найден (it is not a serial port)"), std::string::npos)
        << c.what << ": " << screen;
    EXPECT_EQ(screen.find('R'), std::string::npos) << c.what << ": no read command on the screen";
    EXPECT_TRUE(testing::SameSettings(testing::SettingsOf(terminal.port()), before)) << c.what << ": left raw";
  }
}

}  // namespace
}  // namespace orvik
