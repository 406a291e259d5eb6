#pragma once
// A program started with descriptor 0, 1 or 2 closed (`>&-`, a careless
// parent) would be given that number for the next file it opens: a serial
// port opened as descriptor 1 takes every line printed to standard output,
// and the station gets the program's text. So a program first opens each
// closed one of them on /dev/null, before it opens anything else.
//
// Windows hands out no such numbers for the files a program opens, so
// there this does nothing.

namespace orvik {

// False when /dev/null could not be opened in place of a closed one.
bool OpenStandardDescriptors();

}  // namespace orvik
