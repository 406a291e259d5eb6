#pragma once
// Windows only: what the daily task of a port holds, worked out before the
// Task Scheduler sees it: the task's name, its first start and the command
// line of every run. One task per port, in the task folder \Setorvik.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/schedule/ScheduleCommand.h"
#include "system/LocalClock.h"

namespace orvik {

inline constexpr wchar_t kTaskFolder[] = L"\\Setorvik";
inline constexpr wchar_t kTaskFolderName[] = L"Setorvik";
// kDailyRandomDelay (ScheduleCommand.h) as the Task Scheduler writes a span.
inline const std::wstring kRandomDelay = L"PT" + std::to_wstring(kDailyRandomDelay.count()) + L"M";
// A run that hangs is ended after this, so that it never holds the port
// into the next day's run.
inline constexpr wchar_t kRunTimeLimit[] = L"PT1H";

struct DailyTask {
  std::wstring name;           // in kTaskFolder
  std::wstring description;    // what the Task Scheduler's window shows of it
  std::wstring startBoundary;  // the first start, local time: "2026-12-24T03:00:00"
  std::wstring program;        // setorvik-cli.exe's full path, quoted when it holds a blank
  std::wstring arguments;      // the run's words quoted as CommandLineToArgvW reads them
};

// The name of a port's task: "Set the clock on " and the port, with every
// character that a file name may not hold (Task Scheduler keeps each task
// in a file of its name), "%" itself, and a blank or dot at the end written
// as %XX of its UTF-8 bytes. "COM3" alone would name the device COM3.
std::wstring TaskNameOfPort(std::string_view utf8Port);

// The port (UTF-8) a task name was made for, or nothing when the name is
// not one that TaskNameOfPort makes.
std::optional<std::string> PortOfTaskName(std::wstring_view name);

// The words (UTF-8) as one command line for a task's action, each quoted
// as QuotedArgument quotes it and a word holding "%" so that the Task
// Scheduler's expansion of %NAME% leaves it alone: the Task Scheduler's
// ExpandEnvironmentStringsW and then CommandLineToArgvW give back every
// word unchanged.
std::wstring CommandLineOf(const std::vector<std::string>& utf8Words);

// The words of each daily run: set with its read-back, retried, logged to
// logFile, then the options of set given to schedule, so that a given
// --retries or --log counts over the defaults (the last of an option does).
// A --log FILE given gets its full path from the folder schedule runs in:
// the task runs in another (System32).
std::vector<std::string> DailyRunArguments(const Invocation& schedule, const std::string& utf8LogFile);

// The whole task of a schedule invocation, starting today at its time.
DailyTask DailyTaskOf(const Invocation& schedule, const std::wstring& program, const std::string& utf8LogFile,
                      const LocalDateTime& today);

}  // namespace orvik
