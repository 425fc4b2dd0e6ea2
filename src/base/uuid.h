#pragma once

#include <string>

namespace lorvane {

// A random (version 4) UUID in the canonical lower-case 36-character form.
[[nodiscard]] std::string uuid4();

}  // namespace lorvane
