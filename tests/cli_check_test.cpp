// setorvik-cli check --ports-file: every line of a stations file read as
// the run would read it, each device looked for (pseudo-terminals), what
// each line would do said, and every wrong line named, with no byte sent
// to any station. Network names here are addresses, which need no look-up;
// names looked up are cli_check_names_test's, in a network of its own.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/Cli.h"
#include "tests/support/PtyPair.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TextLines.h"

namespace orvik {
namespace {

using testing::Cli;
using testing::Lines;
using testing::ProcessResult;
using testing::PtyPair;

class StationsCheck : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = folder_ + "/" + name;
    testing::WriteTextFile(path, text);
    return path;
  }

  const testing::ScratchFolder scratch_{"orvik-check"};
  const std::string folder_ = scratch_.path().string();
};

// The lines a run of `--retries 3 set --verify` takes, and what the check
// says each will do; no station is touched, whichever the line's kind.
TEST_F(StationsCheck, SaysWhatARunDoesWithEachLineAndTouchesNoStation) {
  const PtyPair local, zoned, drifting;
  const std::string link = folder_ + "/by-id-link";
  std::filesystem::create_symlink(zoned.port(), link);
  const std::string file = Write("stations", "# the stations\n" + local.port() + "\n\n" + link +
                                                 " --zone Europe/Berlin   # by its link\n" + drifting.port() +
                                                 " --max-drift 2 --reply-format '%H:%M:%S %d.%m.%Y %*'\n"
                                                 "rfc2217://127.0.0.1:2217\n"
                                                 "socket://[::1]:4001 --zone UTC\n");
  const ProcessResult result = Cli({"check", "--ports-file", file, "--retries", "3", "set", "--verify"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const std::string at = file + ", line ";
  EXPECT_EQ(Lines(result.out),
            (std::vector<std::string>{
                at + "2: " + local.port() + ": set, read back, local time; a serial device",
                at + "4: " + link + ": set, read back, Europe/Berlin time; a serial device",
                at + "5: " + drifting.port() +
                    ": read, set when more than 2 s off, read back, local time, reply format %H:%M:%S %d.%m.%Y %*; "
                    "a serial device",
                at + "6: rfc2217://127.0.0.1:2217: set, read back, local time; an RFC 2217 server",
                at + "7: socket://[::1]:4001: set, read back, UTC time; a TCP server",
                "5 lines, 0 wrong",
            }));
  for (const PtyPair* line : {&local, &zoned, &drifting}) EXPECT_EQ(line->Receive(100), "") << line->port();

  // Checked for read, the same file says read: the fleet's own file serves
  // a survey, its --max-drift unused, and said so once.
  const ProcessResult read = Cli({"--ports-file", file, "read", "check"});
  EXPECT_EQ(read.exitStatus, 0) << read.err;
  const std::vector<std::string> readOut = Lines(read.out);
  EXPECT_EQ(readOut.front(), at + "2: " + local.port() + ": read, local time; a serial device");
  EXPECT_EQ(readOut[2],
            at + "5: " + drifting.port() + ": read, local time, reply format %H:%M:%S %d.%m.%Y %*; a serial device");
  EXPECT_EQ(readOut[readOut.size() - 2], "1 line of " + file + " gives --max-drift, which read leaves unused");
  EXPECT_EQ(read.err, "");
}

// Each wrong line named with its number and why, in the run's own words,
// all of them in one check; the right lines between them are still told.
TEST_F(StationsCheck, NamesEveryWrongLine) {
  const PtyPair good;
  const std::string plainFile = Write("not-a-port", "");
  const std::string noSuchName =
      "no port has such a name (COMn, a name under /dev/, a path never holding \"?\", or rfc2217://HOST:PORT or "
      "socket://HOST:PORT)";
  struct Row {
    std::string line;
    std::string why;  // empty for a right line
  };
  const std::vector<Row> rows = {
      {good.port(), ""},
      {folder_ + "/ttyUSB9", "no such device"},
      {plainFile, "it is not a serial port"},
      {"/dev/null", "it is not a serial port"},
      {good.port() + "?", noSuchName},
      {"rfc2217://mast.example.org", noSuchName},
      {"rfc2217://127.0.0.1:2217 --zone Atlantis/Capital",
       "--zone: this system knows no time zone named \"Atlantis/Capital\""},
      {"rfc2217://127.0.0.2:2217", ""},
      {"rfc2217://127.0.0.3:2217 --retries 3",
       "a station may have --zone, --reply-format and --max-drift of its own, not --retries"},
      {"rfc2217://127.0.0.4:2217 --reply-format '%Q'",
       "--reply-format: %Q is not a field it knows (%H %M %S %d %m %y %Y %* %%)"},
      {"--zone UTC", "a line begins with the port's name"},
      {"rfc2217://127.0.0.5:2217 --max-drift soon", "--max-drift takes a number of seconds such as 2 or 0.5"},
  };
  std::string text;
  for (const Row& row : rows) text += row.line + "\n";
  const std::string file = Write("stations", text + "rfc2217://127.0.0.6:2217 --reply-format \"%H\n");

  const ProcessResult result = Cli({"check", "--ports-file", file});
  EXPECT_EQ(result.exitStatus, 2);
  std::vector<std::string> wrong, right;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string at =
        file + ", line " + std::to_string(i + 1) + ": " + rows[i].line.substr(0, rows[i].line.find(' '));
    if (rows[i].why.empty()) right.push_back(at);
    else wrong.push_back("setorvik-cli: " + at + ": " + rows[i].why);
  }
  // A line that cannot be split into words has no port to name.
  wrong.push_back("setorvik-cli: " + file + ", line " + std::to_string(rows.size() + 1) + ": a quote is not closed");
  EXPECT_EQ(Lines(result.err), wrong);
  const std::vector<std::string> out = Lines(result.out);
  ASSERT_EQ(out.size(), right.size() + 1) << result.out;
  for (std::size_t i = 0; i < right.size(); ++i) EXPECT_TRUE(out[i].starts_with(right[i] + ": ")) << out[i];
  EXPECT_EQ(out.back(), std::to_string(rows.size() + 1) + " lines, " + std::to_string(wrong.size()) + " wrong");
}

// A port named again, by the same name or by a link to it, is a wrong line
// of its own, which says where the first name stands; every such pair is
// named, not only the first.
TEST_F(StationsCheck, NamesEachPortNamedAgainWithWhereItWasFirst) {
  const PtyPair one, two;
  const std::string link = folder_ + "/link-to-two";
  std::filesystem::create_symlink(two.port(), link);
  const std::string file =
      Write("twice", one.port() + "\n" + two.port() + "\n" + one.port() + " --zone UTC\n" + link + "\n");
  const ProcessResult result = Cli({"check", "--ports-file", file});
  EXPECT_EQ(result.exitStatus, 2);
  const std::string at = file + ", line ";
  EXPECT_EQ(Lines(result.err), (std::vector<std::string>{"setorvik-cli: " + at + "3: " + one.port() +
                                                             ": the same port as " + at + "1, which serves it",
                                                         "setorvik-cli: " + at + "4: " + link + ": the same port as " +
                                                             at + "2 (" + two.port() + "), which serves it"}));
  EXPECT_EQ(Lines(result.out).back(), "4 lines, 2 wrong");
}

// The check says of each line what the run would: a line's own options
// that cannot be served, terminals the run refuses, a station the run's
// --precise cannot read first (served plainly, and said once), and a file
// that begins with a byte order mark.
TEST_F(StationsCheck, JudgesEachLineAsTheRunDoes) {
  const PtyPair line;
  // Each line's own format and --max-drift are what --precise set needs.
  const std::string format = " --reply-format '%H:%M:%S %d.%m.%Y %*' --max-drift 1";
  const std::string file =
      Write("stations", "\xEF\xBB\xBF" + line.port() + "\n" + "rfc2217://127.0.0.1:2217 --max-drift 2\n" + "/dev/tty" +
                            format + "\n/dev/ptmx" + format + "\n/dev/console" + format + "\n" +
                            "rfc2217://127.0.0.2:2217" + format + "\n");
  const ProcessResult result = Cli({"check", "--ports-file", file, "--precise", "set"});
  EXPECT_EQ(result.exitStatus, 2);
  const std::string at = "setorvik-cli: " + file + ", line ";
  EXPECT_EQ(Lines(result.err),
            (std::vector<std::string>{
                at + "2: rfc2217://127.0.0.1:2217: --max-drift needs --reply-format, to read the station's time",
                at + "3: /dev/tty: it is not a serial port", at + "4: /dev/ptmx: it is not a serial port",
                at + "5: /dev/console: it is not a serial port"}));
  const std::vector<std::string> out = Lines(result.out);
  ASSERT_EQ(out.size(), 4u) << result.out;
  EXPECT_EQ(out[0], file + ", line 1: " + line.port() + ": set, local time; a serial device");
  EXPECT_TRUE(out[1].starts_with(file + ", line 6: rfc2217://127.0.0.2:2217: read, set when more than 1 s off"))
      << out[1];
  EXPECT_EQ(out[2],
            "1 station gives no --reply-format, so it is set without a precise read, and no rate is kept of "
            "its clock");
  EXPECT_EQ(out[3], "6 lines, 4 wrong");
}

// A pipe given as the file is read once and serves; a FIFO that nobody
// writes to is given up after a while, never waited on for good.
TEST_F(StationsCheck, ReadsAPipeOnceAndGivesUpOnOneNobodyWrites) {
  const PtyPair line;
  const std::string fifo = folder_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const ProcessResult piped = testing::RunProcess(
      {"/bin/bash", "-c",
       std::string("exec ") + SETORVIK_CLI_PATH + " check --ports-file <(echo " + line.port() + ")"});
  EXPECT_EQ(piped.exitStatus, 0) << piped.err;
  EXPECT_EQ(Lines(piped.out).back(), "1 line, 0 wrong");

  const auto start = std::chrono::steady_clock::now();
  const ProcessResult silent = Cli({"check", "--ports-file", fifo});
  // The limit is 10 s; a check that waited for a writer would not end.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  EXPECT_EQ(silent.exitStatus, 2);
  EXPECT_EQ(silent.err, "setorvik-cli: --ports-file: cannot read " + fifo + ": nothing came through it for 10 s\n");
}

// What only the whole file shows; a file that is not there, a device, and
// the options of a run's outcome, which a check has none of.
TEST_F(StationsCheck, FindsWhatOnlyTheWholeFileShows) {
  const PtyPair line;
  const std::string empty = Write("empty", "# nothing yet\n");
  const std::string right = Write("right", line.port() + "\n");
  struct Row {
    std::vector<std::string> args;
    std::string said;
  };
  const std::string tryHelp = "Try 'setorvik-cli --help' for more information.\n";
  const std::vector<Row> rows = {
      {{"check", "--ports-file", empty}, "setorvik-cli: --ports-file: " + empty + " names no port\n"},
      {{"check", "--ports-file", "/dev/zero"},
       "setorvik-cli: --ports-file: cannot read /dev/zero: it is a character device, not a file\n"},
      {{"check", "--ports-file", right, "--json"},
       "setorvik-cli: --json goes with a run of set or read, not with check\n" + tryHelp},
      {{"check", "--ports-file", right, "--metrics-file", folder_ + "/m.prom"},
       "setorvik-cli: --metrics-file goes with a run of set or read, not with check\n" + tryHelp},
      {{"check", "--ports-file", right, "--log", folder_ + "/log"},
       "setorvik-cli: --log goes with a run of set or read, not with check\n" + tryHelp},
      {{"check", "--ports-file", folder_ + "/none"},
       "setorvik-cli: --ports-file: cannot read " + folder_ + "/none: No such file or directory\n"},
      {{"check", "--port", line.port()},
       "setorvik-cli: check reads the stations of --ports-file FILE\nTry 'setorvik-cli --help' for more "
       "information.\n"},
      {{"check"},
       "setorvik-cli: check reads the stations of --ports-file FILE\nTry 'setorvik-cli --help' for more "
       "information.\n"},
  };
  for (const Row& row : rows) {
    const ProcessResult result = Cli(row.args);
    EXPECT_EQ(result.exitStatus, 2) << row.args.back();
    EXPECT_EQ(result.err, row.said) << row.args.back();
  }
}

}  // namespace
}  // namespace orvik
