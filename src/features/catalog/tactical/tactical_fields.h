#pragma once

// The live texts of the tactical dossier's canvas, the places where the
// reference picture carries its sample selection, which texts are
// repainted and from which picture, and the outlines and rewritten
// captions drawn over the composition.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/catalog/dossier_texts.h"
#include "features/catalog/tactical/design_rect.h"

namespace lorvane::catalog {

inline constexpr std::string_view TACTICAL_TEXT_COLOUR = "#e0edf7";
inline constexpr std::string_view TACTICAL_GOLD = "#f4d280";
inline constexpr std::string_view SAMPLE_CLASS = "DRUID";
inline constexpr std::string_view SAMPLE_ARCHETYPE = "Attack Druid";

struct TacticalField {
    DesignRect rect;
    std::string value;
    // The text printed at that place in the reference picture.
    std::string reference;
    int px = 20;
    std::string colour = std::string(TACTICAL_TEXT_COLOUR);
    bool centred = true;

    friend bool operator==(const TacticalField&, const TacticalField&) = default;
};

// The host's pickers as the canvas shows them.
struct TacticalHeader {
    std::string rank_key;
    std::string rank_text;
    std::string period_text;
    // 0 Global, 1 the player's own records, 2 and up a friend.
    int source_index = 0;
    std::string source_text;

    friend bool operator==(const TacticalHeader&, const TacticalHeader&) = default;
};

struct TacticalCanvasState {
    std::string current_class = std::string(SAMPLE_CLASS);
    std::optional<std::string> selected;
    std::int64_t arch_page = 0;
    // The picker's archetypes in order.
    std::vector<std::string> members;
    std::optional<std::string> display_archetype;
    engine::RateText overall_rate;
    std::string overall_count;
    bool previous_visible = false;
    bool next_visible = false;

    friend bool operator==(const TacticalCanvasState&, const TacticalCanvasState&) = default;
};

// Picker title, the four slots, wheel centre name, overall rate and count,
// then rank, period and friend with a header.
[[nodiscard]] std::vector<TacticalField> make_fields(const TacticalCanvasState& state,
                                                     const std::optional<TacticalHeader>& header);

// What a header rank key reads as on the canvas (its own text otherwise).
[[nodiscard]] std::string tactical_rank_text(std::string_view key, std::string_view text);

struct SelectionRegion {
    DesignRect rect;
    bool active = false;
};
inline constexpr DesignRect DRUID_REGION{17, 850, 166, 76};
inline constexpr DesignRect FIRST_SLOT_REGION{201, 289, 215, 53};
inline constexpr DesignRect GLOBAL_TAB_REGION{540, 33, 103, 53};

// The Druid rail entry, the first slot and the Global tab, each active
// where the live state differs from the sample.
[[nodiscard]] std::array<SelectionRegion, 3> selection_regions(const TacticalCanvasState& state,
                                                               const std::optional<TacticalHeader>& header);

enum class FieldPaint { none, from_inactive, from_clean };

// A field is painted when its value differs from its reference text, it
// overlaps an active region or lies wholly inside the wheel; without the
// reference picture every field is painted (from the clean picture).
[[nodiscard]] FieldPaint field_paint(const TacticalField& field, const std::array<SelectionRegion, 3>& regions,
                                     bool art_loaded);

struct CanvasOutline {
    DesignRect rect;
    double radius = 0;

    friend bool operator==(const CanvasOutline&, const CanvasOutline&) = default;
};

struct CanvasOverlays {
    // Around the current class's rail control when it is not Druid.
    std::optional<CanvasOutline> rail_outline;
    // Around the slot holding the selected archetype on the current page.
    std::optional<CanvasOutline> slot_outline;
    // "Druid" written again in the erased rail entry.
    std::optional<DesignRect> druid_text;
    std::optional<DesignRect> previous_label;
    std::optional<DesignRect> next_label;
    // "Global" written again in the erased tab.
    std::optional<DesignRect> global_text;
    // Around the chosen source.
    std::optional<CanvasOutline> source_frame;
};

inline constexpr DesignRect DRUID_TEXT_RECT{100, 867, 75, 33};
inline constexpr DesignRect GLOBAL_TEXT_RECT{558, 43, 67, 27};
inline constexpr DesignRect OWN_SOURCE_FRAME{640, 39, 88, 40};
inline constexpr DesignRect FRIEND_SOURCE_FRAME{741, 39, 124, 40};
inline constexpr DesignRect CAPTION_RECT{947, 126, 531, 57};
inline constexpr DesignRect RIGHT_COLUMN_FILL{1180, 204, 336, 750};

[[nodiscard]] CanvasOverlays canvas_overlays(const TacticalCanvasState& state,
                                             const std::optional<TacticalHeader>& header);

}  // namespace lorvane::catalog
