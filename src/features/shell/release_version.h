#pragma once

// The version text of this release (for example "1.2.18").

#include <string>

namespace lorvane::shell {

[[nodiscard]] std::string release_version();

}  // namespace lorvane::shell
