#include "cli/ErrorLine.h"

#include "cli/StationJournal.h"
#include "system/Console.h"
#include "system/JournalStream.h"
#include "text/VisibleText.h"

namespace orvik {

std::string PortLead(std::string_view port) { return std::string(port) + (port.ends_with(':') ? " " : ": "); }

namespace {

// The line as it reads, without its priority and line end.
std::string Said(std::string_view port, std::string_view words) {
  std::string line = "setorvik-cli: ";
  if (!port.empty()) line += VisibleText(PortLead(port));
  return line + VisibleText(std::string(words));
}

}  // namespace

std::string ErrorLine(Severity severity, std::string_view port, std::string_view words) {
  static const bool journal = StandardErrorIsJournal();
  std::string line;
  if (journal) line = severity == Severity::Failure ? "<3>" : "<4>";
  return line + Said(port, words) + "\n";
}

void SayError(Severity severity, std::string_view port, std::string_view words) {
  if (!port.empty() && JournalStationError(severity, port, Said(port, words))) return;
  WriteConsoleText(ConsoleStream::Err, ErrorLine(severity, port, words));
}

bool ConsoleOutput::Out(const std::string& line) { return WriteConsoleText(ConsoleStream::Out, line + "\n"); }

void ConsoleOutput::Err(Severity severity, const std::string& line) { SayError(severity, port_, line); }

bool StreamedOutput::Out(const std::string& line) {
  out.push_back(line);
  return true;
}

void StreamedOutput::Err(Severity severity, const std::string& line) { SayError(severity, port_, line); }

}  // namespace orvik
