// The system's serial ports on Windows: COM ports, opened and driven with
// the communications calls, which keep the time-outs themselves.

#include <windows.h>

#include <chrono>
#include <memory>
#include <optional>

#include "line/DcbWin32.h"
#include "line/PortLine.h"
#include "line/PortPathWin32.h"

namespace orvik {

namespace {

bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Windows opens a COM port for one program at a time and refuses it to
// the next with ERROR_ACCESS_DENIED; a file held without sharing gives
// ERROR_SHARING_VIOLATION. A folder is refused with ERROR_ACCESS_DENIED too.
PortFailure OpenFailureFor(DWORD error, const std::string& path) {
  switch (error) {
    case ERROR_ACCESS_DENIED: return IsFolder(path) ? PortFailure::NotATerminal : PortFailure::Busy;
    case ERROR_SHARING_VIOLATION: return PortFailure::Busy;
    // A device that takes no reading and writing at once, as the console
    // (CON) does not, or gives no handle, as it does for a program without
    // one: no serial line.
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_HANDLE: return PortFailure::NotATerminal;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME: return PortFailure::BadName;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return PortFailure::NotFound;
    default: return PortFailure::Other;
  }
}

bool Failed(PortFailure failure) { return LineFailed(failure, static_cast<int>(GetLastError())); }

bool ReadState(HANDLE port, DCB& dcb) {
  dcb = DCB{};
  dcb.DCBlength = sizeof dcb;
  return GetCommState(port, &dcb) != 0;
}

// One open COM port. Destroying it releases the port.
class CommLine : public PortLine {
 public:
  explicit CommLine(HANDLE handle) : handle_(handle) {}
  CommLine(const CommLine&) = delete;
  CommLine& operator=(const CommLine&) = delete;
  ~CommLine() override { CloseHandle(handle_); }

  bool GetSettings(PortSettings& settings) override;
  bool SetSettings(const PortSettings& settings) override;
  bool GetTimeouts(PortTimeouts& timeouts) override;
  bool SetTimeouts(const PortTimeouts& timeouts) override;
  bool DiscardInput() override;
  bool Read(void* buffer, std::uint32_t count, std::uint32_t& received) override;
  bool Write(const void* data, std::uint32_t count, std::uint32_t& written) override;

 private:
  const HANDLE handle_;
};

}  // namespace

std::unique_ptr<PortLine> OpenSystemPort(const std::string& path) {
  // AUX is a DOS name that the system may give a COM port (wine opens a
  // serial line by it), or no port at all: a port by that name would be
  // one port under two names, with a daily task of its own beside its COMn
  // task. Refused as the other DOS names, CON and NUL, are: no serial line.
  if (IsAuxName(path)) {
    LineFailed(PortFailure::NotATerminal);
    return nullptr;
  }
  // No sharing: the port is this program's alone until it is closed.
  const HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    LineFailed(OpenFailureFor(error, path), static_cast<int>(error));
    return nullptr;
  }
  auto line = std::make_unique<CommLine>(handle);

  // Only a serial line opens, so that no frame is ever written into a file
  // or into another device that happens to have the name.
  DCB dcb;
  if (!ReadState(handle, dcb)) {
    Failed(PortFailure::NotATerminal);
    return nullptr;
  }
  // A COM port keeps the time-outs that the last program gave it; start
  // from none, as the serial-line interface promises.
  COMMTIMEOUTS none{};
  if (!SetCommTimeouts(handle, &none)) {
    Failed(PortFailure::DeviceFailed);
    return nullptr;
  }
  return line;
}

bool CommLine::GetSettings(PortSettings& settings) {
  DCB dcb;
  if (!ReadState(handle_, dcb)) return Failed(PortFailure::DeviceFailed);
  settings = SettingsOf(dcb);
  return LineSucceeded();
}

bool CommLine::SetSettings(const PortSettings& settings) {
  DCB wanted;
  if (!ReadState(handle_, wanted)) return Failed(PortFailure::DeviceFailed);
  PutSettings(settings, wanted);
  // Raw: every byte passes as received, none is dropped or replaced, a line
  // error ends no read, and the modem status lines hold nothing back. DTR
  // is raised, as opening a POSIX terminal raises it.
  wanted.fBinary = TRUE;
  wanted.fNull = FALSE;
  wanted.fErrorChar = FALSE;
  wanted.fAbortOnError = FALSE;
  wanted.fOutxDsrFlow = FALSE;
  wanted.fDsrSensitivity = FALSE;
  wanted.fDtrControl = DTR_CONTROL_ENABLE;
  if (!SetCommState(handle_, &wanted)) return Failed(PortFailure::BadSettings);

  // A driver may take a request in part; what it kept shows when read back.
  DCB actual;
  if (!ReadState(handle_, actual)) return Failed(PortFailure::DeviceFailed);
  if (!(SettingsOf(actual) == settings)) return LineFailed(PortFailure::BadSettings);
  return LineSucceeded();
}

bool CommLine::GetTimeouts(PortTimeouts& timeouts) {
  COMMTIMEOUTS t{};
  if (!GetCommTimeouts(handle_, &t)) return Failed(PortFailure::DeviceFailed);
  using std::chrono::milliseconds;
  timeouts = {milliseconds(t.ReadIntervalTimeout), milliseconds(t.ReadTotalTimeoutMultiplier),
              milliseconds(t.ReadTotalTimeoutConstant), milliseconds(t.WriteTotalTimeoutMultiplier),
              milliseconds(t.WriteTotalTimeoutConstant)};
  return LineSucceeded();
}

bool CommLine::SetTimeouts(const PortTimeouts& timeouts) {
  // Windows counts them in whole milliseconds, as DWORDs.
  const auto count = [](std::chrono::milliseconds value) { return static_cast<DWORD>(value.count()); };
  COMMTIMEOUTS t{count(timeouts.ReadInterval), count(timeouts.ReadTotalMultiplier), count(timeouts.ReadTotalConstant),
                 count(timeouts.WriteTotalMultiplier), count(timeouts.WriteTotalConstant)};
  if (!SetCommTimeouts(handle_, &t)) return Failed(PortFailure::DeviceFailed);
  return LineSucceeded();
}

bool CommLine::DiscardInput() {
  if (!PurgeComm(handle_, PURGE_RXCLEAR)) return Failed(PortFailure::DeviceFailed);
  return LineSucceeded();
}

bool CommLine::Read(void* buffer, std::uint32_t count, std::uint32_t& received) {
  DWORD got = 0;
  const BOOL ok = ReadFile(handle_, buffer, count, &got, nullptr);
  received = got;
  if (!ok) return Failed(PortFailure::DeviceFailed);
  // A read ends short on a time-out, and also when the line has gone (an
  // adapter pulled out, the far end of a pseudo-terminal under wine closed):
  // only asking for the line's state tells the two apart.
  if (got < count) {
    DWORD errors = 0;
    if (!ClearCommError(handle_, &errors, nullptr)) return Failed(PortFailure::HungUp);
  }
  return LineSucceeded();
}

bool CommLine::Write(const void* data, std::uint32_t count, std::uint32_t& written) {
  DWORD done = 0;
  const BOOL ok = WriteFile(handle_, data, count, &done, nullptr);
  written = done;
  if (!ok) return Failed(PortFailure::DeviceFailed);
  // The write time-out ran out before every byte had gone.
  if (done < count) return LineFailed(PortFailure::TimedOut);
  return LineSucceeded();
}

}  // namespace orvik
