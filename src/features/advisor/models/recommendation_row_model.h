#pragma once

// The models of the shared deck row: the row itself, the anchor line naming
// the first known contributor of an exact list, the collection action with
// its crafting and dust texts, and the payload of the track pin.

#include <cstdint>
#include <optional>
#include <string>

#include "base/value.h"
#include "cards/decks/deck_collection.h"
#include "cards/decks/representative_decks.h"

namespace lorvane::advisor {

struct RecommendationRowModel {
    std::int64_t rank = 1;
    Value recommendation = Value::map({});
    Value visual = Value::map({});
    std::string card_class;
    std::string title;
    std::string title_tooltip;
    bool title_wrapped = false;
    bool current = false;
    std::string score;
    double farm_value = 0.0;
    double health_value = 0.0;
    double max_health = 1.0;
    std::string class_tooltip;
    bool copy_enabled = false;
    std::string copy_tooltip;
    Value best_against = Value::list({});
    // The list's anchor record, or null.
    Value anchor;
    bool selected = false;
    friend bool operator==(const RecommendationRowModel&, const RecommendationRowModel&) = default;
};

struct RecommendationAnchorModel {
    Value anchor = Value::map({});
    std::string name;
    bool visible = false;
    std::string tooltip;
    std::string accessible_name;
    friend bool operator==(const RecommendationAnchorModel&, const RecommendationAnchorModel&) = default;
};

struct RecommendationCollectionModel {
    cards::DeckCollectionStatus status;
    std::string crafting_text;
    bool crafting_visible = false;
    bool dust_visible = false;
    std::string crafting_color;
    std::string detail;
    bool collection_action = false;
    bool dust_action = false;
    bool craftable_visible = false;
    std::string craftable_text;
    std::string craftable_color;
    std::string craftable_tooltip;
    bool copy_visible = false;
    bool copy_enabled = false;
    std::string copy_tooltip;
    bool motion = true;
    friend bool operator==(const RecommendationCollectionModel&, const RecommendationCollectionModel&) = default;
};

// A null recommendation or visual counts as the empty map.
[[nodiscard]] RecommendationRowModel recommendation_row_model(std::int64_t rank, const Value& recommendation,
                                                              const Value& visual, double health_value = 0.0,
                                                              double max_health = 1.0,
                                                              bool show_best_against = true, bool selected = false);

[[nodiscard]] RecommendationAnchorModel recommendation_anchor_model(const Value& anchor = {});

// Whether a row made from `made` can present `next` in place: everything that
// decides the row's widgets is equal (class, current-deck mark, title
// wrapping, the list, the badges and the anchor). Texts, scores, selection
// and the recommendation itself (whose engine objects compare by identity)
// may differ.
[[nodiscard]] bool same_row_shape(const RecommendationRowModel& made, const RecommendationRowModel& next);

// `crafting_reserve` is a map whose "combined" entry is the dust that eligible
// Tier III cards and duplicate copies would yield (missing counts as 0).
[[nodiscard]] RecommendationCollectionModel recommendation_collection_model(const cards::DeckCollectionStatus& status,
                                                                            const Value& crafting_reserve = {},
                                                                            bool has_code = false, bool motion = true);

// The tracked-deck payload {"name", "archetype", "identity", "deck_class", "visual"}.
[[nodiscard]] Value row_track_payload(const Value& recommendation, const Value& visual, std::string_view class_key);

// The visual of a resolved representative list: {"cards", "deck_code" (null
// when it cannot be encoded), "mask", "anchor"}; the empty map for none.
[[nodiscard]] Value representative_visual(const cards::RepresentativePtr& representative);

// The status as a map: "known", "cards" (card id → {"owned", "required",
// "missing", "dust", "provided_by"}), "missing", "required", "dust", "exact",
// "unknown", "unlocks", "shortfall", "complete_list", "captured_at"; an
// absent number is null.
[[nodiscard]] Value collection_status_value(const cards::DeckCollectionStatus& status);

}  // namespace lorvane::advisor
