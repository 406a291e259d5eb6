#pragma once
// One kind of line behind the serial-line interface (SerialLine.h). Each
// kind opens the names it knows and implements the calls on its own open
// lines; SerialLine.cpp keeps the handles and routes every call to the
// line its handle names, so that the station link never knows which kind
// of line it talks to. The calls mean what the free functions of
// SerialLine.h mean, and each kind records its outcome for LastPortError()
// with LineFailed() and LineSucceeded().

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "line/SerialLine.h"

namespace orvik {

class PortLine {
 public:
  virtual ~PortLine() = default;  // releases the line and everything held with it

  virtual bool GetSettings(PortSettings& settings) = 0;
  virtual bool SetSettings(const PortSettings& settings) = 0;
  virtual bool GetTimeouts(PortTimeouts& timeouts) = 0;
  virtual bool SetTimeouts(const PortTimeouts& timeouts) = 0;
  virtual bool DiscardInput() = 0;
  virtual bool Read(void* buffer, std::uint32_t count, std::uint32_t& received) = 0;
  virtual bool Write(const void* data, std::uint32_t count, std::uint32_t& written) = 0;
  // WaitOutPause() until `end`. A line that cannot watch for its failure
  // while it waits sleeps to the end.
  virtual bool WaitUntil(std::chrono::steady_clock::time_point end);
  // What MeasuredRoundTrip() answers; a local line has no round trip.
  virtual std::chrono::nanoseconds RoundTrip() const { return {}; }
};

// The system's own serial ports: terminal devices on POSIX, COM ports on
// Windows, by the path that PortPath.h makes of the port's name. Null,
// with the reason recorded, when the port does not open.
std::unique_ptr<PortLine> OpenSystemPort(const std::string& path);

// Record the outcome of a call for LastPortError(); they return what the
// call returns.
bool LineFailed(PortFailure failure, int systemError = 0);
bool LineSucceeded();

}  // namespace orvik
