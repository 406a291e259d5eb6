#include "cli/RunLog.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "cli/VisibleText.h"

namespace orvik {

namespace {

namespace fs = std::filesystem;

// From UTF-8 whatever the system's own code page is.
fs::path PathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

bool Fail(std::string& problem, const std::string& what) {
  problem = what;
  return false;
}

// Keeps the newer half of the file, from the first line that starts in
// its second half; written beside it and renamed over it, so that an
// interrupted run leaves the old file or the new one, never a part.
bool DropOldestHalf(const fs::path& path, std::uintmax_t size, std::string& problem) {
  std::string text;
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail(problem, "cannot read it");
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::size_t cut = text.find('\n', static_cast<std::size_t>(size / 2));
  text.erase(0, cut == std::string::npos ? text.size() : cut + 1);
  fs::path kept = path;
  kept += ".new";
  {
    std::ofstream out(kept, std::ios::binary | std::ios::trunc);
    if (!(out << text) || !out.flush()) return Fail(problem, "cannot write " + kept.filename().string());
  }
  std::error_code error;
  fs::rename(kept, path, error);
  if (error) return Fail(problem, error.message());
  return true;
}

}  // namespace

std::string RunLogLine(const LocalDateTime& when, const std::string& port, bool done, const std::string& text) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", when.Year, when.Month, when.Day, when.Hour,
                when.Minute, when.Second);
  return std::string(stamp) + " " + VisibleText(port) + (done ? " done: " : " failed: ") + VisibleText(text);
}

bool AppendRunLog(const std::string& utf8Path, const std::string& line, std::string& problem, std::uintmax_t limit) {
  const fs::path path = PathOf(utf8Path);
  std::error_code error;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), error);
  if (error) return Fail(problem, "cannot make its folder: " + error.message());
  const std::uintmax_t size = fs::file_size(path, error);
  if (!error && size + line.size() + 1 >= limit && !DropOldestHalf(path, size, problem)) return false;
  std::ofstream out(path, std::ios::binary | std::ios::app);
  if (!out) return Fail(problem, "cannot open it for appending");
  if (!(out << line << '\n') || !out.flush()) return Fail(problem, "cannot write to it");
  return true;
}

}  // namespace orvik
