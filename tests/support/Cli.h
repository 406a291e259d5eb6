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

}  // namespace orvik::testing
