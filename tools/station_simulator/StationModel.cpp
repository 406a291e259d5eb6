#include "tools/station_simulator/StationModel.h"

#include "station/StationProtocol.h"

namespace orvik::simulator {

namespace {

bool InRange(int value, int low, int high) { return value >= low && value <= high; }

// The set-time command a frame carries, when its fields are in range.
std::optional<Command> SetTimeCommand(const std::vector<std::uint8_t>& f) {
  const LocalDateTime t{2000 + f[1], f[2], f[3], f[4], f[5], f[6], 0};
  if (!InRange(t.Month, 1, 12) || !InRange(t.Day, 1, 31) || !InRange(t.Hour, 0, 23) || !InRange(t.Minute, 0, 59) ||
      !InRange(t.Second, 0, 59) || !InRange(f[7], 1, 7))
    return std::nullopt;
  return Command{Command::SetTime, t, f[7], f};
}

}  // namespace

std::optional<Command> StationModel::Feed(std::uint8_t byte, Clock::time_point when) {
  if (!frame_.empty() && when - lastByte_ > kFrameGap) frame_.clear();
  lastByte_ = when;

  if (!frame_.empty()) {
    frame_.push_back(byte);
    if (frame_.size() < kSetTimeFrameSize) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bytes.swap(frame_);
    return SetTimeCommand(bytes);
  }
  if (byte == kSetTimeLead) {
    frame_.push_back(byte);
    return std::nullopt;
  }
  if (byte == kReadCommand) return Command{Command::ReadTime, {}, 0, {byte}};
  return std::nullopt;
}

}  // namespace orvik::simulator
