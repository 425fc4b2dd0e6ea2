#pragma once

// The status text of a hand card and the recipe of an assembled card: a card
// whose two assembly halves name the dbf ids of its components. Components
// are found only through those dbf ids, never by names.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/value.h"
#include "capture/live/overlay_snapshot.h"

namespace lorvane::capture {

inline constexpr std::string_view ASSEMBLED_TITLE_PREFIX = "Assembled: ";
inline constexpr std::string_view ASSEMBLED_NAME_SEPARATOR = " + ";
inline constexpr std::string_view UNKNOWN_COMPONENT = "Unknown component";
inline constexpr std::string_view COMPONENT_TEXT_UNAVAILABLE =
    "Component text is unavailable; no reconstructed ability is claimed.";
inline constexpr std::string_view ASSEMBLED_LABEL = "Assembled";
inline constexpr std::string_view IN_HAND_STATUS = "In hand";
inline constexpr std::string_view STATUS_SEPARATOR = " \u00b7 ";
inline constexpr std::string_view COST_SUFFIX_PREFIX = " \u00b7 Cost: ";

struct AssembledRecipe {
    std::string title;                    // "Assembled: " and the component names joined by " + "
    std::vector<std::string> components;  // the distinct known component card ids, in order
    std::string description;
    bool from_components = false;  // the description was built from the component texts
    friend bool operator==(const AssembledRecipe&, const AssembledRecipe&) = default;
};

// The recipe of a card whose halves are not 1 and of which one is above 1;
// none for any other card. A half above 1 names the card of that dbf id (its
// metadata "dbfId", a number or its digits as text), any other half the card
// itself. The description joins the text of the first component before its
// first "&" and that of the second after its first "&", each cleaned of
// markup, character references, "[x]" and extra white space; when a
// component's text has no "&" the fallback text stands.
[[nodiscard]] std::optional<AssembledRecipe> assembled_recipe(const TrackedCard& card, const Value& metadata);

// "In hand", then " · " and the labels joined by ", " when there are labels,
// then " · Cost: " and the cost when it is known. The labels are the state
// flags; for an assembled card "Assembled" is dropped and the recipe's title
// comes last.
[[nodiscard]] std::string variant_status(std::string_view key, std::optional<std::int64_t> cost,
                                         const std::vector<std::string>& flags,
                                         std::pair<std::int64_t, std::int64_t> halves, const Value& metadata);

// HTML character references decoded: numeric ones and the HTML 4 names with
// "&apos;"; an unknown or unterminated reference stays as written.
[[nodiscard]] std::string decode_character_references(std::string_view text);

// Component text made readable: markup tags "<…>" removed, HTML character
// references decoded (numeric, and the HTML 4 names with "&apos;"; an unknown
// name stays as written), "[x]" removed, white-space runs collapsed to one
// blank and the ends trimmed.
[[nodiscard]] std::string clean_card_text(std::string_view text);

}  // namespace lorvane::capture
