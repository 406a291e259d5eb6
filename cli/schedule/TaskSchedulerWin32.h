#pragma once
// Windows only: the daily tasks in the Task Scheduler's folder \Setorvik,
// through the Task Scheduler's own COM interface (ITaskService). Failures
// come back as a kind with the system's text beside it; the words a person
// reads are made by the command (ScheduleCommandWin32.cpp).

#include <windows.h>
#include <taskschd.h>
#include <wrl/client.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/schedule/DailyTaskWin32.h"
#include "system/LocalClock.h"

namespace orvik {

enum class SchedulerFailure {
  Unreachable,   // no Task Scheduler service to talk to
  AccessDenied,  // the service refused this user
  NotFound,      // no such task (or no folder of ours)
  Other,
};

struct SchedulerError {
  SchedulerFailure failure = SchedulerFailure::Other;
  std::string systemText;  // the system's words for it and its code, UTF-8
};

struct ListedTask {
  std::wstring name;
  std::wstring startBoundary;            // of its daily trigger; "" when it has none
  std::optional<LocalDateTime> nextRun;  // none when the Task Scheduler knows of none
};

// The line that schedule --list prints for a task: its port, its time of
// day and its next run, "COM3: daily at 03:00, next run 2026-12-25 03:04:10"
// (made by the command, ScheduleCommandWin32.cpp).
std::string ListedLine(const ListedTask& task);

// A task's definition as made for a DailyTask, with the trigger and the
// action that were put in it, which the caller may look at: a definition's
// collections do not give them back on every Task Scheduler (wine's do not).
struct DailyTaskDefinition {
  Microsoft::WRL::ComPtr<ITaskDefinition> definition;
  Microsoft::WRL::ComPtr<IDailyTrigger> trigger;
  Microsoft::WRL::ComPtr<IExecAction> action;
  bool randomDelayKept = true;  // false where the Task Scheduler keeps none (wine)
};

// This computer's Task Scheduler. It initializes COM on the calling thread
// for its lifetime; use it on that thread only.
class TaskScheduler {
 public:
  TaskScheduler();
  ~TaskScheduler();
  TaskScheduler(const TaskScheduler&) = delete;
  TaskScheduler& operator=(const TaskScheduler&) = delete;

  bool Connect(SchedulerError& error);

  bool NewDefinition(const DailyTask& task, DailyTaskDefinition& made, SchedulerError& error);

  // Registers the task in \Setorvik (made when missing), replacing a task
  // of the same name, to run as the user who registers it, with no stored
  // password: it runs while that user is logged on.
  bool Register(const DailyTask& task, bool& randomDelayKept, SchedulerError& error);

  // Removes the task; the folder goes with its last task. NotFound when
  // there is no such task.
  bool Remove(const std::wstring& name, SchedulerError& error);

  // The tasks in \Setorvik; none when there is no such folder.
  bool List(std::vector<ListedTask>& tasks, SchedulerError& error);

  // Removes every task in \Setorvik and the folder; removedAny tells
  // whether there was a folder to remove.
  bool RemoveAll(bool& removedAny, SchedulerError& error);

  // The folder \Setorvik, or nothing (NotFound) when there is none.
  bool OurFolder(Microsoft::WRL::ComPtr<ITaskFolder>& folder, SchedulerError& error);

 private:
  bool comInitialized_ = false;
  Microsoft::WRL::ComPtr<ITaskService> service_;
};

}  // namespace orvik
