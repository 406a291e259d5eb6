// How well `read --precise` measures a station's offset, and how near the
// second `set` lands on a loaded machine.
//
//   precise_drift_bench [--runs N] [--lanes N] ROW...
//     ROW: pty       precise reads on the simulator's pseudo-terminal
//          rfc2217   the same through ser2net's RFC 2217 port
//          raw       the same through ser2net's raw TCP port (socket://)
//          relay     the same behind a relay that holds each way 50 ms
//          late      the same on the pseudo-terminal of a station that
//                    replies 150 ms late (--delay 150)
//          wine      the same by the Windows command line under wine, on
//                    COM ports mapped to the simulators' links: needs
//                    --wine WINE --cli CLI.EXE --com COMn=LINK (one a lane)
//          loaded    sets on the pseudo-terminal while every core this
//                    process may run on is kept busy by a load generator in
//                    it (niced 10); the simulator runs at a real-time
//                    priority, so that its offsets are not its own wake-up
//          many      one run setting 4096 stations at once, shared among
//                    simulators of 64 lines each
//
// A precise read's row: for runs with offsets spread over +-3 s, the error
// of the drift said against the offset the simulator logged at its last
// read (p50, p99), how many runs that truth fell outside the uncertainty
// said (the JSON's, which leaves a network leg out), the time one
// measurement took (mean, most) and the read exchanges it made (mean,
// most). Goals: error p99 at most 5 ms, time at most 5 s on average and
// never over 8 s (for the late station, whose commands are each a reply
// apart, 10 s and 15 s), and on a local line, where the uncertainty claims
// to hold all that the timing cannot see, the truth outside it in at most
// 1 % of runs; a network port's says it leaves the network leg out, and
// the count there shows what that leg's unevenness did. A set row: |offset| of the
// last frame each set made (p50, p99, most) and how many frames the command
// line said left late and made again. Goal: p99 at most 2 ms.
//
// Exit status 1 when a row measured fewer runs than it ran: then what it
// shows was not measured. A row whose goal is missed says NO.

#include <getopt.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "system/UsableCores.h"
#include "tests/support/DelayRelay.h"
#include "tests/support/Process.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/Ser2net.h"
#include "tests/support/Simulator.h"

namespace {

using namespace orvik;
using namespace std::chrono;

const std::string kPattern = "%H:%M:%S %d.%m.%Y %*";
constexpr int kManyStations = 4096;

enum class Kind { Pty, Rfc2217, Raw, Relay, Late, Wine, Loaded, Many };

struct RowKind {
  const char* word;
  Kind kind;
  const char* shown;
};

const RowKind kRows[] = {
    {"pty", Kind::Pty, "precise read, pseudo-terminal"},
    {"rfc2217", Kind::Rfc2217, "precise read, RFC 2217 through ser2net"},
    {"raw", Kind::Raw, "precise read, raw TCP through ser2net"},
    {"relay", Kind::Relay, "precise read, ser2net behind 50 ms each way"},
    {"late", Kind::Late, "precise read, pseudo-terminal, replies 150 ms late"},
    {"wine", Kind::Wine, "precise read, Windows command line under wine, COM port"},
    {"loaded", Kind::Loaded, "set, pseudo-terminal, every core busy"},
    {"many", Kind::Many, "set, 4096 stations in one run"},
};

// The Windows command line and the COM ports wine maps to simulators'
// links, one a lane; empty for the Linux command line.
struct WindowsCli {
  std::string wine, cli;
  std::vector<std::pair<std::string, std::string>> coms;  // COM port, the link it names
};

// A station and the line to it, held for one run; under wine, the lane's
// COM port and the link it names.
class StationLine {
 public:
  StationLine(Kind kind, std::vector<std::string> options, const std::pair<std::string, std::string>& com = {})
      : station_(kind == Kind::Wine ? WithLink(std::move(options), com.second) : std::move(options)) {
    port_ = kind == Kind::Wine ? com.first : station_.port();
    if (kind == Kind::Rfc2217 || kind == Kind::Raw || kind == Kind::Relay) {
      server_ = std::make_unique<testing::Ser2net>(station_.port());
      port_ = kind == Kind::Raw ? server_->RawName() : server_->Rfc2217Name();
      if (kind == Kind::Relay) {
        relay_ = std::make_unique<testing::DelayRelay>("127.0.0.1", server_->rfc2217Port(), milliseconds{50});
        port_ = "rfc2217://127.0.0.1:" + std::to_string(relay_->port());
      }
    }
  }
  testing::Simulator& station() { return station_; }
  const std::string& port() const { return port_; }

 private:
  static std::vector<std::string> WithLink(std::vector<std::string> options, const std::string& link) {
    options.insert(options.end(), {"--link", link});
    return options;
  }

  testing::Simulator station_;
  std::unique_ptr<testing::Ser2net> server_;
  std::unique_ptr<testing::DelayRelay> relay_;
  std::string port_;
};

struct Row {
  const RowKind* kind;
  int runs = 0;
  std::vector<double> errorsMs;  // or, for a set row, |offset| of each set's last frame
  int outside = 0;               // runs whose truth lay outside the uncertainty said
  std::vector<double> seconds;
  std::vector<int> reads;
  int lateFrames = 0;
  bool ordinarySimulator = false;  // a set row's simulator was refused a real-time priority
  std::string firstFailure;
  std::mutex lock;
};

std::optional<double> JsonNumber(const std::string& json, const std::string& key) {
  const std::regex field("\"" + key + "\":(-?[0-9.eE+-]+)");
  std::smatch m;
  if (!std::regex_search(json, m, field)) return std::nullopt;
  return std::stod(m[1]);
}

// The station's true offset at its last read, in ms; and the last frame's offset.
void Logged(testing::Simulator& station, std::optional<double>& trueOffsetMs, std::optional<double>& frameMs) {
  static const std::regex kOffset(R"(read command: reply .* \(clock off by ([+-]\d+\.\d\d) ms\))");
  std::smatch m;
  for (std::string line; !(line = station.NextLine(300)).empty();) {
    if (std::regex_match(line, m, kOffset)) trueOffsetMs = std::stod(m[1]);
    if (const auto frame = testing::FrameOffsetMs(line)) frameMs = frame;
  }
}

// How many times `said` occurs in `text`.
int Occurrences(const std::string& text, const std::string& said) {
  int count = 0;
  for (std::size_t at = 0; (at = text.find(said, at)) != std::string::npos; at += said.size()) ++count;
  return count;
}

// How many frames the command line said left late.
int CountLate(const std::string& err) { return Occurrences(err, "the set-time frame left "); }

void Fail(Row& row, const std::string& why) {
  const std::lock_guard<std::mutex> guard(row.lock);
  if (row.firstFailure.empty()) row.firstFailure = why;
}

void PreciseRun(Row& row, std::mt19937& random, const WindowsCli& windows, int lane) {
  std::uniform_real_distribution<double> spread(-3.0, 3.0);
  const bool wine = row.kind->kind == Kind::Wine;
  std::vector<std::string> simulator{"--drift", std::to_string(spread(random))};
  if (row.kind->kind == Kind::Late) simulator.insert(simulator.end(), {"--delay", "150"});
  StationLine line(row.kind->kind, simulator,
                   wine ? windows.coms[static_cast<std::size_t>(lane)] : std::pair<std::string, std::string>{});
  std::vector<std::string> command;
  if (wine) command = {windows.wine, windows.cli};
  else command = {SETORVIK_CLI_PATH};
  command.insert(command.end(), {"--port", line.port(), "--json", "read", "--reply-format", kPattern, "--precise"});
  const testing::ProcessResult run = testing::RunProcess(command);
  std::optional<double> truthMs, frameMs;
  Logged(line.station(), truthMs, frameMs);
  const auto drift = JsonNumber(run.out, "drift_seconds");
  const auto within = JsonNumber(run.out, "drift_uncertainty_seconds");
  const auto took = JsonNumber(run.out, "precise_took_seconds");
  const auto reads = JsonNumber(run.out, "precise_reads");
  if (run.exitStatus != 0 || !drift || !within || !took || !reads || !truthMs)
    return Fail(row, "exit " + std::to_string(run.exitStatus) + ": " + run.err + run.out);
  const std::lock_guard<std::mutex> guard(row.lock);
  row.errorsMs.push_back(std::fabs(*drift * 1000 - *truthMs));
  if (row.errorsMs.back() > *within * 1000) ++row.outside;
  row.seconds.push_back(*took);
  row.reads.push_back(static_cast<int>(*reads));
}

// A set-time frame as the simulator logged it: how far off it was, and the
// second of the day its station clock then showed, which is the second the
// frame named.
struct LoggedFrame {
  double offsetMs;
  int secondOfDay;
};

std::vector<LoggedFrame> LoggedFrames(testing::Simulator& station) {
  static const std::regex kClock(R"(station clock now (\d\d):(\d\d):(\d\d) )");
  std::vector<LoggedFrame> frames;
  std::smatch m;
  for (std::string line; !(line = station.NextLine(300)).empty();) {
    const auto offset = testing::FrameOffsetMs(line);
    if (!offset || !std::regex_search(line, m, kClock)) continue;
    frames.push_back({*offset, std::stoi(m[1]) * 3600 + std::stoi(m[2]) * 60 + std::stoi(m[3])});
  }
  return frames;
}

// Whether what the command line said of its late frames agrees with what
// the station saw: the JSON's count is the warnings' count, and each frame
// said late and made again was followed by one more frame, naming a later
// second; only the last frame may be said late and not made again.
std::string Disagreement(const std::vector<LoggedFrame>& frames, const std::string& err,
                         std::optional<double> counted) {
  const int said = CountLate(err);
  const int madeAgain = Occurrences(err, ": setting it again, aimed at the next second");
  if (!counted || static_cast<int>(*counted) != said)
    return "the JSON counts " + (counted ? std::to_string(static_cast<int>(*counted)) : "no") + " late frames and " +
           std::to_string(said) + " were said";
  if (said - madeAgain > 1 || static_cast<int>(frames.size()) != madeAgain + 1)
    return std::to_string(said) + " frames said late, " + std::to_string(madeAgain) + " of them made again, and " +
           std::to_string(frames.size()) + " logged by the station";
  for (std::size_t i = 1; i < frames.size(); ++i) {
    const int ahead = (frames[i].secondOfDay - frames[i - 1].secondOfDay + 86'400) % 86'400;
    if (ahead < 1 || ahead > 5) return "a frame made again named " + std::to_string(ahead) + " s after the one before";
  }
  return "";
}

void SetRun(Row& row, std::mt19937& random) {
  // Above the load: the offset the simulator logs runs to the moment its read
  // returned, and must not take in its own wake-up.
  testing::Simulator station({}, testing::SimulatorScheduling::RealTime);
  // As a timer that fires at any moment of the second.
  std::this_thread::sleep_for(microseconds(std::uniform_int_distribution<int>(0, 999'999)(random)));
  const testing::ProcessResult run =
      testing::RunProcess({SETORVIK_CLI_PATH, "--port", station.port(), "--json", "set"});
  const std::vector<LoggedFrame> frames = LoggedFrames(station);
  if (run.exitStatus != 0 || frames.empty())
    return Fail(row, "exit " + std::to_string(run.exitStatus) + ": " + run.err);
  if (const std::string why = Disagreement(frames, run.err, JsonNumber(run.out, "late_frames")); !why.empty())
    return Fail(row, why + ": " + run.err);
  const std::lock_guard<std::mutex> guard(row.lock);
  row.errorsMs.push_back(std::fabs(frames.back().offsetMs));
  row.lateFrames += CountLate(run.err);
  if (!station.realTime()) row.ordinarySimulator = true;
}

// The stations of the many-station row, shared among simulators of
// kStationsPerSimulator each: one process reading thousands of lines in one
// loop gets to each frame late, and its lateness counts in every offset it
// logs.
constexpr int kStationsPerSimulator = 64;

void ManyRun(Row& row) {
  std::vector<std::unique_ptr<testing::Simulators>> simulators;
  for (int first = 0; first < kManyStations; first += kStationsPerSimulator)
    simulators.push_back(std::make_unique<testing::Simulators>(kStationsPerSimulator));
  const testing::ScratchFolder folder("orvik-precise-bench");
  std::string ports;
  for (int i = 0; i < kManyStations; ++i)
    ports += simulators[i / kStationsPerSimulator]->port(i % kStationsPerSimulator) + "\n";
  const std::string list = (folder / "stations").string();
  try {
    testing::WriteTextFile(list, ports);
  } catch (const std::exception& failed) {
    return Fail(row, failed.what());
  }
  const testing::ProcessResult run = testing::RunProcess({SETORVIK_CLI_PATH, "--ports-file", list, "set"});
  const std::lock_guard<std::mutex> guard(row.lock);
  row.lateFrames = CountLate(run.err);
  // Every station logged its frames before the run ended; what is still in
  // the pipe is taken in this while.
  std::this_thread::sleep_for(milliseconds{500});
  for (int i = 0; i < kManyStations; ++i) {
    std::optional<double> last;
    testing::Simulators& group = *simulators[i / kStationsPerSimulator];
    for (std::string line; !(line = group.NextLine(i % kStationsPerSimulator, 0)).empty();)
      if (const auto frame = testing::FrameOffsetMs(line)) last = frame;
    if (last) row.errorsMs.push_back(std::fabs(*last));
  }
  if (run.exitStatus != 0 && row.firstFailure.empty()) row.firstFailure = run.err.substr(0, 400);
}

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size()))) - 1;
  return values[std::min(at, values.size() - 1)];
}

}  // namespace

int main(int argc, char* argv[]) {
  int runs = 40, lanes = 4;
  WindowsCli windows;
  const option options[] = {{"runs", required_argument, nullptr, 'r'}, {"lanes", required_argument, nullptr, 'l'},
                            {"wine", required_argument, nullptr, 'w'}, {"cli", required_argument, nullptr, 'c'},
                            {"com", required_argument, nullptr, 'p'},  {nullptr, 0, nullptr, 0}};
  for (int c; (c = getopt_long(argc, argv, "", options, nullptr)) != -1;) {
    const std::string value = optarg ? optarg : "";
    if (c == 'r') runs = std::atoi(optarg);
    else if (c == 'l') lanes = std::atoi(optarg);
    else if (c == 'w') windows.wine = value;
    else if (c == 'c') windows.cli = value;
    else if (c == 'p' && value.find('=') != std::string::npos)
      windows.coms.emplace_back(value.substr(0, value.find('=')), value.substr(value.find('=') + 1));
    else return 2;
  }
  std::vector<std::unique_ptr<Row>> rows;
  for (int i = optind; i < argc; ++i) {
    const RowKind* kind = nullptr;
    for (const RowKind& k : kRows)
      if (argv[i] == std::string(k.word)) kind = &k;
    // Under wine, a COM port for each lane and a command line to run.
    const bool wineReady = windows.coms.size() >= static_cast<std::size_t>(std::max(lanes, 0)) &&
                           !windows.wine.empty() && !windows.cli.empty();
    if (!kind || runs < 1 || lanes < 1 || (kind->kind == Kind::Wine && !wineReady)) {
      std::fputs(
          "usage: precise_drift_bench [--runs N] [--lanes N] pty|rfc2217|raw|relay|late|loaded|many...\n"
          "       precise_drift_bench [--runs N] [--lanes N] --wine WINE --cli CLI.EXE --com COMn=LINK... wine\n"
          "  (under wine, one --com a lane)\n",
          stderr);
      return 2;
    }
    rows.push_back(std::make_unique<Row>());
    rows.back()->kind = kind;
  }

  bool complete = true;
  std::printf(
      "| Row | runs measured | p50 | p99 | most | truth outside the ± | time mean / most | reads mean / most | late "
      "frames | goal |\n"
      "|---|---|---|---|---|---|---|---|---|---|\n");
  for (const auto& row : rows) {
    std::atomic<bool> loading{row->kind->kind == Kind::Loaded};
    std::vector<std::thread> load;
    if (loading)
      for (int i = 0; i < UsableCores(); ++i)
        load.emplace_back([&] {
          // Niced, as a machine's batch work is: the cores stay busy, and
          // the command line meets them as it would meet batch work.
          setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
          for (volatile unsigned long n = 0; loading.load(std::memory_order_relaxed);) n = n + 1;
        });
    if (row->kind->kind == Kind::Many) {
      row->runs = 1;
      ManyRun(*row);
    } else {
      row->runs = runs;
      std::vector<std::thread> workers;
      std::atomic<int> next{0};
      for (int lane = 0; lane < lanes; ++lane)
        workers.emplace_back([&, lane] {
          std::mt19937 random(static_cast<unsigned>(lane * 7919 + 17));
          while (next++ < runs) {
            if (row->kind->kind == Kind::Loaded) SetRun(*row, random);
            else PreciseRun(*row, random, windows, lane);
          }
        });
      for (std::thread& worker : workers) worker.join();
    }
    loading = false;
    for (std::thread& t : load) t.join();

    const bool set = row->kind->kind == Kind::Loaded || row->kind->kind == Kind::Many;
    const std::size_t expected = set && row->kind->kind == Kind::Many ? kManyStations : static_cast<std::size_t>(runs);
    const bool measured = row->errorsMs.size() == expected;
    complete = complete && measured;
    if (row->errorsMs.empty()) {
      std::printf("| %s | 0 of %zu | | | | | | | | not measured |\n", row->kind->shown, expected);
    } else {
      const double p99 = Percentile(row->errorsMs, 0.99);
      std::string time = "", reads = "", outside = "";
      bool met = p99 <= (set ? 2.0 : 5.0);
      if (!set) {
        double total = 0, most = 0;
        for (const double s : row->seconds) total += s, most = std::max(most, s);
        const double mean = total / static_cast<double>(row->seconds.size());
        int readsTotal = 0, readsMost = 0;
        for (const int r : row->reads) readsTotal += r, readsMost = std::max(readsMost, r);
        char text[96];
        std::snprintf(text, sizeof text, "%.2f s / %.2f s", mean, most);
        time = text;
        std::snprintf(text, sizeof text, "%.1f / %d", static_cast<double>(readsTotal) / row->reads.size(), readsMost);
        reads = text;
        const bool late = row->kind->kind == Kind::Late;
        const bool network =
            row->kind->kind == Kind::Rfc2217 || row->kind->kind == Kind::Raw || row->kind->kind == Kind::Relay;
        met = met && mean <= (late ? 10 : 5) && most <= (late ? 15 : 8) &&
              (network || row->outside <= static_cast<int>(row->errorsMs.size()) / 100);
        outside = std::to_string(row->outside);
      }
      std::printf("| %s | %zu of %zu | %.2f ms | %.2f ms | %.2f ms | %s | %s | %s | %s | %s |\n", row->kind->shown,
                  row->errorsMs.size(), expected, Percentile(row->errorsMs, 0.5), p99, Percentile(row->errorsMs, 1.0),
                  outside.c_str(), time.c_str(), reads.c_str(), set ? std::to_string(row->lateFrames).c_str() : "",
                  !measured ? "not measured"
                  : met     ? "yes"
                            : "NO");
    }
    if (row->ordinarySimulator)
      std::fprintf(stderr,
                   "%s: the simulator was refused a real-time priority (run as root or with CAP_SYS_NICE) and ran as "
                   "an ordinary process: its own late wake-ups count in the offsets\n",
                   row->kind->shown);
    if (!row->firstFailure.empty())
      std::fprintf(stderr, "%s: first failure: %s\n", row->kind->shown, row->firstFailure.c_str());
  }
  return complete ? 0 : 1;
}
