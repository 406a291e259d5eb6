// setorvik-cli with network port names, against a real ser2net in front of
// the station simulator: the exchanges, the second line on why a port did
// not open, and Ctrl-C closing the connection.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>

#include "line/SerialLine.h"
#include "tests/support/Cli.h"
#include "tests/support/PollUntil.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/Process.h"
#include "tests/support/Ser2net.h"
#include "tests/support/Simulator.h"
#include "tests/support/StationLine.h"

extern char** environ;

namespace orvik {
namespace {

using testing::Cli;
using testing::ProcessResult;
using testing::Ser2net;
using testing::Simulator;

const std::string kTimeLine = testing::kStationTimePattern + "\n";

// Whether the port opens within the wait: ser2net takes some milliseconds
// to let a device go after its client has.
bool OpensWithin(const std::string& name, std::chrono::milliseconds wait) {
  return testing::PollUntil(static_cast<int>(wait.count()), [&] {
    const PortHandle port = OpenPort(name);
    return port != InvalidPortHandle && ClosePort(port);
  });
}

TEST(CliNetwork, SetsAndReadsThroughBothForms) {
  Simulator station;
  // By name, looked up in a network of the test's own, where a ser2net of
  // its own serves the station.
  const ProcessResult set = testing::ProcessInPrivateNetwork({testing::NameAt("Station.Example", "127.0.0.1")}, [&] {
    Ser2net inside(station.port());
    return Cli({"--port", "rfc2217://station.example:" + std::to_string(inside.rfc2217Port()), "set", "--verify"});
  });
  EXPECT_EQ(set.exitStatus, 0) << set.err;
  EXPECT_TRUE(std::regex_match(set.out, std::regex("OK\n" + kTimeLine))) << set.out;
  EXPECT_EQ(set.err, "");

  // The raw form, by address, through a ser2net in the machine's own
  // network in front of the same device.
  Ser2net server(station.port());
  ASSERT_TRUE(OpensWithin(server.RawName(), std::chrono::seconds(2)));
  const ProcessResult read = Cli({"--port", server.RawName(), "read"});
  EXPECT_EQ(read.exitStatus, 0) << read.err;
  EXPECT_TRUE(std::regex_match(read.out, std::regex(kTimeLine))) << read.out;
}

TEST(CliNetwork, SaysWhyANetworkPortDidNotOpen) {
  Simulator station;
  Ser2net server(station.port());
  const PortHandle held = OpenPort(server.Rfc2217Name());  // another client has the port
  ASSERT_NE(held, InvalidPortHandle);
  const std::string refused = "rfc2217://127.0.0.1:" + std::to_string(testing::FreeLoopbackPort());
  const struct {
    std::string port;
    std::string why;
  } cases[] = {
      {server.Rfc2217Name(), "the server closed the connection (another client may have the port)"},
      {refused, "the host refused the connection (no server on that port)"},
      {"socket://station:",
       "no port has such a name (COMn, a name under /dev/, a path never holding \"?\", or rfc2217://HOST:PORT or "
       "socket://HOST:PORT)"},
  };
  for (const auto& c : cases) {
    const ProcessResult run = Cli({"--port", c.port, "read"});
    EXPECT_EQ(run.exitStatus, 1) << c.port;
    EXPECT_EQ(run.err, testing::NotOpenedLine(c.port, c.why));
    EXPECT_EQ(run.out, "");
  }
  ClosePort(held);

  // A name that does not resolve, asked in a network of the test's own.
  const ProcessResult unknown =
      testing::CliInPrivateNetwork({}, {"--port", "rfc2217://no-such-station.example:2217", "read"});
  EXPECT_EQ(unknown.exitStatus, 1);
  EXPECT_EQ(unknown.err,
            testing::NotOpenedLine("rfc2217://no-such-station.example:2217", "the host name could not be looked up"));
}

// A server that is not listening yet refuses the connection; another try
// may find it up.
TEST(CliNetwork, ARefusedConnectionIsTriedAgain) {
  const std::string refused = "socket://127.0.0.1:" + std::to_string(testing::FreeLoopbackPort());
  const ProcessResult run = Cli({"--port", refused, "--retries", "1", "read"});
  const std::string attempt =
      testing::NotOpenedLine(refused, "the host refused the connection (no server on that port)");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, attempt + testing::ErrLine(refused, "trying again in 5 s (retry 1 of 1)") + attempt);
}

TEST(CliNetwork, CtrlCClosesTheConnection) {
  Simulator station;
  Ser2net server(station.port());
  std::string cli = SETORVIK_CLI_PATH;
  std::string port = server.Rfc2217Name();
  std::vector<char*> argv{cli.data(), const_cast<char*>("--port"), port.data(), const_cast<char*>("read"), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, cli.c_str(), nullptr, nullptr, argv.data(), environ), 0);

  // The CLI holds the port through its 3 s pause: its command has reached
  // the station, and ser2net closes a second client's connection.
  ASSERT_NE(station.NextLine(5000).find("read command"), std::string::npos);
  EXPECT_EQ(OpenPort(port), InvalidPortHandle);
  EXPECT_EQ(LastPortError().Failure, PortFailure::ServerClosed);

  // Ctrl-C ends it, and with it the connection: the port is free again as
  // soon as ser2net has seen it close.
  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) || WEXITSTATUS(status) != 0);
  EXPECT_TRUE(OpensWithin(port, std::chrono::seconds(2))) << LastPortError();
}

}  // namespace
}  // namespace orvik
