// One device under two names in one run: a link and the device, a path
// from the current folder and the absolute one. They are one port, named
// twice, whatever the names; and a relative path opens as it stands.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/Cli.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/Simulator.h"

namespace orvik {
namespace {

namespace fs = std::filesystem;

// A folder of this test's own, for its links and stations file.
class Scratch {
 public:
  std::string Link(const std::string& name, const std::string& target) const {
    const fs::path link = folder_ / name;
    fs::create_symlink(target, link);
    return link.string();
  }
  std::string File(const std::string& name, const std::string& text) const {
    const fs::path file = folder_ / name;
    testing::WriteTextFile(file, text);
    return file.string();
  }

 private:
  testing::ScratchFolder folder_{"orvik-same-device"};
};

// The device's path from the current folder, through the root: "../../dev/pts/3".
std::string RelativePath(const std::string& device) {
  std::string up;
  for (const auto& part : fs::current_path().relative_path()) {
    if (!part.empty()) up += "../";
  }
  return up + fs::path(device).relative_path().string();
}

TEST(SameDevice, TwoNamesOfOneDeviceInOneRunServeItOnce) {
  testing::Simulator station;
  const Scratch scratch;
  const std::string link = scratch.Link("station", station.port());
  const std::string linkToLink = scratch.Link("again", link);
  const std::string relative = RelativePath(station.port());
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    std::string namedTwice;
  } cases[] = {
      {"the device and a link", {"--port", station.port(), "--port", link}, link},
      {"a link and a link to it", {"--port", link, "--port", linkToLink}, linkToLink},
      {"a relative path and the device", {"--port", relative, "--port", station.port()}, station.port()},
      {"the device and a link in a stations file",
       {"--port", station.port(), "--ports-file", scratch.File("stations", link + "\n")},
       link},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back("read");
    const testing::ProcessResult run = testing::Cli(arguments);
    // The first name serves the station; the second is refused as a wrong
    // line of its own, and says whose port it is.
    EXPECT_EQ(run.exitStatus, 2) << c.what;
    EXPECT_NE(run.err.find(c.namedTwice + ": "), std::string::npos) << c.what << ": " << run.err;
    EXPECT_NE(run.err.find("the same port as "), std::string::npos) << c.what << ": " << run.err;
    EXPECT_TRUE(run.out.ends_with("\n1 read, 0 failed, 1 line refused\n")) << c.what << ": " << run.out;
    int reads = 0;
    for (std::string line; !(line = station.NextLine(1000)).empty();) reads += line.starts_with("read command") ? 1 : 0;
    EXPECT_EQ(reads, 1) << c.what << ": the station is read once, by the name that serves it";
  }
}

TEST(SameDevice, ARelativePathOpensAsItStands) {
  testing::Simulator station;
  const std::string relative = RelativePath(station.port());
  ASSERT_TRUE(relative.starts_with("../")) << relative;
  const testing::ProcessResult run = testing::Cli({"--port", relative, "read"});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_NE(station.NextLine(1000).find("read command"), std::string::npos) << "the station was not read";
}

}  // namespace
}  // namespace orvik
