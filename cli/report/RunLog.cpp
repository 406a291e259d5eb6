#include "cli/report/RunLog.h"

#include <algorithm>
#include <cstdio>
#include <functional>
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
  // After a read, a stream writes only once it has been positioned.
  return std::fseek(out, 0, SEEK_END) == 0 && std::fwrite(text.data(), 1, text.size(), out) == text.size() &&
         std::fflush(out) == 0;
}

// At most `most` bytes of the file from `from` on, appended to text.
bool ReadFrom(std::FILE* file, long from, std::size_t most, std::string& text) {
  if (std::fseek(file, from, SEEK_SET) != 0) return false;
  char chunk[16384];
  for (std::size_t got, left = most; left > 0 && (got = std::fread(chunk, 1, std::min(left, sizeof chunk), file)) > 0;
       left -= got)
    text.append(chunk, got);
  return std::ferror(file) == 0;
}

// How the file begins and ends its lines, to keep it so: a file begun by
// another program, or on another system, keeps its own form, and only a
// new or empty one takes this system's. The line end is the one its last
// line ends with, CRLF or LF.
bool FormOf(std::FILE* file, long size, TextFileForm& form) {
  form = kNewTextFileForm;
  if (size == 0) return true;
  std::string start;
  std::string end;
  const long tail = 4096;
  if (!ReadFrom(file, 0, 3, start) || !ReadFrom(file, std::max(0L, size - tail), tail, end)) return false;
  form.byteOrderMark = start == kUtf8ByteOrderMark;
  if (const std::size_t last = end.rfind('\n'); last != std::string::npos)
    form.lineEnd = last > 0 && end[last - 1] == '\r' ? "\r\n" : "\n";
  return true;
}

// The file's newest whole lines that fit in `keep` bytes, after its byte
// order mark if it begins with one. Only the file's last bytes are read,
// so a log of any size is trimmed in one step; a line ends at its LF,
// whether a CR comes before it or not.
bool NewestLines(std::FILE* file, long size, std::size_t keep, const TextFileForm& form, std::string& text) {
  // One byte more than is kept: when it ends a line, the kept text begins
  // on a line's start.
  const long mark = form.byteOrderMark ? static_cast<long>(sizeof kUtf8ByteOrderMark - 1) : 0;
  const long from = std::max(mark, size - static_cast<long>(keep) - 1);
  if (!ReadFrom(file, from, keep + 1, text)) return false;
  if (from > mark || text.size() > keep) {
    const std::size_t lineEnd = text.find('\n');
    text.erase(0, lineEnd == std::string::npos ? text.size() : lineEnd + 1);
  }
  if (form.byteOrderMark) text.insert(0, kUtf8ByteOrderMark);
  return true;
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

bool AppendRunLog(const std::string& utf8Path, const std::string& line, std::string& problem, std::uintmax_t limit,
                  const std::function<void()>& beforeTrim) {
  std::string why;
  if (!MakeParentFolders(utf8Path, why)) return Fail(problem, "cannot make its folder: " + why);
  File out(OpenUtf8FileToAppend(utf8Path, why));
  if (!out) return Fail(problem, "cannot open it for appending: " + why);
  long size = 0;
  if (std::fseek(out.get(), 0, SEEK_END) != 0 || (size = std::ftell(out.get())) < 0)
    return Fail(problem, "cannot tell its size: " + LastFileErrorText());
  TextFileForm form;
  if (!FormOf(out.get(), size, form)) return Fail(problem, "cannot read it: " + LastFileErrorText());
  const std::string written = line + form.lineEnd;
  const std::string start = size == 0 && form.byteOrderMark ? kUtf8ByteOrderMark : "";
  if (static_cast<std::uintmax_t>(size) + start.size() + written.size() < limit) {
    if (!WriteAll(out.get(), start + written)) return Fail(problem, "cannot write to it: " + LastFileErrorText());
    return true;
  }
  if (beforeTrim) beforeTrim();
  // The file is read back through the descriptor that was opened for
  // appending, never by its name again: what stands at the path now may be
  // a link to another file, or a FIFO that a read would wait on for good.
  // Its newest lines and this line take its place in one step, and only
  // while the path still names it (ReplaceUtf8FileWith).
  FileIdentity identity;
  if (!IdentifyOpenFile(out.get(), identity, why)) return Fail(problem, "cannot read it: " + why);
  // Half the limit, so that the trim comes again only after many runs;
  // and room for this line beside what is kept.
  const std::uintmax_t added = written.size() + (form.byteOrderMark ? sizeof kUtf8ByteOrderMark - 1 : 0);
  const std::uintmax_t keep = std::min(limit / 2, limit > added ? limit - added - 1 : 0);
  std::string text;
  if (!NewestLines(out.get(), size, static_cast<std::size_t>(keep), form, text))
    return Fail(problem, "cannot read it: " + LastFileErrorText());
  out.reset();
  return ReplaceUtf8FileWith(utf8Path, text + written, problem, &identity);
}

}  // namespace orvik
