#pragma once
// The daily setting of a port's clock, kept by the system's own scheduler:
// schedule, schedule --list, unschedule. Each system implements this
// header: ScheduleCommandWin32.cpp with Windows' Task Scheduler;
// ScheduleCommandPosix.cpp refuses the commands, since there the systemd
// timer of the package does the job.

#include "cli/CommandLine.h"

namespace orvik {

// The usage text's lines for these commands on this system: the synopsis
// and the description.
extern const char kScheduleSynopsis[];
extern const char kScheduleUsage[];

// Carries out a Schedule, ListSchedules, Unschedule or UnscheduleAll
// invocation, printing what it did or why it failed; returns the exit
// status (0 done, 1 the scheduler failed, 2 a usage error).
int RunScheduleCommand(const Invocation& invocation);

}  // namespace orvik
