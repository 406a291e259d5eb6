#pragma once
// Whether standard error, or standard output, is systemd's journal, so that
// each line may begin with its priority ("<3>") for the journal to file it
// under, or go to it as an entry with fields of its own (JournalFields.h).
// Two systems implement this header: JournalStreamPosix.cpp compares the
// device and inode that systemd puts in JOURNAL_STREAM with the stream's;
// JournalStreamWin32.cpp says no, Windows having no journal.

namespace orvik {

bool StandardErrorIsJournal();
bool StandardOutputIsJournal();

}  // namespace orvik
