#pragma once
// The daily setting of a port's clock, kept by the system's own scheduler:
// schedule, schedule --list, unschedule. Each system implements this
// header: ScheduleCommandWin32.cpp with Windows' Task Scheduler;
// ScheduleCommandPosix.cpp refuses the commands, since there the systemd
// timer of the package does the job.

#include <chrono>
#include <string>

#include "cli/CommandLine.h"

namespace orvik {

// Each daily run starts at a random moment within this span after its time,
// as the systemd timer does, so that many stations do not all call at once.
inline constexpr std::chrono::minutes kDailyRandomDelay{10};
// The retries of every daily run, unless the options of set given say otherwise.
inline constexpr int kDailyRetries = 3;

// The usage text's lines for these commands on this system: the synopsis
// and the description.
extern const char kScheduleSynopsis[];
extern const std::string kScheduleUsage;

// Carries out a Schedule, ListSchedules, Unschedule or UnscheduleAll
// invocation, printing what it did or why it failed; returns the exit
// status (0 done, 1 the scheduler failed, 2 a usage error).
int RunScheduleCommand(const Invocation& invocation);

}  // namespace orvik
