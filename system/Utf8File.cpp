#include "system/Utf8File.h"

#include <memory>

namespace orvik {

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
