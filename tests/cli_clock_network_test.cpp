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
#include <vector>

#include "line/SerialLine.h"
#include "tests/support/DelayRelay.h"
#include "tests/support/PreciseSaid.h"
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

// Through ser2net, by RFC 2217 and by raw TCP, straight and behind the
// relay: each reply is matched to its own read (one taken for the read
// after it would be 28 ms off). The one way is taken as half the round
// trip measured as the port opened, which the ± leaves out, and the output
// says so beside it, in words and in the JSON. Where the round trip was the
// whole path's, the drift is the simulator's true offset at its last read
// within what it says; behind a relay that completes the connect itself,
// raw TCP measured the relay's round trip alone, and the drift is off by the
// relay's 50 ms, which is what the output says it leaves out.
struct PreciseNetworkCase {
  const char* name;
  bool rfc2217;
  std::chrono::milliseconds relayDelay;  // none: straight to ser2net
  double legMs;                          // half the round trip the port should measure
  double offByS;                         // how far the drift is off the truth, the leg it left out
};

void PrintTo(const PreciseNetworkCase& c, std::ostream* os) { *os << c.name; }

class NetworkPrecise : public ::testing::TestWithParam<PreciseNetworkCase> {};

TEST_P(NetworkPrecise, TheDriftIsWithinWhatItSaysAndTheNetworkLegIsSaidApart) {
  const PreciseNetworkCase& c = GetParam();
  Simulator station({"--drift", "-1.618"});
  Ser2net server(station.port());
  std::string port = c.rfc2217 ? server.Rfc2217Name() : server.RawName();
  std::unique_ptr<DelayRelay> relay;
  if (c.relayDelay > 0ms) {
    relay =
        std::make_unique<DelayRelay>("127.0.0.1", c.rfc2217 ? server.rfc2217Port() : server.rawPort(), c.relayDelay);
    port = (c.rfc2217 ? "rfc2217://127.0.0.1:" : "socket://127.0.0.1:") + std::to_string(relay->port());
  }
  const auto precise = [&](bool json) {
    std::vector<std::string> command{SETORVIK_CLI_PATH, "--port", port};
    if (json) command.push_back("--json");
    command.insert(command.end(), {"read", "--reply-format", "%H:%M:%S %d.%m.%Y %*", "--precise"});
    return testing::RunProcess(command);
  };
  const ProcessResult said = precise(false);
  EXPECT_EQ(said.exitStatus, 0) << said.err;
  static const std::regex kWords(
      R"(drift [+-]\d+\.\d{3} s \xC2\xB1 \d+\.\d{3} s \(\d+ reads in \d+\.\d s; the \xC2\xB1 leaves out the network leg: )"
      R"((\d+\.\d) ms each way taken off, half the round trip measured on opening\)\n)");
  std::smatch words;
  ASSERT_TRUE(std::regex_search(said.out, words, kWords)) << said.out;
  EXPECT_NEAR(std::stod(words[1]), c.legMs, 10) << said.out;
  while (!station.NextLine(300).empty()) {
  }

  const ProcessResult run = precise(true);
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  static const std::regex kFields(R"("drift_seconds":([-0-9.e]+),"drift_uncertainty_seconds":([-0-9.e]+),)"
                                  R"(.*"network_leg_seconds":([-0-9.e]+),"network_leg_in_uncertainty":false)");
  std::smatch fields;
  ASSERT_TRUE(std::regex_search(run.out, fields, kFields)) << run.out;
  EXPECT_NEAR(std::stod(fields[3]), c.legMs / 1000, 0.010) << run.out;
  const std::optional<double> truth = testing::LastTrueOffset(station);
  ASSERT_TRUE(truth);
  // The network's own unevenness between the two ways: 2 ms on loopback;
  // through the relay, whose thread on a loaded machine holds a byte some
  // milliseconds beyond its delay one way and not the other, 15 ms.
  const double unevenS = c.relayDelay > 0ms ? 0.015 : 0.002;
  EXPECT_NEAR(std::stod(fields[1]) - c.offByS, *truth, std::stod(fields[2]) + unevenS) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Cli, NetworkPrecise,
                         ::testing::Values(PreciseNetworkCase{"Rfc2217", true, 0ms, 0, 0},
                                           PreciseNetworkCase{"RawTcp", false, 0ms, 0, 0},
                                           PreciseNetworkCase{"Rfc2217ThroughARelay", true, 50ms, 50, 0},
                                           PreciseNetworkCase{"RawTcpThroughARelay", false, 50ms, 0, 0.050}),
                         [](const auto& info) { return std::string(info.param.name); });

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
