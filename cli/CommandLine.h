#pragma once
// The command line of setorvik-cli.

#include <string>
#include <vector>

namespace orvik {

struct Invocation {
  enum Kind { Run, Help, Version } kind = Run;
  std::string port;  // as typed: UTF-8
  bool set = false;  // the set-time exchange; otherwise the read-time exchange
  bool verify = false;
  int retries = 0;
  std::string logFile;  // --log FILE (UTF-8): each run's outcome appended to it, RunLog.h
};

extern const std::string kUsage;

// Reads the arguments after the program's name (UTF-8); on a usage error
// returns false with the reason.
bool ParseCommandLine(const std::vector<std::string>& args, Invocation& invocation, std::string& problem);

}  // namespace orvik
