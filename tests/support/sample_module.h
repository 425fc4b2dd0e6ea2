#pragma once

// The built sample extension page module (tests/modules/sample_page), found
// at run time like the other built helpers (support/fixtures.h).

#include <string>

namespace lorvane::test {

[[nodiscard]] std::string sample_page_module_path();

}  // namespace lorvane::test
