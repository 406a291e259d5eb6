#include <windows.h>

#include "tests/support/LinuxSideWin32.h"
#include "tests/support/RefusedNames.h"

namespace orvik::testing {

// The plain file lies in the test programs' scratch folder, which stands
// for the folder too. COM99 is no port of the prefix, whose ports are COM5
// and a pool from COM10 on.
struct RefusedNames::Made {
  std::string linuxFile = ScratchPath("file");
  std::string windowsFile = WindowsPath(linuxFile);
};

RefusedNames::RefusedNames() : made_(std::make_unique<Made>()) {
  const HANDLE file = CreateFileA(made_->windowsFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

RefusedNames::~RefusedNames() { DeleteFileA(made_->windowsFile.c_str()); }

std::string RefusedNames::NameOf(NameKind kind) const {
  switch (kind) {
    case NameKind::PlainFile: return made_->windowsFile;
    case NameKind::Folder: return WindowsPath(ORVIK_SCRATCH_DIR);
    case NameKind::NullDevice: return "NUL";
    case NameKind::NoSuchPort: return "COM99";
  }
  return {};
}

std::string RefusedNames::FileContent() const { return ReadLinuxFile(made_->linuxFile); }

}  // namespace orvik::testing
