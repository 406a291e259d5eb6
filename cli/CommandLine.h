#pragma once
// The command line of setorvik-cli.

#include <string>

namespace orvik {

struct Invocation {
  enum Kind { Run, Help, Version } kind = Run;
  std::string port;  // as typed: UTF-8
  bool set = false;  // the set-time exchange; otherwise the read-time exchange
  bool verify = false;
  int retries = 0;
};

extern const char* const kUsage;

// Reads the arguments; on a usage error returns false with the reason.
bool ParseCommandLine(int argc, char* argv[], Invocation& invocation, std::string& problem);

}  // namespace orvik
