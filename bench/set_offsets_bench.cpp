// How near the second the command line sets the station's clock: `set`
// run many times on each kind of line, and for each set the offset that
// the station simulator logged (the frame's time less the true time at
// which its last byte was complete). Each row gives the median and the 99th
// percentile of |offset|, for `set` and, when the command line knows it,
// for `set --no-align` beside it. On the pseudo-terminal a first row has
// the benchmark write the frames itself, each timed to be complete on the
// second: what it shows is the measurement's own share of every offset.
//
//   set_offsets_bench [--sets N] [--lanes N] LINE...
//     LINE: pty       the simulator's pseudo-terminal
//           rfc2217   ser2net's RFC 2217 port on 127.0.0.1 in front of it
//           relay     the same behind a relay that holds each way 50 ms
//           wine      the Windows command line under wine, on COM ports
//                     mapped to the simulators' links: needs
//                     --wine WINE --cli CLI.EXE --com COMn=LINK (one a lane
//                     of each row, lanes x 2 in all)
//
// A set takes over 3 s (the station's reply pause), so each row runs its
// sets in lanes side by side, each lane on a line of its own (simulator,
// ser2net, relay), and all rows at once. Before each set a lane waits a
// random part of a second, as a timer that fires at any moment would, so
// that the sets meet every phase of the second.
//
// Exit status 1 when any row has fewer offsets logged than sets run: then
// what it shows was not measured. A row whose goal is missed says NO.

#include <fcntl.h>
#include <getopt.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "station/LineTime.h"
#include "station/SetTimeFrame.h"
#include "tests/support/DelayRelay.h"
#include "tests/support/Process.h"
#include "tests/support/Ser2net.h"
#include "tests/support/Simulator.h"

namespace {

using namespace orvik;
using std::chrono::milliseconds;

constexpr milliseconds kRelayDelay{50};

enum class Line { Pty, Rfc2217, Relay, Wine };

struct LineKind {
  const char* word;
  Line line;
  const char* shown;
  double p99GoalMs;  // for `set`
};

const LineKind kLines[] = {
    {"pty", Line::Pty, "pseudo-terminal", 2},
    {"rfc2217", Line::Rfc2217, "RFC 2217 through ser2net", 2},
    {"relay", Line::Relay, "RFC 2217 through ser2net, 50 ms each way", 5},
    {"wine", Line::Wine, "Windows command line under wine, COM port", 5},
};

struct Settings {
  int sets = 50;
  int lanes = 2;
  std::string cli = SETORVIK_CLI_PATH;
  std::string wine;                                       // empty: the Linux command line
  std::vector<std::pair<std::string, std::string>> coms;  // COM port, the link it names
  std::vector<const LineKind*> lines;
};

// The line one lane sets the clock on, held for all its sets.
class LaneLine {
 public:
  LaneLine(Line line, const std::string& comPort, const std::string& link) {
    station_ = std::make_unique<testing::Simulator>(line == Line::Wine ? std::vector<std::string>{"--link", link}
                                                                       : std::vector<std::string>{});
    switch (line) {
      case Line::Pty: port_ = station_->port(); break;
      case Line::Wine: port_ = comPort; break;
      case Line::Rfc2217:
      case Line::Relay:
        server_ = std::make_unique<testing::Ser2net>(station_->port());
        port_ = server_->Rfc2217Name();
        if (line == Line::Relay) {
          relay_ = std::make_unique<testing::DelayRelay>("127.0.0.1", server_->rfc2217Port(), kRelayDelay);
          port_ = "rfc2217://127.0.0.1:" + std::to_string(relay_->port());
        }
        break;
    }
  }
  testing::Simulator& station() { return *station_; }
  const std::string& port() const { return port_; }

 private:
  std::unique_ptr<testing::Simulator> station_;
  std::unique_ptr<testing::Ser2net> server_;
  std::unique_ptr<testing::DelayRelay> relay_;
  std::string port_;
};

// Who sends the frames of a row: the command line, or, on the
// pseudo-terminal, the benchmark itself, on the second, to show how much
// of an offset is the measurement's own.
enum class Sender { Set, SetNoAlign, Itself };

// Nothing of the measurement may take more than this of the goals.
constexpr double kOwnShareGoalMs = 1;

struct Row {
  const LineKind* kind;
  Sender sender;
  int sets = 0;  // run
  std::vector<double> offsetsMs;
  int failures = 0;  // sets whose sender failed: status not 0, or no reply
  std::string firstFailure;
  std::mutex mutex;
};

std::string RowName(const Row& row) {
  static const char* const kSenders[] = {", set", ", set --no-align", ", the benchmark's own frame on the second"};
  return row.kind->shown + std::string(kSenders[static_cast<int>(row.sender)]);
}

std::vector<std::string> CliCommand(const Settings& s, std::vector<std::string> args) {
  std::vector<std::string> argv;
  if (!s.wine.empty()) argv.push_back(s.wine);
  argv.push_back(s.cli);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// An option the command line does not know is a usage error (status 2),
// found before it opens anything; one it knows goes on to a port that
// does not exist, and fails there.
bool KnowsNoAlign(const Settings& s) {
  const std::string nowhere = s.wine.empty() ? "/nonexistent/setorvik-bench-port" : "Z:\\nonexistent\\port";
  return testing::RunProcess(CliCommand(s, {"--port", nowhere, "set", "--no-align"})).exitStatus != 2;
}

// Writes a frame naming the coming second on the pseudo-terminal, timed so
// that its last byte is complete on that second (8 bytes at 9600 baud
// before it), as the command line aims to; false when the write failed.
bool WriteOnTheSecond(int fd) {
  using namespace std::chrono;
  constexpr nanoseconds kFrameTime = LineTime(8);
  const auto named = ceil<seconds>(system_clock::now() + kFrameTime + 1ms);
  const std::time_t t = system_clock::to_time_t(named);
  std::tm f{};
  localtime_r(&t, &f);
  const LocalDateTime fields{f.tm_year + 1900, f.tm_mon + 1, f.tm_mday, f.tm_hour, f.tm_min, f.tm_sec, 0};
  std::uint8_t frame[kSetTimeFrameSize];
  BuildSetTimeFrame(fields, frame);
  std::this_thread::sleep_until(named - kFrameTime);
  if (write(fd, frame, sizeof frame) != static_cast<ssize_t>(sizeof frame)) return false;
  std::uint8_t reply[2];
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 2000) > 0 && read(fd, reply, sizeof reply) > 0;
}

// The benchmark's end of the simulator's pseudo-terminal, raw.
int OpenRaw(const std::string& port) {
  const int fd = open(port.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios t{};
  if (fd >= 0 && tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    if (tcsetattr(fd, TCSANOW, &t) == 0) return fd;
  }
  if (fd >= 0) close(fd);
  return -1;
}

void RunLane(const Settings& s, Row& row, int sets, const std::string& comPort, const std::string& link) {
  std::unique_ptr<LaneLine> line;
  try {
    line = std::make_unique<LaneLine>(row.kind->line, comPort, link);
  } catch (const std::exception& e) {
    // Its sets count as run, with nothing logged: the row is not measured.
    std::lock_guard lock(row.mutex);
    row.sets += sets;
    if (row.failures++ == 0) row.firstFailure = std::string("no line to set the clock on: ") + e.what();
    return;
  }
  std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<int> phaseMs(0, 999);
  std::vector<std::string> args{"--port", line->port(), "set"};
  if (row.sender == Sender::SetNoAlign) args.push_back("--no-align");
  const int own = row.sender == Sender::Itself ? OpenRaw(line->port()) : -1;
  for (int i = 0; i < sets; ++i) {
    std::this_thread::sleep_for(milliseconds(phaseMs(random)));
    std::string failure;
    if (row.sender == Sender::Itself) {
      if (!WriteOnTheSecond(own)) failure = "the benchmark's own frame got no reply";
    } else {
      const testing::ProcessResult run = testing::RunProcess(CliCommand(s, args));
      if (run.exitStatus != 0) failure = "status " + std::to_string(run.exitStatus) + ": " + run.err;
    }
    // The simulator logs the frame when it arrives, before the command line
    // has waited for the reply and ended; a moment more covers its output.
    const auto offset = line->station().NextFrameOffsetMs(failure.empty() ? 2000 : 200);
    std::lock_guard lock(row.mutex);
    ++row.sets;
    if (offset) row.offsetsMs.push_back(*offset);
    if (!failure.empty() && row.failures++ == 0) row.firstFailure = failure;
  }
  if (own >= 0) close(own);
}

// The value that the share p of the values do not exceed (nearest rank).
double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size())));
  return values[std::max<std::size_t>(rank, 1) - 1];
}

bool ParseArguments(int argc, char* argv[], Settings& s) {
  enum { Sets = 1, Lanes, Wine, Cli, Com };
  const option options[] = {{"sets", required_argument, nullptr, Sets}, {"lanes", required_argument, nullptr, Lanes},
                            {"wine", required_argument, nullptr, Wine}, {"cli", required_argument, nullptr, Cli},
                            {"com", required_argument, nullptr, Com},   {nullptr, 0, nullptr, 0}};
  for (int c; (c = getopt_long(argc, argv, "", options, nullptr)) != -1;) {
    const std::string value = optarg ? optarg : "";
    switch (c) {
      case Sets: s.sets = std::atoi(optarg); break;
      case Lanes: s.lanes = std::atoi(optarg); break;
      case Wine: s.wine = value; break;
      case Cli: s.cli = value; break;
      case Com: {
        const std::size_t equals = value.find('=');
        if (equals == std::string::npos) return false;
        s.coms.emplace_back(value.substr(0, equals), value.substr(equals + 1));
        break;
      }
      default: return false;
    }
  }
  if (s.sets < 1 || s.lanes < 1 || optind == argc) return false;
  for (int i = optind; i < argc; ++i) {
    const auto kind = std::find_if(std::begin(kLines), std::end(kLines),
                                   [&](const LineKind& k) { return std::string(argv[i]) == k.word; });
    if (kind == std::end(kLines)) return false;
    if ((kind->line == Line::Wine) != !s.wine.empty()) return false;  // wine's lines alone, and all of them
    s.lines.push_back(kind);
  }
  return s.wine.empty() || s.coms.size() >= static_cast<std::size_t>(2 * s.lanes);
}

}  // namespace

int main(int argc, char* argv[]) {
  Settings s;
  if (!ParseArguments(argc, argv, s)) {
    std::fputs(
        "usage: set_offsets_bench [--sets N] [--lanes N] pty|rfc2217|relay...\n"
        "       set_offsets_bench [--sets N] [--lanes N] --wine WINE --cli CLI.EXE --com COMn=LINK... wine\n"
        "  (under wine, one --com a lane of each of its two rows)\n",
        stderr);
    return 2;
  }
  const bool noAlign = KnowsNoAlign(s);

  std::vector<std::unique_ptr<Row>> rows;
  for (const LineKind* kind : s.lines) {
    for (const Sender sender : {Sender::Itself, Sender::Set, Sender::SetNoAlign}) {
      if (sender == Sender::Itself && kind->line != Line::Pty) continue;
      if (sender == Sender::SetNoAlign && !noAlign) continue;
      rows.push_back(std::make_unique<Row>());
      rows.back()->kind = kind;
      rows.back()->sender = sender;
    }
  }
  std::fprintf(stderr, "Setting the simulator's clock %d times on each of %zu rows, %d lanes a row at once...\n",
               s.sets, rows.size(), s.lanes);

  std::vector<std::thread> lanes;
  std::size_t com = 0;
  for (const auto& row : rows) {
    for (int lane = 0; lane < s.lanes; ++lane) {
      const int sets = s.sets / s.lanes + (lane < s.sets % s.lanes ? 1 : 0);
      std::pair<std::string, std::string> port;
      if (row->kind->line == Line::Wine) port = s.coms[com++];
      lanes.emplace_back([&s, &row, sets, port] { RunLane(s, *row, sets, port.first, port.second); });
    }
  }
  for (std::thread& lane : lanes) lane.join();

  bool measured = true;
  std::printf(
      "| set, on | sets logged | median \\|offset\\| | 99th percentile | goal | met |\n"
      "| --- | --- | --- | --- | --- | --- |\n");
  for (const auto& row : rows) {
    const std::string what = RowName(*row);
    const double p99GoalMs = row->sender == Sender::Itself ? kOwnShareGoalMs : row->kind->p99GoalMs;
    char goal[64];
    if (row->sender == Sender::SetNoAlign) std::snprintf(goal, sizeof goal, "spread over 0-1000 ms behind");
    else std::snprintf(goal, sizeof goal, "p99 <= %.0f ms", p99GoalMs);
    const bool complete = static_cast<int>(row->offsetsMs.size()) == row->sets && row->sets >= s.sets;
    measured = measured && complete;
    if (row->offsetsMs.empty()) {
      std::printf("| %s | 0 of %d | - | - | %s | NO |\n", what.c_str(), row->sets, goal);
      continue;
    }
    std::vector<double> magnitudes;
    for (const double offset : row->offsetsMs) magnitudes.push_back(std::fabs(offset));
    const double median = Percentile(magnitudes, 0.5), p99 = Percentile(magnitudes, 0.99);
    bool met = complete;
    if (row->sender != Sender::SetNoAlign) {
      met = met && p99 <= p99GoalMs;
    } else {
      // Sent at once with the fraction dropped, a frame lands anywhere in
      // the second behind, later still by the way it takes: the sets show
      // that spread (most of a second between the nearest and the
      // furthest), and no more.
      const auto [least, most] = std::minmax_element(row->offsetsMs.begin(), row->offsetsMs.end());
      met = met && *most < 0 && *least > -1100 && *most - *least > 750;
    }
    std::printf("| %s | %zu of %d | %.2f ms | %.2f ms | %s | %s |\n", what.c_str(), row->offsetsMs.size(), row->sets,
                median, p99, goal, met ? "yes" : "NO");
  }
  if (!noAlign) std::printf("\n(this command line knows no --no-align: its rows were not run)\n");
  for (const auto& row : rows) {
    if (!row->failures) continue;
    std::string first = row->firstFailure;
    while (!first.empty() && first.back() == '\n') first.pop_back();
    std::printf("\n%s: %d sets failed, the first with %s\n", RowName(*row).c_str(), row->failures, first.c_str());
  }
  return measured ? 0 : 1;
}
