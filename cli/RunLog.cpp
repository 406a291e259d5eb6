#include "cli/RunLog.h"

#include <cstdio>
#include <memory>

#include "cli/VisibleText.h"
#include "system/Utf8File.h"

namespace orvik {

namespace {

// Plain C files rather than streams or std::filesystem: either would make
// the Windows program several times larger.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool Fail(std::string& problem, const std::string& what) {
  problem = what;
  return false;
}

bool WriteAll(std::FILE* out, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0;
}

// Keeps the newer half of the text, from the first line that starts in
// its second half; written beside the file and renamed over it, so that
// an interrupted run leaves the old file or the new one, never a part.
bool DropOldestHalf(const std::string& path, std::string& problem) {
  std::string text;
  std::string why;
  if (!ReadUtf8File(path, text, why)) return Fail(problem, "cannot read it: " + why);
  const std::size_t cut = text.find('\n', text.size() / 2);
  text.erase(0, cut == std::string::npos ? text.size() : cut + 1);
  return ReplaceUtf8FileWith(path, text, problem);
}

}  // namespace

std::string RunLogLine(const LocalDateTime& when, const std::string& port, bool done, const std::string& text) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", when.Year, when.Month, when.Day, when.Hour,
                when.Minute, when.Second);
  return std::string(stamp) + " " + VisibleText(port) + (done ? " done: " : " failed: ") + VisibleText(text);
}

bool AppendRunLog(const std::string& utf8Path, const std::string& line, std::string& problem, std::uintmax_t limit) {
  if (!MakeParentFolders(utf8Path)) return Fail(problem, "cannot make its folder");
  File out(OpenUtf8File(utf8Path, "ab"));
  if (!out) return Fail(problem, "cannot open it for appending");
  long size = 0;
  if (std::fseek(out.get(), 0, SEEK_END) != 0 || (size = std::ftell(out.get())) < 0)
    return Fail(problem, "cannot tell its size");
  if (static_cast<std::uintmax_t>(size) + line.size() + 1 >= limit) {
    out.reset();
    if (!DropOldestHalf(utf8Path, problem)) return false;
    out.reset(OpenUtf8File(utf8Path, "ab"));
    if (!out) return Fail(problem, "cannot open it for appending");
  }
  if (!WriteAll(out.get(), line + "\n")) return Fail(problem, "cannot write to it");
  return true;
}

}  // namespace orvik
