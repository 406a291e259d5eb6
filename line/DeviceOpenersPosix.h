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
// open. Only the processes whose descriptors this user may read are looked
// at: root sees every process of its PID namespace; an ordinary user only
// its own, and another user's program on the device goes unseen. A
// pseudo-terminal's far end (a process holding its master side: the
// simulator, ser2net, socat) serves the line and does not count, even
// where it also holds the terminal's own side open to keep the line up.
// This program's own descriptors do not count either: each of them takes
// the port's flock before anything else, which this caller already holds.
bool OtherProcessHasOpen(int fd);

}  // namespace orvik
