#pragma once
// Files named in UTF-8, whatever the system's own code page is: the few
// calls that the command line's files need (the run log, the stations file,
// the metrics file). Two systems implement the calls that differ:
// Utf8FilePosix.cpp and Utf8FileWin32.cpp; Utf8File.cpp holds the rest.

#include <cstdio>
#include <string>

namespace orvik {

// As std::fopen, mode included ("rb", "wb", "ab"); nullptr on failure.
std::FILE* OpenUtf8File(const std::string& path, const char* mode);

// The whole file, appended to text; false when it cannot be opened or
// read, with the system's own words for why in `why`.
bool ReadUtf8File(const std::string& path, std::string& text, std::string& why);

// Makes the folders above the file that are missing. True when they all
// exist afterwards (a path with no folder in it has none to make).
bool MakeParentFolders(const std::string& path);

// Puts text in the file's place in one step: written beside it (the path
// and ".new", on the same file system), forced to the disk, then renamed
// over it, so that a reader, a crash or a full disk leaves the old file or
// the new one, never a part of one. False, with what failed and the
// system's own words for why in `problem`; nothing is left beside it then.
bool ReplaceUtf8FileWith(const std::string& path, const std::string& text, std::string& problem);

// The system's own words for why the last file call failed: errno's on
// POSIX, GetLastError()'s on Windows, where the C library's file calls set
// both.
std::string LastFileErrorText();

}  // namespace orvik
