#pragma once

// What a saved log session says about itself in its Hearthstone.log: the
// game version it ran and the region it played in.

#include <filesystem>
#include <string>
#include <string_view>

namespace lorvane::store {

inline constexpr std::string_view DEFAULT_SESSION_PATCH = "Hearthstone logs";
inline constexpr std::string_view DEFAULT_SESSION_REGION = "UNKNOWN";
// Followed by the version's run of digits and dots.
inline constexpr std::string_view SESSION_PATCH_PREFIX = "Hearthstone ";

struct SessionInfo {
    std::string patch_label{DEFAULT_SESSION_PATCH};
    std::string region{DEFAULT_SESSION_REGION};
    friend bool operator==(const SessionInfo&, const SessionInfo&) = default;
};

// Reads the folder's Hearthstone.log line by line (bytes that are not UTF-8
// replaced): a "BattleNet version: Product = <digits and dots>" line gives
// the patch label "Hearthstone <version>", a "Region: EU|US|ASIA|CN" line the
// region; a later line replaces an earlier value, and reading stops after the
// first line once both differ from their defaults. A missing file leaves
// both defaults; one that is there but cannot be opened or read fails with
// FileError "Cannot read <path>: <system error>".
[[nodiscard]] SessionInfo read_session_info(const std::filesystem::path& folder);

}  // namespace lorvane::store
