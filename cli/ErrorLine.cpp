#include "cli/ErrorLine.h"

#include "system/Console.h"
#include "system/JournalStream.h"
#include "text/VisibleText.h"

namespace orvik {

std::string ErrorLine(Severity severity, std::string_view port, std::string_view words) {
  static const bool journal = StandardErrorIsJournal();
  std::string line;
  if (journal) line = severity == Severity::Failure ? "<3>" : "<4>";
  line += "setorvik-cli: ";
  if (!port.empty()) line += VisibleText(std::string(port)) + ": ";
  return line + VisibleText(std::string(words)) + "\n";
}

void SayError(Severity severity, std::string_view port, std::string_view words) {
  WriteConsoleText(ConsoleStream::Err, ErrorLine(severity, port, words));
}

bool ConsoleOutput::Out(const std::string& line) { return WriteConsoleText(ConsoleStream::Out, line + "\n"); }

void ConsoleOutput::Err(Severity severity, const std::string& line) { SayError(severity, port_, line); }

bool StationWords::Out(const std::string& line) {
  out.push_back(line);
  return true;
}

void StationWords::Err(Severity severity, const std::string& line) { SayError(severity, port_, line); }

}  // namespace orvik
