#pragma once

// The counts of one recovery run.

#include <cstdint>

namespace lorvane::tracking {

struct RecoveryReport {
    std::int64_t examined = 0;
    std::int64_t recovered = 0;
    std::int64_t skipped = 0;
    std::int64_t conflicts = 0;
    std::int64_t reclassified = 0;
    // The run stopped early: the card universe, its scope or the caller's
    // interest changed.
    bool stale = false;

    [[nodiscard]] bool changed() const noexcept { return recovered != 0 || reclassified != 0; }

    friend bool operator==(const RecoveryReport&, const RecoveryReport&) = default;
};

}  // namespace lorvane::tracking
