#pragma once
// Names that no system opens as a port: names of what is no serial line,
// whose rows are every system's and whose names (and what they name) are
// each system's own, and names that are none on any system. Two systems
// implement this header: RefusedNamesPosix.cpp and RefusedNamesWin32.cpp.

#include <memory>
#include <string>

#include "line/SerialLine.h"

namespace orvik::testing {

enum class NameKind { PlainFile, Folder, NullDevice, NoSuchPort };

struct RefusedName {
  NameKind kind;
  PortFailure failure;  // the kind an open of it fails as
  const char* what;
};

inline constexpr RefusedName kRefusedOnEverySystem[] = {
    {NameKind::PlainFile, PortFailure::NotATerminal, "a plain file"},
    {NameKind::Folder, PortFailure::NotATerminal, "a folder"},
    {NameKind::NullDevice, PortFailure::NotATerminal, "the null device"},
    {NameKind::NoSuchPort, PortFailure::NotFound, "a port that is not there"},
};

// Names that open nothing on any system, each failing as its own system
// finds (an empty name is a bad name on POSIX, and not found on Windows).
inline const std::string kNamesNoSystemOpens[] = {"", "COM?", "COM0", std::string(10000, 'x')};

// A name of each kind on this system: the plain file (empty) and the
// folder are made for the test that holds this, and go with it.
class RefusedNames {
 public:
  RefusedNames();
  ~RefusedNames();
  RefusedNames(const RefusedNames&) = delete;
  RefusedNames& operator=(const RefusedNames&) = delete;

  std::string NameOf(NameKind kind) const;

  // What the plain file holds now: nothing, unless an open wrote into it.
  std::string FileContent() const;

 private:
  struct Made;  // what this system made for the names
  std::unique_ptr<Made> made_;
};

}  // namespace orvik::testing
