#pragma once
// What a Windows test under wine asks of the Linux system around it. Wine
// starts a Linux program from CreateProcess, but gives back no handle to
// wait on and no output, so a command is run by the Linux shell, in the
// background when it asks so, and tells its exit status in a file, which
// the test reads through wine's drive Z: (the Linux root).

#include <string>

namespace orvik::testing {

// The Windows path of a Linux path: /tmp/x is Z:\tmp\x.
std::string WindowsPath(const std::string& linuxPath);

// The word quoted for the shell.
std::string ShellWord(const std::string& word);

// Runs the command with /bin/sh and returns its exit status, or -1 when it
// did not end within the wait. What it prints is thrown away.
int RunLinuxShell(const std::string& command, int waitMs = 30000);

// What the command printed on its standard output, once it has ended.
std::string LinuxCommandOutput(const std::string& command);

// The whole content of a Linux file, or "" when there is none.
std::string ReadLinuxFile(const std::string& linuxPath);

// A Linux path for scratch files of this test program, new at every call.
std::string ScratchPath(const std::string& stem);

}  // namespace orvik::testing
