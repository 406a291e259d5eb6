// setorvik-cli against servers that flood it, never end a subnegotiation,
// negotiate without reading, or hang up while the port opens, through both
// name forms: each run ends within its bound, with the report that fits,
// and holds little memory however much the server sends.

#include <gtest/gtest.h>

#include <regex>

#include "tests/support/HostileServer.h"
#include "tests/support/Process.h"
#include "tests/support/Sanitizer.h"

namespace orvik {
namespace {

using testing::HostileServer;
using testing::Hostility;
using testing::ServerForm;

// The most memory a run may hold at once. The program holds a few MiB; a
// line that kept what a flooding server sends passes this within a tenth
// of a second on the loopback interface.
constexpr long kPeakResidentBoundKiB = testing::MemoryBoundKiB(32 * 1024);

const std::string kFloodCut = "the server sent more than the line holds unread, so the connection was closed";
const std::string kClosed = "the server closed the connection (another client may have the port)";

struct HostileCase {
  const char* name;
  ServerForm form;
  Hostility hostility;
  bool setAndVerify;  // set --verify, or a bare read that only has to open
  int exitStatus;
  std::string out;            // a pattern
  std::string err;            // a pattern; PORT stands for the port's name
  double boundSeconds;        // what the run may take, with a margin
  std::uint64_t atLeastSent;  // what the server must have sent: the flood ran
};

// Set and verify: the 3 s pause of each exchange, the RFC 2217 server's
// 2 s to answer the purge (a flooder never does), and the reads' time-outs
// come to 10 s at most; the opens that fail end well inside their 5 s.
const HostileCase kCases[] = {
    {"DataFloodAfterSetReplyRaw", ServerForm::Raw, Hostility::DataFloodAfterSetReply, true, 0, "OK\nx{22}\n", "", 15,
     1 << 20},
    {"DataFloodAfterSetReplyRfc2217", ServerForm::Rfc2217, Hostility::DataFloodAfterSetReply, true, 0, "OK\nx{22}\n",
     "", 15, 1 << 20},
    // Raw TCP has no commands: the NOPs are data, the bytes 255 and 241 (я
    // and с in code page 1251).
    {"NopFloodAfterSetReplyRaw", ServerForm::Raw, Hostility::NopFloodAfterSetReply, true, 0, "OK\n(я|с){22}\n", "", 15,
     1 << 20},
    {"NopFloodAfterSetReplyRfc2217", ServerForm::Rfc2217, Hostility::NopFloodAfterSetReply, true, 1, "OK\n",
     "setorvik-cli: PORT: Устройство не обнаружено\n", 15, 1 << 20},
    {"ZerosDuringOpenRaw", ServerForm::Raw, Hostility::ZerosDuringOpen, false, 1, "",
     "setorvik-cli: PORT: не найден (" + kFloodCut + ")\n", 7, 64 << 10},
    {"ZerosDuringOpenRfc2217", ServerForm::Rfc2217, Hostility::ZerosDuringOpen, false, 1, "",
     "setorvik-cli: PORT: не найден (" + kFloodCut + ")\n", 7, 64 << 10},
    {"EndlessSubnegotiation", ServerForm::Rfc2217, Hostility::EndlessSubnegotiation, false, 1, "",
     "setorvik-cli: PORT: не найден (" + kFloodCut + ")\n", 7, 64 << 10},
    {"WillFloodNeverReading", ServerForm::Rfc2217, Hostility::WillFloodNeverReading, false, 1, "",
     "setorvik-cli: PORT: не найден (" + kFloodCut + ")\n", 7, 64 << 10},
    {"ClosesAtOnceRaw", ServerForm::Raw, Hostility::ClosesAtOnce, false, 1, "",
     "setorvik-cli: PORT: не найден (" + kClosed + ")\n", 7, 0},
    {"ClosesAtOnceRfc2217", ServerForm::Rfc2217, Hostility::ClosesAtOnce, false, 1, "",
     "setorvik-cli: PORT: не найден (" + kClosed + ")\n", 7, 0},
    {"ResetsAtOnceRaw", ServerForm::Raw, Hostility::ResetsAtOnce, false, 1, "",
     "setorvik-cli: PORT: не найден (" + kClosed + ")\n", 7, 0},
    {"ResetsAtOnceRfc2217", ServerForm::Rfc2217, Hostility::ResetsAtOnce, false, 1, "",
     "setorvik-cli: PORT: не найден (" + kClosed + ")\n", 7, 0},
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileServers : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileServers, EndInTimeWithTheirReportAndLittleMemory) {
  const HostileCase& c = GetParam();
  HostileServer server(c.form, c.hostility);
  std::vector<std::string> argv = {SETORVIK_CLI_PATH, "--port", server.Name()};
  if (c.setAndVerify) argv.insert(argv.end(), {"set", "--verify"});
  else argv.push_back("read");

  const testing::ProcessResult run = testing::RunProcess(argv);
  const double seconds = static_cast<double>(testing::MonotonicNs() - run.startNs) / 1e9;

  EXPECT_EQ(run.exitStatus, c.exitStatus) << run.err;
  EXPECT_TRUE(std::regex_match(run.out, std::regex(c.out))) << run.out;
  const std::string err = std::regex_replace(c.err, std::regex("PORT"), server.Name());
  EXPECT_EQ(run.err, err);
  EXPECT_LT(seconds, c.boundSeconds);
  EXPECT_LT(run.peakResidentKiB, kPeakResidentBoundKiB);
  const std::uint64_t sent = server.SentInAll();
  EXPECT_GE(sent, c.atLeastSent) << "the server's flood did not run";
  RecordProperty("peakResidentKiB", std::to_string(run.peakResidentKiB));
  RecordProperty("serverSentBytes", std::to_string(sent));
}

INSTANTIATE_TEST_SUITE_P(Kinds, HostileServers, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvik
