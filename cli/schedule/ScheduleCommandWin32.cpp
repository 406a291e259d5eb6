// The daily setting in Windows' Task Scheduler: one task per port in the
// folder \Setorvik, running setorvik-cli itself, from where it is now.

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <cstdio>
#include <optional>

#include "cli/ErrorLine.h"
#include "cli/PortAdvice.h"
#include "cli/schedule/DailyTaskWin32.h"
#include "cli/schedule/ScheduleCommand.h"
#include "cli/schedule/ScheduleMessages.h"
#include "cli/schedule/TaskSchedulerWin32.h"
#include "line/PortPathWin32.h"
#include "line/SerialLine.h"
#include "line/network/NetworkName.h"
#include "system/Console.h"
#include "text/Cp1251.h"
#include "text/VisibleText.h"
#include "text/WideTextWin32.h"

namespace orvik {

const char kScheduleSynopsis[] =
    "       setorvik-cli schedule --port NAME [--at HH:MM] [--retries N] [--log FILE]\n"
    "       setorvik-cli schedule --list\n"
    "       setorvik-cli unschedule --port NAME | --all\n";
const std::string kScheduleUsage =
    "  schedule      have the Task Scheduler set the clock every day at HH:MM (default\n"
    "                03:00, starting within the " +
    std::to_string(kDailyRandomDelay.count()) +
    " minutes after it), and as soon as\n"
    "                possible after a missed start: set --verify, with --retries " +
    std::to_string(kDailyRetries) +
    " and\n"
    "                --log %LOCALAPPDATA%\\Setorvik\\daily.log unless given; it runs as\n"
    "                this user, while this user is logged on\n"
    "  schedule --list  each port's daily setting and its next run\n"
    "  unschedule    remove the port's daily setting, or with --all every one\n";

namespace {

void Say(const std::string& text) { WriteConsoleText(ConsoleStream::Out, text + "\n"); }
void Complain(const std::string& text) { WriteConsoleText(ConsoleStream::Err, "setorvik-cli: " + text + "\n"); }

int Failed(const std::string& what, const SchedulerError& error) {
  const char* reason = kSchedulerFailed;
  if (error.failure == SchedulerFailure::Unreachable) reason = kSchedulerUnreachable;
  if (error.failure == SchedulerFailure::AccessDenied) reason = kSchedulerRefused;
  Complain(what + reason + " (" + error.systemText + ")");
  return 1;
}

std::wstring ProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) return path.substr(0, length);
    path.resize(path.size() * 2);
  }
}

// %LOCALAPPDATA%\Setorvik\daily.log of this user, who is the one the task
// runs as; "" when the system names no such folder.
std::string DailyLogPath() {
  wchar_t* folder = nullptr;
  std::string path;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder)))
    path = WideToUtf8(folder) + "\\Setorvik\\daily.log";
  CoTaskMemFree(folder);
  return path;
}

// The name that a port's task is kept and run under, checked as a run
// checks it, or nothing with the words a run would give for it. A COM port
// is COMn however it was spelt, so that one port has one task, and need
// not be plugged in now; a network name must be one, though its server
// need not answer now. Any other name must open now as a serial line, as a
// port that a driver names otherwise (\\.\Silabser0) does: NUL, CON, a file
// or /dev/ttyUSB0 never would at a run either.
std::optional<std::string> ScheduledPortName(const std::string& utf8Port, std::string& why) {
  if (IsNetworkPortName(utf8Port)) {
    if (ParseNetworkName(utf8Port)) return utf8Port;
    why = InThisSystemsWords(kNoSuchName);
    return std::nullopt;
  }
  if (!FitsCp1251(utf8Port)) {
    why = InThisSystemsWords(kNameOutsideCp1251);
    return std::nullopt;
  }
  const std::string name = Utf8ToCp1251(utf8Port);
  if (const unsigned long number = ComPortNumberOfName(name); number >= 1) return "COM" + std::to_string(number);
  if (const PortHandle port = OpenPort(name); port != InvalidPortHandle) {
    ClosePort(port);
    return utf8Port;
  }
  const PortError error = LastPortError();
  // Another program's now: a run tries again.
  if (error.Failure == PortFailure::Busy) return utf8Port;
  why = PortFailureWords(utf8Port, error);
  return std::nullopt;
}

int Schedule(TaskScheduler& scheduler, const Invocation& given) {
  std::string why;
  const std::optional<std::string> scheduled = ScheduledPortName(given.ports.front(), why);
  if (!scheduled) {
    Complain(VisibleText(PortLead(given.ports.front())) + why);
    return 2;
  }
  Invocation invocation = given;
  invocation.ports.front() = *scheduled;
  const std::string port = VisibleText(PortLead(invocation.ports.front()));
  const std::string log = DailyLogPath();
  if (log.empty()) {
    Complain(port + kNoLocalAppData);
    return 1;
  }
  // The run's words read back as the run will read them: the log it
  // writes is the last --log among them.
  Invocation run;
  std::string problem;
  if (!ParseCommandLine(DailyRunArguments(invocation, log), run, problem)) {
    Complain(problem);
    return 2;
  }
  bool randomDelayKept = true;
  SchedulerError error;
  if (!scheduler.Register(DailyTaskOf(invocation, ProgramPath(), log, Now()), randomDelayKept, error))
    return Failed(port, error);
  char at[8];
  std::snprintf(at, sizeof at, "%02d:%02d", invocation.atHour, invocation.atMinute);
  Say(port + kScheduledEveryDayAt + at + (randomDelayKept ? kScheduledWithinDelay : kScheduledWithoutDelay) +
      kScheduledHow + VisibleText(run.logFile));
  return 0;
}

int List(TaskScheduler& scheduler) {
  std::vector<ListedTask> tasks;
  SchedulerError error;
  if (!scheduler.List(tasks, error)) return Failed("", error);
  if (tasks.empty()) Say(kNothingScheduled);
  for (const ListedTask& task : tasks) Say(ListedLine(task));
  return 0;
}

int Unschedule(TaskScheduler& scheduler, const Invocation& invocation) {
  const std::string& given = invocation.ports.front();
  const std::string port = VisibleText(PortLead(given));
  // A COM port's task is kept under its COMn name.
  const unsigned long number = FitsCp1251(given) ? ComPortNumberOfName(Utf8ToCp1251(given)) : 0;
  const std::string task = number >= 1 ? "COM" + std::to_string(number) : given;
  SchedulerError error;
  if (scheduler.Remove(TaskNameOfPort(task), error)) {
    Say(port + kUnscheduled);
    return 0;
  }
  if (error.failure != SchedulerFailure::NotFound) return Failed(port, error);
  Complain(port + kNotScheduled);
  return 1;
}

int UnscheduleAll(TaskScheduler& scheduler) {
  bool removedAny = false;
  SchedulerError error;
  if (!scheduler.RemoveAll(removedAny, error)) return Failed("", error);
  Say(removedAny ? kAllUnscheduled : kNothingScheduled);
  return 0;
}

}  // namespace

std::string ListedLine(const ListedTask& task) {
  const std::optional<std::string> port = PortOfTaskName(task.name);
  std::string said;
  // The start boundary's time of day: "2026-12-24T03:00:00".
  if (task.startBoundary.size() >= 16) said = kListedDailyAt + WideToUtf8(task.startBoundary.substr(11, 5));
  if (task.nextRun) {
    char next[32];
    std::snprintf(next, sizeof next, "%04d-%02d-%02d %02d:%02d:%02d", task.nextRun->Year, task.nextRun->Month,
                  task.nextRun->Day, task.nextRun->Hour, task.nextRun->Minute, task.nextRun->Second);
    said += kListedNextRun + std::string(next);
  } else {
    said += kListedNoNextRun;
  }
  if (said.starts_with(", ")) said.erase(0, 2);  // no time of day before it
  return VisibleText(port ? *port : WideToUtf8(task.name)) + ": " + said;
}

int RunScheduleCommand(const Invocation& invocation) {
  TaskScheduler scheduler;
  SchedulerError error;
  if (!scheduler.Connect(error)) return Failed("", error);
  switch (invocation.kind) {
    case Invocation::Schedule: return Schedule(scheduler, invocation);
    case Invocation::ListSchedules: return List(scheduler);
    case Invocation::Unschedule: return Unschedule(scheduler, invocation);
    case Invocation::UnscheduleAll: return UnscheduleAll(scheduler);
    default: return 2;
  }
}

}  // namespace orvik
