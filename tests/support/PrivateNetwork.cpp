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

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <thread>

#include "tests/support/Cli.h"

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
  // A second loopback address, 127.0.0.2, beside 127.0.0.1: a program that
  // asks its resolver only for the kinds of address this system has (as
  // ser2net does) counts 127.0.0.1 alone as no IPv4 at all.
  ifreq alias{};
  std::strncpy(alias.ifr_name, "lo:1", IFNAMSIZ - 1);
  auto* address = reinterpret_cast<sockaddr_in*>(&alias.ifr_addr);
  address->sin_family = AF_INET;
  address->sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1);
  if (ioctl(fd, SIOCSIFADDR, &alias) != 0) GiveUp(out, "give the loopback 127.0.0.2");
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

// What the name server says of each name it knows, by the name in lower
// case: its address, or none for a name never answered.
using NameTable = std::map<std::string, std::optional<in_addr>>;

std::string Lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The answer to one question, written over it: the question kept (the
// message cut after it), the answer bit and the code set, and for a known
// name's address question one record. Its length; nothing when the
// question is to go unanswered, or is none the server can read.
std::optional<std::size_t> Answer(unsigned char* message, std::size_t size, const NameTable& names) {
  if (size < 12 || message[4] != 0 || message[5] != 1) return std::nullopt;  // one question
  std::string name;
  std::size_t at = 12;
  while (at < size && message[at] != 0) {
    const std::size_t length = message[at];
    if (length > 63 || at + 1 + length >= size) return std::nullopt;  // a pointer, or past the end
    if (!name.empty()) name += '.';
    name.append(reinterpret_cast<const char*>(message + at + 1), length);
    at += 1 + length;
  }
  const std::size_t questionEnd = at + 5;  // the root label, then its type and class
  if (questionEnd > size) return std::nullopt;
  const bool asksAddress = message[at + 1] == 0 && message[at + 2] == 1;  // type A
  const auto known = names.find(Lowered(name));
  if (known != names.end() && !known->second) return std::nullopt;  // never answered
  const bool answers = known != names.end() && asksAddress;
  message[2] = static_cast<unsigned char>(0x80 | (message[2] & 0x79) | 0x04);      // an answer, with authority
  message[3] = static_cast<unsigned char>(0x80 | (known == names.end() ? 3 : 0));  // no such name, or found
  std::memset(message + 6, 0, 6);
  message[7] = answers ? 1 : 0;
  if (!answers) return questionEnd;
  // The name as the question asks it (a pointer to it), type A, class IN,
  // kept 60 s, 4 bytes of address.
  const unsigned char record[] = {0xC0, 12, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4};
  std::memcpy(message + questionEnd, record, sizeof record);
  std::memcpy(message + questionEnd + sizeof record, &known->second->s_addr, 4);
  return questionEnd + sizeof record + 4;
}

// A name server on 127.0.0.1:53 that says of each name what the table
// says, and of every other name at once that there is no such name.
void ServeNames(int out, const KnownNames& known) {
  NameTable names;
  for (const KnownName& entry : known) {
    std::optional<in_addr> address;
    if (entry.address) {
      address.emplace();
      if (inet_pton(AF_INET, entry.address->c_str(), &*address) != 1) {
        errno = EINVAL;
        GiveUp(out, "read the address " + *entry.address);
      }
    }
    names[Lowered(entry.name)] = address;
  }
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(53);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    GiveUp(out, "serve names on 127.0.0.1:53");
  std::thread([fd, names = std::move(names)] {
    // A question is at most 512 bytes; its answer adds one record.
    unsigned char message[512 + 16];
    while (true) {
      sockaddr_in from{};
      socklen_t size = sizeof from;
      const ssize_t n = recvfrom(fd, message, 512, 0, reinterpret_cast<sockaddr*>(&from), &size);
      if (n <= 0) continue;
      if (const auto length = Answer(message, static_cast<std::size_t>(n), names))
        sendto(fd, message, *length, 0, reinterpret_cast<sockaddr*>(&from), size);
    }
  }).detach();
}

}  // namespace

std::string InPrivateNetwork(const KnownNames& names, const std::function<std::string()>& body) {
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
    ServeNames(out, names);
    // A body that throws ends the child as a failure that says why, once
    // the destructors of what it started (a server) have run, so that
    // nothing it started outlives it.
    std::string result;
    int status = 0;
    try {
      result = body();
    } catch (const std::exception& e) {
      result = e.what();
      status = 2;
    }
    [[maybe_unused]] const ssize_t n = write(out, result.data(), result.size());
    _exit(status);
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

ProcessResult ProcessInPrivateNetwork(const KnownNames& names, const std::function<ProcessResult()>& run) {
  // Passed out as the figures and the length of standard output on a
  // line, then both streams.
  const std::string told = InPrivateNetwork(names, [&] {
    const ProcessResult ran = run();
    return std::to_string(ran.exitStatus) + " " + std::to_string(ran.startNs) + " " +
           std::to_string(ran.peakResidentKiB) + " " + std::to_string(ran.out.size()) + "\n" + ran.out + ran.err;
  });
  ProcessResult result;
  std::size_t outSize = 0;
  const std::size_t lineEnd = told.find('\n');
  if (lineEnd == std::string::npos ||
      std::sscanf(told.c_str(), "%d %lld %ld %zu", &result.exitStatus, &result.startNs, &result.peakResidentKiB,
                  &outSize) != 4 ||
      lineEnd + 1 + outSize > told.size())
    throw std::runtime_error("private network: " + told);
  result.out = told.substr(lineEnd + 1, outSize);
  result.err = told.substr(lineEnd + 1 + outSize);
  return result;
}

ProcessResult CliInPrivateNetwork(const KnownNames& names, const std::vector<std::string>& arguments) {
  return ProcessInPrivateNetwork(names, [&] { return Cli(arguments); });
}

}  // namespace orvik::testing
