#include "cli/TerminalDisplay.h"

#include <cstdio>

#include "platform/Cp1251.h"
#include "station/ReplyLines.h"

namespace orvik {

void TerminalDisplay::SetStatusPanel(int, const std::string&) {}

void TerminalDisplay::ClearReplyArea() {}

void TerminalDisplay::AddReplyLine(const std::string& text) {
  for (const std::string& line : ReplyLines(text)) std::printf("%s\n", Cp1251ToUtf8(line).c_str());
  std::fflush(stdout);
  ++repliesShown;
}

void TerminalDisplay::ErrorReport(const std::string& text) {
  std::fprintf(stderr, "%s\n", Cp1251ToUtf8(text).c_str());
  lastError = text;
}

}  // namespace orvik
