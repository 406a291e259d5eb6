// --log: one line per run appended to a file, kept under its size bound.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <regex>

#include "cli/PortAdvice.h"
#include "cli/report/RunLog.h"
#include "system/Utf8File.h"
#include "tests/support/Cli.h"
#include "tests/support/Process.h"
#include "tests/support/ReadFile.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/Simulator.h"
#include "tests/support/SwappedFile.h"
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

// A log this program began, as its lines: it is in this system's form
// (a byte order mark and CRLF on Windows, neither on Linux), which the test
// fails on otherwise.
std::vector<std::string> LogLines(const std::string& path) {
  std::string text = ReadFile(path);
  const std::string mark = kNewTextFileForm.byteOrderMark ? kUtf8ByteOrderMark : "";
  EXPECT_TRUE(text.starts_with(mark)) << "no byte order mark first";
  text.erase(0, mark.size());
  EXPECT_EQ(text.find(kUtf8ByteOrderMark), std::string::npos) << "a byte order mark within";
  std::vector<std::string> lines;
  const std::string end = kNewTextFileForm.lineEnd;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t next = text.find('\n', at);
    EXPECT_NE(next, std::string::npos) << "the last line has no line end";
    if (next == std::string::npos) break;
    EXPECT_EQ(text.compare(next + 1 - end.size(), end.size(), end), 0) << "another line end at " << next;
    lines.push_back(text.substr(at, next + 1 - end.size() - at));
    at = next + 1;
  }
  return lines;
}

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

  const std::vector<std::string> lines = LogLines(log);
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

// Each line is stamped with the moment of the run's last exchange, which
// the station's time in its last reply shows: a station on time reads
// within the second of the stamp, whether the reply was read as it came
// (a reading with --reply-format) or after the exchange's pause.
struct StampedRun {
  const char* name;
  std::vector<std::string> arguments;
};

class ExchangeStamp : public ::testing::TestWithParam<StampedRun> {};

TEST_P(ExchangeStamp, IsTheTimeTheLastReplyShows) {
  LogFolder folder;
  const std::string log = (folder / "daily.log").string();
  Simulator station;
  std::vector<std::string> arguments = {"--port", station.port(), "--log", log};
  arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
  const ProcessResult run = Cli(arguments);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const std::vector<std::string> lines = LogLines(log);
  ASSERT_EQ(lines.size(), 1u) << ReadFile(log);
  std::smatch times;
  ASSERT_TRUE(std::regex_match(lines[0], times,
                               std::regex(R"(\d{4}-\d\d-\d\d (\d\d):(\d\d):(\d\d) .* done: .*(\d\d):(\d\d):(\d\d).*)")))
      << lines[0];
  const auto seconds = [&](int first) {
    return std::stoi(times[first]) * 3600 + std::stoi(times[first + 1]) * 60 + std::stoi(times[first + 2]);
  };
  int apart = std::abs(seconds(1) - seconds(4));
  if (apart > 43200) apart = 86400 - apart;  // across midnight
  EXPECT_LE(apart, 1) << lines[0];
}

const std::string kFormat = "%H:%M:%S %d.%m.%Y %*";

INSTANTIATE_TEST_SUITE_P(
    Runs, ExchangeStamp,
    ::testing::Values(StampedRun{"Read", {"read"}}, StampedRun{"SetAndVerify", {"set", "--verify"}},
                      StampedRun{"ReadWithFormat", {"read", "--reply-format", kFormat}},
                      StampedRun{"SetAndVerifyWithFormat", {"set", "--verify", "--reply-format", kFormat}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RunLog, ALogThatCannotBeWrittenFailsTheRunAndSaysWhy) {
  LogFolder folder;
  fs::create_directories(folder / "taken");
  Simulator station;
  const ProcessResult run = Cli({"--port", station.port(), "--log", (folder / "taken").string(), "set"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.out, "OK\n");
  // The system's own words follow ("Is a directory", "Access denied").
  const std::string said = "taken: cannot open it for appending: ";
  const std::size_t at = run.err.find(said);
  ASSERT_NE(at, std::string::npos) << run.err;
  EXPECT_GT(run.err.size(), at + said.size() + 1) << run.err;

  const ProcessResult empty = Cli({"--port", station.port(), "--log=", "set"});
  EXPECT_EQ(empty.exitStatus, 2);
  EXPECT_NE(empty.err.find("--log needs a file name"), std::string::npos) << empty.err;
}

// The run log's trim and the metrics file put a new text in a file's
// place in one step: the old file or the new one, never a part, and nothing
// left beside it when that fails, which is said with the system's words.
// What stands at the path must be a regular file: a folder is refused and
// left as it was.
struct Replacement {
  const char* name;
  const char* target;   // what stands at the path before: "file", "folder" or "" for nothing
  const char* path;     // under the test's folder
  const char* problem;  // how the problem begins, before the path; "" when it is replaced
  const char* after;    // and what follows the path, before the reason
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

  // What the folder holds afterwards: the file alone, nothing beside it.
  const auto left = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path.parent_path()))
      names.push_back(entry.path().filename().string());
    return names;
  };
  if (std::string(row.problem).empty()) {
    EXPECT_TRUE(replaced) << problem;
    EXPECT_EQ(ReadFile(path.string()), "new text\n");
    EXPECT_EQ(left(), std::vector<std::string>{path.filename().string()}) << "left beside it";
    return;
  }
  EXPECT_FALSE(replaced);
  const std::string start = std::string(row.problem) + " " + path.string() + row.after;
  ASSERT_TRUE(problem.starts_with(start)) << problem;
  // After ": ", the system's own words.
  if (start.ends_with(": ")) {
    EXPECT_GT(problem.size(), start.size()) << problem;
  }
  if (std::string(row.target) == "folder") {
    EXPECT_TRUE(fs::exists(path / "inside"));
    EXPECT_EQ(left(), std::vector<std::string>{path.filename().string()}) << "left beside it";
  }
}

INSTANTIATE_TEST_SUITE_P(Files, FileReplacement,
                         ::testing::Values(Replacement{"OverAnOldFile", "file", "metrics.prom", "", ""},
                                           Replacement{"WhereNoneWas", "", "metrics.prom", "", ""},
                                           // The system's words: "No such file or directory".
                                           Replacement{"InAFolderThatIsMissing", "", "missing/metrics.prom",
                                                       "cannot write a file beside", ": "},
                                           Replacement{"OverAFolder", "folder", "metrics.prom", "cannot replace",
                                                       ": it is a folder, not a regular file"}),
                         [](const ::testing::TestParamInfo<Replacement>& info) {
                           return std::string(info.param.name);
                         });

// The file beside gets a name no one can make ready for it: another each time.
TEST(RunLog, TheFileBesideHasANameOfItsOwnEachTime) {
  const std::string first = BesideName("/var/log/x.prom");
  const std::string second = BesideName("/var/log/x.prom");
  EXPECT_NE(first, second);
  EXPECT_TRUE(first.starts_with("/var/log/x.prom.")) << first;
  EXPECT_TRUE(first.ends_with(".new")) << first;
}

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
    const std::vector<std::string> lines = LogLines(log.string());
    ASSERT_EQ(lines.back(), line);
    ASSERT_EQ(lines.front().rfind("run ", 0), 0u) << "cut at a line's start: " << lines.front();
    if (n > 100) {
      ASSERT_GT(fs::file_size(log), kLimit / 3) << "only the older half goes";
    }
  }
  EXPECT_FALSE(fs::exists(log.string() + ".new"));
}

// Each outcome has its word; control characters show as escapes.
TEST(RunLog, TheLineSaysTheOutcomeAndShowsControlCharactersAsEscapes) {
  const LocalDateTime when{2026, 12, 24, 3, 0, 7, 0};
  EXPECT_EQ(RunLogLine(when, "COM3", RunLogged::Done, "OK\x1b]0;x\x07"),
            "2026-12-24 03:00:07 COM3 done: OK\\x1b]0;x\\x07");
  EXPECT_EQ(RunLogLine(when, "COM3", RunLogged::Left, "drift within 2 s"),
            "2026-12-24 03:00:07 COM3 left: drift within 2 s");
  EXPECT_EQ(RunLogLine(when, "COM\n3", RunLogged::Failed, "why"), "2026-12-24 03:00:07 COM\\x0a3 failed: why");
}

// A log ten times the bound is under it after one run: its newest whole
// lines kept, the oldest gone, the line written last.
TEST(RunLog, ALogFarPastTheBoundIsUnderItAfterOneRun) {
  LogFolder folder;
  const std::string log = (folder / "daily.log").string();
  {
    std::ofstream out(log, std::ios::binary);
    for (int n = 0; out.tellp() < std::streamoff{10 * 1024 * 1024}; ++n)
      out << "2026-12-24 03:00:07 COM3 done: run " << n << std::string(static_cast<std::size_t>(n % 40), '.') << "\n";
  }
  const std::vector<std::string> before = Lines(ReadFile(log));
  std::string problem;
  ASSERT_TRUE(AppendRunLog(log, "the newest", problem)) << problem;

  const std::string text = ReadFile(log);
  EXPECT_LT(text.size(), kRunLogLimit);
  EXPECT_GT(text.size(), kRunLogLimit / 3) << "only the older lines go";
  const std::vector<std::string> after = Lines(text);
  ASSERT_EQ(after.back(), "the newest");
  // Whole lines, and the newest of the old ones, in their order.
  const std::vector<std::string> kept(after.begin(), after.end() - 1);
  ASSERT_FALSE(kept.empty());
  EXPECT_TRUE(std::equal(kept.rbegin(), kept.rend(), before.rbegin())) << kept.front();
}

// A new or empty log takes this system's form; one that holds lines keeps
// its own, through a trim too: its byte order mark or none, CRLF or LF.
struct LogForm {
  const char* name;
  std::string before;  // the file's text; "-" for no file
  bool mark;           // whether the file begins with a byte order mark after the runs
  std::string lineEnd;
};

class LogForms : public ::testing::TestWithParam<LogForm> {};

const std::string kMark = kUtf8ByteOrderMark;

TEST_P(LogForms, ANewLogHasThisSystemsFormAndAnOldOneKeepsItsOwn) {
  const LogForm& row = GetParam();
  LogFolder folder;
  const std::string log = (folder / "daily.log").string();
  if (row.before != "-") testing::WriteTextFile(log, row.before);
  constexpr std::uintmax_t kLimit = 200;
  std::string problem;
  // Past the limit several times, so that the file is trimmed.
  std::vector<std::string> appended;
  for (int n = 0; n < 40; ++n) {
    appended.push_back("run " + std::to_string(n));
    ASSERT_TRUE(AppendRunLog(log, appended.back(), problem, kLimit)) << problem;
  }
  std::string text = ReadFile(log);
  EXPECT_LT(text.size(), kLimit);
  ASSERT_EQ(text.starts_with(kMark), row.mark) << text;
  if (row.mark) text.erase(0, kMark.size());
  EXPECT_EQ(text.find(kMark), std::string::npos) << "a byte order mark within";
  // Whole lines, each ended as the row says, the newest of those appended.
  std::string newest;
  for (auto line = appended.rbegin(); line != appended.rend() && newest.size() < text.size(); ++line)
    newest.insert(0, *line + row.lineEnd);
  EXPECT_EQ(text, newest);
}

INSTANTIATE_TEST_SUITE_P(
    Files, LogForms,
    ::testing::Values(LogForm{"NewFile", "-", kNewTextFileForm.byteOrderMark, kNewTextFileForm.lineEnd},
                      LogForm{"EmptyFile", "", kNewTextFileForm.byteOrderMark, kNewTextFileForm.lineEnd},
                      LogForm{"LfWithoutMark", "old\n", false, "\n"},
                      LogForm{"CrlfWithMark", kMark + "old\r\n", true, "\r\n"},
                      LogForm{"CrlfWithoutMark", "old\r\n", false, "\r\n"},
                      LogForm{"LfWithMark", kMark + "old\n", true, "\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The trim reads back the file that the run opened, never what stands at
// the path by then: another program that may write the log's folder puts
// something else there between the run's open and its trim. Its text is
// never copied into the log's place, a FIFO is never waited on, and what
// was put there is left as it is; the run says that its log failed.
struct Swap {
  const char* name;
  void (*put)(const fs::path& at, const fs::path& other);
  bool (*stands)(const fs::path& at, const fs::path& other);  // whether it is there as it was put
};

const std::string kPutThere = "put there\n";

void PutAnotherFile(const fs::path& at, const fs::path&) { testing::WriteTextFile(at, kPutThere); }
bool AnotherFileStands(const fs::path& at, const fs::path&) {
  return fs::is_regular_file(fs::symlink_status(at)) && ReadFile(at.string()) == kPutThere;
}

// A second name of the other file: a regular file at the path, which a
// check of what stands there passes, that is not the log.
void PutHardLink(const fs::path& at, const fs::path& other) { fs::create_hard_link(other, at); }
bool HardLinkStands(const fs::path& at, const fs::path& other) { return fs::equivalent(at, other); }

class TrimSwap : public ::testing::TestWithParam<Swap> {};

TEST_P(TrimSwap, NothingOfWhatWasPutThereIsCopiedOrWaitedOn) {
  LogFolder folder;
  const fs::path log = folder / "daily.log";
  const fs::path other = folder / "other.txt";
  const fs::path moved = folder / "moved.log";
  std::string secret;
  while (secret.size() < 2000) secret += "secret " + std::to_string(secret.size()) + "\n";
  testing::WriteTextFile(other, secret);
  std::string old;
  while (old.size() < 990) old += "2026-12-24 03:00:07 COM3 done: OK\n";
  testing::WriteTextFile(log, old);

  auto run = std::async(std::launch::async, [&] {
    std::string problem;
    const bool written = AppendRunLog(log.string(), "the newest", problem, 1000, [&] {
      fs::rename(log, moved);
      GetParam().put(log, other);
    });
    return std::make_pair(written, problem);
  });
  if (run.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    testing::LetAReaderOfTheFifoGo(log);
    ADD_FAILURE() << "the run waited on what stood at the path";
  }
  const auto [written, problem] = run.get();
  EXPECT_FALSE(written);
  EXPECT_NE(problem.find("cannot replace " + log.string() + ": "), std::string::npos) << problem;

  EXPECT_EQ(ReadFile(other.string()), secret) << "the other file was changed";
  EXPECT_EQ(ReadFile(moved.string()), old) << "the log itself was changed";
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    names.push_back(entry.path().filename().string());
    if (fs::is_regular_file(fs::symlink_status(entry.path())) && !fs::equivalent(entry.path(), other)) {
      EXPECT_EQ(ReadFile(entry.path().string()).find("secret"), std::string::npos) << entry.path();
    }
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"daily.log", "moved.log", "other.txt"})) << "left beside it";
  EXPECT_TRUE(GetParam().stands(log, other)) << "what was put there was changed";
  testing::TakeAway(log);
}

INSTANTIATE_TEST_SUITE_P(Swaps, TrimSwap,
                         ::testing::Values(Swap{"AnotherFile", PutAnotherFile, AnotherFileStands},
                                           Swap{"HardLinkToAnotherFile", PutHardLink, HardLinkStands},
                                           Swap{"LinkToAnotherFile", testing::PutLink, testing::LinkStands},
                                           Swap{"Fifo", testing::PutFifo, testing::FifoStands}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvik
