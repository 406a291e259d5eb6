/*
 * Keeps what the runs remember of each station as plain text, and merges a new run into it.
 * ReadStateFile hands the text to ParseState, UpdatedRecords lays one run's results over the
 * records so gained, and WriteStateFile puts StateText's output in place of the file. The parts
 * share no state but lean on one order: a history is sorted by time. TakeLine keeps it so by
 * dropping earlier events and AddFacts by sorting, because KeepWithinBounds stops at the first
 * reading that is too old.
 */
#include "cli/report/StationState.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_map>

#include "cli/report/ClockChange.h"
#include "system/Utf8File.h"

namespace orvik {

namespace {

using namespace std::chrono;
using Instant = system_clock::time_point;

// Written by StateText and compared whole by ParseState: once it changes, every file already on
// disk reads as holding no stations.
constexpr std::string_view kFirstLine = "setorvik-state 1";

// Seconds since the epoch that a time point of nanoseconds holds (to 2262);
// an offset or an uncertainty of more than a day is no station's.
constexpr double kMostEpochSeconds = 9.2e9;
constexpr double kMostOffsetSeconds = 86400;

// The shortest text that reads back as the same double.
std::string Number(double value) {
  // A double's shortest form takes at most 24 characters, so the buffer cannot run out and the
  // error code is not looked at. Small values may come out with an exponent (1e-09), which
  // NumberIn reads as well.
  char text[64];
  const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
  return std::string(text, written.ptr);
}

// Around 1.77e9 neighbouring doubles lie about 0.24 microseconds apart, so an instant read back
// may differ from the one written by a fraction of a microsecond.
std::string Seconds(Instant t) { return Number(duration<double>(t.time_since_epoch()).count()); }
std::string Seconds(nanoseconds d) { return Number(duration<double>(d).count()); }

// The port's bytes with the backslash, the space and control characters as
// \xHH, so that a name is one word of a line whatever it holds.
std::string Escaped(std::string_view port) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string escaped;
  for (const char c : port) {
    // Unsigned, because where char is signed the bytes of a UTF-8 letter (0x80 and up) would be
    // negative, count as below the space and index kHex out of range. As it is they pass
    // unchanged, while "my port" becomes "my\x20port".
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= ' ' || byte == 0x7f || c == '\\') {
      escaped += "\\x";
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 0xf];
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// Undoes Escaped, and gives nothing when a backslash does not begin a whole \xHH. Only lower-case
// digits are taken, as kHex has no others.
std::optional<std::string> Unescaped(std::string_view word) {
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string port;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (word[i] != '\\') {
      port += word[i];
      continue;
    }
    // The length is tested first, so that the three characters looked at next exist: "\x20" at i =
    // 0 has size 4 and passes, "\x2" has size 3 and is refused.
    if (i + 3 >= word.size() || word[i + 1] != 'x' || digit(word[i + 2]) < 0 || digit(word[i + 3]) < 0)
      return std::nullopt;
    port += static_cast<char>(digit(word[i + 2]) * 16 + digit(word[i + 3]));
    i += 3;
  }
  return port;
}

// The words of a line, split at single spaces.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  // With <= an empty line still gives one empty word, so callers may look at words[0] unasked.
  // Doubled or trailing spaces give empty words too, which upset the word counts that TakeLine
  // checks. The views point into the caller's text and must not outlive it.
  for (std::size_t at = 0; at <= line.size();) {
    std::size_t end = line.find(' ', at);
    if (end == std::string_view::npos) end = line.size();
    words.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

// The word must be a number to its last character. from_chars also accepts "inf" and "nan", and a
// NaN would slip through both comparisons with the bounds, hence the test for a finite value.
std::optional<double> NumberIn(std::string_view word, double least, double most) {
  double value = 0;
  const auto [stop, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error != std::errc() || stop != word.data() + word.size() || !std::isfinite(value)) return std::nullopt;
  if (value < least || value > most) return std::nullopt;
  return value;
}

std::optional<Instant> InstantIn(std::string_view word) {
  // The bound has to be checked before the cast: converting a double that the integer type cannot
  // hold is undefined behaviour.
  const std::optional<double> seconds = NumberIn(word, 0, kMostEpochSeconds);
  if (!seconds) return std::nullopt;
  return Instant(duration_cast<system_clock::duration>(duration<double>(*seconds)));
}

// `least` lets one function serve both kinds of number: offsets, which may be negative, and
// uncertainties, which start at 0.
std::optional<nanoseconds> OffsetIn(std::string_view word, double least) {
  const std::optional<double> seconds = NumberIn(word, least, kMostOffsetSeconds);
  if (!seconds) return std::nullopt;
  return duration_cast<nanoseconds>(duration<double>(*seconds));
}

// An outcome word as this program writes them: lower case and '_'.
bool IsOutcomeWord(std::string_view word) {
  return !word.empty() && word.size() <= 32 &&
         std::all_of(word.begin(), word.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; });
}

// Takes one line into the record; a line that is not one of the file's is
// dropped, and so is a reading or a set earlier than what came before it.
void TakeLine(const std::vector<std::string_view>& words, StationRecord& record) {
  // Every field of a line is parsed before the first is stored, so a bad number leaves the record
  // as it was instead of half changed. When an attempt, success or last-set line is repeated, the
  // last valid one counts.
  const std::string_view what = words[0];
  if (what == "attempt" && words.size() == 4) {
    const std::optional<Instant> at = InstantIn(words[1]);
    const std::optional<double> attempts = NumberIn(words[3], 0, 1e4);
    if (!at || !IsOutcomeWord(words[2]) || !attempts) return;
    record.attemptedAt = at;
    record.outcome = std::string(words[2]);
    record.attempts = static_cast<int>(*attempts);
  } else if ((what == "success" || what == "last-set") && words.size() == 2) {
    const std::optional<Instant> at = InstantIn(words[1]);
    if (at) (what == "success" ? record.lastSuccess : record.lastSet) = at;
  } else if (what == "reading" && words.size() == 4) {
    const std::optional<Instant> at = InstantIn(words[1]);
    const std::optional<nanoseconds> offset = OffsetIn(words[2], -kMostOffsetSeconds);
    const std::optional<nanoseconds> uncertainty = OffsetIn(words[3], 0);
    // OffsetIn lets 0 through, and the cast to nanoseconds cuts 1e-10 down to 0; both are refused
    // here, so a reading from the file has an uncertainty of at least 1 ns.
    if (!at || !offset || !uncertainty || *uncertainty <= nanoseconds::zero()) return;
    if (!record.history.empty() && record.history.back().sample.at > *at) return;
    record.history.push_back({ClockEvent::Reading, {*at, *offset, *uncertainty}});
  } else if (what == "set" && words.size() == 2) {
    const std::optional<Instant> at = InstantIn(words[1]);
    if (!at || (!record.history.empty() && record.history.back().sample.at > *at)) return;
    // A set has only a time. Its offset and uncertainty stay zero and StateText does not write
    // them.
    record.history.push_back({ClockEvent::Set, {*at, {}, {}}});
  }
}

// The sets and readings that this run's facts add to the station's history:
// the reading that decided a set, the set, and the reading where it landed;
// or the one reading of a run that set nothing.
void AddFacts(const StationFacts& facts, std::vector<ClockEvent>& history) {
  // Adds a reading only when there is one and its outcome is Measured, so the calls below need no
  // tests of their own for that.
  const auto reading = [&](const std::optional<PreciseReading>& precise) {
    if (!precise || precise->outcome != PreciseOutcome::Measured) return;
    history.push_back({ClockEvent::Reading, {precise->measuredAt, precise->drift, precise->uncertainty}});
  };
  // Added in the order in which things happened: the sort below is stable, so a reading, a set and
  // a reading with equal times keep that order.
  if (facts.setAt) {
    reading(facts.preciseBeforeSet);
    history.push_back({ClockEvent::Set, {*facts.setAt, {}, {}}});
    if (facts.preciseLanded) reading(facts.precise);
  } else {
    reading(facts.precise);
  }
  // A computer's clock that stepped back between runs leaves them out of
  // order: the history is in the order of their times all the same.
  std::stable_sort(history.begin(), history.end(),
                   [](const ClockEvent& a, const ClockEvent& b) { return a.sample.at < b.sample.at; });
}

// The word must pass IsOutcomeWord (lower case and '_', at most 32 characters), or the next read
// drops the whole attempt line, its time and count included.
std::string OutcomeWord(const Invocation& run, const StationOptions& station, const StationResult& result) {
  if (!result.done) return FailureKindName(result);
  const std::optional<ClockChange> change = ClockChangeOf(run, station, result);
  if (!change) return "read";
  return *change == ClockChange::Set ? "set" : "left";
}

}  // namespace

std::string StatePathBeside(const std::string& metricsPath) {
  const std::size_t slash = metricsPath.find_last_of("/\\");
  const std::size_t dot = metricsPath.rfind('.');
  // A dot in a folder's name is no extension: "out.d/metrics" gives "out.d/metrics.state". Nor is
  // a dot that begins the name after a slash: "/a/.prom" gives "/a/.prom.state".
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  // A metrics file itself named "a.state" gets "a.state.state", as otherwise both files would have
  // one path and the state would replace the metrics.
  if (!hasExtension || metricsPath.substr(dot) == ".state") return metricsPath + ".state";
  return metricsPath.substr(0, dot) + ".state";
}

std::string StateText(const std::vector<StationRecord>& records) {
  std::string text = std::string(kFirstLine) + "\n";
  for (const StationRecord& record : records) {
    // Comes before the station's other lines, since ParseState gives each line to the last station
    // named. The events must follow in time order, or TakeLine drops the late ones.
    text += "station " + Escaped(record.port) + "\n";
    if (record.attemptedAt)
      text += "attempt " + Seconds(*record.attemptedAt) + " " + record.outcome + " " +
              std::to_string(record.attempts) + "\n";
    if (record.lastSuccess) text += "success " + Seconds(*record.lastSuccess) + "\n";
    if (record.lastSet) text += "last-set " + Seconds(*record.lastSet) + "\n";
    for (const ClockEvent& event : record.history) {
      if (event.kind == ClockEvent::Set) {
        text += "set " + Seconds(event.sample.at) + "\n";
      } else {
        text += "reading " + Seconds(event.sample.at) + " " + Seconds(event.sample.offset) + " " +
                Seconds(event.sample.uncertainty) + "\n";
      }
    }
  }
  return text;
}

std::vector<StationRecord> ParseState(std::string_view text) {
  std::vector<StationRecord> records;
  std::unordered_map<std::string, std::size_t> seen;
  StationRecord* current = nullptr;
  bool first = true;
  for (std::size_t at = 0; at < text.size();) {
    // A cut number can still be a valid one, 0.0036 ending as 0.00, so only the line end shows
    // that a line is whole.
    std::size_t end = text.find('\n', at);
    // A last line without its line end was cut short.
    if (end == std::string_view::npos) break;
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (first) {
      // Compared to the byte: a file saved with "\r\n" line ends fails here and gives no records.
      if (line != kFirstLine) return {};
      first = false;
      continue;
    }
    const std::vector<std::string_view> words = Words(line);
    if (words[0] == "station") {
      const std::optional<std::string> port = words.size() == 2 ? Unescaped(words[1]) : std::nullopt;
      // Cleared before the checks, so that the lines after a malformed or repeated station line
      // are dropped and not added to the station before it.
      current = nullptr;
      if (!port || port->empty() || !seen.emplace(*port, records.size()).second) continue;
      records.push_back({});
      records.back().port = *port;
      // push_back may move the records, but the pointer is taken anew after each one and so never
      // dangles.
      current = &records.back();
      continue;
    }
    if (current) TakeLine(words, *current);
  }
  // The bounds as of the last event: the run's own time is the run's to apply.
  for (StationRecord& record : records)
    if (!record.history.empty()) KeepWithinBounds(record.history, record.history.back().sample.at);
  return records;
}

// Walks back from the newest event and erases everything before the oldest reading that still
// fits. Sets do not count towards the limit; those after that reading stay. The history must be in
// time order.
void KeepWithinBounds(std::vector<ClockEvent>& history, Instant now) {
  const Instant oldest = now - kLongestHistory;
  std::size_t readings = 0;
  // Starting at the end means that a history without a reading to keep is emptied, its sets too;
  // the record's lastSet still tells of the last one.
  std::size_t from = history.size();
  for (std::size_t i = history.size(); i-- > 0;) {
    const ClockEvent& event = history[i];
    if (event.kind != ClockEvent::Reading) continue;
    if (event.sample.at < oldest || readings == kMostReadingsKept) break;
    ++readings;
    from = i;
  }
  history.erase(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(from));
}

// results[i] must belong to stations[i]. Only ports of this run get a record: a former one whose
// port is not among `stations` is not carried over.
std::vector<StationRecord> UpdatedRecords(const Invocation& run, const std::vector<StationOptions>& stations,
                                          const std::vector<StationResult>& results,
                                          const std::vector<StationRecord>& former, Instant now) {
  std::unordered_map<std::string, const StationRecord*> formerOf;
  for (const StationRecord& record : former) formerOf.emplace(record.port, &record);
  std::vector<StationRecord> records;
  // Each port's record, and the station whose result it holds.
  struct Owner {
    std::size_t record;
    std::size_t station;
  };
  std::unordered_map<std::string, Owner> at;
  for (std::size_t i = 0; i < stations.size(); ++i) {
    const std::string& port = stations[i].port;
    if (port.empty()) continue;
    const StationResult& result = results[i];
    const auto [place, isNew] = at.try_emplace(port, Owner{records.size(), i});
    // A later station of the same port takes over only when the one held was refused its line and
    // this one was not. With two refused the first stays.
    if (!isNew && !(results[place->second.station].lineRefused && !result.lineRefused)) continue;
    StationRecord record;
    // Starts from a copy of the former record, so whatever this run does not overwrite lives on:
    // after a failure lastSuccess is still the old one.
    if (const auto found = formerOf.find(port); found != formerOf.end()) record = *found->second;
    record.port = port;
    record.attemptedAt = result.attemptedAt;
    record.outcome = OutcomeWord(run, stations[i], result);
    record.attempts = result.attempts;
    if (result.done) record.lastSuccess = result.finishedAt;
    // Tested apart from `done`: a run that set the clock and then failed still counts as a set.
    if (result.facts.setAt) record.lastSet = result.facts.setAt;
    AddFacts(result.facts, record.history);
    KeepWithinBounds(record.history, now);
    if (isNew) {
      // The Owner made above holds records.size() as its index, and a new port always gets this
      // far, so the record lands at just that index.
      records.push_back(std::move(record));
    } else {
      records[place->second.record] = std::move(record);
      // A third station of this port is then compared with the one now held, not with the refused
      // one.
      place->second.station = i;
    }
  }
  return records;
}

// On failure `records` is left untouched. A file that can be read but does not begin with
// kFirstLine is no failure: it gives true and no records.
bool ReadStateFile(const std::string& utf8Path, std::vector<StationRecord>& records, std::string& why) {
  std::string text;
  if (!ReadRegularUtf8File(utf8Path, kMostStateBytes, text, why)) return false;
  records = ParseState(text);
  return true;
}

bool WriteStateFile(const std::string& utf8Path, const std::vector<StationRecord>& records, std::string& problem) {
  return ReplaceUtf8FileWith(utf8Path, StateText(records), problem);
}

}  // namespace orvik
