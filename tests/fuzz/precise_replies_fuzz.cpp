// Fuzzes what the precise read makes of the bytes its read commands bring
// back: cut into replies as they come, each read by the reply format, and
// each answer taken into the bracket of the station's offset. Every byte
// belongs to one reply or to what is left, no reply is longer than the
// station's, and the bracket never holds an offset below its bound above.

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "keeping/OffsetBracket.h"
#include "keeping/ReplyFormat.h"
#include "keeping/StationDrift.h"
#include "station/StationProtocol.h"
#include "system/TimeZone.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace std::chrono;
  static const orvik::TimeZone utc = *orvik::TimeZone::Named("UTC");
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  orvik::OffsetBracket bracket;
  // The commands reach the station one exchange apart, from a fixed moment.
  system_clock::time_point arrived = system_clock::time_point(seconds(1767225600));
  std::size_t cut = 0;
  for (std::size_t reply; (reply = orvik::WholeReadReplySize(rest)) > 0; rest.remove_prefix(reply)) {
    if (reply > orvik::kReadReplySize) std::abort();
    cut += reply;
    const std::string_view bytes = rest.substr(0, reply);
    const orvik::StationReading reading =
        orvik::ReadStationTime("%H:%M:%S %d.%m.%Y %*", bytes.substr(0, bytes.find('\0')));
    arrived += milliseconds(28);
    if (!reading.time) continue;
    const auto shownSecond =
        floor<milliseconds>(arrived) + orvik::StationDrift(*reading.time, arrived, utc) - milliseconds(500);
    bracket.Take(shownSecond, arrived);
    if (bracket.Known() && bracket.Low() > bracket.High()) std::abort();
  }
  if (cut + rest.size() != size || rest.size() >= orvik::kReadReplySize) std::abort();
  return 0;
}
