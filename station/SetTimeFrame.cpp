#include "station/SetTimeFrame.h"

namespace orvik {

void BuildSetTimeFrame(const LocalDateTime& now, std::uint8_t* frame) {
  const std::int32_t DayNumber = DayOfTheWeek(now);
  frame[0] = 0x44;
  frame[1] = static_cast<std::uint8_t>(now.Year - 2000);
  frame[2] = static_cast<std::uint8_t>(now.Month);
  frame[3] = static_cast<std::uint8_t>(now.Day);
  frame[4] = static_cast<std::uint8_t>(now.Hour);
  frame[5] = static_cast<std::uint8_t>(now.Minute);
  frame[6] = static_cast<std::uint8_t>(now.Second);
  frame[7] = static_cast<std::uint8_t>(DayNumber);
}

}  // namespace orvik
