#include "system/JournalStream.h"

namespace orvik {

bool StandardErrorIsJournal() { return false; }

}  // namespace orvik
