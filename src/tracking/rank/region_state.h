#pragma once

// The region the game reported and the region the application works in.
// Used on the GUI thread only; no lock.

#include <cstdint>
#include <string>

#include "base/value.h"

namespace lorvane::tracking {

struct RegionContext {
    std::string detected = "UNKNOWN";
    std::string selected = "UNKNOWN";  // an explicit choice; nothing sets it yet
    std::string active = "UNKNOWN";
    Value scope = Value::tuple({});
    std::string source;
    std::int64_t revision = 0;
};

class RegionStateStore {
public:
    [[nodiscard]] const RegionContext& snapshot() const noexcept { return snapshot_; }

    // Takes a region read: an unknown region changes nothing; a new context
    // (revision + 1) only when the detected or active region, the scope or
    // the source differ. Returns the context after the call.
    const RegionContext& observe(const Value& value, const Value& scope = Value::tuple({}),
                                 const std::string& source = "native-reader");

private:
    RegionContext snapshot_;
};

}  // namespace lorvane::tracking
