// setorvik-cli.exe on Windows: its advice in Windows' words, a name that
// another program holds, output on a real console, and Ctrl-C. The console tests give this test program a
// console of its own (wine's console host needs the X server that
// scripts/build-windows starts) and run the command line on it.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "cli/PortAdvice.h"
#include "tests/support/Cli.h"
#include "tests/support/LinuxSideWin32.h"
#include "tests/support/Simulator.h"
#include "tests/support/StationLine.h"
#include "text/WideTextWin32.h"

namespace orvik {
namespace {

using testing::Simulator;
using testing::WindowsPath;

// A port that does not open is explained with COM port names and the
// Device Manager, as a Windows user finds ports; never with Linux paths or
// groups, whatever the reason.
TEST(Cli, ItsAdviceSpeaksOfComPortsAndTheDeviceManager) {
  const struct {
    std::string port;
    std::string advice;
  } cases[] = {
      {"COM99", "no such port (the Device Manager lists the computer's COM ports under \"Ports (COM & LPT)\")"},
      {"COM3<",
       "no port has such a name (COM1, COM12, ... as the Device Manager lists them under "
       "\"Ports (COM & LPT)\", or rfc2217://HOST:PORT or socket://HOST:PORT)"},
  };
  for (const auto& c : cases) {
    const testing::ProcessResult run = testing::RunProcess({SETORVIK_CLI_PATH, "--port", c.port, "read"});
    EXPECT_EQ(run.exitStatus, 1) << c.port;
    EXPECT_EQ(run.err, testing::NotOpenedLine(c.port, c.advice));
  }
  const testing::ProcessResult help = testing::RunProcess({SETORVIK_CLI_PATH, "--help"});
  EXPECT_NE(help.out.find("COM1, COM12, ...: the Device Manager lists them"), std::string::npos) << help.out;

  std::vector<std::string> texts = {help.out};
  for (const PortAdvice* advice : {&kNameNotUtf8, &kNameOutsideCp1251, &kPortBusy, &kNoPermission, &kNotASerialPort,
                                   &kNoSuchName, &kUnknownHost, &kHostRefused, &kNoAnswer, &kNoSuchDevice})
    texts.push_back(InThisSystemsWords(*advice));
  for (const std::string& text : texts) {
    EXPECT_EQ(text.find("/dev/"), std::string::npos) << text;
    EXPECT_EQ(text.find("dialout"), std::string::npos) << text;
  }
}

// Every spelling of a COM port that Windows programs use opens it, COM10
// and above included, and a stations file counts them as one port; a
// port not there is named as typed, with one colon after it, never two.
TEST(Cli, EverySpellingOfAComPortOpensIt) {
  Simulator station;
  std::string lower = station.port();
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const std::string& spelling :
       {station.port(), station.port() + ":", lower, lower + ": ", "\\\\.\\" + station.port()}) {
    const testing::ProcessResult run = testing::Cli({"--port", spelling, "read"});
    EXPECT_EQ(run.exitStatus, 0) << spelling << ": " << run.err;
    EXPECT_NE(run.out.find(":"), std::string::npos) << spelling << ": " << run.out;
  }

  const std::string noSuchPort =
      "no such port (the Device Manager lists the computer's COM ports under \"Ports (COM & LPT)\")";
  const struct {
    std::string port;
    std::string err;
  } missing[] = {
      {"COM99", "setorvik-cli: COM99: не найден (" + noSuchPort + ")\n"},
      {"COM99:", "setorvik-cli: COM99: не найден (" + noSuchPort + ")\n"},
      {"\\\\.\\COM99", "setorvik-cli: \\\\.\\COM99: не найден (" + noSuchPort + ")\n"},
  };
  for (const auto& c : missing) {
    const testing::ProcessResult run = testing::Cli({"--port", c.port, "read"});
    EXPECT_EQ(run.exitStatus, 1) << c.port;
    EXPECT_EQ(run.err, c.err);
  }
}

// Windows refuses a COM port that another program holds; wine does not,
// so the program here holds a file without sharing, which both refuse.
TEST(Cli, ANameThatAnotherProgramHoldsIsNamedSo) {
  const std::string file = WindowsPath(testing::ScratchPath("held"));
  const HANDLE holder = CreateFileA(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  const testing::ProcessResult run = testing::Cli({"--port", file, "read"});
  CloseHandle(holder);
  DeleteFileA(file.c_str());
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, testing::NotOpenedLine(file, "another program holds the port"));
  EXPECT_EQ(run.out, "");
}

// A line that breaks before the station answered is tried again: the
// simulator hangs up on its first command and comes back on a new line
// behind the same COM port, as an adapter put back in does.
TEST(Cli, ALineThatBrokeBeforeTheStationAnsweredIsTriedAgain) {
  Simulator station({"--hangup"});
  const testing::ProcessResult run = testing::Cli({"--port", station.port(), "--retries", "3", "read"});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.err, testing::ErrLine(station.port(), "СОМ сломался") +
                         testing::ErrLine(station.port(), "trying again in 5 s (retry 1 of 3)"));
  EXPECT_TRUE(std::regex_match(run.out, std::regex(testing::kStationTimePattern + "\n"))) << run.out;
}

// A refusal that the tool has no words of its own for is told in the
// system's words (FormatMessage; wine's wording here), and not tried again.
TEST(Cli, ARefusalOfAnotherKindIsToldInTheSystemsWords) {
  const std::string name = "C:\\" + std::string(300, 'a');
  const testing::ProcessResult run = testing::RunProcess({SETORVIK_CLI_PATH, "--port", name, "--retries", "1", "read"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, testing::NotOpenedLine(name, "File name is too long"));
  EXPECT_EQ(run.out, "");
}

// This program's own console, and setorvik-cli.exe started on it.
class OnAConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    FreeConsole();
    ASSERT_TRUE(AllocConsole());
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    screen_ = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                          OPEN_EXISTING, 0, nullptr);
    DWORD mode = 0;
    ASSERT_TRUE(GetConsoleMode(screen_, &mode)) << "no console screen: is there an X server?";
    // Ctrl-C reaches every program on the console, this one too.
    SetConsoleCtrlHandler(IgnoreCtrlC, TRUE);
  }
  void TearDown() override {
    if (process_.hProcess) {
      TerminateProcess(process_.hProcess, 1);
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
    }
    SetConsoleCtrlHandler(IgnoreCtrlC, FALSE);
    CloseHandle(screen_);
    FreeConsole();
  }

  void Start(const std::vector<std::string>& arguments) {
    std::wstring commandLine = L"\"" + Utf8ToWide(WindowsPath(SETORVIK_CLI_PATH)) + L"\"";
    for (const std::string& argument : arguments) commandLine += L" " + Utf8ToWide(argument);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = screen_;
    startup.hStdError = screen_;
    ASSERT_TRUE(
        CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process_));
  }

  // Whether it ended within the wait.
  bool Ended(DWORD waitMs) { return WaitForSingleObject(process_.hProcess, waitMs) == WAIT_OBJECT_0; }

  // The first lines of the console's screen, blanks at their ends dropped.
  std::wstring Screen(int lines) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(screen_, &info);
    std::wstring text;
    for (SHORT row = 0; row < lines; ++row) {
      std::wstring line(static_cast<std::size_t>(info.dwSize.X), L' ');
      DWORD read = 0;
      ReadConsoleOutputCharacterW(screen_, line.data(), info.dwSize.X, COORD{0, row}, &read);
      line.erase(line.find_last_not_of(L' ') + 1);
      text += line + L"\n";
    }
    return text;
  }

  PROCESS_INFORMATION process_{};

 private:
  static BOOL WINAPI IgnoreCtrlC(DWORD event) { return event == CTRL_C_EVENT; }
  HANDLE screen_ = INVALID_HANDLE_VALUE;
};

TEST_F(OnAConsole, CyrillicReadsRight) {
  Simulator station({"--read-reply", "D1CECC"});
  Start({"--port", station.port(), "read"});
  ASSERT_TRUE(Ended(15000));
  Start({"--port", "COM99", "read"});
  ASSERT_TRUE(Ended(15000));
  const std::wstring shown =
      L"\u0421\u041E\u041C\n"                                                                   // СОМ
      L"setorvik-cli: COM99: \u043D\u0435 \u043D\u0430\u0439\u0434\u0435\u043D (no such port";  // не найден
  EXPECT_EQ(Screen(3).substr(0, shown.size()), shown);
}

// The default console handling ends the program on Ctrl-C, and Windows then
// closes every handle it had: the port is free at once. Closing the console
// window ends it the same way.
TEST_F(OnAConsole, CtrlCEndsItAndLetsGoOfThePort) {
  Simulator station;
  const auto start = std::chrono::steady_clock::now();
  Start({"--port", station.port(), "set"});
  // The frame goes out before the 3 s pause for the reply.
  ASSERT_EQ(station.NextLine(10000).substr(0, 14), "set-time frame");
  ASSERT_TRUE(station.LineHeldByOthers());

  ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
  ASSERT_TRUE(Ended(2000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << "ended in the pause";
  EXPECT_TRUE(station.LineFreeWithin(1000));
  EXPECT_EQ(Screen(1), L"\n") << "no reply shown";
}

// A run of many stations stops on Ctrl-C as on SIGTERM elsewhere: the set
// under way ends, its reply read, nothing more begins, each station is said
// as it stands, and the program ends with the status of one that Ctrl-C
// ended; the ports are free.
TEST_F(OnAConsole, CtrlCStopsARunOfManyStationsSayingEach) {
  Simulator first, second;
  Start({"--port", first.port(), "--port", second.port(), "set", "--verify"});
  ASSERT_EQ(first.NextLine(10000).substr(0, 14), "set-time frame");

  ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
  ASSERT_TRUE(Ended(15000));
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(process_.hProcess, &code));
  EXPECT_EQ(code, static_cast<DWORD>(STATUS_CONTROL_C_EXIT));
  const std::wstring screen = Screen(5);
  EXPECT_NE(screen.find(Utf8ToWide(first.port()) + L": OK | stopped: the run was stopped before its clock was read back"),
            std::wstring::npos)
      << WideToUtf8(screen);
  EXPECT_NE(screen.find(L" stopped, "), std::wstring::npos) << WideToUtf8(screen);
  EXPECT_FALSE(first.NextLine(500).starts_with("read command")) << "read back after the stop";
  EXPECT_TRUE(first.LineFreeWithin(1000));
  EXPECT_TRUE(second.LineFreeWithin(1000));
}

}  // namespace
}  // namespace orvik
