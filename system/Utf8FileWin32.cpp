#include "system/Utf8File.h"

#include <windows.h>

#include "text/WideTextWin32.h"

namespace orvik {

// Through the wide-character calls, so that every name reads right.
std::FILE* OpenUtf8File(const std::string& path, const char* mode) {
  return _wfopen(Utf8ToWide(path).c_str(), Utf8ToWide(mode).c_str());
}

bool MakeParentFolders(const std::string& path) {
  const std::wstring wide = Utf8ToWide(path);
  const std::size_t end = wide.find_last_of(L"\\/");
  // No folder, or the root of a drive: \x, C:\x.
  if (end == std::wstring::npos || end == 0 || wide[end - 1] == L':') return true;
  const std::wstring folder = wide.substr(0, end);
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (!MakeParentFolders(WideToUtf8(folder))) return false;
  return CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

bool ReplaceUtf8File(const std::string& from, const std::string& to) {
  return MoveFileExW(Utf8ToWide(from).c_str(), Utf8ToWide(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

}  // namespace orvik
