// The daily setting in Windows' Task Scheduler: one task per port in the
// folder \Setorvik, running setorvik-cli itself, from where it is now.

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <cstdio>

#include "cli/DailyTaskWin32.h"
#include "cli/ScheduleCommand.h"
#include "cli/ScheduleMessages.h"
#include "cli/TaskSchedulerWin32.h"
#include "cli/VisibleText.h"
#include "system/Console.h"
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

int Schedule(TaskScheduler& scheduler, const Invocation& invocation) {
  const std::string port = VisibleText(invocation.ports.front()) + ": ";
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
  Say(port + kScheduledEveryDayAt + at + kScheduledHow + VisibleText(run.logFile));
  if (!randomDelayKept) Complain(kNoRandomDelay);
  return 0;
}

std::string ListedLine(const ListedTask& task) {
  const std::optional<std::string> port = PortOfTaskName(task.name);
  std::string line = VisibleText(port ? *port : WideToUtf8(task.name)) + ": ";
  // The start boundary's time of day: "2026-12-24T03:00:00".
  if (task.startBoundary.size() >= 16) line += kListedDailyAt + WideToUtf8(task.startBoundary.substr(11, 5));
  if (!task.nextRun) return line + kListedNoNextRun;
  char next[32];
  std::snprintf(next, sizeof next, "%04d-%02d-%02d %02d:%02d:%02d", task.nextRun->Year, task.nextRun->Month,
                task.nextRun->Day, task.nextRun->Hour, task.nextRun->Minute, task.nextRun->Second);
  return line + kListedNextRun + next;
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
  const std::string port = VisibleText(invocation.ports.front()) + ": ";
  SchedulerError error;
  if (scheduler.Remove(TaskNameOfPort(invocation.ports.front()), error)) {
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
