#include <cstdio>

#include "system/Console.h"

namespace orvik {

// Arguments and terminals speak UTF-8 here already.
std::vector<std::string> ProgramArguments(int argc, char* argv[]) { return {argv + 1, argv + argc}; }

bool WriteConsoleText(ConsoleStream stream, std::string_view utf8) {
  std::FILE* file = stream == ConsoleStream::Out ? stdout : stderr;
  const bool written = std::fwrite(utf8.data(), 1, utf8.size(), file) == utf8.size();
  return std::fflush(file) == 0 && written;
}

}  // namespace orvik
