// Windows hands a program its command line as UTF-16 and gives each
// console its own code page; text goes to a console as UTF-16, which shows
// right whatever that code page is, and to a file or a pipe as UTF-8.

#include <windows.h>
#include <shellapi.h>

#include <mutex>

#include "system/Console.h"
#include "text/WideTextWin32.h"

namespace orvik {

namespace {

// Writes all of it: a console or a pipe may take less than it was given.
template <typename Char, typename WriteCall>
bool WriteAll(const Char* data, std::size_t size, WriteCall write) {
  while (size > 0) {
    DWORD done = 0;
    if (!write(data, static_cast<DWORD>(size), done) || done == 0) return false;
    data += done;
    size -= done;
  }
  return true;
}

}  // namespace

// The arguments as the program was given them, whatever the system's 8-bit
// code page could have held of them; argv is not looked at.
std::vector<std::string> ProgramArguments(int, char*[]) {
  int count = 0;
  LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!words) return {};
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(WideToUtf8(words[i]));
  LocalFree(words);
  return arguments;
}

bool WriteConsoleText(ConsoleStream stream, std::string_view utf8) {
  // Stations served at once write their lines from threads of their own:
  // one text at a time, so that a write the system takes in parts never
  // mixes with another's.
  static std::mutex oneAtATime;
  const std::lock_guard<std::mutex> guard(oneAtATime);
  const HANDLE handle = GetStdHandle(stream == ConsoleStream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) {
    const std::wstring wide = Utf8ToWide(utf8);
    return WriteAll(wide.data(), wide.size(), [&](const wchar_t* data, DWORD size, DWORD& done) {
      return WriteConsoleW(handle, data, size, &done, nullptr) != 0;
    });
  }
  // Written straight to the handle, unbuffered, so nothing waits for an exit.
  return WriteAll(utf8.data(), utf8.size(), [&](const char* data, DWORD size, DWORD& done) {
    return WriteFile(handle, data, size, &done, nullptr) != 0;
  });
}

}  // namespace orvik
