#pragma once

// The rooms of the Lodge: every page is a room with a guide who explains the
// page's feature in plain words. The room guide strip above the pages shows
// the guide and the room's purpose; the help book builds the chapter of a
// room without a chapter of its own from the same entry. Constant tables and
// one pure function; no widgets.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "features/help/page_story_keys.h"

namespace lorvane::help::lodge {

using help::PAGE_STORY_KEYS;

// One step of a room's explanation: (title, text).
using LodgeStep = std::pair<std::string_view, std::string_view>;

struct LodgeStory {
    std::string_view room;
    std::string_view guide;
    std::string_view quote;
    std::string_view scene;
    std::string_view purpose;
    std::span<const LodgeStep> steps;
    std::string_view next;
};

// Every room key with its label, in the order the help book lists them.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 8> PAGE_LABELS{{
    {"advisor", "Matchup Advisor"},
    {"alchemy", "Evidence Alchemy"},
    {"matches", "Match History"},
    {"cards", "Cards"},
    {"fealt", "Fealt Circle"},
    {"matchups", "Global Stats"},
    {"meta", "Published Meta"},
    {"catalogs", "Catalogs"},
}};

// The guide entry of every room, in the order of PAGE_LABELS.
extern const std::array<std::pair<std::string_view, LodgeStory>, 8> STORIES;

// The entry of an exact room key; nothing for any other text.
[[nodiscard]] const LodgeStory* find_story(std::string_view key) noexcept;
// The label of an exact room key; nothing for any other text.
[[nodiscard]] std::optional<std::string_view> page_label(std::string_view key) noexcept;

struct LodgeGuideModel {
    std::string key;
    std::string speaker;
    std::string purpose;
    std::string accessible_name;
    friend bool operator==(const LodgeGuideModel&, const LodgeGuideModel&) = default;
};

inline constexpr std::string_view UNKNOWN_LODGE_ROOM = "Unknown lodge room: ";

// The strip's model of a room: the entry defaults to STORIES of the key and
// the label to PAGE_LABELS of the key. A key that has neither is a
// ValueError "Unknown lodge room: " + key.
[[nodiscard]] LodgeGuideModel lodge_guide_model(std::string_view key, const LodgeStory* story = nullptr,
                                                std::optional<std::string_view> label = std::nullopt);

}  // namespace lorvane::help::lodge
