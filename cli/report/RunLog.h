#pragma once
// --log FILE: one UTF-8 line per run appended to FILE, for a run that no
// one watches (a scheduled task): when, which port, the outcome, and the
// station's reply or the failure. The file is kept under a size bound by
// keeping only its newest lines, so a daily task never fills the disk.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "system/LocalClock.h"

namespace orvik {

inline constexpr std::uintmax_t kRunLogLimit = 1024 * 1024;

// How a run ended, as its line says it: "done", "left" for a set whose
// --max-drift found the clock close enough to leave it, "failed".
enum class RunLogged { Done, Left, Failed };

// "2026-12-24 03:00:07 COM3 done: <reply>", "... left: <reply>" or
// "... failed: <reason>"; port and text are UTF-8 and shown as VisibleText
// shows them, so that every run is one line whatever the station sent.
std::string RunLogLine(const LocalDateTime& when, const std::string& port, RunLogged outcome, const std::string& text);

// The moment a run's line is stamped with: when its last exchange went to
// the station, so that the time in a reply reads against it. A reading
// that judged the drift takes the reply as it arrives, moments after its
// command; any other exchange ends a fixed pause after its command went
// out. The run ends with its last exchange; one whose port did not open
// exchanged nothing and is stamped with its last attempt's start.
std::chrono::system_clock::time_point ExchangeMoment(std::chrono::system_clock::time_point lastAttemptAt,
                                                     std::chrono::system_clock::time_point finishedAt,
                                                     bool endedWithReading);

// Appends the line (and a line end) to the file, making its folder if it
// is missing. A new file takes this system's form (kNewTextFileForm: on
// Windows a byte order mark and CRLF, for Notepad); a file that holds
// lines already keeps its own, its mark or none and the line end its last
// line has. When the line would take the file to the limit or past it,
// the file keeps only its newest whole lines, at most half the limit, and
// this line after them, in one step (ReplaceUtf8FileWith), however large it
// had grown. False, with what failed in the system's words, when the file
// could not be written.
//
// beforeTrim, for a test, is called between the open and the trim's
// reading back, where another program may put something else at the path.
bool AppendRunLog(const std::string& utf8Path, const std::string& line, std::string& problem,
                  std::uintmax_t limit = kRunLogLimit, const std::function<void()>& beforeTrim = {});

}  // namespace orvik
