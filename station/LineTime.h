#pragma once
// How long bytes take on the station's line: its speed, which the mode
// text and the status bar show (Messages.h), and 10 bits a byte (a start
// bit, 8 data bits, a stop bit).

#include <chrono>
#include <cstddef>

namespace orvik {

inline constexpr long kLineBaud = 9600;
inline constexpr long kBitsPerByte = 10;

// From the start of the first byte to the end of the last: 8 bytes take
// 8.33 ms.
constexpr std::chrono::nanoseconds LineTime(std::size_t bytes) {
  return std::chrono::nanoseconds{static_cast<long long>(bytes) * kBitsPerByte * 1'000'000'000LL / kLineBaud};
}

}  // namespace orvik
