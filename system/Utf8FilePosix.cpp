#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "system/OwnedDescriptorPosix.h"
#include "system/SystemErrorText.h"
#include "system/Utf8File.h"

namespace orvik {

// Linux file names are bytes, UTF-8 by convention: used as they are.
std::FILE* OpenUtf8File(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

std::string LastFileErrorText() { return SystemErrorText(errno); }

const TextFileForm kNewTextFileForm{false, "\n"};

bool MakeParentFolders(const std::string& path, std::string& why) {
  const std::size_t end = path.find_last_of('/');
  if (end == std::string::npos || end == 0) return true;
  const std::string folder = path.substr(0, end);
  struct stat status {};
  if (stat(folder.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) return true;
    why = folder + ": " + SystemErrorText(ENOTDIR);
    return false;
  }
  if (!MakeParentFolders(folder, why)) return false;
  if (mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST) return true;
  why = folder + ": " + SystemErrorText(errno);
  return false;
}

namespace {

bool WriteAll(int file, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = write(file, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// What a file that is not a regular one is, for the refusal.
std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

bool ReadRegularUtf8File(const std::string& path, std::uintmax_t mostBytes, std::string& text, std::string& why) {
  // O_NONBLOCK: opening a FIFO with no writer, or a device, must not wait.
  const OwnedDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
  struct stat status {};
  if (file.get() < 0 || fstat(file.get(), &status) != 0) {
    why = SystemErrorText(errno);
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    why = "it is " + KindOf(status.st_mode) + ", not a regular file";
    return false;
  }
  if (static_cast<std::uintmax_t>(status.st_size) > mostBytes) {
    why = "it is larger than " + std::to_string(mostBytes) + " bytes";
    return false;
  }
  // The size may have grown since fstat: no more than the bound is read.
  char chunk[16384];
  for (;;) {
    const ssize_t n = read(file.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = SystemErrorText(errno);
      return false;
    }
    if (n == 0) return true;
    text.append(chunk, static_cast<std::size_t>(n));
    if (text.size() > mostBytes) {
      why = "it is larger than " + std::to_string(mostBytes) + " bytes";
      return false;
    }
  }
}

std::FILE* OpenUtf8FileToAppend(const std::string& path, std::string& why) {
  // O_NONBLOCK: a FIFO or a device is refused below, never waited on; on a
  // regular file it changes nothing.
  const int made =
      open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (made < 0) {
    why = errno == ELOOP ? "it is a symbolic link, not a regular file" : SystemErrorText(errno);
    return nullptr;
  }
  OwnedDescriptor file(made);
  struct stat status {};
  if (fstat(file.get(), &status) != 0) {
    why = SystemErrorText(errno);
    return nullptr;
  }
  if (!S_ISREG(status.st_mode)) {
    why = "it is " + KindOf(status.st_mode) + ", not a regular file";
    return nullptr;
  }
  std::FILE* stream = fdopen(file.get(), "a+b");
  if (stream == nullptr) {
    why = SystemErrorText(errno);
    return nullptr;
  }
  file.release();
  return stream;
}

bool IdentifyOpenFile(std::FILE* file, FileIdentity& identity, std::string& why) {
  struct stat status {};
  if (fstat(fileno(file), &status) != 0) {
    why = SystemErrorText(errno);
    return false;
  }
  identity = {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
              static_cast<unsigned>(status.st_mode & 0777)};
  return true;
}

bool ReplaceUtf8FileWith(const std::string& path, const std::string& text, std::string& problem,
                         const FileIdentity* replacing) {
  struct stat status {};
  const bool found = lstat(path.c_str(), &status) == 0;
  if (found && !S_ISREG(status.st_mode)) {
    problem = "cannot replace " + path + ": it is " + KindOf(status.st_mode) + ", not a regular file";
    return false;
  }
  if (replacing && (!found || static_cast<std::uint64_t>(status.st_dev) != replacing->volume ||
                    static_cast<std::uint64_t>(status.st_ino) != replacing->index)) {
    problem = "cannot replace " + path + ": another file was put in its place while it was open";
    return false;
  }
  // O_EXCL makes the file or fails, even on a link planted at the name; the
  // mode is what the umask leaves of 0666, as for any file made with fopen,
  // or of the permissions of the file it replaces, so that a file only its
  // owner reads stays so.
  const mode_t mode = replacing ? static_cast<mode_t>(replacing->permissions) : 0666;
  std::string beside;
  int made = -1;
  for (int tries = 0; made < 0 && tries < 100; ++tries) {
    beside = BesideName(path);
    made = open(beside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (made < 0 && errno != EEXIST) break;
  }
  // Each error is taken as the call that failed left it, before any
  // message is built or the file beside is removed.
  if (made < 0) {
    problem = "cannot write a file beside " + path + ": " + SystemErrorText(errno);
    return false;
  }
  OwnedDescriptor file(made);
  const auto fail = [&](const std::string& what, int error) {
    unlink(beside.c_str());
    problem = what + ": " + SystemErrorText(error);
    return false;
  };
  const bool written = WriteAll(file.get(), text) && fsync(file.get()) == 0;
  const int writeError = errno;
  file.reset();
  if (!written) return fail("cannot write " + beside, writeError);
  if (rename(beside.c_str(), path.c_str()) != 0) {
    const int error = errno;
    return fail("cannot put " + beside + " in the place of " + path, error);
  }
  return true;
}

}  // namespace orvik
