#include "system/Utf8File.h"

#include <memory>

namespace orvik {

bool ReadUtf8File(const std::string& path, std::string& text) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(OpenUtf8File(path, "rb"), std::fclose);
  if (!file) return false;
  char chunk[16384];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0;) text.append(chunk, got);
  return std::ferror(file.get()) == 0;
}

}  // namespace orvik
