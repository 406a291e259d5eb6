// --metrics-file and the files beside it, against what a hostile or careless
// neighbour can leave at their paths (links, FIFOs, devices, garbage, huge
// files), each output checked by Prometheus's own parser and linter; and
// --ports-file read no further than its limits.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "cli/report/RunLog.h"
#include "cli/report/StationMetrics.h"
#include "cli/stations/StationList.h"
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

using testing::ScratchFolder;

void WriteWhole(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  ASSERT_TRUE(out) << "cannot write " << path;
}

// promtool's parser and linter on the text: "" when it passes, else what it said.
std::string PromtoolProblems(const std::string& text) {
  const ScratchFolder folder;
  const std::string file = folder / "checked.prom";
  WriteWhole(file, text);
  const ProcessResult lint = testing::RunProcess({"/bin/sh", "-c", "promtool check metrics < '" + file + "'"});
  return lint.exitStatus == 0 ? "" : lint.out + lint.err;
}

// The sample lines of the text, by their name and labels as written.
std::map<std::string, std::string> Samples(const std::string& text) {
  std::map<std::string, std::string> samples;
  for (const std::string& line : Lines(text)) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t space = line.rfind(' ');
    EXPECT_TRUE(samples.emplace(line.substr(0, space), line.substr(space + 1)).second) << "twice: " << line;
  }
  return samples;
}

std::vector<std::string> NamesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A port that fails at once, so that a run writes its files in no time.
const std::string kNoPort = "/dev/no-such-station";

// Links planted at the names the files beside were once written under:
// the metrics file and the trimmed run log are made under names of their
// own, the links' targets stay as they were, and the files are regular.
TEST(MetricsFile, LinksPlantedBesideItAreNotFollowed) {
  ScratchFolder folder;
  const std::string victim = folder / "victim";
  WriteWhole(victim, "not yours\n");
  const std::string metrics = folder / "setorvik.prom";
  const std::string log = folder / "daily.log";
  fs::create_symlink(victim, metrics + ".new");
  fs::create_symlink(victim, log + ".new");
  // A log at its bound, so that this run trims it.
  WriteWhole(log, std::string(kRunLogLimit - 10, '.') + "\n");

  const ProcessResult run = Cli({"--port", kNoPort, "read", "--metrics-file", metrics, "--log", log});
  EXPECT_EQ(run.exitStatus, 1) << run.err;
  EXPECT_EQ(run.err.find("--metrics-file"), std::string::npos) << run.err;
  EXPECT_EQ(ReadFile(victim), "not yours\n");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(metrics)));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(log)));
  EXPECT_LT(fs::file_size(log), kRunLogLimit);
  EXPECT_NE(ReadFile(metrics).find("setorvik_last_attempt_success{port=\"" + kNoPort + "\"} 0"), std::string::npos);
  // The planted links stay as they were, and nothing else is left beside.
  EXPECT_EQ(NamesIn(folder.path()),
            (std::vector<std::string>{"daily.log", "daily.log.new", "setorvik.prom", "setorvik.prom.new",
                                      "setorvik.state", "victim"}));
  EXPECT_EQ(fs::read_symlink(metrics + ".new"), victim);
  // Nor is the state file beside the metrics written through a link.
  const std::string state = folder / "setorvik.state";
  fs::remove(state);
  fs::create_symlink(victim, state);
  const ProcessResult again = Cli({"--port", kNoPort, "read", "--metrics-file", metrics});
  EXPECT_EQ(again.exitStatus, 1);
  EXPECT_NE(again.err.find("--metrics-file: " + state + ": "), std::string::npos) << again.err;
  EXPECT_EQ(ReadFile(victim), "not yours\n");
  EXPECT_EQ(fs::read_symlink(state), victim);
}

// The run log itself is never written through a link, nor into a FIFO or a
// device: the run fails and says what stands there.
TEST(RunLogFile, ThatIsNotARegularFileIsNotWritten) {
  ScratchFolder folder;
  const std::string victim = folder / "victim";
  WriteWhole(victim, "not yours\n");
  const std::string link = folder / "link.log";
  fs::create_symlink(victim, link);
  const std::string fifo = folder / "fifo.log";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_TRUE(fs::is_character_file("/dev/full"));
  const std::pair<std::string, std::string> cases[] = {
      {link, "it is a symbolic link, not a regular file"},
      {fifo, ""},  // the system's words: no reader at its other end
      {"/dev/full", "it is a character device, not a regular file"},
  };
  for (const auto& [log, why] : cases) {
    const ProcessResult run = Cli({"--port", kNoPort, "read", "--log", log});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.err.find("setorvik-cli: " + log + ": cannot open it for appending: " + why), std::string::npos)
        << run.err;
  }
  EXPECT_EQ(ReadFile(victim), "not yours\n");
}

// What may stand at the path instead of a metrics file: each is refused
// with what it is, at once (a FIFO is not waited on), and left as it was.
struct NotAFile {
  const char* name;
  const char* kind;  // as the refusal says it
};

class MetricsTarget : public ::testing::TestWithParam<NotAFile> {};

TEST_P(MetricsTarget, ThatIsNotARegularFileIsRefused) {
  const NotAFile row = GetParam();
  ScratchFolder folder;
  const std::string kept = folder / "kept";
  WriteWhole(kept, "kept\n");
  std::string target = folder / "setorvik.prom";
  const std::string name = row.name;
  if (name == "DevZero") target = "/dev/zero";
  if (name == "DevFull") target = "/dev/full";
  if (name == "Fifo") {
    ASSERT_EQ(mkfifo(target.c_str(), 0600), 0);
  }
  // The system's own devices: never written here unless they are there.
  if (target.starts_with("/dev/")) {
    ASSERT_TRUE(fs::is_character_file(fs::symlink_status(target))) << target << " is not the system's device";
  }
  if (name == "LinkToAFile") fs::create_symlink(kept, target);
  if (name == "LinkToStandardOutput") fs::create_symlink("/proc/self/fd/1", target);
  if (name == "Folder") fs::create_directory(target);

  const ProcessResult run = Cli({"--port", kNoPort, "read", "--metrics-file", target});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_NE(run.err.find("setorvik-cli: --metrics-file: cannot replace " + target + ": it is " + row.kind +
                         ", not a regular file\n"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.out.find("setorvik_"), std::string::npos) << "written to where the link led";
  EXPECT_EQ(ReadFile(kept), "kept\n");
  if (target.starts_with(folder.path().string())) {
    EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(target)));
    EXPECT_EQ(NamesIn(folder.path()).size(), 2u) << "left beside it";
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, MetricsTarget,
                         ::testing::Values(NotAFile{"DevZero", "a character device"},
                                           NotAFile{"DevFull", "a character device"}, NotAFile{"Fifo", "a FIFO"},
                                           NotAFile{"LinkToAFile", "a symbolic link"},
                                           NotAFile{"LinkToStandardOutput", "a symbolic link"},
                                           NotAFile{"Folder", "a folder"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A failed station's last success, as MetricsText keeps it from the
// former text.
std::string KeptSuccess(const std::vector<std::string>& ports, const std::string& previous, std::string& text) {
  std::vector<StationOptions> stations(ports.size());
  std::vector<StationResult> results(ports.size());
  for (std::size_t i = 0; i < ports.size(); ++i) {
    stations[i].port = ports[i];
    results[i].attempts = 1;
    results[i].attemptedAt = results[i].finishedAt = std::chrono::system_clock::now();
  }
  text = MetricsText(Invocation{}, stations, results, previous, std::chrono::milliseconds(3500));
  const std::string start = "setorvik_last_success_timestamp_seconds{port=\"" + ports[0] + "\"} ";
  for (const std::string& line : Lines(text))
    if (line.starts_with(start)) return line.substr(start.size());
  return "";
}

// Only a kept value that is a number is kept; whatever else a former file
// holds there is dropped, so the new file always passes promtool.
struct FormerValue {
  const char* name;
  std::string line;  // the former file's line for /dev/ttyS7
  std::string kept;  // "" when it is dropped
};

class KeptValues : public ::testing::TestWithParam<FormerValue> {};

TEST_P(KeptValues, AreNumbersOrDropped) {
  const FormerValue& row = GetParam();
  const std::string previous = "# TYPE setorvik_last_success_timestamp_seconds gauge\n" + row.line + "\n";
  std::string text;
  EXPECT_EQ(KeptSuccess({"/dev/ttyS7"}, previous, text), row.kept) << text;
  EXPECT_EQ(PromtoolProblems(text), "") << text;
}

const std::string kSuccessOfS7 = "setorvik_last_success_timestamp_seconds{port=\"/dev/ttyS7\"} ";

INSTANTIATE_TEST_SUITE_P(Former, KeptValues,
                         ::testing::Values(FormerValue{"ANumber", kSuccessOfS7 + "1766718007.25", "1766718007.25"},
                                           FormerValue{"Garbage", kSuccessOfS7 + "12 garbage", ""},
                                           FormerValue{"LineEndsOfAnotherSystem", kSuccessOfS7 + "1766718007\r", ""},
                                           FormerValue{"Empty", kSuccessOfS7, ""},
                                           FormerValue{"NotANumber", kSuccessOfS7 + "NaN", ""},
                                           FormerValue{"Infinite", kSuccessOfS7 + "+Inf", ""},
                                           FormerValue{"WithATimestamp", kSuccessOfS7 + "1766718007 1766718007000", ""},
                                           FormerValue{"PastWhatATimePointHolds", kSuccessOfS7 + "1e300", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// Kept values out of what this program writes are dropped, not read into
// durations they overflow nor copied on for good: a rate of millions, a
// last set and its offset far past any clock.
TEST(MetricsFile, KeptValuesOutOfRangeAreDropped) {
  std::vector<StationOptions> stations(1);
  stations[0].port = "/dev/ttyS7";
  std::vector<StationResult> results(1);
  results[0].done = true;
  results[0].attempts = 1;
  results[0].attemptedAt = results[0].finishedAt = std::chrono::system_clock::now();
  PreciseReading precise;
  precise.outcome = PreciseOutcome::Measured;
  precise.drift = std::chrono::milliseconds(40);
  precise.measuredAt = results[0].finishedAt;
  results[0].facts.precise = precise;
  results[0].facts.drift = std::chrono::milliseconds(40);
  const std::string labels = "{port=\"/dev/ttyS7\"} ";
  const std::string previous = "setorvik_last_set_timestamp_seconds" + labels + "1e300\n";
  const std::string text = MetricsText(Invocation{}, stations, results, previous, std::chrono::seconds(4));
  EXPECT_EQ(PromtoolProblems(text), "") << text;
  const std::map<std::string, std::string> samples = Samples(text);
  for (const char* name : {"setorvik_last_set_timestamp_seconds"})
    EXPECT_EQ(samples.count(name + labels.substr(0, labels.size() - 1)), 0u) << name << "\n" << text;
}

// A refused line is a failed station of its own kind, once for its port:
// a port that another line serves keeps that line's series, a line that
// names no port has none; and the run's own series count what it was
// given and what it refused.
TEST(MetricsFile, RefusedLinesAreFailuresOfTheirOwnKindAndCountedForTheRun) {
  const std::vector<std::string> ports = {"/dev/ttyS1", "/dev/ttyS1", "/dev/ttyS2", ""};
  std::vector<StationOptions> stations(ports.size());
  std::vector<StationResult> results(ports.size());
  for (std::size_t i = 0; i < ports.size(); ++i) {
    stations[i].port = ports[i];
    results[i] = i == 0 ? StationResult{} : RefusedStation("stations, line " + std::to_string(i + 1) + ": wrong");
    results[i].attemptedAt = results[i].finishedAt = std::chrono::system_clock::now();
  }
  results[0].done = true;
  results[0].attempts = 1;
  const std::string text = MetricsText(Invocation{}, stations, results, "", std::chrono::seconds(4));
  EXPECT_EQ(PromtoolProblems(text), "") << text;
  const std::map<std::string, std::string> samples = Samples(text);
  EXPECT_EQ(samples.at("setorvik_last_attempt_success{port=\"/dev/ttyS1\"}"), "1");
  EXPECT_EQ(samples.at("setorvik_last_attempt_success{port=\"/dev/ttyS2\"}"), "0");
  EXPECT_EQ(samples.at("setorvik_last_failure_info{port=\"/dev/ttyS2\",kind=\"bad_line\"}"), "1");
  EXPECT_EQ(samples.count("setorvik_last_failure_info{port=\"/dev/ttyS1\",kind=\"bad_line\"}"), 0u);
  EXPECT_EQ(samples.count("setorvik_last_attempt_success{port=\"\"}"), 0u);
  EXPECT_EQ(samples.at("setorvik_run_stations"), "4");
  EXPECT_EQ(samples.at("setorvik_run_lines_refused"), "3");
  EXPECT_EQ(samples.at("setorvik_run_success"), "0");
}

// Names that a lossy label once made one: a real line feed and the four
// characters \x0a, a stray byte and its escape. Each keeps a series of its
// own and its own last success, and promtool takes the file.
TEST(MetricsFile, NamesThatOnceCollidedKeepSeriesOfTheirOwn) {
  const std::vector<std::string> ports = {"/dev/x\ny", "/dev/x\\x0ay", "/dev/x\xffy", "/dev/x\\xffy", "/dev/\"q\"\t"};
  std::vector<StationOptions> stations(ports.size());
  std::vector<StationResult> results(ports.size());
  for (std::size_t i = 0; i < ports.size(); ++i) {
    stations[i].port = ports[i];
    results[i].done = true;
    results[i].attempts = 1;
    results[i].attemptedAt = std::chrono::system_clock::now();
    results[i].finishedAt = std::chrono::system_clock::time_point(std::chrono::seconds(1766718000 + i));
  }
  const std::string first = MetricsText(Invocation{}, stations, results, "", std::chrono::seconds(4));
  EXPECT_EQ(PromtoolProblems(first), "") << first;
  const std::map<std::string, std::string> samples = Samples(first);
  EXPECT_EQ(samples.at("setorvik_last_success_timestamp_seconds{port=\"/dev/x\\ny\"}"), "1766718000");
  EXPECT_EQ(samples.at("setorvik_last_success_timestamp_seconds{port=\"/dev/x\\\\x0ay\"}"), "1766718001");
  EXPECT_EQ(samples.at("setorvik_last_success_timestamp_seconds{port=\"/dev/\\\"q\\\"\t\"}"), "1766718004");

  // All failing now: each keeps the success the first run wrote for it.
  for (StationResult& result : results) result.done = false;
  const std::string second = MetricsText(Invocation{}, stations, results, first, std::chrono::seconds(4));
  EXPECT_EQ(PromtoolProblems(second), "") << second;
  std::vector<std::string> kept;
  for (const auto& [series, value] : Samples(second))
    if (series.starts_with("setorvik_last_success_timestamp_seconds")) kept.push_back(value);
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"1766718000", "1766718001", "1766718002", "1766718003", "1766718004"}))
      << second;
}

// A former file far larger than any this program writes is not read, even
// when it begins with what would be kept; the run replaces it.
TEST(MetricsFile, AFormerFileTooLargeIsNotRead) {
  ScratchFolder folder;
  const std::string metrics = folder / "setorvik.prom";
  WriteWhole(metrics, "setorvik_last_success_timestamp_seconds{port=\"" + kNoPort + "\"} 1766718007\n");
  fs::resize_file(metrics, kMostMetricsBytes + 1);  // sparse: costs the disk nothing
  const ProcessResult run = Cli({"--port", kNoPort, "read", "--metrics-file", metrics});
  EXPECT_EQ(run.exitStatus, 1);
  const std::string text = ReadFile(metrics);
  EXPECT_LT(text.size(), 4096u);
  EXPECT_EQ(text.find("setorvik_last_success_timestamp_seconds"), std::string::npos) << text;
  EXPECT_EQ(PromtoolProblems(text), "") << text;
}

// Two stations with --max-drift 2: one 12 s off is set, one on time is
// left. The metrics say which, with the drift where it still holds, the
// run's duration and the version; the log says "left:" for the one left,
// stamped with the moment of its exchange, which the time in its reply
// shows (a station on time: within the second).
TEST(MetricsFile, SaysWhetherTheClockWasSetOrLeftAndHowTheRunWent) {
  ScratchFolder folder;
  Simulator off({"--drift", "12"});
  Simulator onTime;
  const std::string format = "%H:%M:%S %d.%m.%Y %*";
  const std::string stations = folder / "stations";
  WriteWhole(stations, off.port() + " --max-drift 2\n" + onTime.port() + " --max-drift 2\n");
  const std::string metrics = folder / "setorvik.prom";
  const std::string log = folder / "daily.log";

  const ProcessResult run =
      Cli({"--ports-file", stations, "--reply-format", format, "set", "--metrics-file", metrics, "--log", log});
  ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
  const std::string text = ReadFile(metrics);
  EXPECT_EQ(PromtoolProblems(text), "") << text;
  const std::map<std::string, std::string> samples = Samples(text);
  const auto sample = [&](const std::string& name, const std::string& port) {
    const auto found = samples.find(name + "{port=\"" + port + "\"}");
    return found == samples.end() ? std::string() : found->second;
  };
  EXPECT_EQ(sample("setorvik_last_clock_set", off.port()), "1") << text;
  EXPECT_EQ(sample("setorvik_last_clock_set", onTime.port()), "0") << text;
  // The drift read before a set no longer holds after it; the one left
  // has the drift it was left with.
  EXPECT_EQ(sample("setorvik_drift_seconds", off.port()), "") << text;
  ASSERT_NE(sample("setorvik_drift_seconds", onTime.port()), "") << text;
  EXPECT_LT(std::abs(std::stod(sample("setorvik_drift_seconds", onTime.port()))), 2.0);
  // The one off was read and then set, whose reply is awaited 3 s.
  const double took = std::stod(samples.at("setorvik_last_run_duration_seconds"));
  EXPECT_GT(took, 3.0);
  EXPECT_LT(took, 60.0);
  const std::string version = Cli({"--version"}).out;  // "setorvik-cli 1.2.3\n"
  const std::string expected = version.substr(version.find(' ') + 1, version.size() - version.find(' ') - 2);
  EXPECT_EQ(samples.at("setorvik_build_info{version=\"" + expected + "\"}"), "1") << text;

  // A station's line is logged when it is done: the one left first.
  std::vector<std::string> lines = Lines(ReadFile(log));
  ASSERT_EQ(lines.size(), 2u) << ReadFile(log);
  if (lines[0].find(" " + onTime.port() + " ") != std::string::npos) std::swap(lines[0], lines[1]);
  const std::string stamp = R"((\d{4}-\d\d-\d\d (\d\d):(\d\d):(\d\d)) )";
  EXPECT_TRUE(std::regex_search(lines[0], std::regex("^" + stamp + ".* done: "))) << lines[0];
  std::smatch left;
  ASSERT_TRUE(std::regex_search(lines[1], left, std::regex("^" + stamp + ".* left: .*?(\\d\\d):(\\d\\d):(\\d\\d)")))
      << lines[1];
  const auto seconds = [&](int first) {
    return std::stoi(left[first]) * 3600 + std::stoi(left[first + 1]) * 60 + std::stoi(left[first + 2]);
  };
  int apart = std::abs(seconds(2) - seconds(5));
  if (apart > 43200) apart = 86400 - apart;  // across midnight
  EXPECT_LE(apart, 1) << lines[1];
}

// --ports-file read no further than its limits: a device, which is no
// file, a file too long, more stations than one run serves; and the
// example file, every entry of which is commented out.
struct ListLimit {
  const char* name;
  std::string problem;
};

class PortsFileLimits : public ::testing::TestWithParam<ListLimit> {};

TEST_P(PortsFileLimits, EndReadingWithAUsageError) {
  const ListLimit& row = GetParam();
  ScratchFolder folder;
  std::string file = folder / "stations";
  const std::string name = row.name;
  if (name == "DevZero") {
    file = "/dev/zero";
    ASSERT_TRUE(fs::is_character_file(file));
  }
  if (name == "Example") file = STATIONS_EXAMPLE_PATH;
  if (name == "TooManyStations") {
    std::string text;
    for (std::size_t i = 0; i <= kMostStations; ++i) text += "/dev/ttyS" + std::to_string(i) + "\n";
    WriteWhole(file, text);
  }
  if (name == "LongFile") WriteWhole(file, std::string(kMostStationsFileBytes + 1, '\n'));
  const ProcessResult run = Cli({"--ports-file", file, "read"});
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find(row.problem), std::string::npos) << run.err.substr(0, 400);
}

INSTANTIATE_TEST_SUITE_P(
    Files, PortsFileLimits,
    ::testing::Values(ListLimit{"DevZero", "cannot read /dev/zero: it is a character device, not a file"},
                      ListLimit{"LongFile", "is longer than 16777216 bytes, more than 4096 stations need"},
                      ListLimit{"TooManyStations", "one run serves at most 4096 stations"},
                      ListLimit{"Example", "names no port"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvik
