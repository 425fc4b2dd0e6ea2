#pragma once

// Whether the process runs as a packaged Microsoft Store application. False
// on every platform but Windows.

namespace lorvane::platform {

[[nodiscard]] bool has_package_identity();

}  // namespace lorvane::platform
