#include "cli/report/RunLog.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "station/StationExchange.h"
#include "system/Utf8File.h"
#include "text/VisibleText.h"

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

// Keeps the newest whole lines of the file that fit in `keep` bytes. Only
// the file's last bytes are read, so a log of any size is trimmed in one
// step; they are written beside the file and renamed over it, so that an
// interrupted run leaves the old file or the new one, never a part.
bool KeepNewestLines(const std::string& path, long size, std::size_t keep, std::string& problem) {
  File in(OpenUtf8File(path, "rb"));
  if (!in) return Fail(problem, "cannot read it: " + LastFileErrorText());
  // One byte more than is kept: when it ends a line, the kept text begins
  // on a line's start.
  const long from = std::max(0L, size - static_cast<long>(keep) - 1);
  if (std::fseek(in.get(), from, SEEK_SET) != 0) return Fail(problem, "cannot read it: " + LastFileErrorText());
  std::string text;
  char chunk[16384];
  for (std::size_t got; text.size() <= keep && (got = std::fread(chunk, 1, sizeof chunk, in.get())) > 0;)
    text.append(chunk, got);
  if (std::ferror(in.get()) != 0) return Fail(problem, "cannot read it: " + LastFileErrorText());
  in.reset();
  if (from > 0 || text.size() > keep) {
    const std::size_t lineEnd = text.find('\n');
    text.erase(0, lineEnd == std::string::npos ? text.size() : lineEnd + 1);
  }
  return ReplaceUtf8FileWith(path, text, problem);
}

}  // namespace

std::string RunLogLine(const LocalDateTime& when, const std::string& port, RunLogged outcome, const std::string& text) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", when.Year, when.Month, when.Day, when.Hour,
                when.Minute, when.Second);
  const char* said = outcome == RunLogged::Done ? " done: " : outcome == RunLogged::Left ? " left: " : " failed: ";
  return std::string(stamp) + " " + VisibleText(port) + said + VisibleText(text);
}

std::chrono::system_clock::time_point ExchangeMoment(std::chrono::system_clock::time_point lastAttemptAt,
                                                     std::chrono::system_clock::time_point finishedAt,
                                                     bool endedWithReading) {
  if (endedWithReading) return finishedAt;
  return std::max(lastAttemptAt, finishedAt - kReplyPause);
}

bool AppendRunLog(const std::string& utf8Path, const std::string& line, std::string& problem, std::uintmax_t limit) {
  std::string why;
  if (!MakeParentFolders(utf8Path, why)) return Fail(problem, "cannot make its folder: " + why);
  File out(OpenUtf8FileToAppend(utf8Path, why));
  if (!out) return Fail(problem, "cannot open it for appending: " + why);
  long size = 0;
  if (std::fseek(out.get(), 0, SEEK_END) != 0 || (size = std::ftell(out.get())) < 0)
    return Fail(problem, "cannot tell its size: " + LastFileErrorText());
  const std::uintmax_t written = line.size() + 1;
  if (static_cast<std::uintmax_t>(size) + written >= limit) {
    out.reset();
    // Half the limit, so that the trim comes again only after many runs;
    // and room for this line beside what is kept.
    const std::uintmax_t keep = std::min(limit / 2, limit > written ? limit - written - 1 : 0);
    if (!KeepNewestLines(utf8Path, size, static_cast<std::size_t>(keep), problem)) return false;
    out.reset(OpenUtf8FileToAppend(utf8Path, why));
    if (!out) return Fail(problem, "cannot open it for appending: " + why);
  }
  if (!WriteAll(out.get(), line + "\n")) return Fail(problem, "cannot write to it: " + LastFileErrorText());
  return true;
}

}  // namespace orvik
