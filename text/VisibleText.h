#pragma once
// Text from outside (a station's reply, a port's name as typed) as the
// command line shows it: control characters (C0, DEL and C1) and bytes that
// are not UTF-8 become visible escapes such as \x1b, the same on a terminal,
// in a file and in the journal, so that what the station sent is seen and
// nothing in it acts on the terminal (retitles it, clears it, moves the
// cursor). So do the characters that show nothing yet change what is seen:
// the byte order mark and zero-width characters, the line and paragraph
// separators, and the controls of text direction, which can make a line
// read otherwise than it is (as \u202e). Every other character shows as it
// is.

#include <string>
#include <string_view>

namespace orvik {

std::string VisibleText(std::string_view text);

}  // namespace orvik
