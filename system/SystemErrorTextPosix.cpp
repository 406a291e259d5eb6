#include "system/SystemErrorText.h"

#include <cstring>

namespace orvik {

std::string SystemErrorText(int error) {
  char text[256];
  // The GNU strerror_r: it returns the text, in the buffer or a fixed one.
  return strerror_r(error, text, sizeof text);
}

}  // namespace orvik
