#pragma once
// Files named in UTF-8, whatever the system's own code page is: the few
// calls that the command line's files need (the run log, the stations file,
// the metrics file). Two systems implement the calls that differ:
// Utf8FilePosix.cpp and Utf8FileWin32.cpp; Utf8File.cpp holds the rest.

#include <cstdint>
#include <cstdio>
#include <string>

namespace orvik {

// As std::fopen, mode included ("rb", "wb", "ab"); nullptr on failure.
std::FILE* OpenUtf8File(const std::string& path, const char* mode);

// As OpenUtf8File(path, "ab"), for a regular file or a new one only: what
// stands at the path is never followed if it is a link, nor written if it
// is a device, a FIFO or a folder. nullptr, with the system's words or
// what stands there in `why`, when it cannot be opened so.
std::FILE* OpenUtf8FileToAppend(const std::string& path, std::string& why);

// The whole file, appended to text; false when it cannot be opened or
// read, with the system's own words for why in `why`.
bool ReadUtf8File(const std::string& path, std::string& text, std::string& why);

// Makes the folders above the file that are missing. True when they all
// exist afterwards (a path with no folder in it has none to make); false
// with the system's words in `why` otherwise.
bool MakeParentFolders(const std::string& path, std::string& why);

// The whole file into text, when it is a regular file of at most
// mostBytes: opened without following a link and without waiting on a FIFO
// or a device, so that whatever was planted at the path is never read.
// False otherwise, or when it cannot be read, with why in `why`.
bool ReadRegularUtf8File(const std::string& path, std::uintmax_t mostBytes, std::string& text, std::string& why);

// Puts text in the file's place in one step: written to a new file beside
// it (same folder, a name of its own, made only where nothing stood, so
// that no planted link is followed), forced to the disk, then renamed over
// it, so that a reader, a crash or a full disk leaves the old file or the
// new one, never a part of one. What stands at the path must be a regular
// file or nothing: a folder, a link, a device or a FIFO there is refused
// and left as it is. False, with what failed and the system's own words
// for why in `problem`; nothing is left beside it then.
bool ReplaceUtf8FileWith(const std::string& path, const std::string& text, std::string& problem);

// A new name beside the path for ReplaceUtf8FileWith's file: the path,
// twelve random letters and digits, and ".new", so that no one can make
// it beforehand and a reader of "*.prom" or "*.log" passes it over.
std::string BesideName(const std::string& path);

// The system's own words for why the last file call failed: errno's on
// POSIX, GetLastError()'s on Windows, where the C library's file calls set
// both.
std::string LastFileErrorText();

}  // namespace orvik
