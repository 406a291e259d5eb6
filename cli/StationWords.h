#pragma once
// Where the words of one station's run go: straight to the console, or,
// while a GatheredWords lives on the thread, into it, so that a run serving
// many stations at once writes each station's words whole, in the order the
// stations were named, never mixed with another's.

#include <string>
#include <string_view>
#include <vector>

#include "system/Console.h"

namespace orvik {

struct GatheredWords {
  std::vector<std::string> out;  // lines meant for standard output, without their line ends
  std::vector<std::string> err;  // and for standard error
};

// Writes UTF-8 text as WriteConsoleText does, or adds its lines to what
// this thread gathers; false only when the console write failed.
bool WriteStationText(ConsoleStream stream, std::string_view utf8);

// For its lifetime, this thread's station words go into `words`.
class GatheringWords {
 public:
  explicit GatheringWords(GatheredWords& words);
  ~GatheringWords();
  GatheringWords(const GatheringWords&) = delete;
  GatheringWords& operator=(const GatheringWords&) = delete;

 private:
  GatheredWords* previous_;
};

}  // namespace orvik
