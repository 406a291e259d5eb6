#include "tests/support/PrivateNetwork.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace orvik::testing {

namespace {

// Why the child could not make its network: a line for the parent.
[[noreturn]] void GiveUp(int out, const std::string& step) {
  const std::string text = "cannot " + step + ": " + std::strerror(errno);
  [[maybe_unused]] const ssize_t n = write(out, text.data(), text.size());
  _exit(2);
}

void BringLoopbackUp(int out) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  if (fd < 0 || ioctl(fd, SIOCGIFFLAGS, &request) != 0) GiveUp(out, "read the loopback's flags");
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  if (ioctl(fd, SIOCSIFFLAGS, &request) != 0) GiveUp(out, "bring the loopback up");
  close(fd);
}

// The resolver is told of the one name server, here, by a resolv.conf of
// the child's own, laid over the system's in the child's mount namespace.
void PointResolverHere(int out) {
  char path[] = "/tmp/orvik-resolv-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) GiveUp(out, "make a resolv.conf");
  const std::string text = "nameserver 127.0.0.1\n";
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) GiveUp(out, "write resolv.conf");
  close(fd);
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) GiveUp(out, "make the mounts private");
  if (mount(path, "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) GiveUp(out, "lay resolv.conf over");
  unlink(path);  // the mount holds it
}

// A name server on 127.0.0.1:53 that answers every question "no such name"
// (the question sent back with the answer bit and code 3), or never.
void ServeNames(int out, NameServer server) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(53);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    GiveUp(out, "serve names on 127.0.0.1:53");
  if (server == NameServer::NeverAnswers) return;  // the bound socket takes the questions
  std::thread([fd] {
    unsigned char message[512];
    while (true) {
      sockaddr_in from{};
      socklen_t size = sizeof from;
      const ssize_t n = recvfrom(fd, message, sizeof message, 0, reinterpret_cast<sockaddr*>(&from), &size);
      if (n < 12) continue;
      message[2] |= 0x80;                                 // an answer
      message[3] = static_cast<unsigned char>(0x80 | 3);  // recursion available; no such name
      std::memset(message + 6, 0, 6);                     // no answer, authority or extra records
      sendto(fd, message, static_cast<std::size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), size);
    }
  }).detach();
}

}  // namespace

std::string InPrivateNetwork(NameServer server, const std::function<std::string()>& body) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("cannot fork");
  if (child == 0) {
    close(pipeFds[0]);
    const int out = pipeFds[1];
    if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) GiveUp(out, "make namespaces");
    BringLoopbackUp(out);
    PointResolverHere(out);
    ServeNames(out, server);
    const std::string result = body();
    [[maybe_unused]] const ssize_t n = write(out, result.data(), result.size());
    _exit(0);
  }
  close(pipeFds[1]);
  std::string result;
  char chunk[512];
  for (ssize_t n; (n = read(pipeFds[0], chunk, sizeof chunk)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    result.append(chunk, static_cast<std::size_t>(n));
  }
  close(pipeFds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("private network: " + result);
  return result;
}

}  // namespace orvik::testing
