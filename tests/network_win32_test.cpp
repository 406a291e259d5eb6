// Network stations from Windows: the same network line on Winsock, through
// a real ser2net on the Linux side (127.0.0.1 only) in front of the
// station simulator, through both exchanges.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <stdexcept>

#include "line/SerialLine.h"
#include "station/OpenComPort.h"
#include "station/SharedState.h"
#include "station/StationExchange.h"
#include "tests/support/ExpectedTexts.h"
#include "tests/support/LinuxSideWin32.h"
#include "tests/support/PollUntil.h"
#include "tests/support/RecordingDisplay.h"
#include "tests/support/Simulator.h"
#include "tests/support/StationLine.h"

namespace orvik {
namespace {

using testing::kShortPause;
using testing::kStationTime;
using testing::kNotFound;
using testing::ReadLinuxFile;
using testing::RecordingDisplay;
using testing::RunLinuxShell;
using testing::ScratchPath;
using testing::ShellWord;
using testing::Simulator;
using testing::WindowsPath;

// A TCP port of the loopback that nothing listens on now, as the system
// hands one out.
int FreeLoopbackPort() {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  const SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int size = sizeof address;
  if (probe == INVALID_SOCKET || bind(probe, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    throw std::runtime_error("no free port on the loopback");
  closesocket(probe);
  return ntohs(address.sin_port);
}

// ser2net serving the device both ways, started and stopped through the
// Linux shell: RFC 2217 on one port, raw TCP on another.
class Ser2netOnLinux {
 public:
  explicit Ser2netOnLinux(const std::string& device) : folder_(ScratchPath("ser2net")) {
    rfc2217Port = FreeLoopbackPort();
    do rawPort = FreeLoopbackPort();
    while (rawPort == rfc2217Port);
    RunLinuxShell("mkdir -p " + ShellWord(folder_));
    const std::string configuration = folder_ + "/ser2net.yaml";
    std::ofstream(WindowsPath(configuration)) << "connection: &rfc2217\n"
                                              << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << rfc2217Port << "\n"
                                              << "  connector: serialdev," << device << ",9600n81,local\n"
                                              << "  options:\n    mdns: false\n"
                                              << "connection: &raw\n"
                                              << "  accepter: tcp,127.0.0.1," << rawPort << "\n"
                                              << "  connector: serialdev," << device << ",9600n81,local\n"
                                              << "  options:\n    mdns: false\n";
    // -n: in the foreground of its shell; -u: no UUCP lock files.
    const std::string pidFile = folder_ + "/ser2net.pid";
    RunLinuxShell("exec setsid /usr/sbin/ser2net -n -u -c " + ShellWord(configuration) + " >" +
                  ShellWord(folder_ + "/ser2net.log") + " 2>&1 </dev/null & echo $! >" + ShellWord(pidFile));
    pid_ = ReadLinuxFile(pidFile);
    while (!pid_.empty() && pid_.back() == '\n') pid_.pop_back();
    const std::string listening = "ss -ltnH 'sport = :" + std::to_string(rfc2217Port) + "' | grep -q . && ss -ltnH 'sport = :" +
                                  std::to_string(rawPort) + "' | grep -q .";
    if (!testing::PollUntil(10000, [&] { return RunLinuxShell(listening) == 0; }, 20))
      throw std::runtime_error("ser2net did not start: " + ReadLinuxFile(folder_ + "/ser2net.log"));
  }
  ~Ser2netOnLinux() {
    if (!pid_.empty()) RunLinuxShell("kill " + pid_ + "; while kill -0 " + pid_ + " 2>/dev/null; do sleep 0.01; done");
  }

  int rfc2217Port = 0;
  int rawPort = 0;

 private:
  std::string folder_;
  std::string pid_;
};

class NetworkOnWindows : public ::testing::Test {
 protected:
  void SetUp() override { ResetSharedState(); }
  void TearDown() override { ResetSharedState(); }
  RecordingDisplay display;
};

TEST_F(NetworkOnWindows, BothFormsCarryBothExchangesThroughSer2net) {
  Simulator station;
  Ser2netOnLinux server(station.linuxLink());
  const std::string names[] = {"rfc2217://127.0.0.1:" + std::to_string(server.rfc2217Port),
                               "socket://localhost:" + std::to_string(server.rawPort)};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    display = {};
    ComName = name;
    OpenComPort(display);
    ASSERT_TRUE(display.errors.empty()) << display.errors.front();
    EXPECT_EQ(display.panels[0], name);
    EXPECT_EQ(display.panels[1], "9600");

    SetTimeExchange(display, kShortPause);
    ASSERT_TRUE(display.errors.empty()) << display.errors.front();
    EXPECT_EQ(display.replyLines, std::vector<std::string>{"OK"});
    EXPECT_EQ(station.NextLine(5000).rfind("set-time frame 44 ", 0), 0u) << "the station received the frame";
    station.NextLine(1000);  // the clock it now keeps

    ReadTimeExchange(display, kShortPause);
    ASSERT_TRUE(display.errors.empty()) << display.errors.front();
    ASSERT_EQ(display.replyLines.size(), 1u);
    EXPECT_TRUE(std::regex_match(display.replyLines[0], kStationTime)) << display.replyLines[0];
    station.NextLine(1000);

    CloseComPort();
    ComHandle = NoPortHandle;
    // ser2net lets the device go a moment after its client leaves; until
    // then its other port turns a client away as a port in use.
    Sleep(250);
  }
}

TEST_F(NetworkOnWindows, APortWithNoServerIsNotFoundAndSaysRefused) {
  ComName = "socket://127.0.0.1:" + std::to_string(FreeLoopbackPort());
  OpenComPort(display);
  EXPECT_EQ(ComHandle, InvalidPortHandle);
  EXPECT_EQ(LastPortError().Failure, PortFailure::Refused);
  EXPECT_EQ(display.errors, std::vector<std::string>{ComName + kNotFound});
  EXPECT_EQ(display.panels[0], "COM?");
}

}  // namespace
}  // namespace orvik
