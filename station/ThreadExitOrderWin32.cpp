// Each thread's own objects that have a destructor (the shared state's
// strings, SharedState.h) must be destroyed while their storage is still
// theirs. The Windows build keeps a thread's objects in storage that the
// compiler's runtime allocates for it and frees when the thread ends, and
// the destructors are run by a second clean-up of the thread library; the
// thread library runs its clean-ups in the order they were first asked for.
// Without this file the storage's clean-up is asked for first, by the first
// use of any thread's object, so a destructor ran on freed storage: when
// another thread had meanwhile been given that memory (the command line
// writing one station's line while the next station's thread ends), it freed
// what that thread held, and the run died in the heap.
//
// Asking for the destructors' clean-up here, before main and before any
// thread's object is used, puts it first. This source is compiled into every
// program that links the station link (CMakeLists.txt), since a static
// library's member that nothing calls would be left out.

extern "C" int __cxa_thread_atexit(void (*destructor)(void*), void* object, void* dso);

namespace {

void Nothing(void*) {}

struct DestructorsFirst {
  DestructorsFirst() { __cxa_thread_atexit(Nothing, nullptr, nullptr); }
};

// The first of the program's own initialisers to run.
__attribute__((init_priority(101))) const DestructorsFirst kDestructorsFirst;

}  // namespace
