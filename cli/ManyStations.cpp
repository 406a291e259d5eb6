#include "cli/ManyStations.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "cli/ErrorLine.h"
#include "keeping/FrameSenders.h"
#include "system/StopRequest.h"
#include "system/UsableCores.h"

namespace orvik {

namespace {

struct Finished {
  std::size_t index;
  StationResult result;
  std::vector<std::string> out;
};

}  // namespace

void ServeAtOnce(const Invocation& run, const std::vector<StationOptions>& stations, const StationFinished& finished) {
  std::mutex lock;
  std::condition_variable oneFinished;
  std::deque<Finished> done;  // handed on by the threads, taken by the calling one
  const auto handOn = [&](Finished station) {
    const std::lock_guard<std::mutex> guard(lock);
    done.push_back(std::move(station));
    oneFinished.notify_one();
  };
  // The aligned sets of many stations are written on the second by a few
  // senders rather than by each station's thread (FrameSenders.h): one for
  // each core the run may use, but a quarter of them left for the kernel's
  // delivery of the frames and for what else the machine runs, as senders
  // spinning on every core would make the frames' delivery wait. Declared
  // before the threads, it outlives them.
  std::optional<FrameSenders> senders;
  const int cores = UsableCores();
  if (run.set && run.align && stations.size() > 1)
    senders.emplace(
        static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(cores - cores / 4), stations.size())));
  FrameSender* sender = senders ? &*senders : nullptr;
  std::vector<std::thread> threads;
  threads.reserve(stations.size());
  for (std::size_t i = 0; i < stations.size(); ++i) {
    // RunStation says the same of a station begun after the stop; this one
    // costs no thread.
    if (StopRequested()) {
      StreamedOutput words(stations[i].port);
      handOn({i, RunStation(run, stations[i], words), {}});
      continue;
    }
    try {
      threads.emplace_back([&, i] {
        StreamedOutput words(stations[i].port);
        StationResult result = RunStation(run, stations[i], words, sender);
        handOn({i, std::move(result), std::move(words.out)});
      });
    } catch (const std::system_error& error) {
      StationResult result;
      result.failure = "no thread could be started for it: " + std::string(error.code().message());
      handOn({i, std::move(result), {}});
    }
  }
  for (std::size_t left = stations.size(); left > 0; --left) {
    Finished station;
    {
      std::unique_lock<std::mutex> guard(lock);
      oneFinished.wait(guard, [&] { return !done.empty(); });
      station = std::move(done.front());
      done.pop_front();
    }
    finished(station.index, station.result, station.out);
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace orvik
