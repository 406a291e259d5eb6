#include "system/StandardDescriptors.h"

namespace orvik {

// A COM port opened here never takes the place of standard output.
bool OpenStandardDescriptors() { return true; }

}  // namespace orvik
