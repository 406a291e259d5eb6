#pragma once
// --log FILE: one UTF-8 line per run appended to FILE, for a run that no
// one watches (a scheduled task): when, which port, the outcome, and the
// station's reply or the failure. The file is kept under a size bound by
// dropping its oldest half, so a daily task never fills the disk.

#include <cstdint>
#include <string>

#include "system/LocalClock.h"

namespace orvik {

inline constexpr std::uintmax_t kRunLogLimit = 1024 * 1024;

// "2026-12-24 03:00:07 COM3 done: <reply>" or "... failed: <reason>";
// port and text are UTF-8 and shown as VisibleText shows them, so that
// every run is one line whatever the station sent.
std::string RunLogLine(const LocalDateTime& when, const std::string& port, bool done, const std::string& text);

// Appends the line (and a line end) to the file, making its folder if it
// is missing. Beforehand, when the line would take the file to the limit
// or past it, the file keeps only its newer half, cut at a line's start.
// False, with what failed, when the file could not be written.
bool AppendRunLog(const std::string& utf8Path, const std::string& line, std::string& problem,
                  std::uintmax_t limit = kRunLogLimit);

}  // namespace orvik
