#include "cli/CommandLine.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "cli/FleetTimer.h"
#include "cli/StationRun.h"
#include "cli/schedule/ScheduleCommand.h"
#include "keeping/ReplyFormat.h"
#include "line/PortPath.h"

namespace orvik {

namespace {

// The actions an option goes with, as bits. kRunOnly: an option of what a
// run leaves behind (its JSON, its metrics, its log), which check, touching
// no station, has none of. kStatus: one that status takes, which reads what
// the runs left.
enum Action : unsigned { kSet = 1, kRead = 2, kSchedule = 4, kUnschedule = 8, kRunOnly = 16, kStatus = 32 };

// What an option given with its value does to the invocation, or to a
// station's own options: nothing returned when it took the value, the
// reason when it refused it.
using Setter = std::optional<std::string> (*)(Invocation& invocation, const std::string& value);
using StationSetter = std::optional<std::string> (*)(StationOptions& station, const std::string& value);

// One option of the command line. Every reading of the words (the parse,
// a station's own options in a stations file, what schedule hands on to
// the daily run) and the usage come from the one table below.
struct OptionRow {
  std::string_view name;               // "--zone"
  char shortName;                      // 'h' for -h, 0 for none
  std::string_view valueName;          // "ZONE"; empty for an option without a value
  std::string_view missingValue;       // the reason when the value is missing
  unsigned goesWith;                   // Action bits
  std::string help;                    // the usage's lines, '\n' between them; empty: described elsewhere
  Setter set = nullptr;                // for an option of the run
  StationSetter setStation = nullptr;  // for one that a station of a list may give for itself
};

std::optional<std::string> Refusal(std::string_view reason) { return std::string(reason); }

// The setter of an option without a value: it turns one of the run's
// switches to `to`.
template <bool Invocation::*which, bool to = true>
std::optional<std::string> Switch(Invocation& invocation, const std::string&) {
  invocation.*which = to;
  return std::nullopt;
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

// "HH:MM" on the 24-hour clock, 00:00 to 23:59, two digits each; or why not.
std::optional<std::string> ParseTimeOfDay(const std::string& text, int& hour, int& minute) {
  const auto digit = [&](std::size_t i) { return text[i] >= '0' && text[i] <= '9'; };
  if (text.size() != 5 || text[2] != ':' || !digit(0) || !digit(1) || !digit(3) || !digit(4))
    return Refusal("--at takes the time as HH:MM, two digits each (03:00, not 3:00)");
  hour = (text[0] - '0') * 10 + (text[1] - '0');
  minute = (text[3] - '0') * 10 + (text[4] - '0');
  if (hour >= 24 || minute >= 60) return Refusal("--at takes a time of day from 00:00 to 23:59");
  return std::nullopt;
}

std::optional<std::string> FileName(std::string& into, const std::string& value, std::string_view missing) {
  if (value.empty()) return Refusal(missing);
  into = value;
  return std::nullopt;
}

constexpr std::string_view kNeedsPort = "--port NAME is required";

// A server's address for --prometheus: http:// or https://, a host, and a
// path at most (the prefix the server may be served under); the query is
// this program's to add.
std::optional<std::string> ServerAddress(std::string& into, const std::string& value) {
  const auto lower = [](std::string text) {
    for (char& c : text) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return text;
  };
  const std::size_t mark = value.find("://");
  const std::string scheme = mark == std::string::npos ? "" : lower(value.substr(0, mark));
  if (scheme != "http" && scheme != "https")
    return Refusal("--prometheus takes the server's address, http://HOST:PORT or https://HOST:PORT");
  const std::string rest = value.substr(mark + 3);
  if (rest.empty() || rest.front() == '/' || rest.front() == ':')
    return Refusal("--prometheus: the address names no host");
  for (const char c : rest)
    if (static_cast<unsigned char>(c) <= ' ' || c == '\x7f' || c == '?' || c == '#')
      return Refusal("--prometheus takes the server's address alone, without a query, a fragment or blanks");
  into = value;
  return std::nullopt;
}

// Where status looks without --metrics-file, in the usage's words.
std::string StatusDefaultWords() {
  const std::optional<std::string> fleet = FleetMetricsFile();
  return fleet ? "                PATH is the fleet's, " + *fleet + ", by default\n"
               : "                --metrics-file names it\n";
}

const std::vector<OptionRow>& Options() {
  static const std::vector<OptionRow> rows = {
      {"--port", 0, "NAME", "--port needs a port name", kSet | kRead | kSchedule | kUnschedule,
       std::string("the serial port:\n") + kPortNameExamples +
           ";\n"
           "given more than once, each station named is served at once",
       [](Invocation& invocation, const std::string& value) {
         if (value.empty()) return Refusal(kNeedsPort);
         invocation.ports.push_back(value);
         return std::optional<std::string>();
       }},
      {"--ports-file", 0, "FILE", "--ports-file needs a file name", kSet | kRead,
       "serve every station FILE names, a port a line, each on its own: one\n"
       "line each on standard output, prefixed by its name, in the order\n"
       "named, then a summary (\"12 set, 1 failed\"); --zone, --reply-format\n"
       "and --max-drift after a name are that station's own; # begins a comment",
       [](Invocation& invocation, const std::string& value) {
         return FileName(invocation.portsFile, value, "--ports-file needs a file name");
       }},
      {"--verify", 0, "", "", kSet | kSchedule, "with set: then read the station's time back and print it",
       Switch<&Invocation::verify>},
      {"--zone", 0, "ZONE", "--zone needs a time zone's name", kSet | kRead | kSchedule,
       std::string("the time zone the station keeps:\n") + kZoneNameExamples +
           ";\n"
           "default: the computer's local time",
       nullptr,
       [](StationOptions& station, const std::string& value) {
         std::optional<TimeZone> zone = TimeZone::Named(value);
         if (!zone) return Refusal("--zone: this system knows no time zone named \"" + value + "\"");
         station.zone = *zone;
         return std::optional<std::string>();
       }},
      {"--reply-format", 0, "PATTERN", "--reply-format needs a pattern", kSet | kRead | kSchedule,
       "how the station writes its time in its reply, such as\n"
       "'%H:%M:%S %d.%m.%Y %*': fields %H %M %S %d %m %y %Y, %* skips a\n"
       "word, %% is %, any other character itself; read and\n"
       "set --verify then print the station's drift from the computer",
       nullptr,
       [](StationOptions& station, const std::string& value) {
         if (const auto why = ReplyFormatProblem(value)) return Refusal("--reply-format: " + *why);
         station.replyFormat = value;
         return std::optional<std::string>();
       }},
      {"--max-drift", 0, "SECONDS", "--max-drift needs a number of seconds", kSet | kSchedule,
       "with set and --reply-format: read first, and set only when the\n"
       "station has drifted by more than SECONDS",
       nullptr,
       [](StationOptions& station, const std::string& value) {
         double seconds = 0;
         if (!ParseSeconds(value, seconds)) return Refusal("--max-drift takes a number of seconds such as 2 or 0.5");
         station.maxDrift = std::chrono::duration<double>(seconds);
         return std::optional<std::string>();
       }},
      {"--precise", 0, "", "", kSet | kRead | kSchedule,
       "with --reply-format: measure the drift to a few milliseconds\n"
       "with a run of read commands (read, set --verify, --max-drift)",
       Switch<&Invocation::precise>},
      {"--no-align", 0, "", "", kSet | kSchedule, "with set: send at once, the seconds truncated",
       Switch<&Invocation::align, false>},
      {"--require-synced", 0, "", "", kSet | kSchedule,
       "with set: refuse unless the system says its clock is synchronised", Switch<&Invocation::requireSynced>},
      {"--retries", 0, "N", "--retries needs a number", kSet | kRead | kSchedule,
       "when the port cannot be opened for a reason that may pass,\n"
       "the station does not answer, or the line breaks before it\n"
       "answered, try again up to N times,\n" +
           std::to_string(kRetryWait.count()) + " seconds apart (default 0)",
       [](Invocation& invocation, const std::string& value) {
         if (!ParseRetries(value, invocation.retries)) return Refusal("--retries takes a number from 0 to 9999");
         return std::optional<std::string>();
       }},
      {"--json", 0, "", "", kSet | kRead | kRunOnly | kStatus,
       "one JSON object per station and line on standard output instead;\n"
       "with status, one object holding them all",
       Switch<&Invocation::json>},
      {"--metrics-file", 0, "PATH", "--metrics-file needs a file name", kSet | kRead | kRunOnly | kStatus,
       "after the run, write each station's outcome to PATH in the text\n"
       "format of Prometheus, for the node exporter's textfile collector,\n"
       "and keep each station's state and precise readings beside it\n"
       "(PATH with the extension .state); with status, the state to show",
       [](Invocation& invocation, const std::string& value) {
         return FileName(invocation.metricsFile, value, "--metrics-file needs a file name");
       }},
      {"--prometheus", 0, "URL", "--prometheus needs the server's address", kStatus,
       "with status: every station of every site, from the series their\n"
       "metrics files left in the Prometheus server at URL\n"
       "(http://HOST:9090), each with its site",
       [](Invocation& invocation, const std::string& value) { return ServerAddress(invocation.prometheus, value); }},
      {"--log", 0, "FILE", "--log needs a file name", kSet | kRead | kSchedule | kRunOnly,
       "append one line per run to FILE: the time, the port, and the\n"
       "reply or the failure (FILE is kept under 1 MiB)",
       [](Invocation& invocation, const std::string& value) {
         return FileName(invocation.logFile, value, "--log needs a file name");
       }},
      // Described with the commands they go with, in kScheduleUsage.
      {"--at", 0, "HH:MM", "--at needs a time of day, HH:MM", kSchedule, "",
       [](Invocation& invocation, const std::string& value) {
         return ParseTimeOfDay(value, invocation.atHour, invocation.atMinute);
       }},
      {"--list", 0, "", "", kSchedule, "",
       [](Invocation& invocation, const std::string&) {
         invocation.kind = Invocation::ListSchedules;
         return std::optional<std::string>();
       }},
      {"--all", 0, "", "", kUnschedule, "",
       [](Invocation& invocation, const std::string&) {
         invocation.kind = Invocation::UnscheduleAll;
         return std::optional<std::string>();
       }},
      // Each of these stands for the whole run; the parse handles them itself.
      {"--help", 'h', "", "", 0, "show this text", nullptr},
      {"--version", 0, "", "", 0, "show the version", nullptr},
  };
  return rows;
}

// The actions of a row in words, for "--x goes with ...": the run's
// actions when it has any, since schedule runs set itself.
std::string ActionWords(unsigned actions) {
  if (actions == kStatus) return "status";
  if ((actions & kStatus) && (actions & kSet) && (actions & kRead)) return "set, read and status";
  if (actions & (kSet | kRead))
    return (actions & kSet) && (actions & kRead) ? "set and read" : actions & kSet ? "set" : "read";
  return actions & kSchedule ? "schedule" : "unschedule";
}

// One option found at args[i]: its row and its value. `i` moves past the
// value when it is the next word.
struct Found {
  const OptionRow* row = nullptr;
  std::string value;
};

// The row of args[i], "--name", "--name=VALUE" or "-h"; nothing when the word
// names no option; the reason when its value is missing or is given to an
// option without one.
std::optional<std::string> Take(const std::vector<std::string>& args, std::size_t& i, Found& found) {
  const std::string_view word = args[i];
  found = {};
  for (const OptionRow& row : Options()) {
    const bool whole =
        word == row.name || (row.shortName && word.size() == 2 && word[0] == '-' && word[1] == row.shortName);
    const bool joined = word.size() > row.name.size() && word.starts_with(row.name) && word[row.name.size()] == '=';
    if (!whole && !joined) continue;
    found.row = &row;
    if (row.valueName.empty()) {
      if (joined) return Refusal(std::string(row.name) + " takes no value");
      return std::nullopt;
    }
    if (joined) {
      found.value = std::string(word.substr(row.name.size() + 1));
    } else {
      if (i + 1 >= args.size()) return Refusal(row.missingValue);
      found.value = args[++i];
    }
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::string Usage() {
  std::string text =
      "usage: setorvik-cli --port NAME [OPTION...] set [--verify] [--max-drift SECONDS]\n"
      "       setorvik-cli --port NAME [OPTION...] read\n"
      "       setorvik-cli --port NAME --port NAME... | --ports-file FILE [OPTION...] set|read\n"
      "       setorvik-cli check --ports-file FILE [OPTION...] [set|read]\n"
      "       setorvik-cli status [--metrics-file PATH | --prometheus URL] [--json]\n";
  text += std::string(kScheduleSynopsis) +
          "Sets or reads the clock of the weather station on the serial port NAME.\n"
          "Options may come before or after the action; -- ends the options.\n"
          "\n"
          "  set           send the date and time so that the station receives the frame\n"
          "                as the second it names begins; print the station's reply\n"
          "  read          print the station's time\n"
          "  check         say what a run of set (or read) would do with each line of\n"
          "                FILE, checking each name, and touch no station\n"
          "  status        show each station as the runs left it (last outcome, set,\n"
          "                offset, rate) from the state beside PATH, touching no station;\n" +
          StatusDefaultWords();
  constexpr std::size_t kHelpColumn = 16;
  const std::string indent(kHelpColumn, ' ');
  for (const OptionRow& row : Options()) {
    if (row.help.empty()) continue;
    std::string head = "  ";
    if (row.shortName) head += std::string("-") + row.shortName + ", ";
    head += std::string(row.name);
    if (!row.valueName.empty()) head += " " + std::string(row.valueName);
    text += head.size() + 2 <= kHelpColumn ? head + std::string(kHelpColumn - head.size(), ' ') : head + "\n" + indent;
    // A line break in the help, and the spaces after it, become the column's indent.
    for (std::size_t at = 0; at < row.help.size(); ++at) {
      if (row.help[at] != '\n') {
        text += row.help[at];
        continue;
      }
      text += "\n" + indent;
      while (at + 1 < row.help.size() && row.help[at + 1] == ' ') ++at;
    }
    text += "\n";
    if (row.name == "--log") text += kScheduleUsage;
  }
  text +=
      "\n"
      "Replies go to standard output, failures to standard error.\n"
      "Exit status: 0 done, 1 the port or the station failed, 2 a usage error.\n";
  return text;
}

bool TakeStationOption(const std::vector<std::string>& args, std::size_t& i, StationOptions& station, bool& taken,
                       std::string& problem) {
  Found found;
  std::size_t next = i;
  const std::optional<std::string> refused = Take(args, next, found);
  taken = found.row && found.row->setStation;
  if (!taken) return true;
  i = next;
  if (refused) {
    problem = *refused;
    return false;
  }
  if (const std::optional<std::string> why = found.row->setStation(station, found.value)) {
    problem = *why;
    return false;
  }
  return true;
}

bool ParseCommandLine(const std::vector<std::string>& args, Invocation& invocation, std::string& problem) {
  const auto refuse = [&](const std::string& reason) {
    problem = reason;
    return false;
  };
  invocation = {};
  std::string action;   // set or read
  std::string command;  // schedule or unschedule
  bool check = false;
  bool status = false;
  std::vector<Found> given;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (!optionsEnded && word == "--") {
      optionsEnded = true;
      continue;
    }
    if (!optionsEnded && word.starts_with("-")) {
      Found found;
      if (const std::optional<std::string> refused = Take(args, i, found)) return refuse(*refused);
      if (!found.row) return refuse("unknown argument: " + word);
      if (found.row->name == "--help") {
        invocation.kind = Invocation::Help;
        return true;
      }
      if (found.row->name == "--version") {
        if (args.size() != 1) return refuse("--version takes nothing more");
        invocation.kind = Invocation::Version;
        return true;
      }
      given.push_back(std::move(found));
      continue;
    }
    if (word == "set" || word == "read") {
      if (!action.empty()) return refuse("give one action: set or read");
      action = word;
    } else if (word == "check") {
      check = true;
    } else if (word == "status") {
      status = true;
    } else if (word == "schedule" || word == "unschedule") {
      if (!command.empty()) return refuse("give one command: schedule or unschedule");
      command = word;
    } else {
      return refuse("unknown argument: " + word);
    }
  }
  if (check && !command.empty()) return refuse("check reads a stations file: it goes with set or read, not " + command);
  if (status && (check || !command.empty() || !action.empty()))
    return refuse("status shows what the runs left: it goes with no other action or command");
  if (status) {
    for (const Found& option : given) {
      if (!(option.row->goesWith & kStatus))
        return refuse(std::string(option.row->name) + " goes with " + ActionWords(option.row->goesWith) +
                      "; status takes --metrics-file PATH or --prometheus URL, and --json");
      if (const std::optional<std::string> why = option.row->set(invocation, option.value)) return refuse(*why);
    }
    if (!invocation.prometheus.empty() && !invocation.metricsFile.empty())
      return refuse("status shows the state beside --metrics-file PATH or the series of --prometheus URL, not both");
    invocation.kind = Invocation::Status;
    return true;
  }
  if (command == "schedule" && !action.empty())
    return refuse("schedule runs set --verify itself: give only the options of set");
  const unsigned doing = command == "schedule"     ? kSchedule
                         : command == "unschedule" ? kUnschedule
                         : action == "read"        ? kRead
                                                   : kSet;
  bool portGiven = false;
  for (const Found& option : given) {
    if (check && (option.row->goesWith & kRunOnly))
      return refuse(std::string(option.row->name) + " goes with a run of set or read, not with check");
    if (!(option.row->goesWith & doing)) {
      if (doing == kUnschedule) return refuse("unschedule takes --port NAME or --all, nothing more");
      return refuse(std::string(option.row->name) + " goes with " + ActionWords(option.row->goesWith));
    }
    const std::optional<std::string> why = option.row->set
                                               ? option.row->set(invocation, option.value)
                                               : option.row->setStation(invocation.eachStation, option.value);
    if (why) return refuse(*why);
    portGiven = portGiven || option.row->name == "--port";
    // What schedule hands on to every daily run: the options of set, as
    // given, each as the option's name and then its value.
    if (doing == kSchedule && (option.row->goesWith & kSet) && option.row->name != "--port") {
      invocation.setOptions.emplace_back(option.row->name);
      if (!option.row->valueName.empty()) invocation.setOptions.push_back(option.value);
    }
  }
  // With a stations file each station may give its own format; the list
  // checks every station then (StationList.cpp).
  if (invocation.eachStation.maxDrift && !invocation.eachStation.replyFormat && invocation.portsFile.empty())
    return refuse("--max-drift needs --reply-format, to read the station's time");
  if (invocation.precise && !invocation.eachStation.replyFormat && invocation.portsFile.empty())
    return refuse("--precise needs --reply-format, to read the station's time");
  if (doing == kSchedule) {
    if (invocation.kind == Invocation::ListSchedules) {
      if (given.size() != 1) return refuse("schedule --list takes nothing more");
      return true;
    }
    if (!portGiven) return refuse(std::string(kNeedsPort));
    if (ServesManyStations(invocation)) return refuse("schedule takes one --port NAME");
    invocation.kind = Invocation::Schedule;
    return true;
  }
  if (doing == kUnschedule) {
    const bool all = invocation.kind == Invocation::UnscheduleAll;
    if (all == portGiven || given.size() != 1) return refuse("unschedule takes --port NAME or --all, nothing more");
    if (all) return true;
    invocation.kind = Invocation::Unschedule;
    return true;
  }
  if (check && invocation.portsFile.empty()) return refuse("check reads the stations of --ports-file FILE");
  if (invocation.portsFile.empty() && !portGiven) return refuse("--port NAME or --ports-file FILE is required");
  if (check) {
    invocation.kind = Invocation::Check;
    if (action.empty()) action = "set";  // what the fleet's run does
  }
  if (action.empty()) return refuse("give an action: set or read");
  invocation.set = action == "set";
  // With a stations file each station may give its own --max-drift; the
  // list judges each then.
  if (invocation.set && invocation.precise && !invocation.verify && !invocation.eachStation.maxDrift &&
      invocation.portsFile.empty())
    return refuse("--precise goes with read, set --verify or set --max-drift");
  return true;
}

}  // namespace orvik
