#include "system/Utf8File.h"

#include <memory>
#include <random>

namespace orvik {

std::string BesideName(const std::string& path) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;  // the system's own source, not a seeded sequence
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  std::string name = path + ".";
  for (int i = 0; i < 12; ++i) name += kLetters[pick(random)];
  return name + ".new";
}

bool ReadUtf8File(const std::string& path, std::string& text, std::string& why) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(OpenUtf8File(path, "rb"), std::fclose);
  if (!file) {
    why = LastFileErrorText();
    return false;
  }
  char chunk[16384];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0;) text.append(chunk, got);
  if (std::ferror(file.get()) == 0) return true;
  why = LastFileErrorText();
  return false;
}

}  // namespace orvik
