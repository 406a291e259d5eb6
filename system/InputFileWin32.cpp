#include <windows.h>

#include "system/InputFile.h"
#include "system/SystemErrorText.h"
#include "text/WideTextWin32.h"

namespace orvik {

namespace {

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

std::string LastError() { return SystemErrorText(static_cast<int>(GetLastError())); }

}  // namespace

// A named pipe is read as it comes, as on Linux; Windows has no FIFO that
// waits for a writer at open, so the idle limit has nothing to bound here.
InputFileRead ReadInputFile(const std::string& utf8Path, std::uintmax_t mostBytes, std::chrono::milliseconds,
                            std::string& text) {
  const Handle file(CreateFileW(Utf8ToWide(utf8Path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return {InputFileFailure::CannotOpen, LastError()};
  const DWORD type = GetFileType(file.get());
  if (type != FILE_TYPE_DISK && type != FILE_TYPE_PIPE)
    return {InputFileFailure::NotAFile, type == FILE_TYPE_CHAR ? "it is a device, not a file" : "it is not a file"};
  const InputFileRead tooLarge{InputFileFailure::TooLarge, "it is longer than " + std::to_string(mostBytes) + " bytes"};
  char chunk[16384];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr)) {
      if (GetLastError() == ERROR_BROKEN_PIPE) return {};  // the pipe's writer has closed it
      return {InputFileFailure::CannotRead, LastError()};
    }
    if (got == 0) return {};
    text.append(chunk, got);
    if (text.size() > mostBytes) return tooLarge;
  }
}

}  // namespace orvik
