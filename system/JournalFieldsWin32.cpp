#include "system/JournalFields.h"

namespace orvik {

bool SendJournalEntry(JournalPriority, std::string_view, const std::vector<JournalField>&) { return false; }

}  // namespace orvik
