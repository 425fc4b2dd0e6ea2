#pragma once

// The patch list of the patch selector: readable titles over the canonical
// patch codes, from the cached patch catalog and the codes seen in records.

#include <optional>
#include <string>
#include <vector>

#include "base/value.h"

namespace lorvane::shell {

struct PatchItem {
    std::string code;
    std::string text;
    std::string tool_tip;
    bool operator==(const PatchItem&) const = default;
};

// The all item (carrying the empty code) when labelled, the catalog's entries
// newest first, then the observed codes it does not list, in descending order.
[[nodiscard]] std::vector<PatchItem> patch_items(const Value& catalog, const std::vector<std::string>& observed,
                                                 const std::optional<std::string>& all_label);

// The title of a code no catalog entry names.
[[nodiscard]] std::string recorded_patch_text(const std::string& code);

}  // namespace lorvane::shell
