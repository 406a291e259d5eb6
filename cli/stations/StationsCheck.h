#pragma once
// setorvik-cli check --ports-file FILE [OPTION...] [set|read]: reads every
// line of the stations file as a run with the same options would, and says
// for each what that run would do with it, or why the line is wrong: its
// words and zone, and its port's name, a device that is there or a network
// name that the resolver finds. No port is opened, so no station is
// touched, and a missing device or unknown host is found without waiting
// on retries. A bad line does not stop the check: all are named, so that an
// administrator (or the fleet service's journal) sees every one at once.

#include "cli/CommandLine.h"

namespace orvik {

// One line for each line of the file on standard output, the faults on
// standard error, then a summary. Exit status 0 when a run would take every
// line and find every port's name, 2 otherwise.
int CheckStations(const Invocation& invocation);

}  // namespace orvik
