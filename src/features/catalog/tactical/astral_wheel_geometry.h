#pragma once

// The constellation wheel's 300-unit design canvas: the twelve signs around
// the rings, the squares of lists without a sign under the wheel, the centre
// target, the hit test and the uniform fit into the widget.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/catalog/deck_affinities.h"
#include "features/catalog/tactical/design_rect.h"

namespace lorvane::catalog {

// The allocatable classes in order, then the reserved MONK.
inline constexpr std::array<std::string_view, 12> SIGNS = [] {
    std::array<std::string_view, 12> signs{};
    for (std::size_t i = 0; i < engine::AFFINITY_CLASSES.size(); ++i) signs[i] = engine::AFFINITY_CLASSES[i];
    signs[11] = "MONK";
    return signs;
}();

inline constexpr double ASTRAL_WIDTH = 300;
inline constexpr DesignPoint ASTRAL_CENTRE{150, 150};
inline constexpr double ASTRAL_SIGN_RADIUS = 118;
inline constexpr double ASTRAL_SIGN_SIZE = 52;
inline constexpr double ASTRAL_EXTRA_SIZE = 19;
inline constexpr int ASTRAL_EXTRA_PER_ROW = 10;
inline constexpr DesignRect CENTRE_TARGET{104, 115, 92, 72};

// 300 without extra squares, 360 with one to ten, 385 with more.
[[nodiscard]] double astral_design_height(std::int64_t extra_count) noexcept;

// The angle of sign i in degrees: -90 + 30 i (sign 0 at the top, clockwise).
[[nodiscard]] double sign_angle(int i) noexcept;
// The 52 x 52 square of sign i, centred at radius 118.
[[nodiscard]] DesignRect sign_rect(int i) noexcept;
// Extra square i of `count`: ten a row, rows centred on the first row.
[[nodiscard]] DesignRect extra_rect(std::int64_t i, std::int64_t count) noexcept;

enum class AstralHitKind { none, sign, extra, centre };

struct AstralHit {
    AstralHitKind kind = AstralHitKind::none;
    std::int64_t position = 0;

    friend bool operator==(const AstralHit&, const AstralHit&) = default;
};

// The first assigned sign containing the point, else the first extra
// square, else the centre target, else none. Unassigned signs never hit.
[[nodiscard]] AstralHit astral_hit(DesignPoint point, const std::array<bool, 12>& assigned,
                                   std::int64_t extra_count) noexcept;

// The item index of a hit: the sign's target, the square's item, 0 for the
// centre; none without a hit (or a position outside the inputs).
[[nodiscard]] std::optional<std::int64_t> hit_item(const AstralHit& hit,
                                                   const std::map<std::string, std::int64_t>& targets,
                                                   std::span<const std::int64_t> extra);

struct AstralTransform {
    double scale = 1;
    double dx = 0;
    double dy = 0;

    // Widget point to canvas units.
    [[nodiscard]] DesignPoint to_canvas(double x, double y) const noexcept {
        return {(x - dx) / scale, (y - dy) / scale};
    }
};

// The uniform scale min(w / 300, h / design height), centred.
[[nodiscard]] AstralTransform astral_transform(double width, double height, double design_height) noexcept;

// A short line with whole-unit end points.
struct AstralStroke {
    geometry::Point from;
    geometry::Point to;

    friend bool operator==(const AstralStroke&, const AstralStroke&) = default;
};

// The tick of sign i, from radius 141 to 149, end points truncated.
[[nodiscard]] AstralStroke astral_tick(int i) noexcept;
// The stroke of an extra square, (-3, -4) to (+3, +4) around its centre.
[[nodiscard]] AstralStroke extra_stroke(const DesignRect& square) noexcept;

}  // namespace lorvane::catalog
