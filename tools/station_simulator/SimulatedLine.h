#pragma once
// The pseudo-terminal the simulated station talks on.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvik::simulator {

// One pseudo-terminal: the station's end (master) and the tool's end, which
// the simulator holds open too, so that the line stays up between the
// tool's opens instead of hanging up each time the tool lets go.
struct Line {
  int master = -1;
  int held = -1;
  std::string port;
};

// Opens a fresh line and, unless `link` is empty, points that name at it.
// False when it cannot, with `problem` saying why in the system's words; a
// line half opened is left for CloseLine.
bool OpenLine(Line& line, const std::string& link, std::string& problem);

void CloseLine(Line& line);

// Sends from the station's end without waiting: what the tool's side cannot
// buffer is lost, as bytes are lost when a receiver overruns. A reply never
// comes near that; a flood does.
void Send(int master, const std::uint8_t* data, std::size_t size);

// Noise as a faulty line makes it: every byte value in turn.
std::vector<std::uint8_t> Noise(long count);

}  // namespace orvik::simulator
