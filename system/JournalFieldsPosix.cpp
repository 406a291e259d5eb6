#include <sys/uio.h>
#include <systemd/sd-journal.h>

#include "system/JournalFields.h"

namespace orvik {

bool SendJournalEntry(JournalPriority priority, std::string_view message, const std::vector<JournalField>& fields) {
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
