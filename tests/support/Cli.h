#pragma once
// setorvik-cli run to its end, as a user or a timer runs it.

#include <string>
#include <vector>

#include "tests/support/Process.h"

namespace orvik::testing {

// The command line with the arguments (UTF-8 on every system).
inline ProcessResult Cli(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), SETORVIK_CLI_PATH);
  return RunProcess(arguments);
}

// A line of setorvik-cli on standard error, about one station (its port as
// the program shows it) or, with no port, about the whole run.
// A port typed with its colon is followed by a blank, not a second colon.
inline std::string ErrLine(const std::string& port, const std::string& words) {
  const std::string lead = port.empty() ? "" : port.ends_with(':') ? port + " " : port + ": ";
  return "setorvik-cli: " + lead + words + "\n";
}

// The line of a port that did not open, and why.
inline std::string NotOpenedLine(const std::string& port, const std::string& why) {
  return ErrLine(port, "не найден (" + why + ")");
}

}  // namespace orvik::testing
