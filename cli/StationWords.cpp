#include "cli/StationWords.h"

namespace orvik {

bool GatheredWords::Out(const std::string& line) {
  out.push_back(line);
  return true;
}

void GatheredWords::Err(Severity severity, const std::string& line) { err.push_back({severity, line}); }

}  // namespace orvik
