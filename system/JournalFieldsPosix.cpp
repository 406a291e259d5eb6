#include <sys/stat.h>
#include <sys/uio.h>

// The entry's fields are the caller's: no CODE_FILE= and CODE_LINE= of
// this file beside them.
#define SD_JOURNAL_SUPPRESS_LOCATION
#include <systemd/sd-journal.h>

#include "system/JournalFields.h"

namespace orvik {

namespace {

// Where journald takes entries. sd_journal_sendv says it sent one when
// there is nothing there, as it fails silently without a journal; the
// caller is told, so that the line is written all the same.
constexpr const char* kJournalSocket = "/run/systemd/journal/socket";

}  // namespace

bool SendJournalEntry(JournalPriority priority, std::string_view message, const std::vector<JournalField>& fields) {
  struct stat socket {};
  if (stat(kJournalSocket, &socket) != 0 || !S_ISSOCK(socket.st_mode)) return false;
  // Each field as NAME=value; sd_journal_sendv encodes a value with a line
  // end in it as the protocol wants.
  std::vector<std::string> texts;
  texts.reserve(fields.size() + 2);
  texts.push_back("PRIORITY=" + std::to_string(static_cast<int>(priority)));
  texts.push_back("MESSAGE=" + std::string(message));
  for (const JournalField& field : fields) texts.push_back(std::string(field.name) + "=" + field.value);
  std::vector<iovec> parts;
  parts.reserve(texts.size());
  for (std::string& text : texts) parts.push_back({text.data(), text.size()});
  return sd_journal_sendv(parts.data(), static_cast<int>(parts.size())) == 0;
}

}  // namespace orvik
