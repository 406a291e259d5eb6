#pragma once
// Telnet bytes as the tests spell them: a string of byte values, the
// Telnet commands and options that RFC 2217 lines meet, and one COM port
// option command (IAC SB COM-PORT-OPTION ... IAC SE).

#include <initializer_list>
#include <string>

namespace orvik::testing::telnet {

inline std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (const int v : values) s += static_cast<char>(v);
  return s;
}

constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
constexpr int NOP = 241, DM = 242, GA = 249;
constexpr int BINARY = 0, ECHO = 1, SGA = 3, TTYPE = 24, COMPORT = 44;

// The command's bytes as given, with no 255 doubled.
inline std::string ComPort(std::initializer_list<int> command) {
  return Bytes({IAC, SB, COMPORT}) + Bytes(command) + Bytes({IAC, SE});
}

}  // namespace orvik::testing::telnet
