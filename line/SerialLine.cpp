// The handles of the serial-line interface, and the routing of each call to
// the kind of line that the handle names.

#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "line/PortLine.h"
#include "line/PortPath.h"
#include "line/SerialLine.h"
#include "line/network/NetworkLine.h"
#include "line/network/NetworkName.h"
#include "system/StopRequest.h"

namespace orvik {

namespace {

thread_local PortError lastError;

// Handles are keys into this table, never a descriptor or a system handle,
// so that 0 and all-bits-set never name a port and a stale handle never
// reaches something that the system has since given to another use.
// Threads that each serve their own port open and close at once: the table
// is changed and searched under its lock, and a line itself is used by the
// one thread that holds its handle, outside the lock, so that one slow line
// never waits for another.
std::mutex openLinesLock;
std::map<PortHandle, std::unique_ptr<PortLine>> openLines;
PortHandle nextHandle = 1;

PortLine* FindLine(PortHandle port) {
  const std::lock_guard<std::mutex> lock(openLinesLock);
  const auto it = openLines.find(port);
  return it == openLines.end() ? nullptr : it->second.get();
}

// Runs the call on the line that the handle names, or fails for a handle
// that names none.
template <typename Call>
bool OnLine(PortHandle port, Call call) {
  PortLine* const line = FindLine(port);
  if (!line) return LineFailed(PortFailure::BadHandle);
  return call(*line);
}

}  // namespace

bool LineFailed(PortFailure failure, int systemError) {
  lastError = {failure, systemError};
  return false;
}

bool LineSucceeded() {
  lastError = {};
  return true;
}

PortError LastPortError() { return lastError; }

namespace {

std::unique_ptr<PortLine> OpenLine(const std::string& name) {
  if (IsNetworkPortName(name)) return OpenNetworkPort(name);
  const std::optional<std::string> path = DevicePathForPortName(name);
  if (!path) {
    LineFailed(PortFailure::BadName);
    return nullptr;
  }
  return OpenSystemPort(*path);
}

}  // namespace

PortHandle OpenPort(const std::string& name) {
  std::unique_ptr<PortLine> line = OpenLine(name);
  if (!line) return InvalidPortHandle;
  PortHandle handle = 0;
  {
    const std::lock_guard<std::mutex> lock(openLinesLock);
    handle = nextHandle++;
    openLines.emplace(handle, std::move(line));
  }
  LineSucceeded();
  return handle;
}

bool ClosePort(PortHandle port) {
  std::unique_ptr<PortLine> closing;
  {
    const std::lock_guard<std::mutex> lock(openLinesLock);
    const auto it = openLines.find(port);
    if (it == openLines.end()) return LineFailed(PortFailure::BadHandle);
    closing = std::move(it->second);
    openLines.erase(it);
  }
  // The line is given back outside the lock: closing one may take a while
  // (a network port says goodbye), and others open and close meanwhile.
  closing.reset();
  return LineSucceeded();
}

bool GetPortSettings(PortHandle port, PortSettings& settings) {
  return OnLine(port, [&](PortLine& line) { return line.GetSettings(settings); });
}

bool SetPortSettings(PortHandle port, const PortSettings& settings) {
  return OnLine(port, [&](PortLine& line) { return line.SetSettings(settings); });
}

bool GetPortTimeouts(PortHandle port, PortTimeouts& timeouts) {
  return OnLine(port, [&](PortLine& line) { return line.GetTimeouts(timeouts); });
}

bool SetPortTimeouts(PortHandle port, const PortTimeouts& timeouts) {
  return OnLine(port, [&](PortLine& line) { return line.SetTimeouts(timeouts); });
}

bool DiscardInput(PortHandle port) {
  return OnLine(port, [](PortLine& line) { return line.DiscardInput(); });
}

bool ReadPort(PortHandle port, void* buffer, std::uint32_t count, std::uint32_t& received) {
  received = 0;
  return OnLine(port, [&](PortLine& line) { return line.Read(buffer, count, received); });
}

bool WritePort(PortHandle port, const void* data, std::uint32_t count, std::uint32_t& written) {
  written = 0;
  return OnLine(port, [&](PortLine& line) { return line.Write(data, count, written); });
}

namespace {

// Sleeps until the end has passed on the steady clock, or a stop is
// requested of the run (StopRequest.h), which wakes it at once.
void SleepUntil(std::chrono::steady_clock::time_point end) { WaitUnlessStopped(end - std::chrono::steady_clock::now()); }

}  // namespace

bool PortLine::WaitUntil(std::chrono::steady_clock::time_point end) {
  SleepUntil(end);
  return LineSucceeded();
}

bool WaitOutPause(PortHandle port, std::chrono::milliseconds pause) {
  // The end is fixed once, so that a wait cut short by a signal resumes for
  // what is left.
  const auto end = std::chrono::steady_clock::now() + pause;
  PortLine* const line = FindLine(port);
  if (!line) {
    // No line to watch: the pause passes as a sleep, and the read after it
    // reports the handle, as it always did.
    SleepUntil(end);
    return LineFailed(PortFailure::BadHandle);
  }
  return line->WaitUntil(end);
}

std::chrono::nanoseconds MeasuredRoundTrip(PortHandle port) {
  PortLine* const line = FindLine(port);
  return line ? line->RoundTrip() : std::chrono::nanoseconds{};
}

}  // namespace orvik
