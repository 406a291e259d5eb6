#include "cli/FleetTimer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string_view>

namespace orvik {

namespace {

using namespace std::chrono;

// What packaging/setorvik-fleet.service writes.
constexpr char kFleetMetrics[] = "/var/lib/setorvik/setorvik.prom";

// systemctl answers a property in a few milliseconds; one that hangs (a
// manager busy starting the machine) is not waited for.
constexpr milliseconds kSystemctlTime{1000};

// The property's value, "@1766534712" with --timestamp=unix; empty (or
// "n/a" on some versions) for a timer that is not active.
std::optional<system_clock::time_point> ParseUnixStamp(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  if (text.size() < 2 || text[0] != '@') return std::nullopt;
  long long seconds = 0;
  const auto [end, error] = std::from_chars(text.data() + 1, text.data() + text.size(), seconds);
  if (error != std::errc() || end != text.data() + text.size() || seconds <= 0) return std::nullopt;
  return system_clock::time_point(std::chrono::seconds(seconds));
}

// Runs systemctl with a fixed argument vector, its standard input and error
// on /dev/null and its output read here; ends it after kSystemctlTime. Its
// output, or nothing when it failed or did not end in time.
std::optional<std::string> SystemctlOutput() {
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  char* const argv[] = {const_cast<char*>("systemctl"),
                        const_cast<char*>("show"),
                        const_cast<char*>("--property=NextElapseUSecRealtime"),
                        const_cast<char*>("--value"),
                        const_cast<char*>("--timestamp=unix"),
                        const_cast<char*>("--no-pager"),
                        const_cast<char*>("setorvik-fleet.timer"),
                        nullptr};
  // The system's own environment for it is not needed; a pager or a colour
  // asked for by this one's is not wanted.
  char* const environment[] = {const_cast<char*>("PATH=/usr/bin:/bin:/usr/sbin:/sbin"),
                               const_cast<char*>("SYSTEMD_PAGER="), const_cast<char*>("SYSTEMD_COLORS=0"),
                               nullptr};
  pid_t child = 0;
  const int spawned = posix_spawn(&child, "/usr/bin/systemctl", &actions, nullptr, argv, environment) == 0
                          ? 0
                          : posix_spawn(&child, "/bin/systemctl", &actions, nullptr, argv, environment);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  if (spawned != 0) {
    close(pipeEnds[0]);
    return std::nullopt;
  }
  std::string output;
  bool ended = false;
  const steady_clock::time_point deadline = steady_clock::now() + kSystemctlTime;
  for (;;) {
    const auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
    if (left <= milliseconds::zero()) break;
    pollfd wanted{pipeEnds[0], POLLIN, 0};
    const int ready = poll(&wanted, 1, static_cast<int>(left.count()) + 1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char chunk[256];
    const ssize_t got = read(pipeEnds[0], chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ended = got == 0;
      break;
    }
    // A property's value is one short line; more is not systemctl's answer.
    if (output.size() > 4096) break;
    output.append(chunk, static_cast<std::size_t>(got));
  }
  close(pipeEnds[0]);
  if (!ended) kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return output;
}

}  // namespace

std::optional<std::string> FleetMetricsFile() { return std::string(kFleetMetrics); }

std::optional<system_clock::time_point> NextFleetRun() {
  // Where systemd is not the service manager, there is no timer to ask of
  // (the test sd_booted makes).
  if (access("/run/systemd/system", F_OK) != 0) return std::nullopt;
  const std::optional<std::string> output = SystemctlOutput();
  return output ? ParseUnixStamp(*output) : std::nullopt;
}

}  // namespace orvik
