#pragma once
// The command line of setorvik-cli. Options may stand before or after the
// action word.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "system/TimeZone.h"

namespace orvik {

// What one station of a run has of its own: its port, and the options that
// a line of a stations file may give it (StationList.h).
struct StationOptions {
  std::string port;                                       // as typed: UTF-8
  TimeZone zone = TimeZone::Local();                      // the zone the station keeps
  std::optional<std::string> replyFormat;                 // how the station writes its time (ReplyFormat.h)
  std::optional<std::chrono::duration<double>> maxDrift;  // set only when drifted by more
};

// The run's options, for every station it serves.
struct Invocation {
  // Run: one exchange. Check: the stations file read and its names looked
  // for, no station touched (StationsCheck.h). Status: the state the runs
  // left beside --metrics-file shown, no station touched (StatusCommand.h).
  // Schedule, ListSchedules,
  // Unschedule, UnscheduleAll: the daily setting of a port's clock, kept by
  // the system's scheduler.
  enum Kind { Run, Check, Status, Help, Version, Schedule, ListSchedules, Unschedule, UnscheduleAll } kind = Run;
  // Every --port, as typed (UTF-8) and in their order, and --ports-file
  // FILE: with more than one --port or a file, one run serves all the
  // stations at once (StationList.h). Schedule and Unschedule name one.
  std::vector<std::string> ports;
  std::string portsFile;
  // --zone, --reply-format and --max-drift as the command line gives them
  // to every station; its port is empty.
  StationOptions eachStation;
  bool set = false;  // the set-time exchange; otherwise the read-time exchange
  bool verify = false;
  int retries = 0;
  // The frame sent at the start of the second it names; otherwise at once,
  // the seconds truncated, as the window sends it.
  bool align = true;
  bool requireSynced = false;  // refuse to set by a clock not known to be synchronised
  bool precise = false;        // --precise: the drift to milliseconds by many reads (PreciseDrift.h)
  bool json = false;           // --json: one JSON object per station on standard output (StationJson.h)
  std::string metricsFile;     // --metrics-file PATH (UTF-8): StationMetrics.h
  std::string logFile;         // --log FILE (UTF-8): each run's outcome appended to it, RunLog.h
  std::string prometheus;      // status --prometheus URL: the server whose series are shown, PrometheusStatus.h
  // Schedule: the time of day of the daily run (--at HH:MM, local time),
  // and the options of set given for it, checked as set checks them and
  // handed on to every run: each option's name, then its value if it has one.
  int atHour = 3;
  int atMinute = 0;
  std::vector<std::string> setOptions;
};

// What follows the reason of a usage error on standard error.
inline constexpr char kTryHelp[] = "Try 'setorvik-cli --help' for more information.";

// The usage text, from the table of options (CommandLine.cpp).
std::string Usage();

// Whether the run serves the stations of a list rather than one port.
inline bool ServesManyStations(const Invocation& invocation) {
  return invocation.ports.size() > 1 || !invocation.portsFile.empty();
}

// The options that one station of a list may have of its own: --zone,
// --reply-format and --max-drift, with their values, at args[i]. When the
// word there is one of them, takes it and its value into the station's
// options, advances i past the value and sets `taken`; false with the
// reason when the value is missing or wrong.
bool TakeStationOption(const std::vector<std::string>& args, std::size_t& i, StationOptions& station, bool& taken,
                       std::string& problem);

// Reads the arguments after the program's name (UTF-8); on a usage error
// returns false with the reason. Options are "--name VALUE", "--name=VALUE"
// or a flag, before or after the action; "--" ends them. A zone name is looked up here, so that one
// the system does not know is a usage error.
bool ParseCommandLine(const std::vector<std::string>& args, Invocation& invocation, std::string& problem);

}  // namespace orvik
