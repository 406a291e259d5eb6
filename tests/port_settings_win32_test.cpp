// Port names and mode texts on Windows: what the serial line makes of the
// user's words, and what the system's BuildCommDCBA makes of the mode text
// beyond what every system does (port_settings_test.cpp).

#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "line/PortPath.h"
#include "line/PortPathWin32.h"
#include "line/SerialLine.h"
#include "tests/support/ModeTexts.h"
#include "tests/support/ReportedSettings.h"

namespace orvik {
namespace {

using testing::Reported;

// Every spelling of COMn, COM10 and above included, opens \\.\COMn: the
// bare name (COM1 to COM9 only) or one with a colon (COM43:) is no name
// of COM10 and above to the system.
TEST(DevicePathForPortName, ComPortsOpenThroughTheDeviceNamespace) {
  const struct {
    std::string name;
    std::optional<std::string> path;
  } cases[] = {
      {"COM1", "\\\\.\\COM1"},
      {"COM10", "\\\\.\\COM10"},
      {"com256", "\\\\.\\COM256"},
      {"COM43:", "\\\\.\\COM43"},
      {"com43: ", "\\\\.\\COM43"},
      {"COM1:", "\\\\.\\COM1"},
      {"\\\\.\\COM43", "\\\\.\\COM43"},
      {"\\\\?\\com43", "\\\\.\\COM43"},
      {"COM", "COM"},  // no number: passed on unchanged, as every other name
      {"COM?", "COM?"},
      {"COM 1", "COM 1"},
      {"\\\\.\\COM43:", "\\\\.\\COM43:"},  // the device namespace takes the name exactly
      {"C:\\log.txt", "C:\\log.txt"},
      {"", ""},
      {std::string("COM1\0x", 6), std::nullopt},
      {std::string("\0", 1), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(DevicePathForPortName(c.name), c.path) << c.name;
}

TEST(ComPortNumberOfName, EverySpellingOfOnePortGivesItsNumber) {
  const struct {
    const char* name;
    unsigned long number;
  } cases[] = {
      {"COM5", 5},          {"com5:", 5},        {"COM5 ", 5},        {"COM5: ", 5},  {"\\\\.\\COM5", 5},
      {"\\\\?\\COM12", 12}, {"\\\\.\\COM5:", 0}, {"\\\\.\\COM5 ", 0}, {"\\\\.\\", 0}, {"\\\\.\\C:", 0},
      {" COM5", 0},         {"COM1COM9", 0},     {"COM0", 0},         {"NUL", 0},     {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ComPortNumberOfName(c.name), c.number) << c.name;
}

// Windows' own rules: other speeds than POSIX offers, the older form, and
// flow control when the text asks for it (ModeTexts.h).
TEST(BuildPortSettings, TakesWhatWindowsTakes) {
  std::vector<testing::WindowsModeText> cases(std::begin(testing::kModeTextsOnlyWindowsTakes),
                                              std::end(testing::kModeTextsOnlyWindowsTakes));
  cases.insert(cases.end(), {
                                {"com3:BAUD=9600 PARITY=N", 9600, false},
                                // The port in the other spellings of its name.
                                {"\\\\.\\COM12: baud=9600 parity=N data=8 stop=1", 9600, false},
                                {"\\\\?\\com5: baud=19200 parity=N data=8 stop=1", 19200, false},
                                {"COM5:: baud=9600 parity=N data=8 stop=1", 9600, false},
                                {"COM5 : 9600,n,8,1", 9600, false},
                            });
  for (const auto& c : cases) {
    PortSettings s = Reported();
    ASSERT_TRUE(BuildPortSettings(c.text, s)) << c.text;
    EXPECT_EQ(s.BaudRate, c.baud) << c.text;
    EXPECT_EQ(s.XonXoff, c.xonXoff) << c.text;
    EXPECT_FALSE(s.RtsCts) << c.text;
  }
}

TEST(BuildPortSettings, RefusesOtherNamesThanWindowsTakes) {
  const std::string texts[] = {
      "/dev/ttyS0: baud=9600 parity=N data=8 stop=1",
      "\\\\.\\C:\\log.txt: baud=9600 parity=N data=8 stop=1",
      "\\\\.\\COM0: baud=9600 parity=N data=8 stop=1",
      "COM1COM9: baud=9600 parity=N data=8 stop=1",
  };
  for (const auto& text : texts) testing::ExpectRefused(text);
}

}  // namespace
}  // namespace orvik
