// The Windows serial line on COM ports that wine maps to the station
// simulator's pseudo-terminal on Linux; each port of the pool is two-digit,
// so every open here goes through the device namespace. The contract that
// every system keeps is serial_line_test.cpp.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "line/SerialLine.h"
#include "tests/support/LinuxSideWin32.h"
#include "tests/support/Simulator.h"
#include "tests/support/StationLine.h"
#include "text/WideTextWin32.h"

namespace orvik {
namespace {

using namespace std::chrono_literals;

using testing::LinuxCommandOutput;
using testing::MsSince;
using testing::ScratchPath;
using testing::Simulator;
using testing::StationTimeouts;
using testing::WindowsPath;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A file of the scratch folder, by its Windows name; it goes with the object.
class ScratchFile {
 public:
  explicit ScratchFile(const char* stem) : linux_(ScratchPath(stem)), windows_(WindowsPath(linux_)) {
    const HANDLE file = CreateFileA(windows_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
  ~ScratchFile() { DeleteFileA(windows_.c_str()); }
  const std::string& name() const { return windows_; }
  std::string content() const { return testing::ReadLinuxFile(linux_); }

 private:
  std::string linux_, windows_;
};

class OpenLine : public ::testing::Test {
 protected:
  void Open(const std::vector<std::string>& options = {}) {
    station = std::make_unique<Simulator>(options);
    handle = OpenPort(station->port());
    ASSERT_NE(handle, InvalidPortHandle) << LastPortError();
    ASSERT_TRUE(SetPortTimeouts(handle, StationTimeouts()));
  }
  void TearDown() override { ClosePort(handle); }

  std::unique_ptr<Simulator> station;
  PortHandle handle = InvalidPortHandle;
};

TEST(OpenPort, NamesOfNoSerialLineAreRefusedAsTheirKinds) {
  // A plain file, a folder, NUL and a missing port are every system's
  // (serial_line_test.cpp).
  const struct {
    std::string name;
    PortFailure failure;
  } cases[] = {
      {"COM", PortFailure::NotFound},     {"", PortFailure::NotFound},
      {"COM?", PortFailure::BadName},     {std::string("COM10\0", 6), PortFailure::BadName},
      {"CON", PortFailure::NotATerminal},  // the console, which this program has not
      // The DOS name that the system may give a COM port (wine opens a
      // serial line by it): one port under two names, so refused.
      {"AUX", PortFailure::NotATerminal},
      {"aux:", PortFailure::NotATerminal},
      {"\\\\.\\AUX", PortFailure::NotATerminal},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OpenPort(c.name), InvalidPortHandle) << c.name;
    EXPECT_EQ(LastPortError().Failure, c.failure) << c.name;
  }
}

// Windows refuses a COM port that another program holds with
// ERROR_ACCESS_DENIED; wine does not refuse a second open of a COM port at
// all. A file held without sharing is refused the same way on both, and
// shows that the refusal is reported as a port held by another program.
TEST(OpenPort, ANameHeldWithoutSharingIsBusy) {
  const ScratchFile file("held");
  const HANDLE holder = CreateFileA(file.name().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  EXPECT_EQ(OpenPort(file.name()), InvalidPortHandle);
  EXPECT_EQ(LastPortError().Failure, PortFailure::Busy);
  EXPECT_EQ(LastPortError().SystemError, ERROR_SHARING_VIOLATION);
  CloseHandle(holder);
}

TEST_F(OpenLine, The9600_8N1ModeTextIsAppliedAndReadsBack) {
  Open();
  PortSettings settings;
  ASSERT_TRUE(GetPortSettings(handle, settings));
  ASSERT_TRUE(BuildPortSettings(station->port() + ": baud=9600 parity=N data=8 stop=1", settings));
  ASSERT_TRUE(SetPortSettings(handle, settings));

  PortSettings readBack;
  ASSERT_TRUE(GetPortSettings(handle, readBack));
  EXPECT_EQ(readBack, settings);
  EXPECT_EQ(readBack.BaudRate, 9600u);

  // The terminal itself, as Linux sees it.
  const std::string line = LinuxCommandOutput("stty -a -F " + testing::ShellWord(station->linuxLink()));
  EXPECT_NE(line.find("speed 9600 baud"), std::string::npos) << line;
  for (const char* flag : {"cs8", "-parenb", "-cstopb", "-crtscts", "-ixon", "-ixoff", "-icanon", "-echo"})
    EXPECT_TRUE(std::regex_search(line, std::regex(std::string("(^|\\s)") + flag + "($|[\\s;])")))
        << flag << " in " << line;
}

TEST_F(OpenLine, TheFrameBytesReachTheStationAsTheyAre) {
  Open();
  const std::uint8_t frame[8] = {0x44, 0x19, 0x03, 0x07, 0x0E, 0x05, 0x09, 0x05};
  std::uint32_t written = 0;
  ASSERT_TRUE(WritePort(handle, frame, sizeof frame, written));
  EXPECT_EQ(written, 8u);
  EXPECT_EQ(station->NextLine(3000).substr(0, 38), "set-time frame 44 19 03 07 0E 05 09 05");
  char reply[2] = {};
  std::uint32_t received = 0;
  ASSERT_TRUE(ReadPort(handle, reply, 2, received));
  EXPECT_EQ(std::string(reply, received), "OK");
}

}  // namespace
}  // namespace orvik
