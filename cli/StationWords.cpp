#include "cli/StationWords.h"

namespace orvik {

namespace {

thread_local GatheredWords* gathering = nullptr;

}  // namespace

bool WriteStationText(ConsoleStream stream, std::string_view utf8) {
  if (!gathering) return WriteConsoleText(stream, utf8);
  std::vector<std::string>& lines = stream == ConsoleStream::Out ? gathering->out : gathering->err;
  while (!utf8.empty()) {
    const std::size_t end = utf8.find('\n');
    lines.emplace_back(utf8.substr(0, end));
    utf8.remove_prefix(end == std::string_view::npos ? utf8.size() : end + 1);
  }
  return true;
}

GatheringWords::GatheringWords(GatheredWords& words) : previous_(gathering) { gathering = &words; }

GatheringWords::~GatheringWords() { gathering = previous_; }

}  // namespace orvik
