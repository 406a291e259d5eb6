// station_simulator: stands in for the weather station on a pseudo-terminal.
// It prints the port name to type into the tool's port box, then answers as
// a station does: a set-time frame sets its clock and gets a 2-byte reply,
// the read command gets its time as 22 characters of text and CR LF.
// Options make it misbehave, for tests and for trying failure paths by hand.

#include <fcntl.h>
#include <getopt.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "StationModel.h"

namespace {

using orvik::simulator::Command;
using orvik::simulator::StationModel;
using Bytes = std::vector<std::uint8_t>;

struct Options {
  bool silent = false;
  long partial = -1;  // bytes of each reply to send; -1 sends all
  long gapMs = 0;     // pause between two reply bytes
  bool hangup = false;
  long flood = 0;     // noise bytes when the line opens and before the first reply
  std::string link;   // a fixed name for the line, as /dev/serial/by-id gives one
  Bytes trailer;      // sent after every reply
  bool fixedReadReply = false;
  Bytes readReply;
};

constexpr const char* kUsage =
    "usage: station_simulator [options]\n"
    "Opens a pseudo-terminal and answers on it as a weather station would.\n"
    "  --silent           receive commands but never answer\n"
    "  --partial N        send only the first N bytes of each reply\n"
    "  --gap MS           wait MS milliseconds between two reply bytes\n"
    "  --hangup           on the first command, send the --partial bytes of the reply\n"
    "                     (none without it), hang up, then come back on a new line\n"
    "  --flood N          send N bytes of noise when the line opens and before the\n"
    "                     first reply; what the line cannot take is lost\n"
    "  --link PATH        keep a symbolic link at PATH to the current line\n"
    "  --trailer TEXT     send TEXT after every reply, as a chattering line would\n"
    "  --read-reply HEX   answer the read command with these bytes (e.g. 4F4B000D0A)\n"
    "  --help             show this text\n";

volatile sig_atomic_t stopRequested = 0;
void RequestStop(int) { stopRequested = 1; }

bool ParseNumber(const char* text, long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text, &end, 10);
  return errno == 0 && end != text && *end == '\0' && value >= 0;
}

bool ParseHex(const std::string& text, Bytes& bytes) {
  if (text.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    char* end = nullptr;
    const std::string pair = text.substr(i, 2);
    const long value = std::strtol(pair.c_str(), &end, 16);
    if (*end != '\0') return false;
    bytes.push_back(static_cast<std::uint8_t>(value));
  }
  return true;
}

bool ParseOptions(int argc, char* argv[], Options& options) {
  enum { Silent = 1, Partial, Gap, Hangup, Flood, Link, Trailer, ReadReply, Help };
  const option longOptions[] = {{"silent", no_argument, nullptr, Silent},
                                {"partial", required_argument, nullptr, Partial},
                                {"gap", required_argument, nullptr, Gap},
                                {"hangup", no_argument, nullptr, Hangup},
                                {"flood", required_argument, nullptr, Flood},
                                {"link", required_argument, nullptr, Link},
                                {"trailer", required_argument, nullptr, Trailer},
                                {"read-reply", required_argument, nullptr, ReadReply},
                                {"help", no_argument, nullptr, Help},
                                {nullptr, 0, nullptr, 0}};
  for (int choice; (choice = getopt_long(argc, argv, "", longOptions, nullptr)) != -1;) {
    switch (choice) {
      case Silent: options.silent = true; break;
      case Partial: if (!ParseNumber(optarg, options.partial)) return false; break;
      case Gap: if (!ParseNumber(optarg, options.gapMs)) return false; break;
      case Hangup: options.hangup = true; break;
      case Flood: if (!ParseNumber(optarg, options.flood)) return false; break;
      case Link: options.link = optarg; break;
      case Trailer: options.trailer.assign(optarg, optarg + std::strlen(optarg)); break;
      case ReadReply:
        options.fixedReadReply = true;
        if (!ParseHex(optarg, options.readReply)) return false;
        break;
      case Help: std::fputs(kUsage, stdout); std::exit(0);
      default: return false;
    }
  }
  return optind == argc;
}

std::string Hex(const Bytes& bytes) {
  std::string text;
  char pair[4];
  for (const std::uint8_t b : bytes) {
    std::snprintf(pair, sizeof pair, "%s%02X", text.empty() ? "" : " ", b);
    text += pair;
  }
  return text;
}

// The station's clock runs at the computer's pace, set off from it by the
// last set-time frame.
class StationClock {
 public:
  void Set(const orvik::simulator::StationTime& t) {
    std::tm fields{};
    fields.tm_year = t.Year - 1900;
    fields.tm_mon = t.Month - 1;
    fields.tm_mday = t.Day;
    fields.tm_hour = t.Hour;
    fields.tm_min = t.Minute;
    fields.tm_sec = t.Second;
    fields.tm_isdst = -1;
    offset_ = std::chrono::system_clock::from_time_t(std::mktime(&fields)) - std::chrono::system_clock::now();
  }

  // "HH:MM:SS DD.MM.YYYY Wd": exactly 22 characters.
  std::string Text() const {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() + offset_);
    std::tm local{};
    localtime_r(&now, &local);
    static const char* const kDays[] = {"Su", "Mo", "Tu", "We", "Th", "Fr", "Sa"};
    char text[64];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d %02d.%02d.%04d %s", local.tm_hour, local.tm_min, local.tm_sec,
                  local.tm_mday, local.tm_mon + 1, (local.tm_year + 1900) % 10000, kDays[local.tm_wday]);
    return text;
  }

 private:
  std::chrono::system_clock::duration offset_{};
};

// One pseudo-terminal: the station's end (master) and the tool's end, which
// the simulator holds open too, so that the line stays up between the
// tool's opens instead of hanging up each time the tool lets go.
struct Line {
  int master = -1;
  int held = -1;
  std::string port;
};

bool OpenLine(Line& line, const Options& options) {
  line.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (line.master < 0 || grantpt(line.master) != 0 || unlockpt(line.master) != 0) {
    std::fprintf(stderr, "station_simulator: cannot open a pseudo-terminal: %s\n", std::strerror(errno));
    return false;
  }
  line.port = ptsname(line.master);
  line.held = open(line.port.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (line.held < 0) {
    std::fprintf(stderr, "station_simulator: cannot open %s: %s\n", line.port.c_str(), std::strerror(errno));
    return false;
  }
  termios t{};
  if (tcgetattr(line.held, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(line.held, TCSANOW, &t);
  }
  std::string name = line.port;
  if (!options.link.empty()) {
    // Replace the link in one step, so that it never names nothing.
    const std::string fresh = options.link + ".new";
    unlink(fresh.c_str());
    if (symlink(line.port.c_str(), fresh.c_str()) != 0 || rename(fresh.c_str(), options.link.c_str()) != 0) {
      std::fprintf(stderr, "station_simulator: cannot link %s: %s\n", options.link.c_str(), std::strerror(errno));
      return false;
    }
    name = options.link;
  }
  std::printf("Port name: %s\n", name.c_str());
  std::fflush(stdout);
  return true;
}

void CloseLine(Line& line) {
  if (line.held >= 0) close(line.held);
  if (line.master >= 0) close(line.master);
  line = {};
}

// The station's end writes without waiting: what the tool's side cannot
// buffer is lost, as bytes are lost when a receiver overruns. A reply never
// comes near that; a flood does.
void Send(int master, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(master, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Noise as a faulty line makes it: every byte value in turn.
void SendNoise(int master, long count) {
  Bytes noise(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>(i);
  Send(master, noise.data(), noise.size());
}

Bytes Truncated(Bytes reply, const Options& options) {
  if (options.partial >= 0 && static_cast<std::size_t>(options.partial) < reply.size()) reply.resize(options.partial);
  return reply;
}

void SendReply(int master, const Bytes& reply, const Options& options) {
  if (options.gapMs == 0) {
    Send(master, reply.data(), reply.size());
  } else {
    for (std::size_t i = 0; i < reply.size(); ++i) {
      if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(options.gapMs));
      Send(master, &reply[i], 1);
    }
  }
}

void Log(const char* format, const std::string& text) {
  std::printf(format, text.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char* argv[]) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  struct sigaction stop{};
  stop.sa_handler = RequestStop;
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGTERM, &stop, nullptr);
  sigaction(SIGHUP, &stop, nullptr);

  Line line;
  if (!OpenLine(line, options)) return 1;
  SendNoise(line.master, options.flood);

  StationModel model;
  StationClock clock;
  bool firstReply = true;
  bool hungUp = false;
  while (!stopRequested) {
    pollfd p{line.master, POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) continue;
    std::uint8_t received[256];
    const ssize_t n = read(line.master, received, sizeof received);
    if (n <= 0) continue;
    const auto when = StationModel::Clock::now();
    for (ssize_t i = 0; i < n; ++i) {
      const auto command = model.Feed(received[i], when);
      if (!command) continue;

      Bytes reply;
      if (command->kind == Command::SetTime) {
        clock.Set(command->time);
        reply = {'O', 'K'};
        Log("set-time frame %s", Hex(command->bytes));
        Log(": station clock now %s\n", clock.Text());
      } else {
        const std::string text = clock.Text() + "\r\n";
        reply = options.fixedReadReply ? options.readReply : Bytes(text.begin(), text.end());
        Log("read command: reply %s\n", Hex(reply));
      }

      if (options.hangup && !hungUp) {
        if (options.partial >= 0) SendReply(line.master, Truncated(reply, options), options);
        Log("%s\n", "hanging up");
        CloseLine(line);
        hungUp = true;
        if (!OpenLine(line, options)) return 1;
        break;  // the rest of what came in went with the old line
      }
      if (options.silent) continue;
      if (firstReply) SendNoise(line.master, options.flood);
      firstReply = false;
      SendReply(line.master, Truncated(reply, options), options);
      Send(line.master, options.trailer.data(), options.trailer.size());
    }
  }
  CloseLine(line);
  if (!options.link.empty()) unlink(options.link.c_str());
  return 0;
}
