#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "system/SystemErrorText.h"
#include "system/Utf8File.h"

namespace orvik {

// Linux file names are bytes, UTF-8 by convention: used as they are.
std::FILE* OpenUtf8File(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

std::string LastFileErrorText() { return SystemErrorText(errno); }

bool MakeParentFolders(const std::string& path) {
  const std::size_t end = path.find_last_of('/');
  if (end == std::string::npos || end == 0) return true;
  const std::string folder = path.substr(0, end);
  struct stat status {};
  if (stat(folder.c_str(), &status) == 0) return S_ISDIR(status.st_mode);
  if (!MakeParentFolders(folder)) return false;
  return mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST;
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

}  // namespace

bool ReplaceUtf8FileWith(const std::string& path, const std::string& text, std::string& problem) {
  const std::string beside = path + ".new";
  // Each error is taken as the call that failed left it, before any
  // message is built or the file beside is removed.
  const auto fail = [&](const std::string& what, int error) {
    unlink(beside.c_str());
    problem = what + ": " + SystemErrorText(error);
    return false;
  };
  // The mode is what the umask leaves of 0666, as for any file made with fopen.
  const int file = open(beside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (file < 0) {
    const int error = errno;
    return fail("cannot write " + beside, error);
  }
  const bool written = WriteAll(file, text) && fsync(file) == 0;
  const int writeError = errno;
  // A close that fails after fsync succeeded lost nothing.
  close(file);
  if (!written) return fail("cannot write " + beside, writeError);
  if (rename(beside.c_str(), path.c_str()) != 0) {
    const int error = errno;
    return fail("cannot put " + beside + " in its place", error);
  }
  return true;
}

}  // namespace orvik
