// A run killed with SIGKILL (by the OOM killer, or by systemd's last
// resort) cannot give its ports back: on a pseudo-terminal, whose far end
// keeps the line up, the exclusive mode it set outlives it, with its lock
// files. The next run takes such a port over, and still refuses one that
// another program has open. Root only: the kernel refuses any other user's
// open of a terminal in exclusive mode, which is what such a user gets.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/Child.h"
#include "tests/support/Cli.h"
#include "tests/support/PollUntil.h"
#include "tests/support/PortChecks.h"
#include "tests/support/PortHolder.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/Simulator.h"
#include "tests/support/TextLines.h"

namespace orvik {
namespace {

namespace fs = std::filesystem;

// A folder of this test's own for the stations file and the lock files,
// which the programs are pointed at.
class Scratch {
 public:
  Scratch() {
    fs::create_directory(locks());
    setenv("SETORVIK_LOCK_DIR", locks().c_str(), 1);
  }
  std::string locks() const { return (folder_ / "locks").string(); }
  std::size_t LockCount() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(locks()), fs::directory_iterator()));
  }
  std::string StationsFile(const testing::Simulators& stations) const {
    std::string text;
    for (int i = 0; i < stations.count(); ++i) text += stations.port(i) + "\n";
    const fs::path file = folder_ / "stations";
    testing::WriteTextFile(file, text);
    return file.string();
  }

 private:
  testing::ScratchFolder folder_{"orvik-stale"};
};

// Starts a read of every station and kills it with SIGKILL once it holds
// them all (a lock file for each), during the station's reply pause.
void KillARunHoldingThemAll(const testing::Simulators& stations, const Scratch& scratch) {
  testing::Child run({SETORVIK_CLI_PATH, "--ports-file", scratch.StationsFile(stations), "read"});
  ASSERT_TRUE(testing::PollUntil(10000, [&] {
    return scratch.LockCount() == static_cast<std::size_t>(stations.count());
  })) << "the run did not take every port";
  ASSERT_EQ(kill(run.pid(), SIGKILL), 0);
  const std::optional<int> status = run.Wait(10000);
  ASSERT_TRUE(status && WIFSIGNALED(*status));
  for (int i = 0; i < stations.count(); ++i)
    ASSERT_EQ(testing::ExclusiveModeOf(stations.port(i)), 1) << "the killed run left no exclusive mode to find";
  ASSERT_EQ(scratch.LockCount(), static_cast<std::size_t>(stations.count())) << "nor its lock files";
}

TEST(StaleExclusiveMode, TheNextRunTakesOverThePortsOfARunKilledWithSigkill) {
  constexpr int kStations = 24;
  testing::Simulators stations(kStations);
  const Scratch scratch;
  KillARunHoldingThemAll(stations, scratch);

  const testing::ProcessResult next = testing::Cli({"--ports-file", scratch.StationsFile(stations), "read"});
  EXPECT_EQ(next.exitStatus, 0) << next.err;
  EXPECT_NE(next.out.find(std::to_string(kStations) + " read, 0 failed\n"), std::string::npos) << next.out;
  // Given back as an ordinary run gives its ports back.
  for (int i = 0; i < kStations; ++i) EXPECT_EQ(testing::ExclusiveModeOf(stations.port(i)), 0) << stations.port(i);
  EXPECT_EQ(scratch.LockCount(), 0u) << "the stale lock files, or the run's own, were left";
}

// What the killed run leaves behind for a user who is not root: the kernel
// itself refuses the open (EBUSY), before the tool can look at anything,
// so the port stays "another program holds the port" until root opens it
// once or the line's far end closes it.
TEST(StaleExclusiveMode, AnOrdinaryUserIsRefusedByTheKernelUntilRootTakesThePortOver) {
  testing::Simulators stations(1);
  const Scratch scratch;
  KillARunHoldingThemAll(stations, scratch);
  EXPECT_EQ(testing::UnprivilegedOpenError(stations.port(0)), EBUSY);

  const testing::ProcessResult asRoot = testing::Cli({"--port", stations.port(0), "read"});
  EXPECT_EQ(asRoot.exitStatus, 0) << asRoot.err;
  EXPECT_EQ(testing::UnprivilegedOpenError(stations.port(0)), 0);
}

// Exclusive mode that another program holds, by itself or beside the
// killed run's, is that program's: the port is refused, and its mode and
// lock files stay as they are.
TEST(StaleExclusiveMode, APortThatAnotherProgramHasOpenStaysRefused) {
  testing::Simulators stations(2);
  const Scratch scratch;
  KillARunHoldingThemAll(stations, scratch);
  const testing::PortHolder onTheKilledRunsMode(stations.port(0), testing::HoldBy::ExclusiveMode);

  const testing::ProcessResult next =
      testing::Cli({"--port", stations.port(0), "--port", stations.port(1), "--retries", "0", "read"});
  EXPECT_EQ(next.exitStatus, 1);
  EXPECT_EQ(next.err, testing::NotOpenedLine(stations.port(0), "another program holds the port"));
  EXPECT_NE(next.out.find("1 read, 1 failed\n"), std::string::npos) << next.out;
  EXPECT_EQ(testing::ExclusiveModeOf(stations.port(0)), 1) << "the other program's exclusive mode was cleared";
  EXPECT_EQ(testing::ExclusiveModeOf(stations.port(1)), 0);
}

// Where /proc does not show every process on the machine, no look through
// it can tell that nobody holds the port: the port is refused as held, and
// the holder's exclusive mode, which the run did not find stale, is left
// alone. Each row runs the command line in a mount namespace of its own
// with such a /proc.
struct HiddenHolderRow {
  const char* name;
  std::vector<std::string> wrapper;  // what the command line is started under
};

void PrintTo(const HiddenHolderRow& row, std::ostream* out) { *out << row.name; }

class StaleExclusiveModeUnseen : public ::testing::TestWithParam<HiddenHolderRow> {};

TEST_P(StaleExclusiveModeUnseen, APortHeldWhereProcCannotShowItStaysRefused) {
  testing::Simulators stations(1);
  const Scratch scratch;
  const testing::PortHolder holder(stations.port(0), testing::HoldBy::ExclusiveMode);

  std::vector<std::string> command = GetParam().wrapper;
  // The leak checker of a sanitizer build reads /proc too, which these
  // namespaces hide from the run: it is left out there, so that what the
  // run says is what is judged.
  command.insert(command.end(), {"/usr/bin/env", "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0",
                                 SETORVIK_CLI_PATH, "--port", stations.port(0), "--retries", "0", "read"});
  const testing::ProcessResult run = testing::RunProcess(command);
  EXPECT_EQ(run.exitStatus, 1) << run.err;
  // Without /proc a sanitizer build also warns that it cannot name its
  // program ("==PID==WARNING: ..."); the run's own words are the rest.
  std::string said;
  for (const std::string& line : testing::Lines(run.err))
    if (!line.starts_with("==")) said += line + "\n";
  EXPECT_EQ(said, testing::NotOpenedLine(stations.port(0), "another program holds the port"));
  EXPECT_EQ(testing::ExclusiveModeOf(stations.port(0)), 1) << "the holder's exclusive mode was cleared";
  EXPECT_EQ(scratch.LockCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    MountNamespaces, StaleExclusiveModeUnseen,
    ::testing::Values(
        // An empty /proc: not even the run itself is there.
        HiddenHolderRow{
            "EmptyProc",
            {"/usr/bin/unshare", "--mount", "/bin/sh", "-c", "mount -t tmpfs none /proc && exec \"$@\"", "sh"}},
        // The /proc of a PID namespace of the run's own, which shows the run
        // and nothing of the processes outside it.
        HiddenHolderRow{"OwnPidNamespace", {"/usr/bin/unshare", "--pid", "--fork", "--mount-proc"}}),
    [](const ::testing::TestParamInfo<HiddenHolderRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvik
