#pragma once

// The model of the glass opponent wheel: the weighted segments of an opponent
// mix, their angles, and the centre caption for the selected deck and for each
// segment the pointer may hover; plus the labels of the astral affinity wheel.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"

namespace lorvane::advisor {

// Degrees in the painter's convention (0 at three o'clock, counter-clockwise
// positive). `end_angle` is the clockwise angle from twelve o'clock to the
// segment's end (0 to 360), for hit testing.
struct WheelArc {
    double start = 0.0;
    double span = 0.0;
    double middle = 0.0;
    double end_angle = 0.0;
    friend bool operator==(const WheelArc&, const WheelArc&) = default;
};

struct WheelCenter {
    bool has_selection = false;
    std::string selected_name;
    std::string selected_class;
    std::string target_name;
    std::string target_class;
    bool target_icon = false;
    std::string eyebrow;
    std::optional<double> value;
    std::string value_text = "—";
    std::string value_color = "#e8d39c";
    std::string caption = "ESTIMATED WINRATE";
    bool recorded = false;
    friend bool operator==(const WheelCenter&, const WheelCenter&) = default;
};

struct OpponentWheelModel {
    // The segments with a positive weight, in the given order.
    Value segments = Value::list({});
    // The selected deck; the empty map when none.
    Value selected = Value::map({});
    double total = 0.0;
    std::vector<WheelArc> arcs;
    WheelCenter center;
    std::vector<WheelCenter> hovered_centers;
    friend bool operator==(const OpponentWheelModel&, const OpponentWheelModel&) = default;
};

[[nodiscard]] OpponentWheelModel opponent_wheel_model(const Value& segments, const Value& selected = {});

// The centre for `selected`, against `hovered` when given. `index` maps an
// opponent name to its matchup row; without one it is built from the
// selection's "matchups" (a later row of the same name wins).
[[nodiscard]] WheelCenter wheel_center(const Value& selected, const Value& hovered = {},
                                       const std::optional<Value>& index = std::nullopt);

struct AstralWheelModel {
    // Class key to the index of the entry assigned to that constellation.
    Value targets = Value::map({});
    Value extra = Value::list({});
    std::int64_t selected_index = 0;
    std::vector<std::string> labels;
    friend bool operator==(const AstralWheelModel&, const AstralWheelModel&) = default;
};

// The eleven affinity classes followed by "MONK".
[[nodiscard]] std::span<const std::string_view> astral_classes() noexcept;

[[nodiscard]] AstralWheelModel astral_wheel_model(const Value& targets, const Value& extra,
                                                  std::int64_t selected_index,
                                                  std::span<const std::string_view> classes = astral_classes());

}  // namespace lorvane::advisor
