#pragma once
// The one form of setorvik-cli's lines on standard error:
//   setorvik-cli: PORT: WORDS
// the port left out for a line about the whole run (a usage error, a file
// that cannot be written). When standard error is the journal, each line
// begins with its priority, <3> for a failure and <4> for a warning, so that
// `journalctl -p warning` finds them; a station's line goes to the journal
// as an entry with its port beside it (StationJournal.h).

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/StationOutput.h"

namespace orvik {

// The port as typed and what parts it from the words after it: ": ", or
// only the blank after a name that ends in a colon of its own ("COM43:"),
// so that no colon is doubled. Shown through VisibleText as the rest.
std::string PortLead(std::string_view port);

// The line, with its line end. The port is as typed; it and the words are
// shown with control characters escaped (VisibleText.h).
std::string ErrorLine(Severity severity, std::string_view port, std::string_view words);

// Writes ErrorLine(...) to standard error, in one write, so that the lines
// of stations served at once never mix; a station's line, where standard
// error is the journal, as its entry with the same priority and text.
void SayError(Severity severity, std::string_view port, std::string_view words);

// One station's words straight to the console as they come, for a run of
// one station; `port` empty for the words of the whole run.
class ConsoleOutput : public StationOutput {
 public:
  explicit ConsoleOutput(std::string port) : port_(std::move(port)) {}
  bool Out(const std::string& line) override;
  void Err(Severity severity, const std::string& line) override;

 private:
  std::string port_;
};

// One station's words in a run of many: its lines for standard error
// written as they come, as ConsoleOutput writes them, so that the journal
// has each when it happens; its lines for standard output kept, for the one
// line said of the station when it is done.
class StreamedOutput : public StationOutput {
 public:
  explicit StreamedOutput(std::string port) : port_(std::move(port)) {}
  bool Out(const std::string& line) override;
  void Err(Severity severity, const std::string& line) override;

  std::vector<std::string> out;

 private:
  std::string port_;
};

}  // namespace orvik
