#include "keeping/ReplyFormat.h"

#include <chrono>
#include <cstring>

namespace orvik {

namespace {

constexpr std::string_view kFields = "HMSdmyY";

struct NumberField {
  int maxDigits;
  int least;
  int most;
  int LocalDateTime::*target;
};

NumberField FieldOf(char letter) {
  switch (letter) {
    case 'H': return {2, 0, 23, &LocalDateTime::Hour};
    case 'M': return {2, 0, 59, &LocalDateTime::Minute};
    case 'S': return {2, 0, 59, &LocalDateTime::Second};
    case 'd': return {2, 1, 31, &LocalDateTime::Day};
    case 'm': return {2, 1, 12, &LocalDateTime::Month};
    case 'y': return {2, 0, 99, &LocalDateTime::Year};
    default: return {4, 0, 9999, &LocalDateTime::Year};
  }
}

std::string Describe(char letter) {
  switch (letter) {
    case 'H': return "the hour (%H)";
    case 'M': return "the minute (%M)";
    case 'S': return "the second (%S)";
    case 'd': return "the day (%d)";
    case 'm': return "the month (%m)";
    case 'y': return "the year (%y)";
    case 'Y': return "the year (%Y)";
    default: return "a word (%*)";
  }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsTrailing(char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\0'; }

}  // namespace

std::optional<std::string> ReplyFormatProblem(std::string_view pattern) {
  std::string seen;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') continue;
    if (++i == pattern.size()) return "it ends in a lone %";
    const char letter = pattern[i];
    if (letter == '%' || letter == '*') continue;
    if (kFields.find(letter) == std::string_view::npos)
      return std::string("%") + letter + " is not a field it knows (%H %M %S %d %m %y %Y %* %%)";
    const char kind = letter == 'y' ? 'Y' : letter;
    if (seen.find(kind) != std::string::npos) return std::string("it gives ") + Describe(letter) + " twice";
    seen += kind;
  }
  for (const char needed : std::string_view("HMSdmY"))
    if (seen.find(needed) == std::string::npos) return "it has no field for " + Describe(needed);
  return std::nullopt;
}

StationReading ReadStationTime(std::string_view pattern, std::string_view reply) {
  StationReading reading;
  LocalDateTime time;
  bool twoDigitYear = false;
  std::size_t at = 0;
  const auto stop = [&](std::string wanted) {
    reading.stoppedAt = at;
    reading.wanted = std::move(wanted);
    return reading;
  };
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const bool isField = pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] != '%';
    if (!isField) {
      if (pattern[i] == '%' && i + 1 < pattern.size()) ++i;  // %% stands for one %
      if (at >= reply.size() || reply[at] != pattern[i]) return stop(std::string("\"") + pattern[i] + "\"");
      ++at;
      continue;
    }
    const char letter = pattern[++i];
    if (letter == '*') {
      const std::size_t start = at;
      while (at < reply.size() && !IsTrailing(reply[at]) && (i + 1 >= pattern.size() || reply[at] != pattern[i + 1]))
        ++at;
      if (at == start) return stop(Describe(letter));
      continue;
    }
    const NumberField field = FieldOf(letter);
    int value = 0;
    int digits = 0;
    while (digits < field.maxDigits && at + digits < reply.size() && IsDigit(reply[at + digits]))
      value = value * 10 + (reply[at + digits++] - '0');
    if (digits == 0 || value < field.least || value > field.most) return stop(Describe(letter));
    at += digits;
    time.*field.target = value;
    if (letter == 'y') twoDigitYear = true;
  }
  for (std::size_t rest = at; rest < reply.size(); ++rest)
    if (!IsTrailing(reply[rest])) {
      at = rest;
      return stop("the end of the reply");
    }
  if (twoDigitYear) time.Year += 2000;
  using namespace std::chrono;
  const year_month_day date{year{time.Year}, month{static_cast<unsigned>(time.Month)},
                            day{static_cast<unsigned>(time.Day)}};
  if (!date.ok()) {
    at = 0;
    return stop("a date that exists");
  }
  // A year the computer's clock cannot be set against: its instant would
  // not fit the time points the drift is worked out in.
  if (time.Year < kEarliestYear || time.Year > kLatestYear) {
    at = 0;
    return stop("a year from " + std::to_string(kEarliestYear) + " to " + std::to_string(kLatestYear));
  }
  reading.time = time;
  return reading;
}

}  // namespace orvik
