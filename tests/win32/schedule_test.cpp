// The daily setting in the Task Scheduler, under wine: the real
// setorvik-cli.exe schedules and unschedules, and each test reads what was
// registered back through the Task Scheduler's own interface.
//
// Wine's Task Scheduler (8.0) lacks calls that Windows has:
//  - it writes no trigger and no action into a registered task, and reads
//    none back (ITaskDefinition's XML holds neither; ITriggerCollection and
//    IActionCollection give back nothing: get_Count and get_Item are
//    E_NOTIMPL). So the trigger and the action are read back from the
//    definition that setorvik-cli builds, through IDailyTrigger and
//    IExecAction, and the registered task for the rest.
//  - IDailyTrigger::put_RandomDelay and get_RandomDelay are E_NOTIMPL.
//  - IRegisteredTaskCollection (get_Count, get_Item, get__NewEnum) and
//    IRegisteredTask::get_NextRunTime are E_NOTIMPL: wine lists no task of
//    a folder, so schedule --list, and unschedule --all of a folder that
//    still holds tasks, fail there ("the Task Scheduler failed"); they are
//    shown here with no task in the folder.
//  - IPrincipal::put_LogonType and get_LogonType are E_NOTIMPL; the logon
//    type is given to RegisterTaskDefinition, which wine takes.

#include <windows.h>
#include <shellapi.h>
#include <taskschd.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <optional>

#include "cli/CommandLine.h"
#include "cli/PortAdvice.h"
#include "cli/schedule/DailyTaskWin32.h"
#include "cli/schedule/ScheduleMessages.h"
#include "cli/schedule/TaskSchedulerWin32.h"
#include "system/CommandLineWin32.h"
#include "tests/support/LinuxSideWin32.h"
#include "tests/support/Process.h"
#include "text/WideTextWin32.h"

namespace orvik {
namespace {

using Microsoft::WRL::ComPtr;

testing::ProcessResult Cli(std::vector<std::string> words) {
  words.insert(words.begin(), SETORVIK_CLI_PATH);
  return testing::RunProcess(words);
}

// A BSTR that the test gives or is given.
struct Text {
  explicit Text(std::wstring_view text = L"") : value(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  ~Text() { SysFreeString(value); }
  BSTR* out() {
    SysFreeString(value);
    value = nullptr;
    return &value;
  }
  std::wstring str() const { return value ? std::wstring(value, SysStringLen(value)) : std::wstring(); }
  BSTR value;
};

// The words of a command line, as the started program reads them.
std::vector<std::string> WordsOf(const std::wstring& commandLine) {
  int count = 0;
  LPWSTR* words = CommandLineToArgvW(commandLine.c_str(), &count);
  std::vector<std::string> result;
  for (int i = 0; i < count; ++i) result.push_back(WideToUtf8(words[i]));
  LocalFree(words);
  return result;
}

TEST(DailyTask, EachPortHasATaskNameThatGivesItBack) {
  const struct {
    std::string port;
    std::wstring name;
  } cases[] = {
      {"COM3", L"Set the clock on COM3"},
      {"\\\\.\\COM10", L"Set the clock on %5C%5C.%5CCOM10"},
      {"rfc2217://mast:2217", L"Set the clock on rfc2217%3A%2F%2Fmast%3A2217"},
      {"COM 7 \"x\"", L"Set the clock on COM 7 %22x%22"},
      {"a*b?c<d>e|f", L"Set the clock on a%2Ab%3Fc%3Cd%3Ee%7Cf"},
      {"50%", L"Set the clock on 50%25"},
      // Windows drops a dot or a blank at the end of a file name.
      {"COM3.", L"Set the clock on COM3%2E"},
      {"COM3 ", L"Set the clock on COM3%20"},
      {"tab\there", L"Set the clock on tab%09here"},
      {"\xd0\xbf\xd0\xbe\xd1\x80\xd1\x82", L"Set the clock on \u043f\u043e\u0440\u0442"},  // порт
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TaskNameOfPort(c.port), c.name) << c.port;
    EXPECT_EQ(PortOfTaskName(c.name), std::optional<std::string>(c.port)) << c.port;
  }
  // Names that TaskNameOfPort never makes belong to no port.
  for (const wchar_t* name : {L"COM3", L"Set the clock on ", L"Set the clock on %2", L"Set the clock on %zz",
                              L"Set the clock on %3a", L"Set the clock on a:b", L"Set the clock on COM3."})
    EXPECT_EQ(PortOfTaskName(name), std::nullopt) << WideToUtf8(name);
}

TEST(DailyTask, ItsCommandLineGivesBackEveryWordUnchanged) {
  const std::vector<std::vector<std::string>> cases = {
      {"plain", "--port=COM3"},
      {""},
      {"two words"},
      {"a\"quote", "\"", "\"\""},
      {"back\\slash", "\\\\.\\COM10", "trailing\\"},
      {"C:\\with blank\\", "C:\\with blank\\\\"},
      {"slashes before a quote\\\\\"", "\\\"", "\\\\"},
      {"tab\there", "line\nend"},
      {"\xd0\xbf\xd0\xbe\xd1\x80\xd1\x82 1"},
  };
  for (const auto& words : cases) {
    std::vector<std::string> expected = {"setorvik-cli.exe"};
    expected.insert(expected.end(), words.begin(), words.end());
    EXPECT_EQ(WordsOf(L"setorvik-cli.exe " + CommandLineOf(words)), expected) << WideToUtf8(CommandLineOf(words));
  }
  EXPECT_EQ(QuotedArgument(L"COM3"), L"COM3") << "a word that needs no quotes gets none";
}

// The Task Scheduler expands %NAME% in the action's arguments before the
// run splits them; every word comes back as it was all the same.
TEST(DailyTask, ItsCommandLineKeepsPercentSignsFromTheTaskSchedulersExpansion) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"ORVIK_DEFINED", L"expanded two"));
  const std::vector<std::vector<std::string>> cases = {
      {"--port", "%ProgramFiles%"},
      {"--log", "%ProgramFiles%\\x.log"},
      {"%ORVIK_DEFINED%", "%orvik_defined%"},
      {"%ORVIK_DEFINED", "ORVIK_DEFINED%"},  // a pair across two words
      {"%", "%%", "%%%", "100%"},
      {"a%b%c d", "%ORVIK_DEFINED% with blanks"},
      {"%\"%\\", "\\%\\\\%", "trailing\\%", "%\\"},
      {"", "%", ""},
  };
  for (const auto& words : cases) {
    const std::wstring line = L"setorvik-cli.exe " + CommandLineOf(words);
    std::wstring expanded(32768, L'\0');
    const DWORD length = ExpandEnvironmentStringsW(line.c_str(), expanded.data(), static_cast<DWORD>(expanded.size()));
    ASSERT_GT(length, 0u);
    expanded.resize(length - 1);
    std::vector<std::string> expected = {"setorvik-cli.exe"};
    expected.insert(expected.end(), words.begin(), words.end());
    EXPECT_EQ(WordsOf(expanded), expected) << WideToUtf8(line);
  }
  SetEnvironmentVariableW(L"ORVIK_DEFINED", nullptr);
}

TEST(ScheduleList, EachTaskIsListedByItsPortTimeAndNextRun) {
  const LocalDateTime next{2026, 12, 25, 3, 4, 10};
  const struct {
    ListedTask task;
    std::string line;
  } cases[] = {
      {{TaskNameOfPort("COM3"), L"2026-12-24T03:00:00", next}, "COM3: daily at 03:00, next run 2026-12-25 03:04:10"},
      {{TaskNameOfPort("COM3"), L"2026-12-24T23:59:00", std::nullopt}, "COM3: daily at 23:59, no next run known"},
      {{TaskNameOfPort("COM3"), L"", std::nullopt}, "COM3: no next run known"},
      {{TaskNameOfPort("COM3"), L"", next}, "COM3: next run 2026-12-25 03:04:10"},
      {{TaskNameOfPort("rfc2217://mast:2217"), L"2026-12-24T04:30:00", std::nullopt},
       "rfc2217://mast:2217: daily at 04:30, no next run known"},
      // A task put in the folder by hand is listed by its own name.
      {{L"Mine", L"2026-12-24T05:00:00", std::nullopt}, "Mine: daily at 05:00, no next run known"},
      {{TaskNameOfPort("line\nbreak"), L"2026-12-24T05:00:00", std::nullopt},
       "line\\x0abreak: daily at 05:00, no next run known"},
  };
  for (const auto& c : cases) EXPECT_EQ(ListedLine(c.task), c.line);
}

constexpr const char* kPortsOfTheTests[] = {"COM 7 \"x\"", "COM7", "COM3", "rfc2217://mast:2217"};

class Scheduler : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    ASSERT_EQ(CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&service_)), S_OK);
    VARIANT none;
    VariantInit(&none);
    ASSERT_EQ(service_->Connect(none, none, none, none), S_OK);
    ASSERT_EQ(service_->GetFolder(Text(L"\\").value, &root_), S_OK);
    ASSERT_FALSE(Folder()) << "a folder \\Setorvik left by an earlier test";
  }
  // Whatever a failed test left behind, so that the next starts afresh.
  void TearDown() override {
    if (const ComPtr<ITaskFolder> folder = Folder()) {
      for (const char* port : kPortsOfTheTests) folder->DeleteTask(Text(TaskNameOfPort(port)).value, 0);
      root_->DeleteFolder(Text(kTaskFolderName).value, 0);
    }
    root_.Reset();
    service_.Reset();
    CoUninitialize();
  }

  ComPtr<ITaskFolder> Folder() {
    ComPtr<ITaskFolder> folder;
    service_->GetFolder(Text(kTaskFolder).value, &folder);
    return folder;
  }

  // The registered task of the port, or nothing.
  ComPtr<IRegisteredTask> TaskOf(const std::string& port) {
    ComPtr<IRegisteredTask> task;
    if (const ComPtr<ITaskFolder> folder = Folder()) folder->GetTask(Text(TaskNameOfPort(port)).value, &task);
    return task;
  }

  static std::wstring DescriptionOf(IRegisteredTask* task) {
    ComPtr<ITaskDefinition> definition;
    ComPtr<IRegistrationInfo> info;
    Text description;
    if (task->get_Definition(&definition) != S_OK || definition->get_RegistrationInfo(&info) != S_OK ||
        info->get_Description(description.out()) != S_OK)
      return L"";
    return description.str();
  }

  // Start when a start was missed, on battery too, ended after an hour.
  static void ExpectTheSettingsOfADailyRun(ITaskSettings* settings) {
    VARIANT_BOOL flag = VARIANT_FALSE;
    Text limit;
    ASSERT_EQ(settings->get_StartWhenAvailable(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);
    ASSERT_EQ(settings->get_DisallowStartIfOnBatteries(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);
    ASSERT_EQ(settings->get_StopIfGoingOnBatteries(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);
    ASSERT_EQ(settings->get_ExecutionTimeLimit(limit.out()), S_OK);
    EXPECT_EQ(limit.str(), L"PT1H");
  }

  ComPtr<ITaskService> service_;
  ComPtr<ITaskFolder> root_;
};

// What setorvik-cli builds for schedule --port 'COM 7 "x"' --at 04:30
// --retries 5 --log=runs.log, read back through the interfaces the
// definition was built with: the daily trigger, the command line, the
// settings.
TEST_F(Scheduler, TheDefinitionRunsSetDailyAtItsTimeWithTheGivenOptions) {
  Invocation schedule;
  std::string problem;
  ASSERT_TRUE(ParseCommandLine(
      {"schedule", "--port", "COM 7 \"x\"", "--at", "04:30", "--retries", "5", "--log=runs.log"}, schedule, problem));
  wchar_t here[MAX_PATH];
  ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, here), 0u);
  const std::string givenLog = WideToUtf8(here) + "\\runs.log";
  const std::wstring program = L"C:\\Program Files\\Setorvik\\setorvik-cli.exe";
  const std::string log = "C:\\Users\\A B\\AppData\\Local\\Setorvik\\daily.log";
  LocalDateTime today;
  today.Year = 2026;
  today.Month = 12;
  today.Day = 24;
  const DailyTask task = DailyTaskOf(schedule, program, log, today);

  TaskScheduler scheduler;
  SchedulerError error;
  ASSERT_TRUE(scheduler.Connect(error)) << error.systemText;
  DailyTaskDefinition made;
  ASSERT_TRUE(scheduler.NewDefinition(task, made, error)) << error.systemText;

  Text start;
  short days = 0;
  ASSERT_EQ(made.trigger->get_StartBoundary(start.out()), S_OK);
  EXPECT_EQ(start.str(), L"2026-12-24T04:30:00") << "local time, no zone: 04:30 wherever the clock is";
  ASSERT_EQ(made.trigger->get_DaysInterval(&days), S_OK);
  EXPECT_EQ(days, 1);
  if (made.randomDelayKept) {
    Text delay;
    ASSERT_EQ(made.trigger->get_RandomDelay(delay.out()), S_OK);
    EXPECT_EQ(delay.str(), L"PT10M");
  }

  Text path, arguments;
  ASSERT_EQ(made.action->get_Path(path.out()), S_OK);
  ASSERT_EQ(made.action->get_Arguments(arguments.out()), S_OK);
  const std::vector<std::string> words = WordsOf(path.str() + L" " + arguments.str());
  // The given --log has its full path, since the task runs in another folder.
  EXPECT_EQ(words, (std::vector<std::string>{WideToUtf8(program), "--port", "COM 7 \"x\"", "--retries", "3", "--log",
                                             log, "set", "--verify", "--retries", "5", "--log", givenLog}));
  Invocation run;
  ASSERT_TRUE(ParseCommandLine(std::vector<std::string>(words.begin() + 1, words.end()), run, problem)) << problem;
  EXPECT_EQ(run.kind, Invocation::Run);
  EXPECT_TRUE(run.set && run.verify);
  EXPECT_EQ(run.ports, std::vector<std::string>{"COM 7 \"x\""});
  EXPECT_EQ(run.retries, 5) << "the given --retries counts over the default";
  EXPECT_EQ(run.logFile, givenLog);

  ComPtr<ITaskSettings> settings;
  ASSERT_EQ(made.definition->get_Settings(&settings), S_OK);
  ExpectTheSettingsOfADailyRun(settings.Get());
}

TEST_F(Scheduler, ScheduleRegistersTheTaskOfThePortAndUnscheduleRemovesIt) {
  const std::string port = "COM7";
  wchar_t localAppData[MAX_PATH];
  ASSERT_GT(GetEnvironmentVariableW(L"LOCALAPPDATA", localAppData, MAX_PATH), 0u);

  const testing::ProcessResult scheduled = Cli({"schedule", "--port", port, "--at", "04:30"});
  EXPECT_EQ(scheduled.exitStatus, 0) << scheduled.err;
  // Wine's Task Scheduler keeps no random delay, and the command says so
  // in place of the delay it would have promised.
  EXPECT_EQ(scheduled.out, port + ": " + kScheduledEveryDayAt + "04:30" + kScheduledWithoutDelay + kScheduledHow +
                               WideToUtf8(localAppData) + "\\Setorvik\\daily.log\n");
  EXPECT_EQ(scheduled.err, "");

  ComPtr<IRegisteredTask> task = TaskOf(port);
  ASSERT_TRUE(task) << "no task registered";
  Text path;
  ASSERT_EQ(task->get_Path(path.out()), S_OK);
  EXPECT_EQ(path.str(), L"\\Setorvik\\Set the clock on COM7");
  VARIANT_BOOL enabled = VARIANT_FALSE;
  ASSERT_EQ(task->get_Enabled(&enabled), S_OK);
  EXPECT_EQ(enabled, VARIANT_TRUE);
  EXPECT_EQ(DescriptionOf(task.Get()),
            L"Sets the clock of the weather station on COM7 every day at 04:30 (setorvik-cli).");
  ComPtr<ITaskDefinition> definition;
  ComPtr<ITaskSettings> settings;
  ASSERT_EQ(task->get_Definition(&definition), S_OK);
  ASSERT_EQ(definition->get_Settings(&settings), S_OK);
  ExpectTheSettingsOfADailyRun(settings.Get());

  // Once more for the same port: the one task is replaced.
  EXPECT_EQ(Cli({"schedule", "--port", port, "--at", "05:15"}).exitStatus, 0);
  task = TaskOf(port);
  ASSERT_TRUE(task);
  EXPECT_EQ(DescriptionOf(task.Get()),
            L"Sets the clock of the weather station on COM7 every day at 05:15 (setorvik-cli).");

  const testing::ProcessResult removed = Cli({"unschedule", "--port", port});
  EXPECT_EQ(removed.exitStatus, 0) << removed.err;
  EXPECT_EQ(removed.out, port + ": " + kUnscheduled + "\n");
  EXPECT_FALSE(TaskOf(port));
  EXPECT_FALSE(Folder()) << "the folder goes with its last task";

  const testing::ProcessResult again = Cli({"unschedule", "--port", port});
  EXPECT_EQ(again.exitStatus, 1);
  EXPECT_EQ(again.err, "setorvik-cli: " + port + ": " + kNotScheduled + "\n");
  EXPECT_EQ(again.out, "");
}

TEST_F(Scheduler, EachPortHasItsOwnTaskAndTheFolderStaysForTheOthers) {
  ASSERT_EQ(Cli({"schedule", "--port", "COM3"}).exitStatus, 0);
  ASSERT_EQ(Cli({"schedule", "--port", "rfc2217://mast:2217", "--at", "22:00"}).exitStatus, 0);
  ASSERT_TRUE(TaskOf("COM3"));
  ASSERT_TRUE(TaskOf("rfc2217://mast:2217"));
  EXPECT_EQ(DescriptionOf(TaskOf("COM3").Get()),
            L"Sets the clock of the weather station on COM3 every day at 03:00 (setorvik-cli).");

  EXPECT_EQ(Cli({"unschedule", "--port", "COM3"}).exitStatus, 0);
  EXPECT_FALSE(TaskOf("COM3"));
  EXPECT_TRUE(TaskOf("rfc2217://mast:2217")) << "the other port's task stays, and its folder";
  EXPECT_EQ(Cli({"unschedule", "--port", "rfc2217://mast:2217"}).exitStatus, 0);
  EXPECT_FALSE(Folder());
}

// A name that a run would call no port, or no serial port, makes no task;
// every spelling of one COM port makes the one task of COMn.
TEST_F(Scheduler, ScheduleChecksTheNameAsARunDoesAndKeepsOneTaskPerPort) {
  const std::string file = testing::ScratchPath("x.txt");
  testing::RunLinuxShell(": >" + testing::ShellWord(file));
  const struct {
    std::string port;
    const PortAdvice& why;
  } refused[] = {
      {"socket://", kNoSuchName},
      {"rfc2217://host:99999", kNoSuchName},
      {"NUL", kNotASerialPort},
      {"CON", kNotASerialPort},
      {"AUX", kNotASerialPort},
      {testing::WindowsPath(file), kNotASerialPort},
      {testing::WindowsPath(ORVIK_SCRATCH_DIR), kNotASerialPort},  // a folder
      {"C:\\no such folder\\x.txt", kNoSuchDevice},
      {"/dev/ttyUSB0", kNoSuchDevice},
      {"COM1COM9", kNoSuchDevice},
  };
  for (const auto& c : refused) {
    const testing::ProcessResult run = Cli({"schedule", "--port", c.port});
    EXPECT_EQ(run.exitStatus, 2) << c.port;
    EXPECT_EQ(run.err, "setorvik-cli: " + c.port + ": " + InThisSystemsWords(c.why) + "\n");
    EXPECT_EQ(run.out, "");
  }
  // Named as typed, with one colon after it.
  const testing::ProcessResult aux = Cli({"schedule", "--port", "aux:"});
  EXPECT_EQ(aux.exitStatus, 2);
  EXPECT_EQ(aux.err, "setorvik-cli: aux: " + std::string(InThisSystemsWords(kNotASerialPort)) + "\n");
  EXPECT_FALSE(Folder()) << "no task was made";

  for (const std::string spelling : {"COM3", "com3", "COM3 ", "COM3:", "\\\\.\\COM3", "\\\\?\\COM3"}) {
    const testing::ProcessResult run = Cli({"schedule", "--port", spelling});
    EXPECT_EQ(run.exitStatus, 0) << spelling << run.err;
    EXPECT_EQ(run.out.rfind("COM3: ", 0), 0u) << run.out;
    ASSERT_TRUE(TaskOf("COM3")) << spelling;
    // (Task names are found in any letter case.)
    if (_stricmp(spelling.c_str(), "COM3") != 0)
      EXPECT_FALSE(TaskOf(spelling)) << spelling << " has a task beside COM3's";
  }
  // unschedule finds the task by any spelling too.
  const testing::ProcessResult removed = Cli({"unschedule", "--port", "\\\\.\\COM3"});
  EXPECT_EQ(removed.exitStatus, 0) << removed.err;
  EXPECT_FALSE(Folder()) << "COM3's task was the only one";
}

// With no task of ours (see the top of the file for why not with some).
TEST_F(Scheduler, ListAndUnscheduleAllWithNothingScheduled) {
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"schedule", "--list"}, {"unschedule", "--all"}}) {
    const testing::ProcessResult run = Cli(words);
    EXPECT_EQ(run.exitStatus, 0) << words[0] << run.err;
    EXPECT_EQ(run.out, std::string(kNothingScheduled) + "\n");
    EXPECT_EQ(run.err, "");
  }
  // An empty folder of ours, as a task scheduled and removed by hand in
  // the Task Scheduler's window leaves it: --all removes it.
  ComPtr<ITaskFolder> made;
  VARIANT none;
  VariantInit(&none);
  ASSERT_EQ(root_->CreateFolder(Text(kTaskFolderName).value, none, &made), S_OK);
  const testing::ProcessResult all = Cli({"unschedule", "--all"});
  EXPECT_EQ(all.exitStatus, 0) << all.err;
  EXPECT_EQ(all.out, std::string(kAllUnscheduled) + "\n");
  EXPECT_FALSE(Folder());
}

}  // namespace
}  // namespace orvik
