#pragma once
// What other programs find of a port, to check that it was given back:
// open by an unprivileged user (root passes through exclusive mode), the
// flock, the UUCP lock file and the terminal settings.

#include <termios.h>

#include <string>

namespace orvik::testing {

// errno of an open of the device by the user nobody, 0 when it opened.
// The device is made readable and writable for everyone first.
int UnprivilegedOpenError(const std::string& device);

// The terminal's exclusive mode (TIOCGEXCL) as root reads it through a
// descriptor of its own: 1 set, 0 clear, -1 when it could not be read.
int ExclusiveModeOf(const std::string& device);

// The UUCP lock file that a program given the path under /dev/ takes, as
// minicom names it, worked out here on its own: LCK.. and the rest of the
// path with "/" as "_", in the lock folder.
std::string LockFileNamedAfter(const std::string& path, const std::string& folder = "/run/lock");

// The UUCP lock file of a device by its real path (links resolved).
std::string LockFileOf(const std::string& device);

// The terminal settings of the device, read through a descriptor of its own.
termios SettingsOf(const std::string& device);

bool SameSettings(const termios& a, const termios& b);

// Settings no program leaves behind by chance: cooked, echoing, 4800 baud,
// 7 data bits and even parity.
void SetTellingSettings(const std::string& device);

// Expects the port given back as a program leaves it that ends holding it:
// open to nobody, no flock, no lock file, the settings it had before.
void ExpectGivenBack(const std::string& device, const termios& before);

}  // namespace orvik::testing
