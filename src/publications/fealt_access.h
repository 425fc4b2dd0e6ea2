#pragma once

// Player names of the Fealt network, a rule shared with the publishing side.

#include <string>
#include <string_view>

namespace lorvane::publications {

// The text before the first "#" of a BattleTag, the whole text without one,
// and empty for no tag.
[[nodiscard]] std::string player_name(std::string_view battle_tag);

}  // namespace lorvane::publications
