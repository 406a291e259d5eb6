#pragma once
// The texts of the daily setting's commands, on every system: what
// schedule and unschedule print, and their failures. The program and its
// tests use these one copies.

#include <string>

#include "cli/schedule/ScheduleCommand.h"

namespace orvik {

// Linux: the commands are a usage error that points to the systemd timer.
inline constexpr char kScheduleOnLinux[] =
    "schedule and unschedule keep a task in Windows' Task Scheduler; on Linux the systemd timer sets "
    "the clock daily: systemctl enable --now setorvik-set@$(systemd-escape --path PORT).timer";

// Windows, after "PORT: ".
inline constexpr char kScheduledEveryDayAt[] = "the clock is set every day at ";
// Then one of the two, as the Task Scheduler keeps a random delay or not
// (wine's keeps none), and the rest.
inline const std::string kScheduledWithinDelay =
    ", within the " + std::to_string(kDailyRandomDelay.count()) + " minutes after it";
inline constexpr char kScheduledWithoutDelay[] =
    " (this Task Scheduler keeps no random delay: each run starts at that time)";
inline constexpr char kScheduledHow[] = ", and as soon as possible after a missed start; each run is logged to ";
inline constexpr char kNoLocalAppData[] = "the system names no folder for this user's local application data";
inline constexpr char kUnscheduled[] = "the daily setting is removed";
inline constexpr char kNotScheduled[] = "no daily setting is scheduled for this port";

// Windows, schedule --list and unschedule --all.
inline constexpr char kNothingScheduled[] = "no daily setting is scheduled";
inline constexpr char kListedDailyAt[] = "daily at ";
inline constexpr char kListedNextRun[] = ", next run ";
inline constexpr char kListedNoNextRun[] = ", no next run known";
inline constexpr char kAllUnscheduled[] = "every daily setting is removed";

// Windows, why the Task Scheduler did not do it (after "setorvik-cli: ").
inline constexpr char kSchedulerUnreachable[] = "the Task Scheduler cannot be reached";
inline constexpr char kSchedulerRefused[] = "the Task Scheduler refused it: access denied";
inline constexpr char kSchedulerFailed[] = "the Task Scheduler failed";

}  // namespace orvik
