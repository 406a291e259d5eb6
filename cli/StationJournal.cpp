#include "cli/StationJournal.h"

#include <charconv>
#include <chrono>
#include <vector>

#include "system/Console.h"
#include "system/JournalFields.h"
#include "system/JournalStream.h"

namespace orvik {

namespace {

// As the stream's lines were filed, so that `journalctl -t setorvik-cli`
// finds these entries too.
std::vector<JournalField> StationFields(std::string_view port) {
  return {{"SYSLOG_IDENTIFIER", "setorvik-cli"}, {"SETORVIK_PORT", std::string(port)}};
}

// Seconds, in the shortest form that reads back as the same figure: the
// drift that --json gives as drift_seconds.
std::string SecondsText(std::chrono::nanoseconds value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, std::chrono::duration<double>(value).count()).ptr;
  return std::string(text, end);
}

}  // namespace

bool JournalStationError(Severity severity, std::string_view port, std::string_view message) {
  static const bool journal = StandardErrorIsJournal();
  if (!journal) return false;
  return SendJournalEntry(severity == Severity::Failure ? JournalPriority::Error : JournalPriority::Warning, message,
                          StationFields(port));
}

bool SayStationEnd(std::string_view port, const StationResult& result, const std::string& line) {
  static const bool journal = StandardOutputIsJournal();
  if (journal) {
    std::vector<JournalField> fields = StationFields(port);
    fields.push_back({"SETORVIK_OUTCOME", result.done ? "done" : "failed"});
    fields.push_back({"SETORVIK_KIND", FailureKindName(result)});
    const StationFacts& facts = result.facts;
    if (facts.precise) fields.push_back({"SETORVIK_DRIFT", SecondsText(facts.precise->drift)});
    else if (facts.drift) fields.push_back({"SETORVIK_DRIFT", SecondsText(*facts.drift)});
    std::string_view message = line;
    if (!message.empty() && message.back() == '\n') message.remove_suffix(1);
    if (SendJournalEntry(JournalPriority::Info, message, fields)) return true;
  }
  return WriteConsoleText(ConsoleStream::Out, line);
}

}  // namespace orvik
