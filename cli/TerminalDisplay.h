#pragma once
// The station link's display for the command line: reply lines go to the
// run's words (StationOutput.h) as UTF-8 with control characters shown as
// escapes (VisibleText.h); error reports are kept for the run, which says
// its failure by kind. The status panels have no place here.

#include <optional>
#include <string>
#include <vector>

#include "cli/StationOutput.h"
#include "station/Display.h"
#include "station/SharedState.h"

namespace orvik {

// What one attempt showed.
struct AttemptShown {
  int replies = 0;                       // how many replies
  std::vector<std::string> replyLines;   // UTF-8, as shown
  std::vector<std::string> replyBytes;   // each reply as the reply area holds it (CP1251)
  std::vector<std::string> repliesRead;  // and every byte of it that was read
  std::string lastError;                 // the last error report, in CP1251
  std::string ownFailure;                // UTF-8: a failure the command line found itself
  // Set once a line could not be written to standard output: the errno of
  // the failed write, 0 where the system gave none.
  std::optional<int> outputFailure;
};

class TerminalDisplay : public Display {
 public:
  // The link is the one whose exchanges this display shows: each reply's
  // bytes are taken from it as the reply is shown.
  TerminalDisplay(StationOutput& words, const StationLink& link) : words(words), link(link) {}

  void SetStatusPanel(int panel, const std::string& text) override;
  void ClearReplyArea() override;
  void AddReplyLine(const std::string& text) override;
  void ErrorReport(const std::string& text) override;

  // A line of the command line's own for standard output, such as the
  // station's drift.
  void SayOut(const std::string& line);

  StationOutput& words;
  const StationLink& link;
  AttemptShown shown;
};

}  // namespace orvik
