#pragma once
// One simulated station: its line, what it makes of the bytes it receives,
// its clock and its replies, for a loop that serves many stations from one
// thread.
//
// Nothing here waits: what comes in is read when poll says it is there,
// and a reply that --gap spreads out is kept as a queue of sends, each due
// a time after the one before, that the loop makes when they fall due. So
// one station's pauses never hold up another.

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <string>

#include "tools/station_simulator/LineTiming.h"
#include "tools/station_simulator/SimulatedLine.h"
#include "tools/station_simulator/SimulatorOptions.h"
#include "tools/station_simulator/StationClock.h"
#include "tools/station_simulator/StationModel.h"

namespace orvik::simulator {

class SimulatedStation {
 public:
  using Clock = std::chrono::steady_clock;

  // `link`: the fixed name to keep pointing at the station's line, "" for
  // none. `prefixLog`: each log line is to start with the station's name
  // and ": ", so that the logs of many stations in one output keep apart.
  SimulatedStation(const Options& options, std::string link, bool prefixLog);
  ~SimulatedStation();
  SimulatedStation(const SimulatedStation&) = delete;
  SimulatedStation& operator=(const SimulatedStation&) = delete;

  // Opens the station's first line and sends the --flood noise on it.
  // False when it cannot, with `problem` saying why.
  bool Open(std::string& problem);

  // The name to type into the tool: the link, or the name of the line it
  // was opened on. A station that hangs up keeps it for its log lines.
  const std::string& name() const { return name_; }

  // The descriptor to poll and the events it waits for: none while the
  // station is about to hang up, as what comes then goes with the line.
  int fd() const { return line_.master; }
  short events() const { return hangingUp_ ? 0 : POLLIN; }

  // Reads what came in and answers the commands it completes. False when
  // the station hung up and could not come back on a new line.
  bool Receive();

  // Makes the sends that are due at `now`, then the hang-up once all the
  // bytes before it are gone. False as Receive.
  bool SendDue(Clock::time_point now);

  // When the next send is due; nothing when none is waiting.
  std::optional<Clock::time_point> NextDue() const;

 private:
  // Bytes to write at once, `after` the send before them.
  struct Chunk {
    Bytes bytes;
    std::chrono::milliseconds after{};
  };

  // `later`: how much later than --delay a reply's first byte is due.
  void Queue(const Bytes& bytes, bool spreadOut, std::chrono::milliseconds later = {});
  bool HangUp();
  // The name of the line now open: the link, or the line's own.
  std::string LineName() const;
  void Log(const std::string& text) const;

  const Options& options_;
  const std::string link_;
  const bool prefixLog_;
  Line line_;
  std::string name_;
  StationModel model_;
  LineTiming timing_;
  StationClock clock_;
  std::mt19937 random_;  // for --delay-jitter
  bool firstReply_ = true;
  bool hungUp_ = false;     // it hangs up once, on its first command
  bool hangingUp_ = false;  // it will once the queue is empty
  std::deque<Chunk> queue_;
  Clock::time_point nextDue_{};
};

}  // namespace orvik::simulator
