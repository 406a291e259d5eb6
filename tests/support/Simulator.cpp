#include "tests/support/Simulator.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

extern char** environ;

namespace orvik::testing {

Simulator::Simulator(const std::vector<std::string>& options) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);

  std::vector<std::string> words{STATION_SIMULATOR_PATH};
  words.insert(words.end(), options.begin(), options.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  const int spawned = posix_spawn(&pid_, STATION_SIMULATOR_PATH, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  output_ = pipeFds[0];
  if (spawned != 0) throw std::runtime_error("cannot start the station simulator");
  drain_ = std::thread([this] { Drain(); });

  const std::string first = NextLine(10000);
  const std::string prefix = "Port name: ";
  if (first.rfind(prefix, 0) != 0) throw std::runtime_error("simulator said: " + first);
  port_ = first.substr(prefix.size());
}

Simulator::~Simulator() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (drain_.joinable()) drain_.join();  // the pipe has ended with the simulator
  if (output_ >= 0) close(output_);
}

void Simulator::Drain() {
  std::string pending;
  char chunk[512];
  for (ssize_t n; (n = read(output_, chunk, sizeof chunk)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    pending.append(chunk, static_cast<std::size_t>(n));
    std::lock_guard lock(mutex_);
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
      lines_.push_back(pending.substr(0, end));
    arrived_.notify_all();
  }
  std::lock_guard lock(mutex_);
  ended_ = true;
  arrived_.notify_all();
}

std::string Simulator::NextLine(int waitMs) {
  std::unique_lock lock(mutex_);
  arrived_.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return !lines_.empty() || ended_; });
  if (lines_.empty()) return "";
  std::string line = std::move(lines_.front());
  lines_.pop_front();
  return line;
}

}  // namespace orvik::testing
