#pragma once

// HistoryChange: one committed change of the stored history, as the local
// store reports it after its transaction has committed and the memory store
// applies it.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/value.h"

namespace lorvane::store {

struct HistoryChange {
    // Records written (inserted or replaced), each a frozen match record.
    std::vector<Value> records;
    // Ids of records deleted from the file.
    std::vector<std::string> removed;
    // Exclusion flags set in this change: id → excluded.
    std::optional<std::map<std::string, bool>> exclusions;
    // The whole history (and every exclusion) was dropped first.
    bool clear = false;
};

}  // namespace lorvane::store
