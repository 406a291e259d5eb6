#include "cli/TerminalDisplay.h"

#include <cerrno>

#include "cli/StationWords.h"
#include "cli/VisibleText.h"
#include "station/ReplyLines.h"
#include "station/SharedState.h"
#include "text/Cp1251.h"

namespace orvik {

void TerminalDisplay::SetStatusPanel(int, const std::string&) {}

void TerminalDisplay::ClearReplyArea() {}

void TerminalDisplay::AddReplyLine(const std::string& text) {
  replies.push_back(text);
  // The exchange shows its reply as soon as it has read it: IoBuffer still
  // holds every byte that came.
  repliesRead.emplace_back(reinterpret_cast<const char*>(IoBuffer.data()), ReplyReadCount);
  for (const std::string& line : ReplyLines(text)) {
    replyLines.push_back(VisibleText(Cp1251ToUtf8(line)));
    errno = 0;
    if (!WriteStationText(ConsoleStream::Out, replyLines.back() + "\n") && !outputFailure) outputFailure = errno;
  }
  ++repliesShown;
}

void TerminalDisplay::ErrorReport(const std::string& text) {
  lastError = text;
  WriteStationText(ConsoleStream::Err, VisibleText(Cp1251ToUtf8(text)) + "\n");
}

}  // namespace orvik
