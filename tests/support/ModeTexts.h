#pragma once
// Mode texts whose fate is each system's: Windows' BuildCommDCBA takes
// them (port_settings_win32_test.cpp), and the POSIX line, which knows the
// station's form and the speeds its terminals offer, refuses them
// (port_settings_posix_test.cpp).

#include <cstdint>

namespace orvik::testing {

struct WindowsModeText {
  const char* text;
  std::uint32_t baud;  // what Windows makes of it
  bool xonXoff;
};

inline constexpr WindowsModeText kModeTextsOnlyWindowsTakes[] = {
    {"COM3: baud=14400 parity=N data=8 stop=1", 14400, false},  // a speed no terminal here offers
    {"COM3: 9600,n,8,1", 9600, false},                          // the older form
    {"COM3: baud=9600 xon=on", 9600, true},                     // flow control asked for
};

}  // namespace orvik::testing
