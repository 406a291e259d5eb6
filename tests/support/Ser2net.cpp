#include "tests/support/Ser2net.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "tests/support/PollUntil.h"
#include "tests/support/ScratchFolder.h"

extern char** environ;

namespace orvik::testing {

namespace {

constexpr const char* kSer2net = "/usr/sbin/ser2net";

// The socket inodes that the process holds open.
std::set<unsigned long> SocketsOf(pid_t pid) {
  std::set<unsigned long> inodes;
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = opendir(folder.c_str());
  if (!dir) return inodes;
  while (const dirent* entry = readdir(dir)) {
    char target[64] = {};
    const std::string path = folder + "/" + entry->d_name;
    if (readlink(path.c_str(), target, sizeof target - 1) <= 0) continue;
    unsigned long inode = 0;
    if (std::sscanf(target, "socket:[%lu]", &inode) == 1) inodes.insert(inode);
  }
  closedir(dir);
  return inodes;
}

// Whether the process itself listens on 127.0.0.1 at the port, so that a
// port that another program took in the meantime is never mistaken for
// ser2net's.
bool Listens(pid_t pid, std::uint16_t port) {
  const std::set<unsigned long> sockets = SocketsOf(pid);
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeouts;
    unsigned long inode = 0;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeouts >> inode;
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    if (state == "0A" && local == wanted && sockets.count(inode)) return true;
  }
  return false;
}

}  // namespace

std::uint16_t FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    throw std::runtime_error("no free port on the loopback");
  close(fd);
  return ntohs(address.sin_port);
}

Ser2net::Ser2net(const std::string& device, const std::string& rfc2217Line) {
  char folder[] = "/tmp/orvik-ser2net-XXXXXX";
  if (!mkdtemp(folder)) throw std::runtime_error("no folder for ser2net");
  folder_ = folder;
  // A port that another program takes between the choice and ser2net's
  // bind makes ser2net wait for it; choose again then.
  for (int attempt = 0; attempt < 5; ++attempt)
    if (Start(device, rfc2217Line)) return;
  throw std::runtime_error("ser2net did not start; its log is in " + folder_);
}

bool Ser2net::Start(const std::string& device, const std::string& rfc2217Line) {
  rfc2217Port_ = FreeLoopbackPort();
  do rawPort_ = FreeLoopbackPort();
  while (rawPort_ == rfc2217Port_);

  // No mDNS: nothing of a test is announced beyond the machine.
  const std::string configuration = folder_ + "/ser2net.yaml";
  std::ostringstream text;
  text << "connection: &rfc2217\n"
       << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << rfc2217Port_ << "\n"
       << "  connector: serialdev," << device << "," << rfc2217Line << ",local\n"
       << "  options:\n"
       << "    mdns: false\n"
       << "connection: &raw\n"
       << "  accepter: tcp,127.0.0.1," << rawPort_ << "\n"
       << "  connector: serialdev," << device << ",9600n81,local\n"
       << "  options:\n"
       << "    mdns: false\n";
  WriteTextFile(configuration, text.str());

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string log = folder_ + "/ser2net.log";
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  // -n: stay in the foreground, as this process's child; -u: no UUCP lock
  // files, which a test leaves nowhere.
  const std::string pidFile = folder_ + "/ser2net.pid";
  std::vector<std::string> words{kSer2net, "-n", "-u", "-c", configuration, "-P", pidFile};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const int spawned = posix_spawn(&pid_, kSer2net, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot run " + std::string(kSer2net));

  bool ended = false;
  const bool listening = PollUntil(5000, [&] {
    ended = waitpid(pid_, nullptr, WNOHANG) == pid_;
    return ended || (Listens(pid_, rfc2217Port_) && Listens(pid_, rawPort_));
  });
  if (ended) {
    pid_ = -1;
    return false;
  }
  if (!listening) End(SIGKILL);
  return listening;
}

Ser2net::~Ser2net() {
  End(SIGKILL);
  for (const char* file : {"/ser2net.yaml", "/ser2net.log", "/ser2net.pid"}) unlink((folder_ + file).c_str());
  rmdir(folder_.c_str());
}

std::string Ser2net::Rfc2217Name() const { return "rfc2217://127.0.0.1:" + std::to_string(rfc2217Port_); }

std::string Ser2net::RawName() const { return "socket://127.0.0.1:" + std::to_string(rawPort_); }

void Ser2net::Stop() { End(SIGTERM); }

void Ser2net::End(int signal) {
  if (pid_ <= 0) return;
  kill(pid_, signal);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace orvik::testing
