#pragma once
// The line speeds that a POSIX serial port takes here: the usual serial
// speeds that every system's serial line offers, each with its termios
// code. A mode text may name only these, and a port found at any other
// speed reports 0.

#include <termios.h>

#include <cstdint>

namespace orvik {

struct LineSpeed {
  std::uint32_t baud;
  speed_t code;
};

inline constexpr LineSpeed kLineSpeeds[] = {
    {110, B110},   {300, B300},     {600, B600},     {1200, B1200},   {2400, B2400},     {4800, B4800},
    {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
};

}  // namespace orvik
