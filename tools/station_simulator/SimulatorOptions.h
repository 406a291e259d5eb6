#pragma once
// The simulator's command line: how it is to misbehave.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace orvik::simulator {

using Bytes = std::vector<std::uint8_t>;

struct Options {
  bool silent = false;
  long partial = -1;       // bytes of each reply to send; -1 sends all
  long gapMs = 0;          // pause between two reply bytes
  long delayMs = 0;        // pause before a reply's first byte
  long delayJitterMs = 0;  // a further random pause before a read's reply, the clock read at its end
  bool hangup = false;
  long flood = 0;    // noise bytes when the line opens and before the first reply
  std::string link;  // a fixed name for the line, as /dev/serial/by-id gives one
  Bytes trailer;     // sent after every reply
  bool fixedReadReply = false;
  Bytes readReply;
  bool logBytes = false;                  // log every byte received, commands or not
  std::chrono::nanoseconds drift{};       // how far the clock starts off the computer's
  double ratePpm = 0;                     // how fast it gains on the computer's, parts per million
  std::chrono::microseconds takeDelay{};  // from a frame's last byte to the moment it takes effect
  long count = 1;                         // stations served, each on a line of its own
};

extern const char* const kUsage;

// Reads the arguments; false on a usage error. --help prints the usage and
// --version the version, and each then ends the program.
bool ParseOptions(int argc, char* argv[], Options& options);

}  // namespace orvik::simulator
