#include "system/JournalStream.h"

namespace orvik {

bool StandardErrorIsJournal() { return false; }

bool StandardOutputIsJournal() { return false; }

}  // namespace orvik
