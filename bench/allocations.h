#pragma once

// The benchmark program replaces operator new with one that counts (in
// power_log_bench.cpp), so a benchmark can show that a path allocates nothing.

#include <cstdint>

namespace lorvane::bench {

// Allocations the calling thread has made so far.
[[nodiscard]] std::uint64_t thread_allocations() noexcept;

}  // namespace lorvane::bench
