#pragma once
// Files named in UTF-8, whatever the system's own code page is: the few
// calls that the command line's run log needs. Two systems implement this
// header: Utf8FilePosix.cpp and Utf8FileWin32.cpp.

#include <cstdio>
#include <string>

namespace orvik {

// As std::fopen, mode included ("rb", "wb", "ab"); nullptr on failure.
std::FILE* OpenUtf8File(const std::string& path, const char* mode);

// Makes the folders above the file that are missing. True when they all
// exist afterwards (a path with no folder in it has none to make).
bool MakeParentFolders(const std::string& path);

// Renames from to to, replacing to if it exists, in one step.
bool ReplaceUtf8File(const std::string& from, const std::string& to);

}  // namespace orvik
