#include "cli/ManyStations.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "keeping/FrameSenders.h"
#include "system/UsableCores.h"

namespace orvik {

namespace {

struct StationSlot {
  StationResult result;
  GatheredOutput words;
  bool finished = false;
};

}  // namespace

void ServeAtOnce(const Invocation& run, const std::vector<StationOptions>& stations, const StationFinished& finished) {
  std::vector<StationSlot> slots(stations.size());
  std::mutex lock;
  std::condition_variable oneFinished;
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
    try {
      threads.emplace_back([&, i] {
        GatheredOutput words;
        StationResult result = RunStation(run, stations[i], words, sender);
        const std::lock_guard<std::mutex> guard(lock);
        slots[i].result = std::move(result);
        slots[i].words = std::move(words);
        slots[i].finished = true;
        oneFinished.notify_one();
      });
    } catch (const std::system_error& error) {
      const std::lock_guard<std::mutex> guard(lock);
      slots[i].result.failure = "no thread could be started for it: " + std::string(error.code().message());
      slots[i].finished = true;
    }
  }
  for (std::size_t i = 0; i < stations.size(); ++i) {
    {
      std::unique_lock<std::mutex> guard(lock);
      oneFinished.wait(guard, [&] { return slots[i].finished; });
    }
    // The slot is the finished thread's no more: it is read without the lock.
    finished(i, slots[i].result, slots[i].words);
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace orvik
