// On Linux the package's systemd timer sets the clock daily; the commands
// that keep a task in Windows' Task Scheduler point to it instead.

#include "cli/ErrorLine.h"
#include "cli/schedule/ScheduleCommand.h"
#include "cli/schedule/ScheduleMessages.h"
#include "system/Console.h"

namespace orvik {

const char kScheduleSynopsis[] = "";
const std::string kScheduleUsage =
    "  schedule, unschedule\n"
    "                Windows only; on Linux the systemd timer setorvik-set@PORT.timer\n"
    "                sets the clock daily\n";

// A usage error here, ended as every usage error is.
int RunScheduleCommand(const Invocation&) {
  WriteConsoleText(ConsoleStream::Err, ErrorLine(Severity::Failure, "", kScheduleOnLinux) + kTryHelp + "\n");
  return 2;
}

}  // namespace orvik
