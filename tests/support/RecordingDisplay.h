#pragma once
// A display that records what the station link and the clock line show.

#include <string>
#include <vector>

#include "clock/ClockDisplay.h"
#include "station/Display.h"

namespace orvik::testing {

class RecordingDisplay : public Display, public ClockDisplay {
 public:
  void SetStatusPanel(int panel, const std::string& text) override {
    panels[panel] = text;
    events.push_back("panel " + std::to_string(panel) + ": " + text);
  }
  void ClearReplyArea() override {
    replyLines.clear();
    events.push_back("clear");
  }
  void AddReplyLine(const std::string& text) override {
    replyLines.push_back(text);
    events.push_back("line: " + text);
  }
  void ErrorReport(const std::string& text) override {
    errors.push_back(text);
    events.push_back("error: " + text);
  }

  std::string panels[3];
  std::vector<std::string> replyLines;
  std::vector<std::string> errors;
  std::vector<std::string> events;  // every call, in order
};

}  // namespace orvik::testing
