#pragma once
// The one display operation the clock line uses: the text of a status
// panel (the clock line is panel 2). A window that also shows the station
// link implements it once for both. The text is CP1251.

#include <string>

namespace orvik {

class ClockDisplay {
 public:
  virtual ~ClockDisplay() = default;
  virtual void SetStatusPanel(int panel, const std::string& text) = 0;
};

}  // namespace orvik
