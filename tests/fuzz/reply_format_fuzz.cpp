// Fuzzes --reply-format: a pattern, a line feed, then a station's reply.
// A pattern it accepts reads any reply without running past it, and a time
// it reads is one that exists; a reply it cannot read says where and why.

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "keeping/ReplyFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\n');
  const std::string_view pattern = input.substr(0, split);
  const std::string_view reply = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  if (orvik::ReplyFormatProblem(pattern)) return 0;
  const orvik::StationReading reading = orvik::ReadStationTime(pattern, reply);
  if (!reading.time) {
    if (reading.wanted.empty() || reading.stoppedAt > reply.size()) std::abort();
    return 0;
  }
  const orvik::LocalDateTime& t = *reading.time;
  if (t.Hour < 0 || t.Hour > 23 || t.Minute < 0 || t.Minute > 59 || t.Second < 0 || t.Second > 59) std::abort();
  if (t.Year < orvik::kEarliestYear || t.Year > orvik::kLatestYear) std::abort();
  using namespace std::chrono;
  if (!year_month_day{year{t.Year}, month{static_cast<unsigned>(t.Month)}, day{static_cast<unsigned>(t.Day)}}.ok())
    std::abort();
  return 0;
}
