#include "tools/station_simulator/SimulatorOptions.h"

#include <getopt.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orvik::simulator {

const char* const kUsage =
    "usage: setorvik-station-simulator [options]\n"
    "Opens a pseudo-terminal and answers on it as a weather station would. Its clock\n"
    "starts at each set-time frame's second when the frame's last byte would be\n"
    "complete on a 9600-baud line; it logs how far off the frame was, in ms.\n"
    "It prints the port name first (\"Port name: /dev/pts/3\"), then its log.\n"
    "  --silent           receive commands but never answer\n"
    "  --partial N        send only the first N bytes of each reply\n"
    "  --gap MS           wait MS milliseconds between two reply bytes\n"
    "  --delay MS         wait MS milliseconds before the first byte of a reply\n"
    "  --delay-jitter MS  get round to each read command a further 0 to MS milliseconds\n"
    "                     late, at random, and read the clock then, as a station busy\n"
    "                     with other work would; its reply follows after --delay\n"
    "  --hangup           on the first command, send the --partial bytes of the reply\n"
    "                     (none without it), hang up, then come back on a new line\n"
    "  --flood N          send N bytes of noise when the line opens and before the\n"
    "                     first reply; what the line cannot take is lost\n"
    "  --link PATH        keep a symbolic link at PATH to the current line; with\n"
    "                     --count N above 1, one for each station: PATH-1 ... PATH-N\n"
    "  --trailer TEXT     send TEXT after every reply, as a chattering line would\n"
    "  --read-reply HEX   answer the read command with these bytes (e.g. 4F4B000D0A)\n"
    "  --log-bytes        log every byte received, in hex, whether it makes a command or not\n"
    "  --drift SECONDS    start the station's clock SECONDS off the computer's local time\n"
    "                     (a decimal, such as -2.4: negative is behind)\n"
    "  --rate PPM         the station's clock gains PPM parts per million on the computer's\n"
    "                     (a decimal; negative loses: -23 loses about 2 s a day)\n"
    "  --take-delay MS    a set-time frame takes effect MS milliseconds (a decimal)\n"
    "                     after its last byte, as a station busy with its frame would\n"
    "  --count N          serve N stations from this one process, each on a\n"
    "                     pseudo-terminal of its own with a clock, a set state and\n"
    "                     a line timing of its own; every other option applies to\n"
    "                     each, and a hang-up is each station's own. The N port\n"
    "                     names come first, one a line; with N above 1 each log\n"
    "                     line starts with its station's port name and \": \", the\n"
    "                     name printed first even after the station hangs up\n"
    "  --help             show this text\n"
    "  --version          show the version\n";

namespace {

bool ParseNumber(const char* text, long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text, &end, 10);
  return errno == 0 && end != text && *end == '\0' && value >= 0;
}

// A decimal number of seconds, sign allowed, read the same whatever the
// locale; no more than about 30 years either way.
bool ParseSeconds(const char* text, std::chrono::nanoseconds& value) {
  const char* start = *text == '+' ? text + 1 : text;
  if (*start == '+' || (start != text && *start == '-')) return false;
  const char* end = start + std::strlen(start);
  double seconds = 0;
  const auto [stop, error] = std::from_chars(start, end, seconds, std::chars_format::fixed);
  if (error != std::errc() || stop != end || start == end || !(std::fabs(seconds) <= 1e9)) return false;
  value = std::chrono::nanoseconds(std::llround(seconds * 1e9));
  return true;
}

// A decimal with an optional sign, read the same whatever the locale,
// within [least, most].
bool ParseDecimal(const char* text, double least, double most, double& value) {
  const char* start = *text == '+' ? text + 1 : text;
  if (start != text && *start == '-') return false;
  const char* end = start + std::strlen(start);
  const auto [stop, error] = std::from_chars(start, end, value, std::chars_format::fixed);
  return error == std::errc() && stop == end && start != end && value >= least && value <= most;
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

}  // namespace

bool ParseOptions(int argc, char* argv[], Options& options) {
  enum {
    Silent = 1,
    Partial,
    Gap,
    Delay,
    DelayJitter,
    Hangup,
    Flood,
    Link,
    Trailer,
    ReadReply,
    LogBytes,
    Drift,
    Rate,
    TakeDelay,
    Count,
    Help,
    Version
  };
  // One option a line, as the usage lists them.
  // clang-format off
  const option longOptions[] = {
      {"silent", no_argument, nullptr, Silent},
      {"partial", required_argument, nullptr, Partial},
      {"gap", required_argument, nullptr, Gap},
      {"delay", required_argument, nullptr, Delay},
      {"delay-jitter", required_argument, nullptr, DelayJitter},
      {"hangup", no_argument, nullptr, Hangup},
      {"flood", required_argument, nullptr, Flood},
      {"link", required_argument, nullptr, Link},
      {"trailer", required_argument, nullptr, Trailer},
      {"read-reply", required_argument, nullptr, ReadReply},
      {"log-bytes", no_argument, nullptr, LogBytes},
      {"drift", required_argument, nullptr, Drift},
      {"rate", required_argument, nullptr, Rate},
      {"take-delay", required_argument, nullptr, TakeDelay},
      {"count", required_argument, nullptr, Count},
      {"help", no_argument, nullptr, Help},
      {"version", no_argument, nullptr, Version},
      {nullptr, 0, nullptr, 0},
  };
  // clang-format on
  for (int choice; (choice = getopt_long(argc, argv, "", longOptions, nullptr)) != -1;) {
    switch (choice) {
      case Silent: options.silent = true; break;
      case Partial:
        if (!ParseNumber(optarg, options.partial)) return false;
        break;
      case Gap:
        if (!ParseNumber(optarg, options.gapMs)) return false;
        break;
      case Delay:
        if (!ParseNumber(optarg, options.delayMs)) return false;
        break;
      case DelayJitter:
        if (!ParseNumber(optarg, options.delayJitterMs)) return false;
        break;
      case Hangup: options.hangup = true; break;
      case Flood:
        if (!ParseNumber(optarg, options.flood)) return false;
        break;
      case Link: options.link = optarg; break;
      case Trailer: options.trailer.assign(optarg, optarg + std::strlen(optarg)); break;
      case ReadReply:
        options.fixedReadReply = true;
        if (!ParseHex(optarg, options.readReply)) return false;
        break;
      case LogBytes: options.logBytes = true; break;
      case Drift:
        if (!ParseSeconds(optarg, options.drift)) return false;
        break;
      case Rate:
        // A clock off by more than a tenth is no clock.
        if (!ParseDecimal(optarg, -1e5, 1e5, options.ratePpm)) return false;
        break;
      case TakeDelay: {
        double ms = 0;
        if (!ParseDecimal(optarg, 0, 60'000, ms)) return false;
        options.takeDelay = std::chrono::microseconds(std::llround(ms * 1000));
        break;
      }
      case Count:
        if (!ParseNumber(optarg, options.count) || options.count == 0) return false;
        break;
      case Help: std::fputs(kUsage, stdout); std::exit(0);
      case Version: std::puts("setorvik-station-simulator " SETORVIK_VERSION); std::exit(0);
      default: return false;
    }
  }
  return optind == argc;
}

}  // namespace orvik::simulator
