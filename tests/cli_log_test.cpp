// --log: one line per run appended to a file, kept under its size bound.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "cli/PortAdvice.h"
#include "cli/RunLog.h"
#include "system/Utf8File.h"
#include "tests/support/Cli.h"
#include "tests/support/Process.h"
#include "tests/support/ReadFile.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/Simulator.h"
#include "tests/support/TextLines.h"

namespace orvik {
namespace {

namespace fs = std::filesystem;
using testing::Cli;
using testing::Lines;
using testing::ProcessResult;
using testing::ReadFile;
using testing::Simulator;

// A folder of the test's own, removed with everything in it.
class LogFolder : public testing::ScratchFolder {
 public:
  LogFolder() : ScratchFolder("orvik-log") {}
};

const std::string kStamp = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d )";

TEST(RunLog, EachRunAppendsOneLineWithItsOutcome) {
  LogFolder folder;
  const std::string log = (folder / "daily.log").string();
  Simulator station;
  Simulator silent({"--silent"});
  ASSERT_EQ(Cli({"--port", station.port(), "--log", log, "set"}).exitStatus, 0);
  ASSERT_EQ(Cli({"--log=" + log, "--port", station.port(), "set", "--verify"}).exitStatus, 0);
  ASSERT_EQ(Cli({"--port", silent.port(), "--log", log, "read"}).exitStatus, 1);
  ASSERT_EQ(Cli({"--port", "COM199", "--log", log, "read"}).exitStatus, 1);
  ASSERT_EQ(Cli({"--port", station.port(), "--log", log, "read", "--reply-format", "%H-%M-%S %d.%m.%Y %*"}).exitStatus,
            1);

  const std::vector<std::string> lines = Lines(ReadFile(log));
  ASSERT_EQ(lines.size(), 5u) << ReadFile(log);
  const std::string port = std::regex_replace(station.port(), std::regex(R"([\\.])"), R"(\$&)");
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(kStamp + port + " done: OK"))) << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(kStamp + port + R"( done: OK \| .*\d\d:\d\d:\d\d.*)"))) << lines[1];
  EXPECT_TRUE(std::regex_match(lines[2], std::regex(kStamp + ".* failed: Устройство не обнаружено"))) << lines[2];
  std::smatch why;
  ASSERT_TRUE(std::regex_match(lines[3], why, std::regex(kStamp + "COM199 failed: COM199 не найден \\((.*)\\)")))
      << lines[3];
  EXPECT_EQ(why[1], InThisSystemsWords(kNoSuchDevice));
  EXPECT_TRUE(
      std::regex_match(lines[4], std::regex(kStamp + port + R"( failed: the station's reply ".*" does not match .*)")))
      << lines[4];
}

TEST(RunLog, ALogThatCannotBeWrittenFailsTheRunAndSaysWhy) {
  LogFolder folder;
  fs::create_directories(folder / "taken");
  Simulator station;
  const ProcessResult run = Cli({"--port", station.port(), "--log", (folder / "taken").string(), "set"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.out, "OK\n");
  EXPECT_NE(run.err.find("taken: cannot open it for appending"), std::string::npos) << run.err;

  const ProcessResult empty = Cli({"--port", station.port(), "--log=", "set"});
  EXPECT_EQ(empty.exitStatus, 2);
  EXPECT_NE(empty.err.find("--log needs a file name"), std::string::npos) << empty.err;
}

// The run log's halving and the metrics file put a new text in a file's
// place in one step: the old file or the new one, never a part, and nothing
// left beside it when that fails, which is said with the system's words.
struct Replacement {
  const char* name;
  const char* target;      // what stands at the path before: "file", "folder" or "" for nothing
  const char* path;        // under the test's folder
  const char* problem;     // what the problem says before the file beside it, "" when it is replaced
  const char* after = "";  // and after it, before the system's words
};

class FileReplacement : public ::testing::TestWithParam<Replacement> {};

TEST_P(FileReplacement, LeavesTheOldFileOrTheNewOne) {
  const Replacement row = GetParam();
  LogFolder folder;
  const fs::path path = folder / row.path;
  if (std::string(row.target) == "file") testing::WriteTextFile(path, "old text\n");
  if (std::string(row.target) == "folder") fs::create_directories(path / "inside");

  std::string problem;
  const bool replaced = ReplaceUtf8FileWith(path.string(), "new text\n", problem);

  EXPECT_FALSE(fs::exists(path.string() + ".new")) << "left beside it";
  if (std::string(row.problem).empty()) {
    EXPECT_TRUE(replaced) << problem;
    EXPECT_EQ(ReadFile(path.string()), "new text\n");
    return;
  }
  EXPECT_FALSE(replaced);
  const std::string start = std::string(row.problem) + " " + path.string() + ".new" + row.after + ": ";
  ASSERT_TRUE(problem.starts_with(start)) << problem;
  // The system's own words follow: "No such file or directory", "Is a directory".
  EXPECT_GT(problem.size(), start.size()) << problem;
  if (std::string(row.target) == "folder") {
    EXPECT_TRUE(fs::exists(path / "inside"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, FileReplacement,
    ::testing::Values(Replacement{"OverAnOldFile", "file", "metrics.prom", ""},
                      Replacement{"WhereNoneWas", "", "metrics.prom", ""},
                      Replacement{"InAFolderThatIsMissing", "", "missing/metrics.prom", "cannot write"},
                      Replacement{"OverAFolder", "folder", "metrics.prom", "cannot put", " in its place"}),
    [](const ::testing::TestParamInfo<Replacement>& info) { return std::string(info.param.name); });

// The bound, with a small limit: the file never reaches it, it keeps the
// newest lines whole, and the line just written is its last.
TEST(RunLog, TheFileKeepsItsNewerHalfUnderTheLimit) {
  LogFolder folder;
  const fs::path log = folder / "a folder made for it" / "run.log";
  constexpr std::uintmax_t kLimit = 1000;
  std::string problem;
  for (int n = 0; n < 300; ++n) {
    const std::string line = "run " + std::to_string(n) + std::string(static_cast<std::size_t>(n % 7) * 5, '.');
    ASSERT_TRUE(AppendRunLog(log.string(), line, problem, kLimit)) << problem;
    ASSERT_LT(fs::file_size(log), kLimit) << n;
    const std::vector<std::string> lines = Lines(ReadFile(log.string()));
    ASSERT_EQ(lines.back(), line);
    ASSERT_EQ(lines.front().rfind("run ", 0), 0u) << "cut at a line's start: " << lines.front();
    if (n > 100) {
      ASSERT_GT(fs::file_size(log), kLimit / 3) << "only the older half goes";
    }
  }
  EXPECT_FALSE(fs::exists(log.string() + ".new"));
}

TEST(RunLog, TheLineShowsControlCharactersAsEscapes) {
  const LocalDateTime when{2026, 12, 24, 3, 0, 7, 0};
  EXPECT_EQ(RunLogLine(when, "COM3", true, "OK\x1b]0;x\x07"), "2026-12-24 03:00:07 COM3 done: OK\\x1b]0;x\\x07");
  EXPECT_EQ(RunLogLine(when, "COM\n3", false, "why"), "2026-12-24 03:00:07 COM\\x0a3 failed: why");
}

}  // namespace
}  // namespace orvik
