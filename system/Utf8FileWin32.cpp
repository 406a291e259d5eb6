#include <windows.h>
#include <fcntl.h>
#include <io.h>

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

const TextFileForm kNewTextFileForm{true, "\r\n"};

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
  // Hands the handle on to what owns it now.
  void release() { handle_ = INVALID_HANDLE_VALUE; }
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

// Whether the path, not followed if it is a link, names the file of that
// identity.
bool NamesFile(const std::wstring& path, const FileIdentity& identity) {
  const Handle named(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION information{};
  return named.valid() && GetFileInformationByHandle(named.get(), &information) &&
         information.dwVolumeSerialNumber == identity.volume &&
         ((std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow) == identity.index;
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
  // The link itself, not what it names, so that what stands at the path is
  // judged by the handle that is then written: a check of the path before
  // the open would leave a moment to put a link there. Only appending, so
  // that every write goes to the end; shared for deleting too, so that the
  // log can be renamed or replaced while it is open.
  Handle file(CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ | FILE_APPEND_DATA,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) {
    why = SystemErrorText(static_cast<int>(GetLastError()));
    return nullptr;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileType(file.get()) != FILE_TYPE_DISK) {
    why = "it is a device, not a regular file";
    return nullptr;
  }
  if (!GetFileInformationByHandle(file.get(), &information)) {
    why = SystemErrorText(static_cast<int>(GetLastError()));
    return nullptr;
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    why = "it is a link, not a regular file";
    return nullptr;
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    why = "it is a folder, not a regular file";
    return nullptr;
  }
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file.get()), _O_APPEND | _O_BINARY);
  if (descriptor < 0) {
    why = SystemErrorText(ERROR_TOO_MANY_OPEN_FILES);
    return nullptr;
  }
  file.release();
  std::FILE* stream = _fdopen(descriptor, "a+b");
  if (stream == nullptr) {
    why = SystemErrorText(ERROR_TOO_MANY_OPEN_FILES);
    _close(descriptor);
  }
  return stream;
}

bool IdentifyOpenFile(std::FILE* file, FileIdentity& identity, std::string& why) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))), &information)) {
    why = SystemErrorText(static_cast<int>(GetLastError()));
    return false;
  }
  identity = {information.dwVolumeSerialNumber,
              (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow, 0};
  return true;
}

bool ReplaceUtf8FileWith(const std::string& path, const std::string& text, std::string& problem,
                         const FileIdentity* replacing) {
  const std::wstring widePath = Utf8ToWide(path);
  if (const std::string kind = NotRegular(widePath); !kind.empty()) {
    problem = "cannot replace " + path + ": it is " + kind + ", not a regular file";
    return false;
  }
  if (replacing && !NamesFile(widePath, *replacing)) {
    problem = "cannot replace " + path + ": another file was put in its place while it was open";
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
