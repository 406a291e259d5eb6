#pragma once
// The command line of setorvik-cli. Options may stand before or after the
// action word.

#include <optional>
#include <string>
#include <vector>

#include "system/TimeZone.h"

namespace orvik {

struct Invocation {
  // Run: one exchange. Schedule, ListSchedules, Unschedule, UnscheduleAll:
  // the daily setting of a port's clock, kept by the system's scheduler.
  enum Kind { Run, Help, Version, Schedule, ListSchedules, Unschedule, UnscheduleAll } kind = Run;
  std::string port;  // as typed: UTF-8
  bool set = false;  // the set-time exchange; otherwise the read-time exchange
  bool verify = false;
  int retries = 0;
  // The frame sent at the start of the second it names; otherwise at once,
  // the seconds truncated, as the window sends it.
  bool align = true;
  bool requireSynced = false;              // refuse to set by a clock not known to be synchronised
  TimeZone zone = TimeZone::Local();       // the zone the station keeps
  std::optional<std::string> replyFormat;  // how the station writes its time (ReplyFormat.h)
  std::optional<double> maxDrift;          // seconds: set only when drifted by more
  std::string logFile;  // --log FILE (UTF-8): each run's outcome appended to it, RunLog.h
  // Schedule: the time of day of the daily run (--at HH:MM, local time),
  // and the options of set given for it, as typed, checked as set checks
  // them and handed on to every run.
  int atHour = 3;
  int atMinute = 0;
  std::vector<std::string> setOptions;
};

extern const std::string kUsage;

// Reads the arguments after the program's name (UTF-8); on a usage error
// returns false with the reason. A zone name is looked up here, so that one
// the system does not know is a usage error.
bool ParseCommandLine(const std::vector<std::string>& args, Invocation& invocation, std::string& problem);

}  // namespace orvik
