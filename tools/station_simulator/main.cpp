// station_simulator: stands in for the weather station on a pseudo-terminal.
// It prints the port name to type into the tool's port box, then answers as
// a station does: a set-time frame sets its clock and gets a 2-byte reply,
// the read command gets its time as 22 characters of text and CR LF. For
// each frame it logs how far the frame's time was from the true time at
// which its last byte would have been complete on a 9600-baud line, so that
// a test sees how well the tool aimed its frame.
// Options make it misbehave, for tests and for trying failure paths by hand.

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "tools/station_simulator/LineTiming.h"
#include "tools/station_simulator/SimulatedLine.h"
#include "tools/station_simulator/SimulatorOptions.h"
#include "tools/station_simulator/StationClock.h"
#include "tools/station_simulator/StationModel.h"

namespace {

using namespace orvik::simulator;

volatile sig_atomic_t stopRequested = 0;
void RequestStop(int) { stopRequested = 1; }

std::string Hex(const Bytes& bytes) {
  std::string text;
  char pair[4];
  for (const std::uint8_t b : bytes) {
    std::snprintf(pair, sizeof pair, "%s%02X", text.empty() ? "" : " ", b);
    text += pair;
  }
  return text;
}

Bytes Truncated(Bytes reply, const Options& options) {
  if (options.partial >= 0 && static_cast<std::size_t>(options.partial) < reply.size()) reply.resize(options.partial);
  return reply;
}

void SendReply(int master, const Bytes& reply, const Options& options) {
  if (options.gapMs == 0) {
    Send(master, reply.data(), reply.size());
  } else {
    for (std::size_t i = 0; i < reply.size(); ++i) {
      if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(options.gapMs));
      Send(master, &reply[i], 1);
    }
  }
}

void Log(const char* format, const std::string& text) {
  std::printf(format, text.c_str());
  std::fflush(stdout);
}

void LogFrame(const Bytes& frame, const std::string& clockText, std::chrono::system_clock::duration off) {
  std::printf("set-time frame %s: station clock now %s, frame off by %+.2f ms\n", Hex(frame).c_str(), clockText.c_str(),
              std::chrono::duration<double, std::milli>(off).count());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char* argv[]) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  struct sigaction stop {};
  stop.sa_handler = RequestStop;
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGTERM, &stop, nullptr);
  // A hang-up stops the simulator when it comes from the user's terminal;
  // leading a session of its own, the simulator holds its line as its
  // controlling terminal (SimulatedLine.cpp), and the hang-ups it makes
  // itself are no reason to stop.
  if (getsid(0) == getpid()) signal(SIGHUP, SIG_IGN);
  else sigaction(SIGHUP, &stop, nullptr);

  Line line;
  if (!OpenLine(line, options)) return 1;
  SendNoise(line.master, options.flood);

  StationModel model;
  LineTiming timing;
  StationClock clock(std::chrono::system_clock::now(), options.drift);
  bool firstReply = true;
  bool hungUp = false;
  while (!stopRequested) {
    pollfd p{line.master, POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) continue;
    std::uint8_t received[256];
    const ssize_t n = read(line.master, received, sizeof received);
    // The pseudo-terminal delivers the bytes the moment they are written,
    // so the read is when they were sent; LineTiming adds the line's pace.
    const auto arrived = std::chrono::system_clock::now();
    if (n <= 0) continue;
    if (options.logBytes) Log("received %s\n", Hex(Bytes(received, received + n)));
    const auto when = StationModel::Clock::now();
    for (ssize_t i = 0; i < n; ++i) {
      const auto completed = timing.Complete(arrived);
      const auto command = model.Feed(received[i], when);
      if (!command) continue;

      Bytes reply;
      if (command->kind == Command::SetTime) {
        const auto off = clock.Set(command->time, completed);
        reply = {'O', 'K'};
        LogFrame(command->bytes, clock.Text(completed), off);
      } else {
        const std::string text = clock.Text(completed) + "\r\n";
        reply = options.fixedReadReply ? options.readReply : Bytes(text.begin(), text.end());
        Log("read command: reply %s\n", Hex(reply));
      }

      if (options.hangup && !hungUp) {
        if (options.partial >= 0) SendReply(line.master, Truncated(reply, options), options);
        Log("%s\n", "hanging up");
        CloseLine(line);
        hungUp = true;
        if (!OpenLine(line, options)) return 1;
        break;  // the rest of what came in went with the old line
      }
      if (options.silent) continue;
      if (firstReply) SendNoise(line.master, options.flood);
      firstReply = false;
      SendReply(line.master, Truncated(reply, options), options);
      Send(line.master, options.trailer.data(), options.trailer.size());
    }
  }
  CloseLine(line);
  if (!options.link.empty()) unlink(options.link.c_str());
  return 0;
}
