#include "tools/station_simulator/SimulatedStation.h"

#include <unistd.h>

#include <cstdio>
#include <utility>

namespace orvik::simulator {

namespace {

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

std::string Ms(std::chrono::system_clock::duration d) {
  char text[32];
  std::snprintf(text, sizeof text, "%+.2f", std::chrono::duration<double, std::milli>(d).count());
  return text;
}

std::string FrameLog(const Bytes& frame, const std::string& clockText, std::chrono::system_clock::duration off,
                     const Options& options) {
  std::string log =
      "set-time frame " + Hex(frame) + ": station clock now " + clockText + ", frame off by " + Ms(off) + " ms";
  if (options.takeDelay.count() != 0) log += ", taken " + Ms(options.takeDelay).substr(1) + " ms after its last byte";
  return log;
}

// What the station's clock is off by when it reads it for a reply, which
// the reply shows only to the second: a test holds what a precise read
// measured against it.
std::string OffsetLog(const StationClock& clock, std::chrono::system_clock::time_point at) {
  return " (clock off by " + Ms(clock.Offset(at)) + " ms)";
}

}  // namespace

SimulatedStation::SimulatedStation(const Options& options, std::string link, bool prefixLog)
    : options_(options),
      link_(std::move(link)),
      prefixLog_(prefixLog),
      clock_(std::chrono::system_clock::now(), options.drift, options.ratePpm),
      random_(std::random_device{}()) {}

SimulatedStation::~SimulatedStation() {
  CloseLine(line_);
  if (!link_.empty()) unlink(link_.c_str());
}

bool SimulatedStation::Open(std::string& problem) {
  if (!OpenLine(line_, link_, problem)) return false;
  name_ = LineName();
  const Bytes noise = Noise(options_.flood);
  Send(line_.master, noise.data(), noise.size());
  return true;
}

bool SimulatedStation::Receive() {
  std::uint8_t received[256];
  const ssize_t n = read(line_.master, received, sizeof received);
  // The pseudo-terminal delivers the bytes the moment they are written,
  // so the read is when they were sent; LineTiming adds the line's pace.
  const auto arrived = std::chrono::system_clock::now();
  if (n <= 0) return true;
  if (options_.logBytes) Log("received " + Hex(Bytes(received, received + n)));
  const auto when = StationModel::Clock::now();
  for (ssize_t i = 0; i < n; ++i) {
    const auto completed = timing_.Complete(arrived);
    const auto command = model_.Feed(received[i], when);
    if (!command) continue;

    Bytes reply;
    std::chrono::milliseconds late{};
    if (command->kind == Command::ReadTime && options_.delayJitterMs > 0)
      late = std::chrono::milliseconds(std::uniform_int_distribution<long>(0, options_.delayJitterMs)(random_));
    if (command->kind == Command::SetTime) {
      const auto takesEffect = completed + options_.takeDelay;
      const auto off = clock_.Set(command->time, completed, takesEffect);
      reply = {'O', 'K'};
      Log(FrameLog(command->bytes, clock_.Text(takesEffect), off, options_));
    } else {
      const auto readAt = completed + late;
      const std::string text = clock_.Text(readAt) + "\r\n";
      reply = options_.fixedReadReply ? options_.readReply : Bytes(text.begin(), text.end());
      Log("read command: reply " + Hex(reply) + OffsetLog(clock_, readAt));
    }

    if (options_.hangup && !hungUp_) {
      if (options_.partial >= 0) Queue(Truncated(reply, options_), true);
      hungUp_ = true;
      hangingUp_ = true;
      break;  // the rest of what came in goes with the old line
    }
    if (options_.silent) continue;
    if (firstReply_) Queue(Noise(options_.flood), false);
    firstReply_ = false;
    Queue(Truncated(reply, options_), true, late);
    Queue(options_.trailer, false);
  }
  return SendDue(Clock::now());
}

bool SimulatedStation::SendDue(Clock::time_point now) {
  while (!queue_.empty() && nextDue_ <= now) {
    const Bytes& bytes = queue_.front().bytes;
    Send(line_.master, bytes.data(), bytes.size());
    queue_.pop_front();
    if (!queue_.empty()) nextDue_ = now + queue_.front().after;
  }
  if (queue_.empty() && hangingUp_) return HangUp();
  return true;
}

std::optional<SimulatedStation::Clock::time_point> SimulatedStation::NextDue() const {
  if (queue_.empty()) return std::nullopt;
  return nextDue_;
}

// A reply's first byte is due --delay (and a read's --delay-jitter) after
// the command, at once without them; with --gap each byte of a reply is a send of its own, each the gap
// after the one before.
void SimulatedStation::Queue(const Bytes& bytes, bool spreadOut, std::chrono::milliseconds later) {
  if (bytes.empty()) return;
  const bool wasEmpty = queue_.empty();
  const std::chrono::milliseconds first = spreadOut ? std::chrono::milliseconds(options_.delayMs) + later : later;
  if (spreadOut && options_.gapMs > 0) {
    for (std::size_t i = 0; i < bytes.size(); ++i)
      queue_.push_back({{bytes[i]}, i == 0 ? first : std::chrono::milliseconds(options_.gapMs)});
  } else {
    queue_.push_back({bytes, first});
  }
  if (wasEmpty) nextDue_ = Clock::now() + queue_.front().after;
}

bool SimulatedStation::HangUp() {
  Log("hanging up");
  CloseLine(line_);
  hangingUp_ = false;
  std::string problem;
  if (!OpenLine(line_, link_, problem)) {
    std::fprintf(stderr, "station_simulator: %s: %s\n", name_.c_str(), problem.c_str());
    return false;
  }
  Log("Port name: " + LineName());
  return true;
}

std::string SimulatedStation::LineName() const { return link_.empty() ? line_.port : link_; }

void SimulatedStation::Log(const std::string& text) const {
  std::printf("%s%s\n", prefixLog_ ? (name_ + ": ").c_str() : "", text.c_str());
  std::fflush(stdout);
}

}  // namespace orvik::simulator
