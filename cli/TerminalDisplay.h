#pragma once
// The station link's display on a terminal: reply lines to standard output,
// error reports to standard error, both as UTF-8 with control characters
// shown as escapes (VisibleText.h). The status panels have no place here.

#include <optional>
#include <string>
#include <vector>

#include "station/Display.h"

namespace orvik {

class TerminalDisplay : public Display {
 public:
  void SetStatusPanel(int panel, const std::string& text) override;
  void ClearReplyArea() override;
  void AddReplyLine(const std::string& text) override;
  void ErrorReport(const std::string& text) override;

  // How many replies the last attempt showed.
  int repliesShown = 0;
  std::vector<std::string> replyLines;   // UTF-8, as shown
  std::vector<std::string> replies;      // each reply as the reply area holds it (CP1251)
  std::vector<std::string> repliesRead;  // and every byte of it that was read
  std::string lastError;                 // the last error report, in CP1251
  std::string ownFailure;                // UTF-8: a failure the command line found itself
  // Set once a reply could not be written to standard output: the errno of
  // the failed write, 0 where the system gave none.
  std::optional<int> outputFailure;
};

}  // namespace orvik
