#pragma once
// A folder of a test's own under the system's temporary folder, made fresh
// with a name no one else has (as mkdtemp makes one, on both systems), so
// that two runs at once, or a run as root and then one as an ordinary user,
// never meet in a name; removed with everything in it when it goes. And a
// file written into it that fails the test when the write fails, instead of
// leaving an earlier run's content to be read.

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

namespace orvik::testing {

class ScratchFolder {
 public:
  // tag begins the folder's name, to tell whose folder it was.
  explicit ScratchFolder(const std::string& tag = "orvik") {
    namespace fs = std::filesystem;
    std::random_device seed;
    std::mt19937_64 random(seed());
    // create_directory makes the folder only when no file of that name
    // exists, in one step, so a name someone else took is tried again.
    for (int tries = 0; tries < 100; ++tries) {
      const fs::path candidate = fs::temp_directory_path() / (tag + "-" + std::to_string(random()));
      std::error_code failed;
      if (fs::create_directory(candidate, failed)) {
        fs::permissions(candidate, fs::perms::owner_all, fs::perm_options::replace);
        path_ = candidate;
        return;
      }
      if (failed && failed != std::errc::file_exists) break;
    }
    throw std::runtime_error("no scratch folder could be made under " + fs::temp_directory_path().string());
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Writes the bytes as the whole of the file, or throws (which fails the
// test) naming the file.
inline void WriteTextFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace orvik::testing
