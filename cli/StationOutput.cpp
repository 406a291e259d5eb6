/*
 * Appends lines to two lists, errors with their severity; Out returns true.
 */
#include "cli/StationOutput.h"

namespace orvik {

bool GatheredOutput::Out(const std::string& line) {
  out.push_back(line);
  return true;
}

void GatheredOutput::Err(Severity severity, const std::string& line) { err.push_back({severity, line}); }

}  // namespace orvik
