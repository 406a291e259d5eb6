#pragma once
// The pseudo-terminal the simulated station talks on.

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/station_simulator/SimulatorOptions.h"

namespace orvik::simulator {

// One pseudo-terminal: the station's end (master) and the tool's end, which
// the simulator holds open too, so that the line stays up between the
// tool's opens instead of hanging up each time the tool lets go.
struct Line {
  int master = -1;
  int held = -1;
  std::string port;
};

// Opens a fresh line, points the --link name at it and prints the port
// name for the user; false, said on standard error, when it cannot.
bool OpenLine(Line& line, const Options& options);

void CloseLine(Line& line);

// Sends from the station's end without waiting: what the tool's side cannot
// buffer is lost, as bytes are lost when a receiver overruns. A reply never
// comes near that; a flood does.
void Send(int master, const std::uint8_t* data, std::size_t size);

// Noise as a faulty line makes it: every byte value in turn.
void SendNoise(int master, long count);

}  // namespace orvik::simulator
