#pragma once

// Display texts for archetypes that the classifier has detected but nobody
// has named yet. An alias is only a text: it never creates a classifier
// identity, and grouping and matching keep using the wire labels and ids.

#include <array>
#include <string>
#include <string_view>

#include "base/value.h"
#include "contract/timeline.h"

namespace lorvane::publications {

// Version name of the labelling rule.
inline constexpr std::string_view POLICY = "uncharted-class-id-v1";

// The display word of each class key.
inline constexpr const auto& CLASS_NAMES = contract::CLASS_DISPLAY_NAMES;

inline constexpr std::string_view UNCHARTED_PREFIX = "Uncharted ";
inline constexpr std::string_view UNCHARTED_OPPONENT = "Uncharted opponent";
inline constexpr std::string_view NEW_ARCHETYPE = "New Archetype";

// The class in upper case with blanks and underscores removed ("demon_hunter"
// and "Demon Hunter" both give "DEMONHUNTER").
[[nodiscard]] std::string class_key(std::string_view class_text);

// True for a name that no person gave: after trimming and case folding it is
// empty, "unknown" or "unidentified deck".
[[nodiscard]] bool automatic_name(std::string_view name);

// The text shown for an archetype name. A generated name (an automatic one,
// "unknown deck", "new archetype", or "uncharted"/"unidentified" followed by
// white space and more) becomes "Uncharted <Class>" (or "Uncharted opponent")
// for an opponent and "New Archetype" for one's own deck; any other name is
// returned trimmed.
[[nodiscard]] std::string presentation_name(std::string_view name, std::string_view class_text = "",
                                            bool opponent = false);

// The published name of an archetype: an automatic name of an active
// archetype with a known class and a positive id becomes
// "Uncharted <Class> #<id>"; everything else is the trimmed name. The class
// loses only its blanks here (underscores stay), and the id is read as an
// integer.
[[nodiscard]] std::string display_name(std::string_view name, std::string_view class_text, const Value& archetype_id,
                                       std::string_view source = "active");

}  // namespace lorvane::publications
