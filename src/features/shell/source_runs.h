#pragma once

// Launch checks of development runs. A C++ build is never started by a
// packaged interpreter of a development checkout, so the guard has nothing to
// refuse and returns at once.

namespace lorvane::shell {

inline void development_launch_guard() noexcept {}

}  // namespace lorvane::shell
