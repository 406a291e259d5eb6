// setorvik-cli check --ports-file with network names to look up, each
// asked of a name server of the test's own in a network of its own: which
// names are found, and that all of them are looked up at once, within one
// bound of 5 s however many the name server never answers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/Cli.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TextLines.h"

namespace orvik {
namespace {

using testing::KnownNames;
using testing::Lines;
using testing::ProcessResult;

struct NamesCase {
  const char* name;
  KnownNames known;
  struct Line {
    std::string port;
    bool found;
  };
  std::vector<Line> lines;
  bool takesTheBound;  // a name never answered holds the check for the whole bound
};
void PrintTo(const NamesCase& c, std::ostream* out) { *out << c.name; }

class CheckLooksNamesUp : public ::testing::TestWithParam<NamesCase> {};

TEST_P(CheckLooksNamesUp, SaysWhichAreFound) {
  const NamesCase& c = GetParam();
  const testing::ScratchFolder scratch("orvik-check-names");
  const std::string file = scratch.path().string() + "/stations";
  std::string text;
  for (const auto& line : c.lines) text += line.port + "\n";
  testing::WriteTextFile(file, text);

  const ProcessResult run = testing::CliInPrivateNetwork(c.known, {"check", "--ports-file", file, "read"});
  const double seconds = static_cast<double>(testing::MonotonicNs() - run.startNs) / 1e9;

  std::vector<std::string> out, err;
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < c.lines.size(); ++i) {
    const NamesCase::Line& line = c.lines[i];
    const std::string at = file + ", line " + std::to_string(i + 1) + ": " + line.port + ": ";
    const std::string server = line.port.starts_with("rfc2217://") ? "an RFC 2217 server" : "a TCP server";
    if (line.found) {
      out.push_back(at + "read, local time; " + server + ", name found");
    } else {
      err.push_back("setorvik-cli: " + at + "the host name could not be looked up");
      ++wrong;
    }
  }
  out.push_back(std::to_string(c.lines.size()) + (c.lines.size() == 1 ? " line, " : " lines, ") +
                std::to_string(wrong) + " wrong");
  EXPECT_EQ(run.exitStatus, wrong == 0 ? 0 : 2) << run.err;
  EXPECT_EQ(Lines(run.out), out);
  EXPECT_EQ(Lines(run.err), err);

  // The check's bound is 5 s for all its look-ups together: not one for
  // each name never answered, nor the resolver's own wait of two tries of
  // 5 s each. The margins are for a busy machine and the start of the
  // network and the program.
  if (c.takesTheBound) {
    EXPECT_GE(seconds, 4.9);
    EXPECT_LT(seconds, 8.5);
  } else {
    EXPECT_LT(seconds, 3.0);
  }
}

const NamesCase kNamesCases[] = {
    {"AnsweredOrNot",
     {testing::NameAt("station.example", "127.0.0.1"), testing::NameAt("MAST.example", "127.0.0.2")},
     {
         {"socket://station.example:4001", true},
         {"rfc2217://mast.example:2217", true},    // a name matched whatever its case
         {"socket://station.example:4002", true},  // the same host at another port
         {"rfc2217://no-such-station.example:2217", false},
         {"socket://station.example.invalid:4001", false},
     },
     false},
    {"ThreeNeverAnswered",
     {testing::NameAt("station.example", "127.0.0.1"), testing::NameNeverAnswered("silent-1.example"),
      testing::NameNeverAnswered("silent-2.example"), testing::NameNeverAnswered("silent-3.example")},
     {
         {"socket://silent-1.example:4001", false},
         {"socket://station.example:4001", true},
         {"rfc2217://silent-2.example:2217", false},
         {"rfc2217://no-such-station.example:2217", false},
         {"socket://silent-3.example:4001", false},
     },
     true},
};
INSTANTIATE_TEST_SUITE_P(Check, CheckLooksNamesUp, ::testing::ValuesIn(kNamesCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvik
