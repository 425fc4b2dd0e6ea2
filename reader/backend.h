#pragma once

#include <memory>

#include "reader/mirror.h"

namespace lorvane::reader {

// The mirror of this build: the framework-backed one on macOS, the scenario
// fake everywhere else. Defined by the one backend linked into lorvane-reader.
[[nodiscard]] std::unique_ptr<Mirror> make_platform_mirror();

}  // namespace lorvane::reader
