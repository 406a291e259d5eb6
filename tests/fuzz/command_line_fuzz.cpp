// Fuzzes the command line's words, given as NUL-separated arguments: a
// parse that succeeds leaves a run something to serve, and one that fails
// says why.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/CommandLine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) args.emplace_back();
    else args.back().push_back(static_cast<char>(data[i]));
  }
  orvik::Invocation invocation;
  std::string problem;
  if (!orvik::ParseCommandLine(args, invocation, problem)) {
    if (problem.empty()) std::abort();
    return 0;
  }
  const bool serves = invocation.kind == orvik::Invocation::Run || invocation.kind == orvik::Invocation::Check;
  if (serves && invocation.ports.empty() && invocation.portsFile.empty()) std::abort();
  if (invocation.kind == orvik::Invocation::Check && invocation.portsFile.empty()) std::abort();
  if (invocation.retries < 0) std::abort();
  return 0;
}
