#include <windows.h>

#include <algorithm>

#include "system/SystemErrorText.h"
#include "system/Utf8File.h"
#include "text/WideTextWin32.h"

namespace orvik {

// Through the wide-character calls, so that every name reads right.
std::FILE* OpenUtf8File(const std::string& path, const char* mode) {
  return _wfopen(Utf8ToWide(path).c_str(), Utf8ToWide(mode).c_str());
}

std::string LastFileErrorText() { return SystemErrorText(static_cast<int>(GetLastError())); }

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

namespace {

bool WriteAll(HANDLE file, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    DWORD wrote = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1 << 20));
    if (!WriteFile(file, text.data() + done, chunk, &wrote, nullptr)) return false;
    done += wrote;
  }
  return true;
}

}  // namespace

bool ReplaceUtf8FileWith(const std::string& path, const std::string& text, std::string& problem) {
  const std::string beside = path + ".new";
  const std::wstring wideBeside = Utf8ToWide(beside);
  // Each error is taken as the call that failed left it, before any
  // message is built or the file beside is removed.
  const auto fail = [&](const std::string& what, DWORD error) {
    DeleteFileW(wideBeside.c_str());
    problem = what + ": " + SystemErrorText(static_cast<int>(error));
    return false;
  };
  const HANDLE file =
      CreateFileW(wideBeside.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return fail("cannot write " + beside, error);
  }
  const bool written = WriteAll(file, text) && FlushFileBuffers(file);
  const DWORD writeError = GetLastError();
  CloseHandle(file);
  if (!written) return fail("cannot write " + beside, writeError);
  if (!MoveFileExW(wideBeside.c_str(), Utf8ToWide(path).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    return fail("cannot put " + beside + " in its place", error);
  }
  return true;
}

}  // namespace orvik
