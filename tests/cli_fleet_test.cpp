// setorvik-cli serving many stations in one run: simulated stations on
// pseudo-terminals, many to a simulator process, and behind real ser2net
// servers, with a silent one, one that hangs up, one another program holds
// and one that does not exist. Every station must get its own outcome, on
// its own line when it is done, with no frame reaching the wrong station.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <date/date.h>
#include <nlohmann/json.hpp>

#include "cli/stations/StationList.h"
#include "tests/support/Child.h"
#include "tests/support/Cli.h"
#include "tests/support/ExpectedTexts.h"
#include "tests/support/PollUntil.h"
#include "tests/support/PortHolder.h"
#include "tests/support/Process.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/Ser2net.h"
#include "tests/support/Simulator.h"
#include "tests/support/StationLine.h"
#include "tests/support/TextLines.h"
#include "text/Cp1251.h"

namespace orvik {
namespace {

using testing::Cli;
using testing::Lines;
using testing::ProcessResult;
using testing::Ser2net;
using testing::Simulator;
using testing::Simulators;

const std::string kReplyFormat = "%H:%M:%S %d.%m.%Y %*";
const std::string& kStationTime = testing::kStationTimePattern;

// The test's own folder, for the stations files it writes; removed when
// the test program ends.
const testing::ScratchFolder& Scratch() {
  static const testing::ScratchFolder folder("orvik-fleet");
  return folder;
}

std::string WriteFile(const std::string& name, const std::string& text) {
  const std::string path = (Scratch() / name).string();
  testing::WriteTextFile(path, text);
  return path;
}

// How many set-time frames and read commands a station logged.
struct Logged {
  int frames = 0;
  int reads = 0;
};

Logged CountLogged(Simulators& process, int station) {
  Logged logged;
  for (std::string line; !(line = process.NextLine(station, 100)).empty();) {
    if (line.starts_with("set-time frame")) ++logged.frames;
    if (line.starts_with("read command")) ++logged.reads;
  }
  return logged;
}

// The one line of `lines` that begins with `prefix` (a station's port and
// ": "), which a station says when it is done; empty when none or more do.
std::string LineOf(const std::vector<std::string>& lines, const std::string& prefix) {
  std::string found;
  for (const std::string& line : lines) {
    if (!line.starts_with(prefix)) continue;
    if (!found.empty()) return "";
    found = line;
  }
  return found;
}

// A station that answers, its clock `drift` seconds off, station `index`
// of its simulator process. The stations of one process share a drift;
// those next to each other in the run are of different processes.
struct Answering {
  Simulators* process = nullptr;
  int index = 0;
  std::unique_ptr<Ser2net> server;  // in front of it, for a network station
  std::string name;
  int drift = 0;
  bool leftAlone = false;  // its line in the file allows more drift than it has
};

// The processes that serve the stations on pseudo-terminals.
constexpr int kTerminalProcesses = 5;

// What a station's line must say: the drift it had and the reply, or the
// failure.
struct Expected {
  std::string name;
  const Answering* answering = nullptr;
  std::string failure;  // UTF-8
};

// Answering stations on pseudo-terminals, one behind ser2net's RFC 2217
// port and one behind its raw TCP port, and the four that cannot be served,
// all in one run that reads each station's drift, sets its clock and reads
// it back.
void ServesEveryStationOnItsOwn(int onTerminals) {
  // Station i on a terminal is station i / 5 of process i % 5; each of the
  // two behind ser2net has a process of its own.
  std::vector<std::unique_ptr<Simulators>> processes;
  const auto driftOf = [](std::size_t process) { return static_cast<int>(process + 1) * 7; };
  for (int p = 0; p < kTerminalProcesses + 2; ++p) {
    const int count = p < kTerminalProcesses ? (onTerminals - p + kTerminalProcesses - 1) / kTerminalProcesses : 1;
    processes.push_back(
        std::make_unique<Simulators>(count, std::vector<std::string>{"--drift", std::to_string(driftOf(p))}));
  }
  std::vector<Answering> answering;
  for (int i = 0; i < onTerminals + 2; ++i) {
    const bool onTerminal = i < onTerminals;
    const std::size_t p = onTerminal ? i % kTerminalProcesses : kTerminalProcesses + (i - onTerminals);
    Answering station;
    station.process = processes[p].get();
    station.index = onTerminal ? i / kTerminalProcesses : 0;
    station.drift = driftOf(p);
    station.name = station.process->port(station.index);
    if (!onTerminal) {
      station.server = std::make_unique<Ser2net>(station.name);
      station.name = i == onTerminals ? station.server->Rfc2217Name() : station.server->RawName();
    }
    station.leftAlone = i == 2;
    answering.push_back(std::move(station));
  }
  Simulator silent({"--silent"});
  Simulator hungUp({"--hangup"});
  Simulator held;
  const testing::PortHolder holder(held.port());
  const std::string missing = "/dev/setorvik-no-such-station";

  // The first two on the command line, the rest in the file, the four that
  // fail among them; one line allows its station more drift than it has.
  std::vector<Expected> expected = {{answering[0].name, &answering[0], {}}, {answering[1].name, &answering[1], {}}};
  std::string file = "# stations of the test\n\n";
  for (std::size_t i = 2; i < answering.size(); ++i) {
    if (i == answering.size() / 2) {
      const std::string noDevice = Cp1251ToUtf8(testing::kNoDevice);
      const std::string notFound = Cp1251ToUtf8(testing::kNotFound);
      for (const Expected& failing :
           {Expected{silent.port(), nullptr, noDevice},
            Expected{hungUp.port(), nullptr, Cp1251ToUtf8(testing::kComBroken)},
            Expected{held.port(), nullptr, held.port() + notFound + " (another program holds the port)"},
            Expected{missing, nullptr, missing + notFound + " (no such device)"}}) {
        file += "  " + failing.name + "\n";
        expected.push_back(failing);
      }
    }
    file += answering[i].name + (answering[i].leftAlone ? " --max-drift=100000" : "") + "   # station " +
            std::to_string(i) + "\n";
    expected.push_back({answering[i].name, &answering[i], {}});
  }
  const std::string list = WriteFile("fleet_" + std::to_string(onTerminals), file);

  const auto start = std::chrono::steady_clock::now();
  const ProcessResult run = Cli({"--port", answering[0].name, "--port", answering[1].name, "--ports-file", list,
                                 "--reply-format", kReplyFormat, "--max-drift", "0", "set", "--verify"});
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(run.exitStatus, 1) << run.err;

  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), expected.size() + 1) << run.out;
  // The station that --max-drift left alone is counted as left, not as set.
  EXPECT_EQ(lines.back(), std::to_string(answering.size() - 1) + " set, 1 left, 4 failed");

  const std::string drift = R"(station time [-0-9: ]+ local time, drift ([-+]\d+\.\d) s)";
  const std::regex setLine(kStationTime + " \\| " + drift + " \\| drift beyond 0 s: setting the clock \\| OK \\| " +
                           kStationTime + " \\| " + drift);
  const std::regex leftLine(kStationTime + " \\| " + drift + " \\| drift within 100000 s: the clock is left as it is");
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const std::string prefix = expected[i].name + ": ";
    const std::string line = LineOf(lines, prefix);
    SCOPED_TRACE(line);
    ASSERT_FALSE(line.empty()) << prefix << run.out;
    const std::string rest = line.substr(prefix.size());
    const Answering* station = expected[i].answering;
    if (!station) {
      EXPECT_EQ(rest, "failed: " + expected[i].failure);
      continue;
    }
    std::smatch match;
    ASSERT_TRUE(std::regex_match(rest, match, station->leftAlone ? leftLine : setLine));
    EXPECT_NEAR(std::stod(match[1]), station->drift, 1.0);
    if (!station->leftAlone) {
      EXPECT_NEAR(std::stod(match[2]), 0.0, 1.0);
    }
    // One read before and one after the set for each, and its own frame
    // only, in the station's own log: a frame or a command that went astray
    // shows twice in one log and not at all in another.
    const Logged logged = CountLogged(*station->process, station->index);
    // A frame that left late on a busy machine is said and made again.
    int late = 0;
    const std::string lateSaid = "setorvik-cli: " + expected[i].name + ": the set-time frame left ";
    for (std::size_t at = 0; (at = run.err.find(lateSaid, at)) != std::string::npos; at += lateSaid.size()) ++late;
    EXPECT_EQ(logged.frames, station->leftAlone ? 0 : std::min(1 + late, 3));
    EXPECT_EQ(logged.reads, station->leftAlone ? 1 : 2);
  }
  // The silent station is given its whole time-out and the others are not
  // kept waiting for it: one station's read, set and read back take about
  // ten seconds, one after another they would take minutes.
  EXPECT_LT(took, std::chrono::seconds(40));
}

TEST(CliFleet, ServesTwentyStationsEachOnItsOwn) { ServesEveryStationOnItsOwn(20); }

TEST(CliFleet, ServesTwoHundredStationsEachOnItsOwn) { ServesEveryStationOnItsOwn(200); }

TEST(CliFleet, AllDoneIsExitZero) {
  Simulator first, second;
  const ProcessResult run = Cli({"read", "--port", first.port(), "--port", second.port()});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 3u) << run.out;
  for (const Simulator* station : {&first, &second})
    EXPECT_TRUE(std::regex_match(LineOf(lines, station->port() + ": "), std::regex(station->port() + ": " + kStationTime)))
        << run.out;
  EXPECT_EQ(lines.back(), "2 read, 0 failed");
}

// --max-drift for every station, each reading its time by the format its
// line in the stations file gives: only the one that drifted is set.
TEST(CliFleet, MaxDriftForAllWithEachStationsOwnFormat) {
  Simulator drifted({"--drift", "30"}), right;
  const std::string list =
      WriteFile("max_drift_stations", drifted.port() + " --reply-format '" + kReplyFormat + "'\n" + right.port() +
                                          " --reply-format '" + kReplyFormat + "'\n");
  const ProcessResult run = Cli({"--ports-file", list, "--max-drift", "2", "set"});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 3u) << run.out;
  EXPECT_TRUE(LineOf(lines, drifted.port() + ": ").ends_with("drift beyond 2 s: setting the clock | OK")) << run.out;
  EXPECT_TRUE(LineOf(lines, right.port() + ": ").ends_with("drift within 2 s: the clock is left as it is"))
      << run.out;
  EXPECT_TRUE(drifted.NextFrameOffsetMs(1000)) << "the drifted station took no frame";
  EXPECT_FALSE(right.NextFrameOffsetMs(200)) << "the station that was right took a frame";
}

// Sets a variable of this process's environment, which the simulators and
// the command line started meanwhile inherit, until the end of the scope.
class EnvironmentVariable {
 public:
  EnvironmentVariable(const char* name, const char* value) : name_(name) {
    if (const char* was = std::getenv(name)) was_ = was;
    setenv(name, value, 1);
  }
  ~EnvironmentVariable() {
    if (was_) setenv(name_, was_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> was_;
};

std::string UtcText(std::chrono::system_clock::time_point instant) {
  return date::format("%FT%TZ", std::chrono::floor<std::chrono::milliseconds>(instant));
}

// --json: each line an object that a JSON parser reads, a station's when it
// is done, that stands alone: when the attempt began, the station's zone by the name
// the system knows it by (the computer's own included) and its time with
// the offset from UTC, and whether a set sent its frame or left the clock.
TEST(CliFleet, JsonLinesSayWhatEachStationDid) {
  // Moscow keeps UTC+3 all year, so the offset does not turn on the date.
  const EnvironmentVariable zone("TZ", "Europe/Moscow");
  Simulator answering({"--drift", "-30"});
  Simulator right;
  Simulator silent({"--silent"});
  const std::string missing = "/dev/setorvik-no-such-station";
  // A station of the list keeps a zone of its own.
  const std::string list = WriteFile("json_stations", right.port() + " --zone Etc/GMT+5\n");
  const std::string before = UtcText(std::chrono::system_clock::now());
  const ProcessResult run = Cli({"--json", "--port", answering.port(), "--port", silent.port(), "--port", missing,
                                 "--ports-file", list, "--reply-format", kReplyFormat, "--max-drift", "5", "set"});
  const std::string after = UtcText(std::chrono::system_clock::now());
  EXPECT_EQ(run.exitStatus, 1) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 4u) << run.out;
  // Each station's object comes when it is done: they are taken by port.
  std::map<std::string, nlohmann::json> byPort;
  for (const std::string& line : lines) {
    const nlohmann::json object = nlohmann::json::parse(line);
    byPort[object["port"].get<std::string>()] = object;
  }
  ASSERT_EQ(byPort.size(), 4u) << run.out;
  for (const auto& [port, object] : byPort) {
    const std::string time = object["time"].get<std::string>();
    EXPECT_TRUE(std::regex_match(time, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)"))) << time;
    EXPECT_LE(before, time);
    EXPECT_LE(time, after);
  }

  const nlohmann::json& done = byPort[answering.port()];
  EXPECT_EQ(done["port"], answering.port());
  EXPECT_EQ(done["command"], "set");
  EXPECT_EQ(done["outcome"], "done");
  EXPECT_EQ(done["clock"], "set");
  EXPECT_EQ(done["attempts"], 1);
  EXPECT_TRUE(done["error"].is_null());
  EXPECT_NEAR(done["drift_before_set_seconds"].get<double>(), -30.0, 1.0);
  EXPECT_NEAR(done["drift_seconds"].get<double>(), -30.0, 1.0);  // the reading that called for the set
  // The frame's own time on a 9600-baud line: 8 bytes of 10 bits.
  EXPECT_NEAR(done["aimed_lead_seconds"].get<double>(), 8 * 10 / 9600.0, 0.001);
  EXPECT_EQ(done["zone"], "Europe/Moscow");
  EXPECT_TRUE(
      std::regex_match(done["station_time"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+03:00)")))
      << done["station_time"];
  ASSERT_EQ(done["replies"].size(), 2u);
  EXPECT_TRUE(std::regex_match(done["replies"][0]["text"].get<std::string>(), std::regex(kStationTime)));
  EXPECT_EQ(done["replies"][1]["text"], "OK");
  EXPECT_EQ(done["replies"][1]["hex"], "4F4B");

  // The simulator keeps Moscow time; read as UTC-5 that is 8 hours ahead,
  // far past --max-drift, so only its own zone's offset is looked at here.
  const nlohmann::json& otherZone = byPort[right.port()];
  EXPECT_EQ(otherZone["zone"], "Etc/GMT+5");
  EXPECT_TRUE(otherZone["station_time"].get<std::string>().ends_with("-05:00")) << otherZone["station_time"];

  const nlohmann::json& noStation = byPort[silent.port()];
  EXPECT_EQ(noStation["port"], silent.port());
  EXPECT_EQ(noStation["outcome"], "failed");
  EXPECT_FALSE(noStation.contains("clock"));
  EXPECT_EQ(noStation["error"]["kind"], "no_station");
  EXPECT_TRUE(noStation["error"]["port_failure"].is_null()) << "no port call failed";
  EXPECT_EQ(noStation["error"]["text"], Cp1251ToUtf8(testing::kNoDevice));
  EXPECT_EQ(noStation["replies"].size(), 0u);

  const nlohmann::json& notOpened = byPort[missing];
  EXPECT_EQ(notOpened["error"]["kind"], "port_not_opened");
  EXPECT_EQ(notOpened["error"]["port_failure"], "not_found");
  EXPECT_EQ(notOpened["error"]["system_error"], 2);  // ENOENT
  EXPECT_FALSE(notOpened.contains("drift_seconds"));

  // Standard error still says each failure, as without --json.
  EXPECT_NE(run.err.find(testing::ErrLine(silent.port(), Cp1251ToUtf8(testing::kNoDevice))), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find(testing::NotOpenedLine(missing, "no such device")), std::string::npos) << run.err;
}

// A station whose drift is within --max-drift is left as it is, and the
// line says so in a field of its own.
TEST(CliFleet, JsonSaysAClockLeftAsItIs) {
  Simulator right;
  const ProcessResult run =
      Cli({"--json", "--port", right.port(), "--reply-format", kReplyFormat, "--max-drift", "5", "set"});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  const nlohmann::json object = nlohmann::json::parse(run.out);
  EXPECT_EQ(object["outcome"], "done");
  EXPECT_EQ(object["clock"], "left");
  EXPECT_FALSE(object.contains("aimed_lead_seconds"));
  EXPECT_FALSE(right.NextFrameOffsetMs(200)) << "the station took a frame";
}

// "hex" holds every byte that was read, as many as came: no zero bytes past
// a short reply, and a whole 24-byte reply keeps the CR LF that the reply
// area's 22 bytes leave off. "text" is what the reply area shows.
TEST(CliFleet, JsonHexHoldsExactlyTheBytesRead) {
  const struct {
    const char* replyHex;
    const char* text;
  } cases[] = {
      {"4F4B0D0A", "OK\r\n"},
      {"4F4B000D0A", "OK"},  // the text ends at the zero byte; the bytes go on
      {"31323A30303A30302030352E30332E32303331205765"
       "0D0A",
       "12:00:00 05.03.2031 We"},
  };
  std::vector<std::unique_ptr<Simulator>> stations;
  std::vector<std::string> arguments = {"--json"};
  for (const auto& c : cases) {
    stations.push_back(std::make_unique<Simulator>(std::vector<std::string>{"--read-reply", c.replyHex}));
    arguments.insert(arguments.end(), {"--port", stations.back()->port()});
  }
  arguments.push_back("read");
  const ProcessResult run = Cli(arguments);
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), std::size(cases)) << run.out;
  for (const std::string& line : lines) {
    const nlohmann::json object = nlohmann::json::parse(line);
    std::size_t i = 0;
    while (i < stations.size() && stations[i]->port() != object["port"]) ++i;
    ASSERT_LT(i, stations.size()) << line;
    ASSERT_EQ(object["replies"].size(), 1u) << line;
    EXPECT_EQ(object["replies"][0]["hex"], cases[i].replyHex);
    EXPECT_EQ(object["replies"][0]["text"], cases[i].text);
  }
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The sample's value in the text format, for the port's label; "" when the
// file holds none.
std::string Sample(const std::string& text, const std::string& metric, const std::string& port) {
  const std::string start = metric + "{port=\"" + port + "\"} ";
  for (const std::string& line : Lines(text))
    if (line.starts_with(start)) return line.substr(start.size());
  return "";
}

// --metrics-file: checked by Prometheus's own parser and linter, read by a
// real node exporter from its textfile folder, and a station's last success
// kept through a run in which it fails.
TEST(CliFleet, MetricsFileServedByTheNodeExporter) {
  const testing::ScratchFolder scratch("orvik-metrics");
  const std::string folder = scratch.path().string();
  const std::string metrics = folder + "/setorvik.prom";
  auto answering = std::make_unique<Simulator>(std::vector<std::string>{"--drift", "12"});
  // The station goes by a link of the test's own: once the simulator ends,
  // its pseudo-terminal's number is free, and another test's station may
  // get it at once and answer under that name.
  const std::string answeringPort = (scratch / "answering").string();
  std::filesystem::create_symlink(answering->port(), answeringPort);
  Simulator silent({"--silent"});
  // A name whose quote and backslash the label must escape.
  const std::string oddName = "/dev/no \"such\" \\ station";

  const auto before = std::chrono::system_clock::now();
  const ProcessResult first = Cli({"--port", answeringPort, "--port", silent.port(), "--port", oddName,
                                   "--reply-format", kReplyFormat, "read", "--metrics-file", metrics});
  EXPECT_EQ(first.exitStatus, 1) << first.err;
  const std::string text = ReadWhole(metrics);
  const ProcessResult lint = testing::RunProcess({"/bin/sh", "-c", "promtool check metrics < '" + metrics + "'"});
  EXPECT_EQ(lint.exitStatus, 0) << lint.out << lint.err << text;
  EXPECT_FALSE(std::filesystem::exists(metrics + ".new"));

  const double startedAt = std::chrono::duration<double>(before.time_since_epoch()).count();
  const std::string success = Sample(text, "setorvik_last_success_timestamp_seconds", answeringPort);
  ASSERT_NE(success, "") << text;
  EXPECT_NEAR(std::stod(success), startedAt, 30.0);
  EXPECT_NEAR(std::stod(Sample(text, "setorvik_last_attempt_timestamp_seconds", silent.port())), startedAt, 30.0);
  EXPECT_EQ(Sample(text, "setorvik_last_attempt_success", answeringPort), "1");
  EXPECT_EQ(Sample(text, "setorvik_last_attempt_success", silent.port()), "0");
  const std::string drift = Sample(text, "setorvik_drift_seconds", answeringPort);
  EXPECT_NEAR(std::stod(drift), 12.0, 1.0);
  // Milliseconds, in their shortest form.
  EXPECT_TRUE(std::regex_match(drift, std::regex("-?\\d+(\\.\\d{1,3})?"))) << drift;
  EXPECT_EQ(Sample(text, "setorvik_drift_seconds", silent.port()), "");
  EXPECT_EQ(Sample(text, "setorvik_last_success_timestamp_seconds", silent.port()), "");
  EXPECT_EQ(Sample(text, "setorvik_last_attempts", silent.port()), "1");
  EXPECT_EQ(Sample(text, "setorvik_last_attempt_success", R"(/dev/no \"such\" \\ station)"), "0") << text;

  // The station gone: its last success stays as the first run wrote it.
  answering.reset();
  std::filesystem::remove(answeringPort);
  const ProcessResult second =
      Cli({"--port", answeringPort, "--port", silent.port(), "read", "--metrics-file", metrics});
  EXPECT_EQ(second.exitStatus, 1);
  const std::string after = ReadWhole(metrics);
  EXPECT_EQ(Sample(after, "setorvik_last_attempt_success", answeringPort), "0");
  EXPECT_EQ(Sample(after, "setorvik_last_success_timestamp_seconds", answeringPort), success);

  const std::string address = "127.0.0.1:" + std::to_string(testing::FreeLoopbackPort());
  testing::Child exporter({"/usr/bin/prometheus-node-exporter", "--collector.disable-defaults", "--collector.textfile",
                           "--collector.textfile.directory=" + folder, "--web.listen-address=" + address});
  std::string served;
  const bool up = testing::PollUntil(
      10000,
      [&] {
        served = testing::RunProcess({"/usr/bin/curl", "-sf", "http://" + address + "/metrics"}).out;
        return !served.empty();
      },
      100);
  ASSERT_TRUE(up) << exporter.Err();
  // The collector says when it could not read a file; it read this one.
  EXPECT_NE(served.find("node_textfile_scrape_error 0"), std::string::npos) << served;
  const std::string servedSuccess = Sample(served, "setorvik_last_success_timestamp_seconds", answeringPort);
  ASSERT_NE(servedSuccess, "") << served;
  EXPECT_DOUBLE_EQ(std::stod(servedSuccess), std::stod(success));
  EXPECT_EQ(Sample(served, "setorvik_last_attempt_success", silent.port()), "0");
}

// The soft limit of open files raised as far as the stations need: forty
// stations under a soft limit of 32 all served; under a hard limit of 100,
// which 40 stations and the program's own may pass, a clear refusal before
// any port is opened.
TEST(CliFleet, RaisesTheDescriptorLimitOrSaysWhy) {
  Simulators stations(40);
  std::string ports;
  for (int i = 0; i < stations.count(); ++i) ports += " --port " + stations.port(i);
  const auto run = [&](int hard) {
    return testing::RunProcess({"/bin/sh", "-c",
                                "ulimit -S -n 32 && ulimit -H -n " + std::to_string(hard) + " && exec " +
                                    SETORVIK_CLI_PATH + ports + " read"});
  };
  const ProcessResult raised = run(4096);
  EXPECT_EQ(raised.exitStatus, 0) << raised.err;
  EXPECT_TRUE(raised.out.ends_with("\n40 read, 0 failed\n")) << raised.out;

  const ProcessResult refused = run(100);
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(
      refused.err.find("40 stations need up to 184 open files, and this process may have only 100 (its hard limit)"),
      std::string::npos)
      << refused.err;
  for (int i = 0; i < stations.count(); ++i) EXPECT_EQ(CountLogged(stations, i).reads, 1) << stations.port(i);
}

// A wrong line costs its own station only: the run serves every other, the
// wrong one is a failed station of its own kind, said where it stands and
// with its line's number, and the run's exit status says a line was wrong.
// In each row's file "GOOD" stands for a station that answers.
struct WrongLine {
  const char* name;
  std::vector<std::string> arguments;  // the action and options; the file is added
  std::string file;
  std::size_t line;     // the wrong line's number
  std::string port;     // the port it names, as typed ("GOOD" for the good one's)
  std::string problem;  // what is said of it
};

void PrintTo(const WrongLine& c, std::ostream* os) { *os << c.name; }

class WrongLines : public ::testing::TestWithParam<WrongLine> {};

std::string WithGood(std::string text, const std::string& good) {
  for (std::size_t at; (at = text.find("GOOD")) != std::string::npos;) text.replace(at, 4, good);
  return text;
}

TEST_P(WrongLines, CostTheirOwnStationOnly) {
  const WrongLine& c = GetParam();
  Simulators good(1);
  const std::string port = WithGood(c.port, good.port(0));
  const std::string file = WriteFile(std::string("wrong_") + c.name, WithGood(c.file, good.port(0)));
  std::vector<std::string> arguments = c.arguments;
  arguments.insert(arguments.end(), {"--ports-file", file, "--json"});
  const ProcessResult run = Cli(arguments);
  EXPECT_EQ(run.exitStatus, 2) << run.err;
  std::string problem = c.problem;
  if (const std::size_t at = problem.find("FILE"); at != std::string::npos) problem.replace(at, 4, file);
  const std::string why = file + ", line " + std::to_string(c.line) + ": " + problem;
  EXPECT_EQ(run.err, testing::ErrLine(port, why));
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 2u) << run.out;
  std::size_t refused = 0;
  for (const std::string& line : lines) {
    const auto object = nlohmann::json::parse(line);
    const bool isRefused = object["outcome"] == "failed";
    refused += isRefused ? 1 : 0;
    if (isRefused) {
      EXPECT_EQ(object["port"], port);
      EXPECT_EQ(object["error"]["kind"], "bad_line") << line;
      EXPECT_EQ(object["error"]["text"], why) << line;
      EXPECT_EQ(object["attempts"], 0) << line;
    } else {
      EXPECT_EQ(object["port"], good.port(0)) << line;
    }
  }
  EXPECT_EQ(refused, 1u);
  const Logged logged = CountLogged(good, 0);
  EXPECT_GE(logged.frames + logged.reads, 1) << "the good station was served";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WrongLines,
    ::testing::Values(WrongLine{"UnknownZone",
                                {"read"},
                                "GOOD\n\n/dev/ttyS0 --zone Europe/Berln\n",
                                3,
                                "/dev/ttyS0",
                                "--zone: this system knows no time zone named \"Europe/Berln\""},
                      WrongLine{"OptionNotForOneStation",
                                {"read"},
                                "/dev/ttyS0 --retries 3\nGOOD\n",
                                1,
                                "/dev/ttyS0",
                                "a station may have --zone, --reply-format and --max-drift of its own, not --retries"},
                      WrongLine{"OpenQuote",
                                {"set", "--no-align"},
                                "GOOD\n/dev/ttyS0 --reply-format '%H\n",
                                2,
                                "",
                                "a quote is not closed"},
                      WrongLine{"LongLine",
                                {"read"},
                                "GOOD\n# fine\n/dev/" + std::string(kLongestStationLine, 'x') + "\n",
                                3,
                                "",
                                "the line is longer than 4096 bytes"},
                      WrongLine{"MaxDriftWithoutFormat",
                                {"set", "--no-align"},
                                "GOOD\n/dev/ttyS0 --max-drift 2\n",
                                2,
                                "/dev/ttyS0",
                                "--max-drift needs --reply-format, to read the station's time"},
                      WrongLine{"SamePortTwice",
                                {"read"},
                                "GOOD\nGOOD --zone UTC\n",
                                2,
                                "GOOD",
                                "the same port as FILE, line 1, which serves it"}),
    [](const auto& info) { return std::string(info.param.name); });

// The fleet's own file, whose lines give --max-drift for set, serves a
// survey by read: --max-drift is left unused, and said so once.
TEST(CliFleet, ReadsTheFleetsFileLeavingItsMaxDriftUnused) {
  Simulators stations(2);
  const std::string file =
      WriteFile("fleet_read", stations.port(0) + " --reply-format '" + kReplyFormat + "' --max-drift 2\n" +
                                  stations.port(1) + " --reply-format '" + kReplyFormat + "' --max-drift 2\n");
  const ProcessResult run = Cli({"--ports-file", file, "read"});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.err, testing::ErrLine("", "2 lines of " + file + " give --max-drift, which read leaves unused"));
  EXPECT_TRUE(run.out.ends_with("\n2 read, 0 failed\n")) << run.out;
}

// A station with no reply format of its own in a run of --precise is read
// plainly, as a line written before --precise expects, and said once.
TEST(CliFleet, APreciseRunReadsAStationWithoutAFormatPlainly) {
  Simulators stations(2);
  const std::string file = WriteFile(
      "fleet_precise", stations.port(0) + " --reply-format '" + kReplyFormat + "'\n" + stations.port(1) + "\n");
  const ProcessResult run = Cli({"--ports-file", file, "--precise", "read"});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.err, testing::ErrLine("",
                                      "1 station gives no --reply-format, so it is read without a precise read, and "
                                      "no rate is kept of its clock"));
  EXPECT_TRUE(run.out.ends_with("\n2 read, 0 failed\n")) << run.out;
  EXPECT_GT(CountLogged(stations, 0).reads, 1) << "the station with a format is read precisely";
  EXPECT_EQ(CountLogged(stations, 1).reads, 1) << "the one without, once";
}

// Lists the run refuses before it opens anything, exit status 2.
struct RefusedList {
  const char* name;
  std::vector<std::string> arguments;
  std::string file;  // the --ports-file's text, when there is one
  std::string problem;
};

void PrintTo(const RefusedList& c, std::ostream* os) { *os << c.name; }

class RefusedLists : public ::testing::TestWithParam<RefusedList> {};

TEST_P(RefusedLists, AreUsageErrors) {
  const RefusedList& c = GetParam();
  std::vector<std::string> arguments = c.arguments;
  if (!c.file.empty()) {
    arguments.push_back("--ports-file");
    arguments.push_back(WriteFile(std::string("refused_") + c.name, c.file));
  }
  const ProcessResult run = Cli(arguments);
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find(c.problem), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedLists,
    ::testing::Values(
        RefusedList{"NoPortInFile", {"read"}, "# none\n\n", "names no port"},
        RefusedList{"MissingFile",
                    {"read", "--ports-file", "/nonexistent/stations"},
                    "",
                    "--ports-file: cannot read /nonexistent/stations: No such file or directory"},
        RefusedList{"ScheduleOfMany", {"schedule", "--port", "/dev/ttyS0", "--port", "/dev/ttyS1"}, "", "one --port"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvik
