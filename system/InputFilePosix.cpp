#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "system/InputFile.h"
#include "system/OwnedDescriptorPosix.h"
#include "system/SystemErrorText.h"

namespace orvik {

namespace {

std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

InputFileRead ReadInputFile(const std::string& utf8Path, std::uintmax_t mostBytes, std::chrono::milliseconds idleLimit,
                            std::string& text) {
  // O_NONBLOCK: a FIFO opens at once, writer or none; its reads then wait
  // on poll, against the idle limit, instead of in open or read.
  const OwnedDescriptor file(open(utf8Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat status {};
  if (file.get() < 0 || fstat(file.get(), &status) != 0) return {InputFileFailure::CannotOpen, SystemErrorText(errno)};
  const bool pipe = S_ISFIFO(status.st_mode);
  if (!pipe && !S_ISREG(status.st_mode))
    return {InputFileFailure::NotAFile, "it is " + KindOf(status.st_mode) + ", not a file"};
  const InputFileRead tooLarge{InputFileFailure::TooLarge, "it is longer than " + std::to_string(mostBytes) + " bytes"};
  if (!pipe && static_cast<std::uintmax_t>(status.st_size) > mostBytes) return tooLarge;
  char chunk[16384];
  for (;;) {
    if (pipe) {
      // Linux reports no hang-up on a FIFO that no writer has opened yet,
      // only silence, and a read of it would end at once: each read waits
      // for bytes or the writer's end here, against the idle limit.
      pollfd wait{file.get(), POLLIN, 0};
      const int ready = poll(&wait, 1, static_cast<int>(idleLimit.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return {InputFileFailure::CannotRead, SystemErrorText(errno)};
      if (ready == 0)
        return {InputFileFailure::NoWriter,
                "nothing came through it for " + std::to_string(idleLimit.count() / 1000) + " s"};
    }
    const ssize_t n = read(file.get(), chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return {InputFileFailure::CannotRead, SystemErrorText(errno)};
    // The file's end, or the pipe's writer has closed it.
    if (n == 0) return {};
    text.append(chunk, static_cast<std::size_t>(n));
    if (text.size() > mostBytes) return tooLarge;
  }
}

}  // namespace orvik
