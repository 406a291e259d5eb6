#pragma once
// The display operations that the station link uses to show what happened:
// status panels, the reply area and the error report. Each window and the
// command line implement them; tests record them. Every text is CP1251.

#include <string>

namespace orvik {

class Display {
 public:
  virtual ~Display() = default;

  // Replaces the text of status panel 0 (port), 1 (line speed) or 2 (clock).
  virtual void SetStatusPanel(int panel, const std::string& text) = 0;

  // Empties the reply area.
  virtual void ClearReplyArea() = 0;

  // Appends the text as a new last line of the reply area. Nothing from the
  // first zero byte on shows; a CR LF pair inside the text starts a new line.
  virtual void AddReplyLine(const std::string& text) = 0;

  // A modal box with the text, the caption "Error" and one OK button;
  // returns when the user has dismissed it.
  virtual void ErrorReport(const std::string& text) = 0;
};

}  // namespace orvik
