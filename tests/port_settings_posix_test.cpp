// Port names and mode texts on POSIX: what the serial line makes of the
// user's words, and the mode texts that only this system's rules refuse.

#include <gtest/gtest.h>

#include "line/PortPath.h"
#include "line/SerialLine.h"
#include "tests/support/ModeTexts.h"
#include "tests/support/ReportedSettings.h"

namespace orvik {
namespace {

using testing::Reported;

TEST(DevicePathForPortName, MapsTheNamesUsersType) {
  const struct {
    std::string name;
    std::optional<std::string> path;
  } cases[] = {
      {"COM1", "/dev/ttyS0"},
      {"com3", "/dev/ttyS2"},
      {"Com12", "/dev/ttyS11"},
      {"/dev/ttyUSB0", "/dev/ttyUSB0"},
      {"/dev/serial/by-id/usb-FTDI_FT232R-if00-port0", "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0"},
      {"ttyUSB0", "/dev/ttyUSB0"},
      {"COM0", "/dev/COM0"},   // not a COM port number: a bare name, which no device has
      {"COM?", std::nullopt},  // "?": what a character CP1251 lacks became
      {"/dev/st?", std::nullopt},
      {"\xEF\xEE\xF0\xF2", "/dev/порт"},  // CP1251 in, UTF-8 file name out
      {"", std::nullopt},
      {"pts/3", "pts/3"},  // a name holding "/" is a path, from the current folder when relative
      {"../../dev/pts/3", "../../dev/pts/3"},
      {std::string("COM1\0x", 6), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(DevicePathForPortName(c.name), c.path) << c.name;
}

TEST(BuildPortSettings, AcceptsAnyOrderCaseAndNamesWithColons) {
  const char* texts[] = {
      "/dev/pts/4: stop=1 data=8 parity=n baud=9600",
      "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0: baud=9600 parity=N data=8 stop=1",
      "COM2:BAUD=9600 PARITY=N DATA=8 STOP=1",
      "x:\tbaud=9600\tparity=N",
  };
  for (const char* text : texts) {
    PortSettings s = Reported();
    EXPECT_TRUE(BuildPortSettings(text, s)) << text;
    EXPECT_EQ(s.BaudRate, 9600u) << text;
    EXPECT_EQ(s.Parity, ParityKind::None) << text;
    EXPECT_FALSE(s.XonXoff || s.RtsCts) << text;
  }
}

TEST(BuildPortSettings, RefusesWhatOnlyWindowsTakes) {
  const char* texts[] = {
      "",
      "COM1",
      ": baud=9600",
      "COM1:",
      "COM1: ",
      "COM1: baud=9601",
      "COM1: baud=",
      "COM1: baud=96OO",
      "COM1: baud=9600 baud=9600",
      "COM1: parity=NN",
      "COM1: data=4",
      "COM1: stop=3",
  };
  for (const auto& text : texts) testing::ExpectRefused(text);
  for (const testing::WindowsModeText& c : testing::kModeTextsOnlyWindowsTakes) testing::ExpectRefused(c.text);
}

}  // namespace
}  // namespace orvik
