#pragma once
// What the station understands and answers, byte for byte: the one-byte
// read command and the set-time frame (SetTimeFrame.h), and the sizes of
// their replies as the exchanges read and show them.

#include <cstddef>
#include <cstdint>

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

}  // namespace orvik
