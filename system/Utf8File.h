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

// As OpenUtf8File(path, "a+b"), for a regular file or a new one only: what
// stands at the path is never followed if it is a link, nor opened if it
// is a device, a FIFO or a folder. Every write goes to the file's end; a
// read (after an fseek) reads this very file, whatever is put at the path
// after it opened, so that what is read back is never another file's.
// nullptr, with the system's words or what stands there in `why`, when it
// cannot be opened so.
std::FILE* OpenUtf8FileToAppend(const std::string& path, std::string& why);

// Which file an open file is, to tell whether a path still names it: the
// device and the file's number on it (POSIX) or the volume and the file's
// index on it (Windows); and its permissions on POSIX, which a file put in
// its place by ReplaceUtf8FileWith never exceeds.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  unsigned permissions = 0;
};

// The identity of the file that `file` is open on; false with the
// system's words in `why` when the system cannot say.
bool IdentifyOpenFile(std::FILE* file, FileIdentity& identity, std::string& why);

// The form of a text file that this program begins, as the system's own
// tools read it best: on POSIX, lines ended by LF and nothing before the
// first; on Windows, lines ended by CRLF and the UTF-8 byte order mark
// first, without which Notepad before Windows 10 shows one line and reads
// the bytes in the ANSI code page.
struct TextFileForm {
  bool byteOrderMark;
  const char* lineEnd;
};
extern const TextFileForm kNewTextFileForm;

inline constexpr char kUtf8ByteOrderMark[] = "\xEF\xBB\xBF";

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
// and left as it is. With `replacing`, the path must still name that file
// (IdentifyOpenFile): whatever was put there since it was opened is
// refused and left as it is. False, with what failed and the system's own
// words for why in `problem`; nothing is left beside it then.
bool ReplaceUtf8FileWith(const std::string& path, const std::string& text, std::string& problem,
                         const FileIdentity* replacing = nullptr);

// A new name beside the path for ReplaceUtf8FileWith's file: the path,
// twelve random letters and digits, and ".new", so that no one can make
// it beforehand and a reader of "*.prom" or "*.log" passes it over.
std::string BesideName(const std::string& path);

// The system's own words for why the last file call failed: errno's on
// POSIX, GetLastError()'s on Windows, where the C library's file calls set
// both.
std::string LastFileErrorText();

}  // namespace orvik
