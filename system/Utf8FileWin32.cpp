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

bool MakeParentFolders(const std::string& path, std::string& why) {
  const std::wstring wide = Utf8ToWide(path);
  const std::size_t end = wide.find_last_of(L"\\/");
  // No folder, or the root of a drive: \x, C:\x.
  if (end == std::wstring::npos || end == 0 || wide[end - 1] == L':') return true;
  const std::wstring folder = wide.substr(0, end);
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return true;
    why = WideToUtf8(folder) + ": " + SystemErrorText(ERROR_DIRECTORY);
    return false;
  }
  if (!MakeParentFolders(WideToUtf8(folder), why)) return false;
  if (CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) return true;
  why = WideToUtf8(folder) + ": " + SystemErrorText(static_cast<int>(GetLastError()));
  return false;
}

namespace {

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  // Closes it now; a close that fails after the flush succeeded lost nothing.
  void reset() {
    if (valid()) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

bool WriteAll(HANDLE file, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    DWORD wrote = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1 << 20));
    if (!WriteFile(file, text.data() + done, chunk, &wrote, nullptr)) return false;
    done += wrote;
  }
  return true;
}

// What stands at the path when it is not a regular file, or "" when it is
// one or nothing is there.
std::string NotRegular(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return "";
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return "a link";
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "a folder";
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return "a device";
  return "";
}

}  // namespace

bool ReadRegularUtf8File(const std::string& path, std::uintmax_t mostBytes, std::string& text, std::string& why) {
  // The link itself, not what it names; a device or a pipe is never a disk file.
  const Handle file(CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) {
    why = SystemErrorText(static_cast<int>(GetLastError()));
    return false;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.get(), &information) ||
      (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    why = "it is not a regular file";
    return false;
  }
  const std::uintmax_t size = (std::uintmax_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
  if (size > mostBytes) {
    why = "it is larger than " + std::to_string(mostBytes) + " bytes";
    return false;
  }
  char chunk[16384];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr)) {
      why = SystemErrorText(static_cast<int>(GetLastError()));
      return false;
    }
    if (got == 0) return true;
    text.append(chunk, got);
    if (text.size() > mostBytes) {
      why = "it is larger than " + std::to_string(mostBytes) + " bytes";
      return false;
    }
  }
}

std::FILE* OpenUtf8FileToAppend(const std::string& path, std::string& why) {
  if (const std::string kind = NotRegular(Utf8ToWide(path)); !kind.empty()) {
    why = "it is " + kind + ", not a regular file";
    return nullptr;
  }
  std::FILE* stream = OpenUtf8File(path, "ab");
  if (stream == nullptr) why = LastFileErrorText();
  return stream;
}

bool ReplaceUtf8FileWith(const std::string& path, const std::string& text, std::string& problem) {
  const std::wstring widePath = Utf8ToWide(path);
  if (const std::string kind = NotRegular(widePath); !kind.empty()) {
    problem = "cannot replace " + path + ": it is " + kind + ", not a regular file";
    return false;
  }
  // CREATE_NEW makes the file or fails, even on a link planted at the name.
  std::string beside;
  std::wstring wideBeside;
  HANDLE made = INVALID_HANDLE_VALUE;
  for (int tries = 0; made == INVALID_HANDLE_VALUE && tries < 100; ++tries) {
    beside = BesideName(path);
    wideBeside = Utf8ToWide(beside);
    made = CreateFileW(wideBeside.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (made == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  // Each error is taken as the call that failed left it, before any
  // message is built or the file beside is removed.
  if (made == INVALID_HANDLE_VALUE) {
    problem = "cannot write a file beside " + path + ": " + SystemErrorText(static_cast<int>(GetLastError()));
    return false;
  }
  Handle file(made);
  const auto fail = [&](const std::string& what, DWORD error) {
    DeleteFileW(wideBeside.c_str());
    problem = what + ": " + SystemErrorText(static_cast<int>(error));
    return false;
  };
  const bool written = WriteAll(file.get(), text) && FlushFileBuffers(file.get());
  const DWORD writeError = GetLastError();
  file.reset();
  if (!written) return fail("cannot write " + beside, writeError);
  if (!MoveFileExW(wideBeside.c_str(), widePath.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    return fail("cannot put " + beside + " in the place of " + path, error);
  }
  return true;
}

}  // namespace orvik
