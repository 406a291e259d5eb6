#pragma once
// A stop asked of a run that serves many stations: SIGTERM or SIGINT on
// POSIX, Ctrl+C or Ctrl+Break on Windows. The run then begins nothing new
// (no station, attempt, retry or exchange), lets what is under way end,
// and says what it knows. Waits that would otherwise sleep through the stop
// (the pause before a reply, the wait before a retry) end at it.
// StopRequestPosix.cpp and StopRequestWin32.cpp implement it.
//
// Nothing is armed until ArmStopRequest(): before that, and in a program
// that never arms it (the window), RequestStop() refuses and every wait
// lasts its whole span.

#include <chrono>

namespace orvik {

// Makes what a stop wakes (a pipe on POSIX, an event on Windows); called
// once, before anything may request the stop. False when the system gave
// none, and then no stop can be requested.
bool ArmStopRequest();

// Asks for the stop on behalf of `signal` (SIGTERM, SIGINT). True when
// this call asked it; false when nothing is armed or a stop was asked
// already, so that a second signal may end the program at once.
// Async-signal-safe.
bool RequestStop(int signal);

bool StopRequested();

// The signal that asked for the stop; 0 while none has.
int StopSignal();

// Lets `span` pass, or less when a stop is requested meanwhile: true when
// the whole span passed, false when the stop ended it (or had been asked
// already). A span of 0 or less returns at once.
bool WaitUnlessStopped(std::chrono::nanoseconds span);

}  // namespace orvik
