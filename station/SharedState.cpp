#include "station/SharedState.h"

namespace orvik {

std::string ComName;
PortHandle ComHandle = NoPortHandle;
std::string WorkText;
std::array<std::uint8_t, 1024> IoBuffer{};
PortSettings ComSettings;
PortTimeouts ComTimeouts;
LinkOutcome LastLinkOutcome;

void ResetSharedState() {
  ClosePort(ComHandle);
  ComName.clear();
  ComHandle = NoPortHandle;
  WorkText.clear();
  IoBuffer.fill(0);
  ComSettings = {};
  ComTimeouts = {};
  LastLinkOutcome = {};
}

}  // namespace orvik
