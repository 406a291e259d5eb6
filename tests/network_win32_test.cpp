// Network stations from Windows: the same network line on Winsock, through
// a real ser2net on the Linux side (127.0.0.1 only) in front of the
// station simulator, through both exchanges; and against a raw server of
// the test's own that floods the line.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "line/SerialLine.h"
#include "station/OpenComPort.h"
#include "station/SharedState.h"
#include "station/StationExchange.h"
#include "tests/support/Cli.h"
#include "tests/support/ExpectedTexts.h"
#include "tests/support/FreshSharedState.h"
#include "tests/support/LinuxSideWin32.h"
#include "tests/support/PollUntil.h"
#include "tests/support/ProcessUsage.h"
#include "tests/support/RecordingDisplay.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/Simulator.h"
#include "tests/support/StationLine.h"
#include "text/Cp1251.h"

namespace orvik {
namespace {

using namespace std::chrono_literals;

using testing::kNotFound;
using testing::kShortPause;
using testing::kStationTime;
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
    std::ostringstream text;
    text << "connection: &rfc2217\n"
         << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << rfc2217Port << "\n"
         << "  connector: serialdev," << device << ",9600n81,local\n"
         << "  options:\n    mdns: false\n"
         << "connection: &raw\n"
         << "  accepter: tcp,127.0.0.1," << rawPort << "\n"
         << "  connector: serialdev," << device << ",9600n81,local\n"
         << "  options:\n    mdns: false\n";
    testing::WriteTextFile(WindowsPath(configuration), text.str());
    // -n: in the foreground of its shell; -u: no UUCP lock files.
    const std::string pidFile = folder_ + "/ser2net.pid";
    RunLinuxShell("exec setsid /usr/sbin/ser2net -n -u -c " + ShellWord(configuration) + " >" +
                  ShellWord(folder_ + "/ser2net.log") + " 2>&1 </dev/null & echo $! >" + ShellWord(pidFile));
    pid_ = ReadLinuxFile(pidFile);
    while (!pid_.empty() && pid_.back() == '\n') pid_.pop_back();
    const std::string listening = "ss -ltnH 'sport = :" + std::to_string(rfc2217Port) +
                                  "' | grep -q . && ss -ltnH 'sport = :" + std::to_string(rawPort) + "' | grep -q .";
    if (!testing::PollUntil(
            10000, [&] { return RunLinuxShell(listening) == 0; }, 20))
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

using NetworkOnWindows = testing::RecordedLink;

// setorvik-cli.exe serving many stations at once: COM ports mapped to
// simulators, a station through ser2net and a COM port that does not
// exist, each on its own line when it is done, and the metrics file.
TEST(ManyStationsOnWindows, ComPortsAndANetworkStationInOneRun) {
  Simulator first, second, behind;
  Ser2netOnLinux server(behind.linuxLink());
  const std::string network = "rfc2217://127.0.0.1:" + std::to_string(server.rfc2217Port);
  const std::string metrics = ScratchPath("metrics") + ".prom";
  const testing::ProcessResult run =
      testing::Cli({"--port", first.port(), "--port", network, "--port", "COM99", "--port", second.port(), "read",
                    "--metrics-file", WindowsPath(metrics)});
  EXPECT_EQ(run.exitStatus, 1) << run.err;
  std::vector<std::string> lines;
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 5u) << run.out;
  EXPECT_EQ(lines[4], "3 read, 1 failed");
  // Each station's line comes when it is done: they are found by port.
  const auto lineOf = [&](const std::string& port) {
    const auto found = std::find_if(lines.begin(), lines.end() - 1,
                                    [&](const std::string& line) { return line.starts_with(port + ": "); });
    return found == lines.end() - 1 ? std::string() : *found;
  };
  const std::string time = testing::kStationTimePattern;
  for (const std::string& port : {first.port(), network, second.port()})
    EXPECT_TRUE(std::regex_match(lineOf(port), std::regex(port + ": " + time))) << run.out;
  EXPECT_TRUE(lineOf("COM99").starts_with("COM99: failed: COM99" + Cp1251ToUtf8(kNotFound) + " (no such port"))
      << run.out;
  const std::string text = ReadLinuxFile(metrics);
  EXPECT_NE(text.find("setorvik_last_attempt_success{port=\"" + network + "\"} 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("setorvik_last_attempt_success{port=\"COM99\"} 0\n"), std::string::npos) << text;
}

TEST_F(NetworkOnWindows, BothFormsCarryBothExchangesThroughSer2net) {
  Simulator station;
  Ser2netOnLinux server(station.linuxLink());
  const std::string names[] = {"rfc2217://127.0.0.1:" + std::to_string(server.rfc2217Port),
                               "socket://127.0.0.1:" + std::to_string(server.rawPort)};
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

// A raw TCP server on the loopback that, once the client has sent a byte,
// sends 'x' without end as fast as the connection takes it.
class FloodingServer {
 public:
  FloodingServer() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    bind(listener_, reinterpret_cast<sockaddr*>(&address), size);
    listen(listener_, 1);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    serving_ = std::thread([this] {
      client_ = accept(listener_, nullptr, nullptr);
      if (client_ == INVALID_SOCKET) return;
      char go = 0;
      if (recv(client_, &go, 1, 0) != 1) return;
      const std::string block(1 << 20, 'x');
      int n;
      while ((n = send(client_, block.data(), static_cast<int>(block.size()), 0)) > 0) sent_ += n;
    });
  }
  ~FloodingServer() {
    closesocket(listener_);
    if (client_ != INVALID_SOCKET) shutdown(client_, SD_BOTH);
    serving_.join();
    if (client_ != INVALID_SOCKET) closesocket(client_);
  }
  std::string Name() const { return "socket://127.0.0.1:" + std::to_string(port_); }
  long long sent() const { return sent_; }

 private:
  SOCKET listener_ = INVALID_SOCKET;
  SOCKET client_ = INVALID_SOCKET;
  int port_ = 0;
  std::atomic<long long> sent_{0};
  std::thread serving_;
};

TEST(NetworkFloodOnWindows, DiscardDropsWhatHasArrivedAndTheLineHoldsLittle) {
  FloodingServer server;
  const PortHandle port = OpenPort(server.Name());
  ASSERT_NE(port, InvalidPortHandle) << LastPortError();
  ASSERT_TRUE(SetPortTimeouts(port, {10ms, 1ms, 2000ms, 1ms, 10ms}));
  const long memoryBefore = testing::ResidentKiB();
  std::uint32_t written = 0;
  ASSERT_TRUE(WritePort(port, "R", 1, written));
  Sleep(500);  // the flood fills what the system holds for the connection

  // However fast the server sends, the discard ends: it drops what had
  // arrived when it was asked, and no more.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(DiscardInput(port));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  char reply[24];
  std::uint32_t received = 0;
  EXPECT_TRUE(ReadPort(port, reply, sizeof reply, received));
  EXPECT_EQ(std::string(reply, received), std::string(24, 'x'));
  EXPECT_GT(server.sent(), 1ll << 20) << "the flood ran, far past what the line may hold";
  EXPECT_LT(testing::ResidentKiB() - memoryBefore, 32 * 1024);
  ClosePort(port);
}

}  // namespace
}  // namespace orvik
