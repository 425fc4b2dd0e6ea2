#pragma once

// The room guide's story key of each built-in page, keyed by page index.
// Pages without an entry (4, and the Tournament Lab and extension pages
// from 9 on) fall back to the shell's default room.

#include <map>
#include <string>

namespace lorvane::help {

inline const std::map<int, std::string> PAGE_STORY_KEYS = {
    {0, "advisor"}, {1, "matches"}, {2, "cards"}, {3, "fealt"},
    {5, "matchups"}, {6, "meta"}, {7, "matches"}, {8, "catalogs"},
};

}  // namespace lorvane::help
