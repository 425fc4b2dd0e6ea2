#pragma once

// The tactical dossier's answers to its controls: turning archetype pages,
// which archetype a slot holds, the mouse wheel's direction and side, what
// the Published decks control asks for and the friend chooser's filter.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "engine/catalog/recorded_results.h"

namespace lorvane::catalog {

inline constexpr std::int64_t ARCHETYPES_PER_PAGE = 4;
inline constexpr std::int64_t OPPONENTS_PER_PAGE = 3;
// Left of this reference x the mouse wheel turns the archetype pages.
inline constexpr double ARCHETYPE_WHEEL_LIMIT = 435;

struct PageTurn {
    std::int64_t page = 0;
    // The member to choose: the first of the new page; none without members.
    std::optional<std::int64_t> choose;

    friend bool operator==(const PageTurn&, const PageTurn&) = default;
};

// arch_page + direction, clamped to 0 .. max(0, (members - 1) / 4).
[[nodiscard]] PageTurn turn_page(std::int64_t member_count, std::int64_t arch_page, std::int64_t direction) noexcept;

// The member index slot i holds on the page, none past the members.
[[nodiscard]] std::optional<std::int64_t> slot_member(std::int64_t arch_page, std::int64_t i,
                                                      std::int64_t member_count) noexcept;

// A step upwards (positive vertical angle) turns back, anything else forward.
[[nodiscard]] constexpr int wheel_direction(int vertical_angle_delta) noexcept {
    return vertical_angle_delta > 0 ? -1 : 1;
}
[[nodiscard]] constexpr bool wheel_turns_archetypes(double reference_x) noexcept {
    return reference_x < ARCHETYPE_WHEEL_LIMIT;
}

// The state the Published decks control answers from.
struct OpenDecksInput {
    // The evidence is Global.
    bool global = false;
    // The archetype display_selection shows.
    std::string archetype;
    // The exact-deck choice: its current index, text and number of entries.
    int choice_index = 0;
    std::string choice_text;
    int choice_count = 0;
    // A preview: none, an archetype (no rows) or an exact deck (its rows).
    bool previewing = false;
    std::optional<engine::ResultRows> preview_rows;
    const engine::ExactListResults* exact_decks = nullptr;
};

// Open the Global decks page at the archetype and list (empty: the whole
// archetype).
struct CatalogRequest {
    std::string archetype;
    std::string label;

    friend bool operator==(const CatalogRequest&, const CatalogRequest&) = default;
};
// Open the exact-deck choice's list over the control.
struct OpenDeckPopup {
    friend bool operator==(const OpenDeckPopup&, const OpenDeckPopup&) = default;
};
// Ask the host to explain that there is nothing to choose.
struct PublishedDecksRequested {
    friend bool operator==(const PublishedDecksRequested&, const PublishedDecksRequested&) = default;
};
using OpenDecksAnswer = std::variant<CatalogRequest, OpenDeckPopup, PublishedDecksRequested>;

[[nodiscard]] OpenDecksAnswer open_decks(const OpenDecksInput& input);

// The entry's text contains the typed text, both fully case-folded; empty
// typed text matches every entry.
[[nodiscard]] bool friend_matches(std::string_view entry_text, std::string_view typed);

}  // namespace lorvane::catalog
