#include "system/Utf8File.h"

#include <sys/stat.h>

#include <cerrno>

namespace orvik {

// Linux file names are bytes, UTF-8 by convention: used as they are.
std::FILE* OpenUtf8File(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

bool MakeParentFolders(const std::string& path) {
  const std::size_t end = path.find_last_of('/');
  if (end == std::string::npos || end == 0) return true;
  const std::string folder = path.substr(0, end);
  struct stat status {};
  if (stat(folder.c_str(), &status) == 0) return S_ISDIR(status.st_mode);
  if (!MakeParentFolders(folder)) return false;
  return mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST;
}

bool ReplaceUtf8File(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace orvik
