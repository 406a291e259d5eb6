#pragma once
// A file the user names for the program to read, such as a stations file:
// a regular file (a link to one is followed: the user chose it), or a pipe
// given on purpose (`--ports-file <(...)`, a FIFO), read once as it comes.
// Nothing waits without bound: opening a FIFO does not wait for a writer,
// and a pipe from which no byte comes for `idleLimit` is given up. A
// device, a folder or a socket is refused. Two systems implement it:
// InputFilePosix.cpp and InputFileWin32.cpp.

#include <chrono>
#include <cstdint>
#include <string>

namespace orvik {

enum class InputFileFailure {
  None,
  CannotOpen,  // the system's words say why
  NotAFile,    // a device, a folder, a socket: `why` says which
  TooLarge,    // more than mostBytes
  CannotRead,  // a read failed: the system's words say why
  NoWriter,    // a pipe that nothing wrote to, or that went quiet, within idleLimit
};

struct InputFileRead {
  InputFileFailure failure = InputFileFailure::None;
  std::string why;  // the system's words, or what stands at the path
};

// The whole file into `text`, at most mostBytes of it.
InputFileRead ReadInputFile(const std::string& utf8Path, std::uintmax_t mostBytes, std::chrono::milliseconds idleLimit,
                            std::string& text);

}  // namespace orvik
