// A thread's own objects are destroyed while their storage is still theirs
// (station/ThreadExitOrderWin32.cpp). Without it, a many-station run died in
// the heap now and then: a station thread's strings were destroyed on
// storage already freed and, meanwhile, given to another thread.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace orvik {
namespace {

bool storageFreedFirst = false;
int destroyed = 0;

// About the size of a string, as the shared state's are.
struct Watched {
  char bytes[40];
  ~Watched() {
    // Freed storage is handed out again at once: ask for blocks of the
    // storage's size and see whether one of them holds this object.
    std::vector<char*> blocks;
    for (int i = 0; i < 64; ++i) {
      char* block = static_cast<char*>(std::malloc(sizeof(Watched) + 32));
      if (block <= reinterpret_cast<char*>(this) && reinterpret_cast<char*>(this) < block + sizeof(Watched) + 32)
        storageFreedFirst = true;
      blocks.push_back(block);
    }
    for (char* block : blocks) std::free(block);
    ++destroyed;
  }
};

thread_local Watched watched;

TEST(ThreadExit, AThreadsObjectsAreDestroyedBeforeTheirStorageIsFreed) {
  std::thread([] { std::memset(watched.bytes, 'x', sizeof watched.bytes); }).join();
  EXPECT_EQ(destroyed, 1);
  EXPECT_FALSE(storageFreedFirst) << "the thread's object was destroyed on storage already given back";
}

}  // namespace
}  // namespace orvik
