// The first program of the VM tests' guest: the whole of its initramfs
// (vm_start.sh packs it with the few modules it loads). Debian's own
// initramfs takes six seconds of an emulated processor to find a root
// disk that is always /dev/vda; this takes well under one.
//
// It loads the modules listed in /modules (in the order given, each after
// those it needs), mounts /dev/vda as the new root and the disk of fresh
// programs (/dev/vdb) on its /mnt, moves /dev there, makes it the root and
// runs /mnt/guest_boot.sh, which lays the fresh programs over the root and
// then becomes the guest's systemd. Whatever fails is written to the
// console, and the guest powers off rather than hang the tests' wait.

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "guest init: %s: %s\n", what, std::strerror(errno));
  sync();
  reboot(RB_POWER_OFF);
  _exit(1);
}

void LoadModule(const std::string& path) {
  const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) Fail(path.c_str());
  // A module the processor cannot use (crc32c-intel without SSE 4.2)
  // refuses to load; the generic one after it serves instead.
  if (syscall(SYS_finit_module, file, "", 0) != 0 && errno != EEXIST && errno != ENODEV)
    std::fprintf(stderr, "guest init: %s: %s\n", path.c_str(), std::strerror(errno));
  close(file);
}

// The disks appear as their drivers probe them, a little after loading.
void WaitForDevice(const char* path) {
  for (int tenth = 0; tenth < 300; ++tenth) {
    if (access(path, F_OK) == 0) return;
    usleep(100'000);
  }
  errno = ENOENT;
  Fail(path);
}

}  // namespace

int main() {
  if (mount("devtmpfs", "/dev", "devtmpfs", 0, nullptr) != 0) Fail("mounting /dev");
  std::ifstream modules("/modules");
  for (std::string path; std::getline(modules, path);)
    if (!path.empty()) LoadModule(path);
  WaitForDevice("/dev/vda");
  WaitForDevice("/dev/vdb");
  if (mount("/dev/vda", "/root", "ext4", MS_NOATIME, nullptr) != 0) Fail("mounting the root /dev/vda");
  if (mount("/dev/vdb", "/root/mnt", "ext4", MS_RDONLY, nullptr) != 0) Fail("mounting the fresh programs /dev/vdb");
  if (mount("/dev", "/root/dev", nullptr, MS_MOVE, nullptr) != 0) Fail("moving /dev");
  if (chdir("/root") != 0 || mount(".", "/", nullptr, MS_MOVE, nullptr) != 0 || chroot(".") != 0 || chdir("/") != 0)
    Fail("making /dev/vda the root");
  execl("/bin/bash", "bash", "/mnt/guest_boot.sh", static_cast<char*>(nullptr));
  Fail("starting /mnt/guest_boot.sh");
}
