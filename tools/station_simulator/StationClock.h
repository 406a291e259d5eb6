#pragma once
// The simulated station's clock.

#include <chrono>
#include <string>

#include "StationModel.h"

namespace orvik::simulator {

// The station's clock runs at the computer's pace, set off from it by the
// last set-time frame.
class StationClock {
 public:
  void Set(const LocalDateTime& t);

  // "HH:MM:SS DD.MM.YYYY Wd": exactly 22 characters.
  std::string Text() const;

 private:
  std::chrono::system_clock::duration offset_{};
};

}  // namespace orvik::simulator
