#include "cli/TerminalDisplay.h"

#include <cerrno>

#include "cli/VisibleText.h"
#include "station/ReplyLines.h"
#include "text/Cp1251.h"

namespace orvik {

void TerminalDisplay::SetStatusPanel(int, const std::string&) {}

void TerminalDisplay::ClearReplyArea() {}

void TerminalDisplay::AddReplyLine(const std::string& text) {
  shown.replyBytes.push_back(text);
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
