#pragma once
// The command line and the console, as each system gives them: the
// program's arguments as UTF-8, and text written to standard output or
// standard error so that it reads right where it lands (a terminal, a
// console window, a file or a pipe).

#include <string>
#include <string_view>
#include <vector>

namespace orvik {

// The arguments after the program's name, as UTF-8.
std::vector<std::string> ProgramArguments(int argc, char* argv[]);

enum class ConsoleStream { Out, Err };

// Writes UTF-8 text whole and flushes it, never mixed with a text that
// another thread writes meanwhile; false when it could not.
bool WriteConsoleText(ConsoleStream stream, std::string_view utf8);

}  // namespace orvik
