#pragma once
// What one station's run says, a line at a time, without any prefix: the
// edge that prints it adds the program's name and the port, once
// (ErrorLine.h), whether it writes each line as it comes or keeps the
// lines for standard output until the station is done.

#include <string>

namespace orvik {

// How much a line on standard error matters, for the journal's priority.
enum class Severity {
  Warning,  // the run goes on: a retry to come, a clock not known to be synchronised
  Failure,  // the station's run failed, or the whole run did
};

class StationOutput {
 public:
  virtual ~StationOutput() = default;
  // A line for standard output (UTF-8, without its line end); false when it
  // could not be written, with errno saying why where the system said.
  virtual bool Out(const std::string& line) = 0;
  // A line for standard error.
  virtual void Err(Severity severity, const std::string& line) = 0;
};

}  // namespace orvik
