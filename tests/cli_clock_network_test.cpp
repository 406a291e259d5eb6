// setorvik-cli setting the station simulator's clock through a real ser2net
// on 127.0.0.1, directly and through a relay that holds each way for 50 ms:
// half the round trip that the connection measured is taken off, so the
// frame still arrives as the second it names begins; and a precise read
// there, whose read commands go out before the replies to the ones before
// them are back.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "line/SerialLine.h"
#include "tests/support/DelayRelay.h"
#include "tests/support/Process.h"
#include "tests/support/Ser2net.h"
#include "tests/support/Simulator.h"

namespace orvik {
namespace {

using namespace std::chrono_literals;
using testing::DelayRelay;
using testing::ProcessResult;
using testing::Ser2net;
using testing::Simulator;

// Far above what a set on a loaded machine misses by; below the 50 ms that
// the relay's one way would leave uncorrected.
constexpr double kAlignedMs = 25;

struct NetworkCase {
  const char* name;
  bool rfc2217;
  std::chrono::milliseconds relayDelay;  // none: straight to ser2net
  double expectedMs;                     // the offset a sound set leaves
};

void PrintTo(const NetworkCase& c, std::ostream* os) { *os << c.name; }

class NetworkSet : public ::testing::TestWithParam<NetworkCase> {};

TEST_P(NetworkSet, TheFrameArrivesAsTheSecondItNames) {
  const NetworkCase& c = GetParam();
  Simulator station;
  Ser2net server(station.port());
  std::string port = c.rfc2217 ? server.Rfc2217Name() : server.RawName();
  std::unique_ptr<DelayRelay> relay;
  if (c.relayDelay > 0ms) {
    relay = std::make_unique<DelayRelay>("127.0.0.1", server.rfc2217Port(), c.relayDelay);
    port = "rfc2217://127.0.0.1:" + std::to_string(relay->port());
  }
  const ProcessResult run = testing::RunProcess({SETORVIK_CLI_PATH, "--port", port, "set"});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out, "OK\n");
  const std::optional<double> offset = station.NextFrameOffsetMs(2000);
  ASSERT_TRUE(offset) << "no frame logged";
  EXPECT_NEAR(*offset, c.expectedMs, kAlignedMs);
}

INSTANTIATE_TEST_SUITE_P(Cli, NetworkSet,
                         ::testing::Values(NetworkCase{"Rfc2217", true, 0ms, 0}, NetworkCase{"RawTcp", false, 0ms, 0},
                                           NetworkCase{"Rfc2217ThroughARelay", true, 50ms, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Through ser2net and behind the relay: each reply is matched to its own
// read (one taken for the read after it would be 28 ms off), so the drift
// is the simulator's true offset at its last read, within what it says.
TEST(CliNetworkClock, APreciseReadMeasuresTheTrueOffsetThroughTheServer) {
  for (const auto relayDelay : {0ms, 50ms}) {
    Simulator station({"--drift", "-1.618"});
    Ser2net server(station.port());
    std::string port = server.Rfc2217Name();
    std::unique_ptr<DelayRelay> relay;
    if (relayDelay > 0ms) {
      relay = std::make_unique<DelayRelay>("127.0.0.1", server.rfc2217Port(), relayDelay);
      port = "rfc2217://127.0.0.1:" + std::to_string(relay->port());
    }
    const ProcessResult run = testing::RunProcess(
        {SETORVIK_CLI_PATH, "--port", port, "--json", "read", "--reply-format", "%H:%M:%S %d.%m.%Y %*", "--precise"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    static const std::regex kFields(R"("drift_seconds":([-0-9.e]+),"drift_uncertainty_seconds":([-0-9.e]+),)");
    std::smatch said;
    ASSERT_TRUE(std::regex_search(run.out, said, kFields)) << run.out;
    static const std::regex kTruth(R"(read command: reply .* \(clock off by ([+-]\d+\.\d\d) ms\))");
    std::optional<double> truth;
    std::smatch m;
    for (std::string line; !(line = station.NextLine(500)).empty();)
      if (std::regex_match(line, m, kTruth)) truth = std::stod(m[1]) / 1000;
    ASSERT_TRUE(truth);
    // 2 ms for the timing the command line cannot see: the simulator's own
    // wake-up, and the network's.
    EXPECT_NEAR(std::stod(said[1]), *truth, std::stod(said[2]) + 0.002) << relayDelay.count() << " ms: " << run.out;
  }
}

TEST(CliNetworkClock, TheRoundTripIsMeasuredWhileTheRfc2217PortOpens) {
  Simulator station;
  Ser2net server(station.port());
  DelayRelay relay("127.0.0.1", server.rfc2217Port(), 50ms);
  const PortHandle port = OpenPort("rfc2217://127.0.0.1:" + std::to_string(relay.port()));
  ASSERT_NE(port, InvalidPortHandle);
  const auto roundTrip = MeasuredRoundTrip(port);
  ClosePort(port);
  // 50 ms each way; the loopback and ser2net's answer add little.
  EXPECT_GE(roundTrip, 100ms);
  EXPECT_LT(roundTrip, 200ms);
}

}  // namespace
}  // namespace orvik
