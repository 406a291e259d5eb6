#pragma once
// What the station understands and answers, byte for byte: the one-byte
// read command and the set-time frame (SetTimeFrame.h), and the sizes of
// their replies as the exchanges read and show them.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orvik {

// The read command: "R".
inline constexpr std::uint8_t kReadCommand = 0x52;
// The set-time frame's first byte: "D".
inline constexpr std::uint8_t kSetTimeLead = 0x44;
inline constexpr std::size_t kSetTimeFrameSize = 8;

// The reply to a read: "HH:MM:SS DD.MM.YYYY Wd" and CR LF, of which the
// reply area shows the text without its line end.
inline constexpr std::size_t kReadReplySize = 24;
inline constexpr std::size_t kReadReplyShown = 22;
// The reply to a set-time frame, shown whole.
inline constexpr std::size_t kSetReplySize = 2;

// Of the bytes that read commands sent one after another brought back, in
// order, how many the first reply is: up to and with its LF, or
// kReadReplySize bytes without one; 0 while it is not whole yet.
inline std::size_t WholeReadReplySize(std::string_view received) {
  const std::size_t end = received.find('\n');
  if (end != std::string_view::npos && end < kReadReplySize) return end + 1;
  return received.size() >= kReadReplySize ? kReadReplySize : 0;
}

}  // namespace orvik
