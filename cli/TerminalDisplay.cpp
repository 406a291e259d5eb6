#include "cli/TerminalDisplay.h"

#include <cerrno>

#include "station/ReplyLines.h"
#include "station/SharedState.h"
#include "text/Cp1251.h"
#include "text/VisibleText.h"

namespace orvik {

void TerminalDisplay::SetStatusPanel(int, const std::string&) {}

void TerminalDisplay::ClearReplyArea() {}

void TerminalDisplay::AddReplyLine(const std::string& text) {
  shown.replyBytes.push_back(text);
  // The exchange shows its reply as soon as it has read it: the link's
  // buffer still holds every byte that came.
  shown.repliesRead.emplace_back(reinterpret_cast<const char*>(link.ioBuffer.data()), link.replyRead);
  for (const std::string& line : ReplyLines(text)) {
    shown.replyLines.push_back(VisibleText(Cp1251ToUtf8(line)));
    SayOut(shown.replyLines.back());
  }
  ++shown.replies;
}

void TerminalDisplay::ErrorReport(const std::string& text) { shown.lastError = text; }

void TerminalDisplay::SayOut(const std::string& line) {
  errno = 0;
  if (!words.Out(line) && !shown.outputFailure) shown.outputFailure = errno;
}

}  // namespace orvik
