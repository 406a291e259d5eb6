#include "tests/support/Simulator.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

extern char** environ;

namespace orvik::testing {

namespace {

const std::string kPortName = "Port name: ";

// How long the simulator may take to open its lines and name them.
constexpr std::chrono::seconds kStartWait{10};

}  // namespace

namespace {

// Starts the simulator, at the lowest real-time priority when asked; returns
// posix_spawn's error number: EPERM when the system refused the priority,
// and then nothing was started.
int Spawn(pid_t& pid, const posix_spawn_file_actions_t& actions, char* const argv[], bool realTime) {
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (realTime) {
    sched_param priority{};
    priority.sched_priority = sched_get_priority_min(SCHED_FIFO);
    posix_spawnattr_setschedpolicy(&attributes, SCHED_FIFO);
    posix_spawnattr_setschedparam(&attributes, &priority);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSCHEDULER);
  }
  const int spawned = posix_spawn(&pid, STATION_SIMULATOR_PATH, &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  return spawned;
}

}  // namespace

Simulators::Simulators(int count, const std::vector<std::string>& options, SimulatorScheduling scheduling)
    : expected_(static_cast<std::size_t>(count)), lines_(expected_) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);

  // One station is started as a user starts one, without --count.
  std::vector<std::string> words{STATION_SIMULATOR_PATH};
  if (count != 1) words.insert(words.end(), {"--count", std::to_string(count)});
  words.insert(words.end(), options.begin(), options.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  realTime_ = scheduling == SimulatorScheduling::RealTime;
  int spawned = Spawn(pid_, actions, argv.data(), realTime_);
  // Refused a real-time priority (not root, no CAP_SYS_NICE, or a container
  // that gives no real-time time): the simulator runs as an ordinary
  // process, which realTime() tells.
  if (realTime_ && spawned == EPERM) {
    realTime_ = false;
    spawned = Spawn(pid_, actions, argv.data(), false);
  }
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  output_ = pipeFds[0];
  if (spawned != 0) {
    pid_ = -1;
    Stop();
    throw std::runtime_error("cannot start the station simulator");
  }
  drain_ = std::thread([this] { Drain(); });

  std::unique_lock lock(mutex_);
  arrived_.wait_for(lock, kStartWait, [this] { return ports_.size() == expected_ || !unexpected_.empty() || ended_; });
  if (ports_.size() == expected_) return;
  const std::string said = !unexpected_.empty() ? unexpected_ : ended_ ? "nothing, and ended" : "nothing in time";
  lock.unlock();
  Stop();
  throw std::runtime_error("simulator said: " + said);
}

Simulators::~Simulators() { Stop(); }

void Simulators::Stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  if (drain_.joinable()) drain_.join();  // the pipe has ended with the simulator
  if (output_ >= 0) close(output_);
  output_ = -1;
}

void Simulators::Drain() {
  std::string pending;
  char chunk[4096];
  for (ssize_t n; (n = read(output_, chunk, sizeof chunk)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    pending.append(chunk, static_cast<std::size_t>(n));
    std::lock_guard lock(mutex_);
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
      Take(pending.substr(start, end - start));
    pending.erase(0, start);
    arrived_.notify_all();
  }
  std::lock_guard lock(mutex_);
  ended_ = true;
  arrived_.notify_all();
}

// The port names come first, one a line; then each line of many stations
// starts with its station's name and ": ", and every line of one station
// is its own.
void Simulators::Take(std::string line) {
  if (ports_.size() < expected_) {
    if (!line.starts_with(kPortName)) {
      if (unexpected_.empty()) unexpected_ = line.empty() ? "(an empty line)" : line;
      return;
    }
    stationOf_.emplace(line.substr(kPortName.size()), ports_.size());
    ports_.push_back(line.substr(kPortName.size()));
    return;
  }
  if (expected_ == 1) {
    lines_[0].push_back(std::move(line));
    return;
  }
  const std::size_t colon = line.find(": ");
  if (colon == std::string::npos) return;
  const auto station = stationOf_.find(line.substr(0, colon));
  if (station != stationOf_.end()) lines_[station->second].push_back(line.substr(colon + 2));
}

std::string Simulators::NextLine(int i, int waitMs) {
  std::deque<std::string>& lines = lines_[static_cast<std::size_t>(i)];
  std::unique_lock lock(mutex_);
  arrived_.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return !lines.empty() || ended_; });
  if (lines.empty()) return "";
  std::string line = std::move(lines.front());
  lines.pop_front();
  return line;
}

Simulator::Simulator(const std::vector<std::string>& options) : process_(1, options), port_(process_.port(0)) {}

Simulator::Simulator(const std::vector<std::string>& options, SimulatorScheduling scheduling)
    : process_(1, options, scheduling), port_(process_.port(0)) {}

Simulator::~Simulator() = default;

std::string Simulator::NextLine(int waitMs) { return process_.NextLine(0, waitMs); }

}  // namespace orvik::testing
