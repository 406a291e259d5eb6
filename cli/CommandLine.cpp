#include "cli/CommandLine.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "cli/ReplyFormat.h"
#include "cli/ScheduleCommand.h"
#include "line/PortPath.h"

namespace orvik {

// clang-format off
const std::string kUsage =
    std::string(
        "usage: setorvik-cli --port NAME [OPTION...] set [--verify] [--max-drift SECONDS]\n"
        "       setorvik-cli --port NAME [OPTION...] read\n"
        "       setorvik-cli --port NAME --port NAME... | --ports-file FILE [OPTION...] set|read\n"
        "       setorvik-cli check --ports-file FILE [OPTION...] [set|read]\n") +
    kScheduleSynopsis + "Sets or reads the clock of the weather station on the serial port NAME\n(" +
    kPortNameExamples +
    ").\n"
    "Options may come before or after the action.\n"
    "\n"
    "  set           send the date and time so that the station receives the frame\n"
    "                as the second it names begins; print the station's reply\n"
    "  set --verify  then read the station's time back and print it\n"
    "  read          print the station's time\n"
    "  check         say what a run of set (or read) would do with each line of\n"
    "                FILE, checking each name, and touch no station\n"
    "  --zone ZONE   the time zone the station keeps:\n"
    "                " +
    kZoneNameExamples +
    ";\n"
    "                default: the computer's local time\n"
    "  --reply-format PATTERN\n"
    "                how the station writes its time in its reply, such as\n"
    "                '%H:%M:%S %d.%m.%Y %*': fields %H %M %S %d %m %y %Y, %* skips a\n"
    "                word, %% is %, any other character itself; read and\n"
    "                set --verify then print the station's drift from the computer\n"
    "  --max-drift SECONDS\n"
    "                with set and --reply-format: read first, and set only when the\n"
    "                station has drifted by more than SECONDS\n"
    "  --precise     with --reply-format: measure the drift to a few milliseconds\n"
    "                with a run of read commands (read, set --verify, --max-drift)\n"
    "  --no-align    with set: send at once, the seconds truncated\n"
    "  --require-synced\n"
    "                with set: refuse unless the system says its clock is synchronised\n"
    "  --retries N   when the port cannot be opened for a reason that may pass, or\n"
    "                the station does not answer, try again up to N times,\n"
    "                5 seconds apart (default 0)\n"
    "  --port NAME given more than once, --ports-file FILE\n"
    "                serve every station named at once, each on its own: one line\n"
    "                each on standard output, prefixed by its name, in the order\n"
    "                named, then a summary (\"12 set, 1 failed\"). FILE names a port a\n"
    "                line; --zone, --reply-format and --max-drift after it are that\n"
    "                station's own; # begins a comment\n"
    "  --json        one JSON object per station and line on standard output instead\n"
    "  --metrics-file PATH\n"
    "                after the run, write each station's outcome to PATH in the text\n"
    "                format of Prometheus, for the node exporter's textfile collector\n"
    "  --log FILE    append one line per run to FILE: the time, the port, and the\n"
    "                reply or the failure (FILE is kept under 1 MiB)\n" +
    kScheduleUsage +
    "  --help        show this text\n"
    "  --version     show the version\n"
    "\n"
    "Replies go to standard output, failures to standard error.\n"
    "Exit status: 0 done, 1 the port or the station failed, 2 a usage error.\n";
// clang-format on

namespace {

// "--name VALUE" or "--name=VALUE" at args[i]; advances i past the value.
bool TakeValue(const std::vector<std::string>& args, std::size_t& i, std::string_view name, std::string& value,
               bool& found) {
  const std::string_view word = args[i];
  found = false;
  if (word == name) {
    found = true;
    if (i + 1 >= args.size()) return false;
    value = args[++i];
    return true;
  }
  if (word.size() > name.size() && word.substr(0, name.size()) == name && word[name.size()] == '=') {
    found = true;
    value = std::string(word.substr(name.size() + 1));
    return true;
  }
  return true;
}

bool ParseRetries(const std::string& text, int& retries) {
  if (text.empty() || text.size() > 4) return false;
  retries = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    retries = retries * 10 + (c - '0');
  }
  return true;
}

// A number of seconds, not negative, with a decimal point as the only
// separator whatever the locale.
bool ParseSeconds(const std::string& text, double& seconds) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, seconds, std::chars_format::fixed);
  return error == std::errc{} && stop == end && std::isfinite(seconds) && seconds >= 0;
}

// "HH:MM" on the 24-hour clock, 00:00 to 23:59.
bool ParseTimeOfDay(const std::string& text, int& hour, int& minute) {
  const auto digit = [&](std::size_t i) { return text[i] >= '0' && text[i] <= '9'; };
  if (text.size() != 5 || text[2] != ':' || !digit(0) || !digit(1) || !digit(3) || !digit(4)) return false;
  hour = (text[0] - '0') * 10 + (text[1] - '0');
  minute = (text[3] - '0') * 10 + (text[4] - '0');
  return hour < 24 && minute < 60;
}

// The words of a schedule or unschedule command less the command word and
// --port and --at with their values: for schedule, the options of set, as
// typed and in their order.
std::vector<std::string> OtherWords(const std::vector<std::string>& args) {
  std::vector<std::string> options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view word = args[i];
    if (word == "schedule" || word == "unschedule") continue;
    if (word == "--port" || word == "--at") {
      ++i;
      continue;
    }
    if (word.starts_with("--port=") || word.starts_with("--at=")) continue;
    options.push_back(args[i]);
  }
  return options;
}

}  // namespace

bool TakeStationOption(const std::vector<std::string>& args, std::size_t& i, Invocation& invocation, bool& taken,
                       std::string& problem) {
  const auto refuse = [&](const std::string& reason) {
    problem = reason;
    return false;
  };
  std::string value;
  bool found = false;
  taken = true;
  if (!TakeValue(args, i, "--zone", value, found)) return refuse("--zone needs a time zone's name");
  if (found) {
    std::optional<TimeZone> zone = TimeZone::Named(value);
    if (!zone) return refuse("--zone: this system knows no time zone named \"" + value + "\"");
    invocation.zone = *zone;
    return true;
  }
  if (!TakeValue(args, i, "--reply-format", value, found)) return refuse("--reply-format needs a pattern");
  if (found) {
    if (const auto why = ReplyFormatProblem(value)) return refuse("--reply-format: " + *why);
    invocation.replyFormat = value;
    return true;
  }
  if (!TakeValue(args, i, "--max-drift", value, found)) return refuse("--max-drift needs a number of seconds");
  if (found) {
    double seconds = 0;
    if (!ParseSeconds(value, seconds)) return refuse("--max-drift takes a number of seconds such as 2 or 0.5");
    invocation.maxDrift = seconds;
    return true;
  }
  taken = false;
  return true;
}

bool ParseCommandLine(const std::vector<std::string>& args, Invocation& invocation, std::string& problem) {
  const auto refuse = [&](const std::string& reason) {
    problem = reason;
    return false;
  };
  invocation = {};
  bool portGiven = false;
  std::string action;
  std::string command;  // schedule or unschedule
  bool atGiven = false, list = false, all = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view word = args[i];
    if (word == "--help" || word == "-h") {
      invocation.kind = Invocation::Help;
      return true;
    }
    if (word == "--version") {
      invocation.kind = Invocation::Version;
      return true;
    }
    std::string value;
    bool found = false;
    if (!TakeValue(args, i, "--port", value, found)) return refuse("--port needs a port name");
    if (found) {
      if (invocation.ports.empty()) invocation.port = value;
      invocation.ports.push_back(value);
      portGiven = true;
      continue;
    }
    if (!TakeValue(args, i, "--ports-file", value, found) || (found && value.empty()))
      return refuse("--ports-file needs a file name");
    if (found) {
      invocation.portsFile = value;
      continue;
    }
    if (!TakeValue(args, i, "--metrics-file", value, found) || (found && value.empty()))
      return refuse("--metrics-file needs a file name");
    if (found) {
      invocation.metricsFile = value;
      continue;
    }
    if (!TakeValue(args, i, "--log", value, found) || (found && value.empty()))
      return refuse("--log needs a file name");
    if (found) {
      invocation.logFile = value;
      continue;
    }
    if (!TakeValue(args, i, "--retries", value, found)) return refuse("--retries needs a number");
    if (found) {
      if (!ParseRetries(value, invocation.retries)) return refuse("--retries takes a number from 0 to 9999");
      continue;
    }
    bool taken = false;
    if (!TakeStationOption(args, i, invocation, taken, problem)) return false;
    if (taken) continue;
    if (!TakeValue(args, i, "--at", value, found)) return refuse("--at needs a time of day, HH:MM");
    if (found) {
      if (!ParseTimeOfDay(value, invocation.atHour, invocation.atMinute))
        return refuse("--at takes a time of day from 00:00 to 23:59");
      atGiven = true;
      continue;
    }
    if (word == "--json") {
      invocation.json = true;
    } else if (word == "--verify") {
      invocation.verify = true;
    } else if (word == "--precise") {
      invocation.precise = true;
    } else if (word == "--no-align") {
      invocation.align = false;
    } else if (word == "--require-synced") {
      invocation.requireSynced = true;
    } else if (word == "check") {
      invocation.kind = Invocation::Check;
    } else if (word == "set" || word == "read") {
      if (!action.empty()) return refuse("give one action: set or read");
      action = word;
    } else if (word == "schedule" || word == "unschedule") {
      if (!command.empty()) return refuse("give one command: schedule or unschedule");
      command = word;
    } else if (word == "--list") {
      list = true;
    } else if (word == "--all") {
      all = true;
    } else {
      return refuse("unknown argument: " + std::string(word));
    }
  }
  // With a stations file each station may give its own format; the list
  // checks every station then (StationList.cpp).
  if (invocation.maxDrift && !invocation.replyFormat && invocation.portsFile.empty())
    return refuse("--max-drift needs --reply-format, to read the station's time");
  if (invocation.precise && !invocation.replyFormat && invocation.portsFile.empty())
    return refuse("--precise needs --reply-format, to read the station's time");
  if (command == "schedule") {
    if (!action.empty()) return refuse("schedule runs set --verify itself: give only the options of set");
    if (all) return refuse("--all goes with unschedule");
    if (list) {
      if (portGiven || atGiven || OtherWords(args).size() != 1) return refuse("schedule --list takes nothing more");
      invocation.kind = Invocation::ListSchedules;
      return true;
    }
    if (!portGiven || invocation.port.empty()) return refuse("--port NAME is required");
    if (ServesManyStations(invocation)) return refuse("schedule takes one --port NAME");
    if (invocation.json || !invocation.metricsFile.empty())
      return refuse("--json and --metrics-file go with set and read");
    invocation.kind = Invocation::Schedule;
    invocation.setOptions = OtherWords(args);
    return true;
  }
  if (command == "unschedule") {
    if (atGiven || all == portGiven || OtherWords(args).size() != (all ? 1u : 0u))
      return refuse("unschedule takes --port NAME or --all, nothing more");
    if (all) {
      invocation.kind = Invocation::UnscheduleAll;
      return true;
    }
    if (invocation.port.empty()) return refuse("--port NAME is required");
    if (ServesManyStations(invocation)) return refuse("unschedule takes one --port NAME");
    invocation.kind = Invocation::Unschedule;
    return true;
  }
  if (atGiven || list || all) return refuse("--at and --list go with schedule, --all with unschedule");
  if (invocation.portsFile.empty() && !portGiven) return refuse("--port NAME or --ports-file FILE is required");
  for (const std::string& port : invocation.ports)
    if (port.empty()) return refuse("--port NAME is required");
  if (action.empty() && invocation.kind == Invocation::Check) action = "set";  // what the fleet's run does
  if (action.empty()) return refuse("give an action: set or read");
  invocation.set = action == "set";
  if (!invocation.set) {
    if (invocation.verify) return refuse("--verify goes with set");
    if (invocation.maxDrift) return refuse("--max-drift goes with set");
    if (!invocation.align) return refuse("--no-align goes with set");
    if (invocation.requireSynced) return refuse("--require-synced goes with set");
  } else if (invocation.precise && !invocation.verify && !invocation.maxDrift) {
    return refuse("--precise goes with read, set --verify or set --max-drift");
  }
  return true;
}

}  // namespace orvik
