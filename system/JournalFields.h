#pragma once
// Entries for systemd's journal with fields of their own beside the
// message, which an administrator filters on
// (journalctl SETORVIK_OUTCOME=failed). Two systems implement this header:
// JournalFieldsPosix.cpp sends each entry by the journal's native protocol,
// through libsystemd's sd_journal_sendv; JournalFieldsWin32.cpp sends
// nothing, Windows having no journal.

#include <string>
#include <string_view>
#include <vector>

namespace orvik {

// syslog's priorities, by which the journal files an entry.
enum class JournalPriority { Error = 3, Warning = 4, Info = 6 };

struct JournalField {
  std::string_view name;  // capital letters, digits and "_", as the journal wants a field's name
  std::string value;      // any bytes, line ends included
};

// Sends one entry: its priority, MESSAGE and the fields. False when it was
// not sent (no journal to take it, or Windows): the caller then writes the
// line where it goes without the journal.
bool SendJournalEntry(JournalPriority priority, std::string_view message, const std::vector<JournalField>& fields);

}  // namespace orvik
