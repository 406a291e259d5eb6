#pragma once
// Who else has a terminal device open, for telling a port that another
// program holds from one whose exclusive mode outlived its holder.
//
// Exclusive mode (TIOCEXCL) belongs to the terminal, not to a descriptor:
// a pseudo-terminal keeps it for as long as its far end holds the master
// side, so a holder killed before it could clear it (SIGKILL, the OOM
// killer, systemd's last resort) leaves the flag set on a line that nobody
// uses. What remains to tell the two apart is the holders' descriptors,
// read from /proc/PID/fd as fuser reads them.

namespace orvik {

// Whether a process other than this one has the device that `fd` names
// open. Only a look that read every process's descriptors can say no:
// where /proc cannot be read whole, the answer is yes, as nothing else is
// safe. That is so in a mount namespace whose /proc is empty or another
// one's, in a PID namespace of the program's own (whose /proc shows
// nothing of the processes outside it), and for any user but root, who
// may not open other users' processes' descriptor folders. (A single
// descriptor that even root may not follow is passed over, unseen.) A
// pseudo-terminal's far end (a process holding its master side: the
// simulator, ser2net, socat) serves the line and does not count, even
// where it also holds the terminal's own side open to keep the line up.
// This program's own descriptors do not count either: each of them takes
// the port's flock before anything else, which this caller already holds.
bool OtherProcessHasOpen(int fd);

}  // namespace orvik
