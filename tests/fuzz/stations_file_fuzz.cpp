// Fuzzes the stations file: whatever its text, the listing names its
// stations in the order of their lines, each either served with a port or
// refused with why, never more than one run serves; and a text it refuses
// whole says why.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cli/stations/StationList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the run: set or read, with --precise or not.
  orvik::Invocation run;
  run.portsFile = "stations";
  run.set = (data[0] & 1) != 0;
  run.precise = (data[0] & 2) != 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  orvik::StationListing listing;
  std::string problem;
  if (!orvik::ListStationsOfText(run, text, listing, problem)) {
    if (problem.empty()) std::abort();
    return 0;
  }
  if (listing.stations.empty() || listing.stations.size() > orvik::kMostStations) std::abort();
  std::size_t line = 0;
  for (const orvik::ListedStation& station : listing.stations) {
    if (station.line <= line) std::abort();
    line = station.line;
    if (station.problem.empty()) {
      if (station.station.port.empty() || station.station.port.starts_with("--")) std::abort();
      if (!run.set && station.station.maxDrift) std::abort();
      // One the run cannot read to the millisecond is served plainly, and counted.
      if (run.precise && !station.station.replyFormat && listing.unread == 0) std::abort();
    }
  }
  return 0;
}
