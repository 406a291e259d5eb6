// Port names and mode texts on Windows: what the serial line makes of the
// user's words, and what the system's BuildCommDCBA makes of the mode text.

#include <gtest/gtest.h>

#include "line/PortPath.h"
#include "line/SerialLine.h"

namespace orvik {
namespace {

TEST(DevicePathForPortName, ComPortsOpenThroughTheDeviceNamespace) {
  const struct {
    std::string name;
    std::optional<std::string> path;
  } cases[] = {
      {"COM1", "\\\\.\\COM1"},
      {"COM10", "\\\\.\\COM10"},  // as it stands, never found
      {"com256", "\\\\.\\com256"},
      {"COM", "COM"},    // no number: passed on unchanged, as every other name
      {"COM?", "COM?"},
      {"COM1:", "COM1:"},
      {"COM 1", "COM 1"},
      {"\\\\.\\COM3", "\\\\.\\COM3"},
      {"C:\\log.txt", "C:\\log.txt"},
      {"", ""},
      {std::string("COM1\0x", 6), std::nullopt},
      {std::string("\0", 1), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(DevicePathForPortName(c.name), c.path) << c.name;
}

PortSettings Reported() {
  PortSettings s;
  s.BaudRate = 38400;
  s.ByteSize = 7;
  s.Parity = ParityKind::Even;
  s.StopBits = StopBitCount::Two;
  s.XonXoff = true;
  s.RtsCts = true;
  return s;
}

// A network port's name is no COM port name; its settings are converted
// all the same.
TEST(BuildPortSettings, TheStationModeTextGives9600_8N1WithoutFlowControl) {
  for (const char* text : {"COM1: baud=9600 parity=N data=8 stop=1", "COM12: baud=9600 parity=N data=8 stop=1",
                           "rfc2217://[::1]:2217: baud=9600 parity=N data=8 stop=1",
                           "socket://mast.example.org:4001: baud=9600 parity=N data=8 stop=1"}) {
    PortSettings s = Reported();
    ASSERT_TRUE(BuildPortSettings(text, s)) << text;
    PortSettings expected;
    expected.BaudRate = 9600;
    expected.ByteSize = 8;
    expected.Parity = ParityKind::None;
    expected.StopBits = StopBitCount::One;
    EXPECT_EQ(s, expected) << text;
  }
}

// Windows' own rules: other speeds than POSIX offers, the older form, and
// flow control when the text asks for it.
TEST(BuildPortSettings, TakesWhatWindowsTakes) {
  const struct {
    const char* text;
    std::uint32_t baud;
    bool xonXoff;
  } cases[] = {
      {"COM3: baud=14400 parity=N data=8 stop=1", 14400, false},
      {"COM3: 9600,n,8,1", 9600, false},
      {"com3:BAUD=9600 PARITY=N", 9600, false},
      {"COM3: baud=9600 xon=on", 9600, true},
  };
  for (const auto& c : cases) {
    PortSettings s = Reported();
    ASSERT_TRUE(BuildPortSettings(c.text, s)) << c.text;
    EXPECT_EQ(s.BaudRate, c.baud) << c.text;
    EXPECT_EQ(s.XonXoff, c.xonXoff) << c.text;
    EXPECT_FALSE(s.RtsCts) << c.text;
  }
}

TEST(BuildPortSettings, RefusesOtherTextsAndLeavesTheSettingsAlone) {
  const std::string texts[] = {
      ": baud=9600 parity=N data=8 stop=1",
      "/dev/ttyS0: baud=9600 parity=N data=8 stop=1",
      "\\\\.\\COM3: baud=9600 parity=N data=8 stop=1",
      "COM3: stop=1.5",  // what the settings cannot carry
      "COM3: parity=X",
      "COM3: data=9",
      "COM3: speed=9600",
      std::string("COM3: baud=9600\0 parity=X", 25),
  };
  for (const std::string& text : texts) {
    PortSettings s = Reported();
    EXPECT_FALSE(BuildPortSettings(text, s)) << text;
    EXPECT_EQ(s, Reported()) << text;
  }
}

}  // namespace
}  // namespace orvik
