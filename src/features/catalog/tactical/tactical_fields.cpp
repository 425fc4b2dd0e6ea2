/*
 * Works out what must be drawn over a reference picture that already shows sample texts and a
 * sample selection. make_fields pairs each current value with the sample text at its place, and
 * selection_regions marks where the sample's highlights no longer apply. field_paint combines the
 * two to decide whether a field is written and on which background, while canvas_overlays supplies
 * the outlines and labels for the current selection. Results depend only on the arguments, so the
 * regions and fields should come from the same state and header.
 */
#include "features/catalog/tactical/tactical_fields.h"

#include "features/catalog/tactical/tactical_geometry.h"
#include "features/catalog/tactical/tactical_rules.h"

namespace lorvane::catalog {

namespace {

TacticalField tactical_field(DesignRect rect, std::string value, std::string_view reference, int px,
                             std::string colour = std::string(TACTICAL_TEXT_COLOUR)) {
    TacticalField field;
    field.rect = rect;
    field.value = std::move(value);
    field.reference = std::string(reference);
    field.px = px;
    field.colour = std::move(colour);
    return field;
}

}  // namespace

std::string tactical_rank_text(std::string_view key, std::string_view text) {
    // These two keys override the text passed in. "Diamond + Legend +" differs from the field's
    // sample "Diamond + Legend", so field_paint writes it even over the loaded picture.
    if (key == "diamond_legend_1001_plus") return "Diamond + Legend +";
    if (key == "bronze_platinum") return "Bronze\u2013Platinum +";
    return std::string(text);
}

std::vector<TacticalField> make_fields(const TacticalCanvasState& state, const std::optional<TacticalHeader>& header) {
    std::vector<TacticalField> fields;
    fields.reserve(10);
    std::string title = engine::class_name(state.current_class);
    title.append(" archetype");
    fields.push_back(tactical_field({276, 215, 145, 28}, std::move(title), "Druid archetype", 16));
    const auto count = static_cast<std::int64_t>(state.members.size());
    for (std::size_t i = 0; i < REF_ARCHETYPES.size(); ++i) {
        const auto member = slot_member(state.arch_page, static_cast<std::int64_t>(i), count);
        // A slot without a member gets a placeholder instead of being left out, because a missing
        // field would leave the picture's sample name showing. Slots are 52 apart, so slot 1 sits
        // at y = 353.
        std::string value = member ? state.members[static_cast<std::size_t>(*member)] : std::string(engine::NO_RATE);
        fields.push_back(tactical_field({217, 301 + 52 * static_cast<double>(i), 179, 30}, std::move(value),
                                        REF_ARCHETYPES[i], 18));
    }
    fields.push_back(tactical_field({688, 522, 158, 30},
                                    state.display_archetype.value_or(std::string(engine::CHOOSE_ARCHETYPE)),
                                    "Attack Druid", 20));
    fields.push_back(
        tactical_field({697, 551, 146, 36}, state.overall_rate.text, "55.2%", 31, state.overall_rate.colour));
    fields.push_back(tactical_field({724, 605, 104, 22}, state.overall_count, "(4,872)", 16));
    // Without a header these three fields are absent, so the list's length varies and callers
    // should not count on them.
    if (header) {
        fields.push_back(tactical_field({975, 44, 159, 29}, tactical_rank_text(header->rank_key, header->rank_text),
                                        "Diamond + Legend", 16));
        fields.push_back(tactical_field({1234, 44, 171, 29}, header->period_text, "Last 3 days", 20));
        fields.push_back(tactical_field({775, 43, 87, 29},
                                        header->source_index >= 2 ? header->source_text : std::string("Find friend"),
                                        "Find friend", 17));
    }
    return fields;
}

std::array<SelectionRegion, 3> selection_regions(const TacticalCanvasState& state,
                                                 const std::optional<TacticalHeader>& header) {
    return {{
        {DRUID_REGION, state.current_class != SAMPLE_CLASS},
        {FIRST_SLOT_REGION, state.selected.value_or(std::string()) != SAMPLE_ARCHETYPE || state.arch_page != 0},
        {GLOBAL_TAB_REGION, header.has_value() && header->source_index != 0},
    }};
}

FieldPaint field_paint(const TacticalField& field, const std::array<SelectionRegion, 3>& regions, bool art_loaded) {
    bool over_active = false;
    // One active region is enough: a field touching it is written even when its value equals the
    // sample, and takes the inactive background. With the picture loaded, a matching field clear
    // of active regions and not inside WHEEL_RECT is skipped.
    for (const SelectionRegion& region : regions) over_active = over_active || (region.active && field.rect.overlaps(region.rect));
    // Without the reference picture nothing shows a field's sample text, so
    // every field is written.
    const bool painted = !art_loaded || field.value != field.reference || over_active || field.rect.inside(WHEEL_RECT);
    if (!painted) return FieldPaint::none;
    return over_active ? FieldPaint::from_inactive : FieldPaint::from_clean;
}

CanvasOverlays canvas_overlays(const TacticalCanvasState& state, const std::optional<TacticalHeader>& header) {
    CanvasOverlays overlays;
    if (state.current_class != SAMPLE_CLASS) {
        for (std::size_t i = 0; i < RAIL.size(); ++i) {
            // A class that is not in RAIL gets no outline, yet the Druid text rectangle is still
            // set because the sample class is no longer current.
            if (RAIL[i] == state.current_class) overlays.rail_outline = CanvasOutline{rail_rect(i).adjusted(2, 2, -2, -2), 8};
        }
        overlays.druid_text = DRUID_TEXT_RECT;
    }
    if (state.selected) {
        const auto count = static_cast<std::int64_t>(state.members.size());
        for (std::int64_t i = 0; i < ARCHETYPES_PER_PAGE; ++i) {
            const auto member = slot_member(state.arch_page, i, count);
            // Matching is by name within the current page, so a selection on another page gets no
            // outline, and of two equal names only the first is marked.
            if (!member || state.members[static_cast<std::size_t>(*member)] != *state.selected) continue;
            // The picture already highlights this slot, the same case in which selection_regions
            // leaves FIRST_SLOT_REGION inactive. Leaving the loop, not just the slot, keeps a
            // later duplicate from being outlined.
            if (state.arch_page == 0 && i == 0 && *state.selected == SAMPLE_ARCHETYPE) break;
            overlays.slot_outline = CanvasOutline{slot_rect(static_cast<std::size_t>(i)).adjusted(2, 2, -2, -2), 6};
            break;
        }
    }
    if (state.previous_visible) overlays.previous_label = PREVIOUS_RECT;
    if (state.next_visible) overlays.next_label = NEXT_RECT;
    if (header && header->source_index != 0) {
        overlays.global_text = GLOBAL_TEXT_RECT;
        // Index 1 takes the own frame and every other nonzero index the friend frame; index 0
        // needs neither, as the sample has the global tab selected.
        overlays.source_frame = CanvasOutline{header->source_index == 1 ? OWN_SOURCE_FRAME : FRIEND_SOURCE_FRAME, 12};
    }
    return overlays;
}

}  // namespace lorvane::catalog
