#include <fstream>
#include <iterator>

#include "tests/support/RefusedNames.h"
#include "tests/support/ScratchFolder.h"

namespace orvik::testing {

struct RefusedNames::Made {
  ScratchFolder folder{"orvik-refused"};
  std::string file = (folder / "file").string();
};

RefusedNames::RefusedNames() : made_(std::make_unique<Made>()) { WriteTextFile(made_->file, ""); }

RefusedNames::~RefusedNames() = default;

std::string RefusedNames::NameOf(NameKind kind) const {
  switch (kind) {
    case NameKind::PlainFile: return made_->file;
    case NameKind::Folder: return made_->folder.path().string();
    case NameKind::NullDevice: return "/dev/null";
    case NameKind::NoSuchPort: return "/dev/orvik-no-such-port";
  }
  return {};
}

std::string RefusedNames::FileContent() const {
  std::ifstream in(made_->file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace orvik::testing
