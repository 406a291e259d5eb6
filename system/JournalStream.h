#pragma once
// Whether standard error is systemd's journal, so that each line may begin
// with its priority ("<3>") for the journal to file it under. Two systems
// implement this header: JournalStreamPosix.cpp compares the device and
// inode that systemd puts in JOURNAL_STREAM with standard error's;
// JournalStreamWin32.cpp says no, Windows having no journal.

namespace orvik {

bool StandardErrorIsJournal();

}  // namespace orvik
