#pragma once
// What another program puts at a file's path while this one has the file
// open: a link to another file, or a FIFO. Two systems implement these:
// SwappedFilePosix.cpp with the system's own calls, SwappedFileWin32.cpp
// through the Linux system around wine, whose links and FIFOs a Windows
// program meets in its files as they are.

#include <filesystem>

namespace orvik::testing {

// A symbolic link at `at` to `target`, and whether one stands there still.
void PutLink(const std::filesystem::path& at, const std::filesystem::path& target);
bool LinkStands(const std::filesystem::path& at, const std::filesystem::path& target);

// A FIFO at `at`, and whether one stands there still.
void PutFifo(const std::filesystem::path& at, const std::filesystem::path& unused);
bool FifoStands(const std::filesystem::path& at, const std::filesystem::path& unused);

// Removes the link or the FIFO at `at` from the side that made it: asked to
// remove either, wine waits for good.
void TakeAway(const std::filesystem::path& at);

// Lets a reader that waits on opening the FIFO at `at` go on, to the FIFO's
// end at once.
void LetAReaderOfTheFifoGo(const std::filesystem::path& at);

}  // namespace orvik::testing
