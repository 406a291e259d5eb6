#include "station/SharedState.h"

namespace orvik {

thread_local std::string ComName;
thread_local PortHandle ComHandle = NoPortHandle;
thread_local std::string WorkText;
thread_local std::array<std::uint8_t, 1024> IoBuffer{};
thread_local std::uint32_t ReplyReadCount = 0;
thread_local PortSettings ComSettings;
thread_local PortTimeouts ComTimeouts;
thread_local LinkOutcome LastLinkOutcome;

void ResetSharedState() {
  ClosePort(ComHandle);
  ComName.clear();
  ComHandle = NoPortHandle;
  WorkText.clear();
  IoBuffer.fill(0);
  ReplyReadCount = 0;
  ComSettings = {};
  ComTimeouts = {};
  LastLinkOutcome = {};
}

}  // namespace orvik
