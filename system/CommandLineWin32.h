#pragma once
// Windows only: a program's command line is one string, which the program
// itself splits into its arguments (CommandLineToArgvW, the C runtime).
// This quotes an argument for a command line that another program, or the
// Task Scheduler, starts a program with.

#include <string>
#include <string_view>

namespace orvik {

// The word as CommandLineToArgvW reads it back unchanged: as it stands
// when it is not empty and holds no blank or quote; otherwise in quotes,
// where backslashes count only before a quote (each doubled, and one more
// to escape the quote) and before the closing quote (doubled).
std::wstring QuotedArgument(std::wstring_view word);

// The text in quotes, as CommandLineToArgvW reads it back, whatever it
// holds: the quoted form of QuotedArgument.
std::wstring InQuotes(std::wstring_view text);

}  // namespace orvik
