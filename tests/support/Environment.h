#pragma once
// Variables of the test process's environment, which the simulator and the
// command line started meanwhile inherit; the old values come back at the
// end of the scope. And the faked clock of libfaketime for both, moved by
// a file that the test rewrites.

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace orvik::testing {

class Environment {
 public:
  ~Environment() {
    for (const auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
  }
  void Set(const std::string& name, const std::string& value) {
    if (!saved_.count(name)) {
      const char* was = std::getenv(name.c_str());
      saved_[name] = was ? std::optional<std::string>(was) : std::nullopt;
    }
    setenv(name.c_str(), value.c_str(), 1);
  }

  // Every program started from here on runs on the computer's clock moved
  // by what `shiftFile` holds ("+3600": an hour ahead), read at each call of
  // the clock; the monotonic clock stays true, so that time-outs hold.
  void FakeTimeBy(const std::string& libfaketime, const std::string& shiftFile) {
    const char* preloaded = std::getenv("LD_PRELOAD");
    Set("LD_PRELOAD", libfaketime + (preloaded ? std::string(":") + preloaded : ""));
    Set("FAKETIME_TIMESTAMP_FILE", shiftFile);
    Set("FAKETIME_DONT_FAKE_MONOTONIC", "1");
    Set("FAKETIME_NO_CACHE", "1");
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// Writes the shift that FakeTimeBy's programs read: "+86400" a day ahead.
inline bool ShiftFakeTime(const std::string& shiftFile, long long seconds) {
  std::FILE* file = std::fopen(shiftFile.c_str(), "w");
  if (!file) return false;
  const bool written = std::fprintf(file, "%+lld\n", seconds) > 0;
  return std::fclose(file) == 0 && written;
}

}  // namespace orvik::testing
