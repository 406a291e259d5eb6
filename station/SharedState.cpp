#include "station/SharedState.h"

namespace orvik {

thread_local StationLink ThreadLink;
thread_local std::string& ComName = ThreadLink.name;
thread_local PortHandle& ComHandle = ThreadLink.handle;
thread_local std::string& WorkText = ThreadLink.workText;
thread_local std::array<std::uint8_t, 1024>& IoBuffer = ThreadLink.ioBuffer;
thread_local PortSettings& ComSettings = ThreadLink.settings;
thread_local PortTimeouts& ComTimeouts = ThreadLink.timeouts;
thread_local LinkOutcome& LastLinkOutcome = ThreadLink.outcome;

void ResetLink(StationLink& link) {
  ClosePort(link.handle);
  link = {};
}

void ResetSharedState() { ResetLink(ThreadLink); }

}  // namespace orvik
