/*
 * Turns weighted opponent segments into wheel arcs and prepares the centre caption for the idle
 * wheel and for each hovered segment. The selected deck's matchup rows are indexed once by
 * opponent name, and that index serves every caption. Arcs, kept segments and hovered centres
 * share one order, so a single position addresses all three. The astral wheel is separate and only
 * needs its inputs normalised and one label per class.
 */
#include "features/advisor/models/opponent_wheel_model.h"

#include <array>
#include <cmath>
#include <map>

#include "base/text.h"
#include "cards/classes/class_colors.h"
#include "engine/catalog/deck_affinities.h"
#include "features/advisor/models/model_values.h"
#include "publications/archetype_labels.h"

namespace lorvane::advisor {
namespace {

using detail::number;
using detail::text;

// Filled at compile time, so an affinity list that ran past the array would not compile. Slot 11
// is written last and holds the reserved class.
constexpr std::array<std::string_view, 12> ASTRAL_CLASSES = [] {
    std::array<std::string_view, 12> classes{};
    for (std::size_t i = 0; i < engine::AFFINITY_CLASSES.size(); ++i) classes[i] = engine::AFFINITY_CLASSES[i];
    classes[11] = "MONK";
    return classes;
}();

// A NaN or infinite weight counts as zero; otherwise it would spread through the total into every
// share and angle.
double weight_of(const Value& segment) {
    const auto weight = number(segment["weight"]);
    return weight && std::isfinite(*weight) ? *weight : 0.0;
}

bool has_selection(const Value& selected) { return selected.is_map() && selected.size() > 0; }

// The side map remembers each name's slot in the entries, so a repeated opponent overwrites its
// row in place and the result has no duplicate keys.
Value index_of(const Value& selected) {
    std::vector<Value::Entry> entries;
    std::map<std::string, std::size_t> at;
    for (const auto& row : detail::items(selected["matchups"])) {
        const std::string name = text(row["opponent"]);
        if (auto found = at.find(name); found != at.end()) {
            entries[found->second].second = row;
        } else {
            at.emplace(name, entries.size());
            entries.emplace_back(name, row);
        }
    }
    return Value::map(std::move(entries));
}

struct MatchupValue {
    std::optional<double> value;
};

MatchupValue segment_value(const Value& segment, const Value& index) {
    const std::string name = text(segment["opponent"]);
    if (const Value* row = index.find(name)) {
        if (const auto rate = number((*row)["winrate"])) return {rate};
    }
    if (name != "Other") return {};
    double weights = 0.0;
    double weighted = 0.0;
    for (const auto& member : detail::items(segment["_members"])) {
        if (!member.is_string()) continue;
        const Value* row = index.find(member.as_string());
        if (row == nullptr) continue;
        const auto rate = number((*row)["winrate"]);
        if (!rate) continue;
        const double weight = weight_of(*row);
        weights += weight;
        weighted += weight * *rate;
    }
    // With no usable member weight the value stays empty, which also avoids dividing by zero.
    if (weights > 0.0) return {weighted / weights};
    return {};
}

// Rows that carry only a weight, such as the overall record from opponent_record, report that
// weight as their games.
std::int64_t games_of(const Value& row) {
    if (const auto games = detail::whole(row["games"])) return *games;
    if (const auto weight = detail::whole(row["weight"])) return *weight;
    return 0;
}

}  // namespace

std::span<const std::string_view> astral_classes() noexcept { return ASTRAL_CLASSES; }

// Returns the default centre when nothing is selected, even if a segment is hovered. Otherwise the
// hovered segment decides the target, the value and, for recorded results, the record in the
// caption.
WheelCenter wheel_center(const Value& selected, const Value& hovered, const std::optional<Value>& index) {
    WheelCenter center;
    if (!has_selection(selected)) return center;
    center.has_selection = true;
    std::string deck_class = text(selected["_deck_class"]);
    if (deck_class.empty()) deck_class = cards::class_from_label(selected["deck"]);
    std::string name = text(selected["display_name"]);
    if (name.empty()) name = text(selected["deck"]);
    if (name.empty()) name = "Selected deck";
    center.selected_name = publications::presentation_name(name, deck_class);
    center.selected_class = deck_class;
    center.recorded = detail::flag(selected["_recorded_results"]);
    const bool is_hovered = hovered.is_map() && hovered.size() > 0;
    if (!is_hovered) {
        center.target_name = center.recorded ? "Your opponents" : "Current Meta";
        center.value = number(selected["winrate"]);
        center.eyebrow = center.recorded ? "RECORDED RESULTS" : "CURRENT META";
    } else {
        std::string target = text(hovered["opponent"]);
        if (target.empty()) target = "Unknown";
        center.target_name = target;
        center.target_class = text(hovered["_deck_class"]);
        // A supplied index spares rebuilding it for each segment; a supplied value that is no map
        // acts as an empty index, not as a missing one.
        center.value = segment_value(hovered, index ? detail::map_or_empty(*index) : index_of(selected)).value;
        center.target_icon = target != "Other";
        center.eyebrow = center.recorded ? "RECORDED MATCHUP" : "LIVE MATCHUP";
    }
    if (center.value) {
        const double value = *center.value;
        center.value_text = detail::percent_text(value);
        // Both limits are strict, so winrates from 0.485 to 0.515 inclusive keep the neutral
        // default colour.
        center.value_color = value > 0.515 ? "#80d5ba" : value < 0.485 ? "#e3998e" : "#e8d39c";
    }
    if (center.recorded) {
        const Value& source = is_hovered ? hovered : selected;
        const std::int64_t games = games_of(source);
        const Value& known = source["known_record"];
        // A null known_record counts as known, so rows without that field still show wins and
        // losses. Unrecorded selections skip this block and keep the default caption.
        if (known.is_null() || detail::flag(known)) {
            center.caption = std::to_string(games) + " GAMES · " +
                             std::to_string(detail::whole(source["wins"]).value_or(0)) + " W / " +
                             std::to_string(detail::whole(source["losses"]).value_or(0)) + " L";
        } else {
            center.caption = std::to_string(games) + " ENCOUNTERS · NO RESULT";
        }
    }
    return center;
}

OpponentWheelModel opponent_wheel_model(const Value& segments, const Value& selected) {
    OpponentWheelModel model;
    std::vector<Value> kept;
    for (const auto& segment : detail::items(segments)) {
        // Dropped segments must not reach the total, or the remaining shares would not add up to a
        // full circle.
        if (weight_of(segment) > 0.0) {
            kept.push_back(segment);
            model.total += weight_of(segment);
        }
    }
    // Starts at twelve o'clock and runs clockwise through negative spans. Weights 3 and 1 give a
    // first arc of start 90, span -270, middle -45, end 270, and a second of start -180, span -90,
    // middle -225, end 360. Angles are not wrapped, so they can fall below -180.
    double start = 90.0;
    double running = 0.0;
    for (const auto& segment : kept) {
        const double share = model.total > 0.0 ? weight_of(segment) / model.total : 0.0;
        const double span = -360.0 * share;
        running += 360.0 * share;
        model.arcs.push_back({start, span, start + span / 2.0, running});
        start += span;
    }
    model.segments = Value::list(std::move(kept));
    model.selected = has_selection(selected) ? selected : Value::map({});
    // Built from the normalised selection, so without a selected deck the index is simply empty.
    const Value index = index_of(model.selected);
    model.center = wheel_center(model.selected, {}, index);
    for (const auto& segment : model.segments.items()) {
        model.hovered_centers.push_back(wheel_center(model.selected, segment, index));
    }
    return model;
}

// Labels follow the order of the given classes one to one, so a label's position identifies its
// class.
AstralWheelModel astral_wheel_model(const Value& targets, const Value& extra, std::int64_t selected_index,
                                    std::span<const std::string_view> classes) {
    AstralWheelModel model;
    model.targets = detail::map_or_empty(targets);
    model.extra = extra.is_sequence() ? extra : Value::list({});
    model.selected_index = selected_index;
    for (const auto key : classes) {
        // Handled before the target lookup, so this class keeps its reserved label even if a
        // target exists for it.
        if (key == "MONK") {
            model.labels.emplace_back("Monk · reserved");
            continue;
        }
        std::string label = key == "DEATHKNIGHT"   ? std::string("Death Knight")
                            : key == "DEMONHUNTER" ? std::string("Demon Hunter")
                                                   : title_case(key);
        if (!model.targets.contains(key)) label += " · no deck";
        model.labels.push_back(std::move(label));
    }
    return model;
}

}  // namespace lorvane::advisor
