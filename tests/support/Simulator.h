#pragma once
// The station simulator run as its own process, as a user runs it. Two
// systems implement this header: Simulator.cpp (Simulators too) and
// SimulatorWin32.cpp.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <sys/types.h>

namespace orvik::testing {

#ifndef _WIN32
// How the simulator process is scheduled. Every offset it logs is measured
// from the moment its read of a frame returned, so a simulator held off by a
// busy machine logs its own late wake-up as the tool's lateness; a
// benchmark that loads the machine starts it at a real-time priority, above
// every ordinary process, so that what it logs is the line's and the tool's.
enum class SimulatorScheduling {
  Ordinary,
  // SCHED_FIFO at the lowest real-time priority: needs root or
  // CAP_SYS_NICE. When the system refuses, the simulator runs as an
  // ordinary process and realTime() says so.
  RealTime,
};

// One simulator process serving many stations (--count), each on a line of
// its own and with a log of its own: for runs of hundreds of stations, which
// a process each would make hundreds of processes.
class Simulators {
 public:
  // Every station gets the same options; `count` is at least 1.
  explicit Simulators(int count, const std::vector<std::string>& options = {},
                      SimulatorScheduling scheduling = SimulatorScheduling::Ordinary);
  ~Simulators();
  Simulators(const Simulators&) = delete;
  Simulators& operator=(const Simulators&) = delete;

  int count() const { return static_cast<int>(ports_.size()); }

  // The port name the simulator printed for station `i`, from 0.
  const std::string& port(int i) const { return ports_[static_cast<std::size_t>(i)]; }

  // Whether the simulator runs at a real-time priority (RealTime asked and
  // granted).
  bool realTime() const { return realTime_; }

  // The next line station `i` logged, without the port name that starts it
  // when there are many; "" when none came within the wait.
  std::string NextLine(int i, int waitMs);

 private:
  // The simulator logs every command; its output is read all the time, so
  // that a long run never fills the pipe and stalls the simulator. It is
  // sorted here into each station's lines.
  void Drain();
  void Take(std::string line);
  void Stop();

  const std::size_t expected_;  // how many stations were asked for
  pid_t pid_ = -1;
  int output_ = -1;
  std::thread drain_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::string> ports_;  // written by Drain until all are there
  std::unordered_map<std::string, std::size_t> stationOf_;
  std::vector<std::deque<std::string>> lines_;
  std::string unexpected_;  // the first line that should have been a port name
  bool ended_ = false;
  bool realTime_ = false;
};
#endif

class Simulator {
 public:
  explicit Simulator(const std::vector<std::string>& options = {});
#ifndef _WIN32
  Simulator(const std::vector<std::string>& options, SimulatorScheduling scheduling);
  bool realTime() const { return process_.realTime(); }
#endif
#ifdef _WIN32
  // On the prefix's COM port of that number, waiting while another test
  // holds it, rather than on any free port of the pool.
  Simulator(int comNumber, const std::vector<std::string>& options);
#endif
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // The port name the simulator told the user to type; on Windows the COM
  // port that wine maps to the simulator's line.
  const std::string& port() const { return port_; }

  // The next line the simulator printed, or "" when none came within the wait.
  std::string NextLine(int waitMs);

  // How far off the next set-time frame the simulator logged was, in
  // milliseconds (positive: the frame named a time ahead of the true time
  // its last byte was complete); the lines before it are passed over.
  // Nothing when no frame was logged within the wait.
  std::optional<double> NextFrameOffsetMs(int waitMs);

#ifdef _WIN32
  // The Linux path of the link to the simulator's line.
  const std::string& linuxLink() const { return link_; }

  // Whether any Linux process but the simulator has its line open: under
  // wine, whether a Windows program still holds the COM port.
  bool LineHeldByOthers();

  // Whether the line is held by nobody else now, or within the wait: wine
  // may let go of a port's descriptor a moment after the handle is gone,
  // as when the program that held it has just ended.
  bool LineFreeWithin(int waitMs);
#endif

 private:
#ifdef _WIN32
  // Under wine the simulator runs on Linux, outside: it is started and
  // stopped through the Linux shell, on a link that a COM port of the
  // prefix names (SimulatorWin32.cpp), and what it prints goes to a file.
  int comNumber_ = 0;
  void* portLock_ = nullptr;  // held while this simulator uses the COM port
  std::string link_;          // the Linux path that the COM port names
  std::string pid_;
  std::size_t logRead_ = 0;  // how much of the log NextLine has taken
  std::string pending_;      // read from the log, not yet a whole line
#else
  Simulators process_;  // of one station, whose log lines have no prefix
#endif
  std::string port_;
};

// The offset at the end of a set-time frame's log line ("... frame off by
// +0.42 ms"), in milliseconds; nothing for any other line.
std::optional<double> FrameOffsetMs(const std::string& logLine);

}  // namespace orvik::testing
