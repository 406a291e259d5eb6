#pragma once
// A station's lines as the journal's entries, where the stream they go to
// is the journal: the priority and the text as the line shows them, and
// fields that an administrator filters on:
//   SETORVIK_PORT     the port as typed, on every line of the station
//   SETORVIK_OUTCOME  done or failed, on the station's last line
//   SETORVIK_KIND     why it failed, by FailureKindName (none when done)
//   SETORVIK_DRIFT    the station's drift in seconds, where it was read
// so that `journalctl SETORVIK_OUTCOME=failed` lists the stations that
// failed. Anywhere else (a terminal, a file, Windows) the lines are written
// as they are.

#include <string>
#include <string_view>

#include "cli/StationOutput.h"
#include "cli/StationRun.h"

namespace orvik {

// Sends a line of standard error about the station at `port`, `message` as
// ErrorLine shows it without its priority and line end. False when
// standard error is not the journal or the entry was not sent: the caller
// writes the line itself.
bool JournalStationError(Severity severity, std::string_view port, std::string_view message);

// Writes a station's last line of standard output (`line` with its line
// end), with what its run came to. False when it could not be written,
// errno saying why where the system said.
bool SayStationEnd(std::string_view port, const StationResult& result, const std::string& line);

}  // namespace orvik
