#pragma once
// The stop's wake on POSIX (StopRequest.h), for a wait that polls
// descriptors of its own: a pipe that becomes readable, and stays so, once
// the stop is requested.

namespace orvik {

// The pipe's reading end, for poll() with POLLIN; -1 while nothing is
// armed, which poll() passes over.
int StopDescriptor();

}  // namespace orvik
