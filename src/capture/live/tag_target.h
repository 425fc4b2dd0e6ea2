#pragma once

// How a tag line names the entity it changes: the number after "id=" in a
// bracketed target, else a target made of digits only, else, for an empty
// target, the entity that untargeted tag lines apply to. The live-game
// tracker and the trackers it feeds resolve their targets the same way; a
// player name as target is the live-game tracker's own further step.

#include <cstdint>
#include <optional>
#include <string_view>

namespace lorvane::capture {

// The number after the first "id=" that starts a word and is followed by a digit.
[[nodiscard]] std::optional<std::int64_t> target_entity_id(std::string_view target) noexcept;

// The entity of a tag target by the rules above; none when the target names
// no entity that way (and for an empty target without a pending entity).
[[nodiscard]] std::optional<std::int64_t> tag_target_entity(std::string_view target,
                                                            std::optional<std::int64_t> pending) noexcept;

}  // namespace lorvane::capture
