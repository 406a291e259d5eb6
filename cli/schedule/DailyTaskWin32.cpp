/*
 * Works out everything the daily task of a port consists of, as plain values and without calling
 * the Task Scheduler. DailyTaskOf draws the parts together: TaskNameOfPort makes the name,
 * DailyRunArguments the words of a run, and CommandLineOf quotes them into one line.
 * PortOfTaskName goes the other way, from a task's name back to its port, and so must match
 * TaskNameOfPort exactly. Text is handled as UTF-8 and widened last.
 */
#include "cli/schedule/DailyTaskWin32.h"

#include <windows.h>

#include <cstdio>

#include "system/CommandLineWin32.h"
#include "text/WideTextWin32.h"

namespace orvik {

namespace {

// Both written and recognised by: with another prefix, PortOfTaskName no longer knows the tasks
// made before.
constexpr std::string_view kTaskNamePrefix = "Set the clock on ";
constexpr char kHexDigits[] = "0123456789ABCDEF";

// "%" is escaped as well, so that in a finished name it always begins an escape. Bytes from 0x80
// up pass, which leaves UTF-8 letters readable.
bool NeedsEscape(unsigned char c, bool last) {
  if (c < 0x20 || c == 0x7f) return true;
  if (std::string_view("\\/:*?\"<>|%").find(static_cast<char>(c)) != std::string_view::npos) return true;
  return last && (c == ' ' || c == '.');
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The file's full path, from the folder this program runs in.
std::string FullPath(const std::string& utf8Path) {
  const std::wstring path = Utf8ToWide(utf8Path);
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    // When the buffer is too small the call returns the size needed with the terminating null,
    // otherwise the length without it. Hence a length below the size means success, and any other
    // is the size to try next. On 0, a failure, the path stays as given.
    const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return utf8Path;
    if (length < full.size()) return WideToUtf8(full.substr(0, length));
    full.resize(length);
  }
}

// The Task Scheduler expands %NAME% in an action's arguments wherever NAME
// is a variable of the environment, and has no escape for "%". So a word
// that holds "%" has every stretch between its "%"s in quotes: the name
// that any two "%"s of the line enclose then begins with a quote, which no
// variable's name does, and the quotes go again when the line is split.
std::wstring ArgumentOf(const std::string& utf8Word) {
  const std::wstring word = Utf8ToWide(utf8Word);
  if (word.find(L'%') == std::wstring::npos) return QuotedArgument(word);
  std::wstring argument;
  std::size_t from = 0;
  // Each round quotes the stretch before one "%" and leaves the "%" itself bare; the rest follows
  // after the loop. 50%off becomes "50"%"off".
  for (std::size_t percent; (percent = word.find(L'%', from)) != std::wstring::npos; from = percent + 1)
    argument += InQuotes(std::wstring_view(word).substr(from, percent - from)) + L'%';
  return argument + InQuotes(std::wstring_view(word).substr(from));
}

}  // namespace

std::wstring TaskNameOfPort(std::string_view utf8Port) {
  std::string name(kTaskNamePrefix);
  for (std::size_t i = 0; i < utf8Port.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8Port[i]);
    // Only the very last byte counts as last: "A. " becomes "A.%20", whose dot no longer ends the
    // name. \\.\COM10 becomes %5C%5C.%5CCOM10 after the prefix.
    if (NeedsEscape(c, i + 1 == utf8Port.size())) {
      name += '%';
      name += kHexDigits[c >> 4];
      name += kHexDigits[c & 0xf];
    } else {
      name += static_cast<char>(c);
    }
  }
  return Utf8ToWide(name);
}

std::optional<std::string> PortOfTaskName(std::wstring_view name) {
  const std::string text = WideToUtf8(name);
  if (!text.starts_with(kTaskNamePrefix) || text.size() == kTaskNamePrefix.size()) return std::nullopt;
  std::string port;
  for (std::size_t i = kTaskNamePrefix.size(); i < text.size(); ++i) {
    if (text[i] != '%') {
      port += text[i];
      continue;
    }
    if (i + 2 >= text.size() || HexValue(text[i + 1]) < 0 || HexValue(text[i + 2]) < 0) return std::nullopt;
    port += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
    i += 2;
  }
  // Making the name again refuses other spellings of a port: "%41" would decode to "A", which
  // TaskNameOfPort writes unescaped. So no two names give the same port.
  if (TaskNameOfPort(port) != name) return std::nullopt;
  return port;
}

std::wstring CommandLineOf(const std::vector<std::string>& utf8Words) {
  std::wstring line;
  for (const std::string& word : utf8Words) line += (line.empty() ? L"" : L" ") + ArgumentOf(word);
  return line;
}

std::vector<std::string> DailyRunArguments(const Invocation& schedule, const std::string& utf8LogFile) {
  // The schedule must name a port, since front() of an empty list is undefined; DailyTaskOf relies
  // on this too.
  std::vector<std::string> words = {
      "--port",  schedule.ports.front(), "--retries", std::to_string(kDailyRetries), "--log", utf8LogFile, "set",
      "--verify"};
  for (std::size_t i = 0; i < schedule.setOptions.size(); ++i) {
    const std::string& word = schedule.setOptions[i];
    words.push_back(word);
    // Taking the value here with ++i keeps a file that is itself called "--log" from being read as
    // a further option. A "--log" at the very end is passed on alone.
    if (word == "--log" && i + 1 < schedule.setOptions.size()) words.push_back(FullPath(schedule.setOptions[++i]));
  }
  return words;
}

DailyTask DailyTaskOf(const Invocation& schedule, const std::wstring& program, const std::string& utf8LogFile,
                      const LocalDateTime& today) {
  char at[8];
  std::snprintf(at, sizeof at, "%02d:%02d", schedule.atHour, schedule.atMinute);
  char start[32];
  // Hour 3, minute 0 on 24 December 2026 give "2026-12-24T03:00:00". The date is today's even when
  // that time has already passed.
  std::snprintf(start, sizeof start, "%04d-%02d-%02dT%s:00", today.Year, today.Month, today.Day, at);
  DailyTask task;
  task.name = TaskNameOfPort(schedule.ports.front());
  task.description = Utf8ToWide("Sets the clock of the weather station on " + schedule.ports.front() +
                                " every day at " + at + " (setorvik-cli).");
  task.startBoundary = Utf8ToWide(start);
  // Plain quotes are enough, as a Windows file name cannot contain one.
  task.program = program.find(L' ') == std::wstring::npos ? program : L"\"" + program + L"\"";
  task.arguments = CommandLineOf(DailyRunArguments(schedule, utf8LogFile));
  return task;
}

}  // namespace orvik
