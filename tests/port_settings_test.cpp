// Mode texts on every system: what the serial line makes of the station's
// mode text and of texts it cannot carry out. Each system's own rules stand
// in port_settings_posix_test.cpp and port_settings_win32_test.cpp.

#include <gtest/gtest.h>

#include "line/SerialLine.h"
#include "tests/support/ReportedSettings.h"

namespace orvik {
namespace {

using testing::Reported;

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

TEST(BuildPortSettings, RefusesWhatNoSystemTakesAndLeavesTheSettingsAlone) {
  const std::string texts[] = {
      ": baud=9600 parity=N data=8 stop=1",
      "COM3: stop=1.5",  // what the settings cannot carry
      "COM3: parity=X",
      "COM3: data=9",
      "COM3: speed=9600",
      std::string("COM3: baud=9600\0 parity=X", 25),
  };
  for (const auto& text : texts) testing::ExpectRefused(text);
}

}  // namespace
}  // namespace orvik
