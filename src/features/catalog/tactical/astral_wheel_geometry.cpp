/*
 * Lays out the wheel on a 300-unit canvas and resolves a point on it to an item index. A widget
 * point passes through AstralTransform::to_canvas, then astral_hit, then hit_item. The functions
 * share no state, so the design height, the squares drawn and the hit test agree only when they
 * are given the same extra count.
 */
#include "features/catalog/tactical/astral_wheel_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lorvane::catalog {

double astral_design_height(std::int64_t extra_count) noexcept {
    if (extra_count <= 0) return 300;
    // One row of extra squares ends at y = 353 and a second at 376, so both heights leave a small
    // gap below.
    return extra_count <= ASTRAL_EXTRA_PER_ROW ? 360 : 385;
}

double sign_angle(int i) noexcept { return -90.0 + 30.0 * i; }

DesignRect sign_rect(int i) noexcept {
    // Canvas y grows downwards, so increasing angles run clockwise. Sign 3 has angle 0, centre
    // (268, 150) and top left corner (242, 124).
    const double radians = sign_angle(i) * std::numbers::pi / 180.0;
    const double cx = ASTRAL_CENTRE.x + ASTRAL_SIGN_RADIUS * std::cos(radians);
    const double cy = ASTRAL_CENTRE.y + ASTRAL_SIGN_RADIUS * std::sin(radians);
    return {cx - ASTRAL_SIGN_SIZE / 2, cy - ASTRAL_SIGN_SIZE / 2, ASTRAL_SIGN_SIZE, ASTRAL_SIGN_SIZE};
}

DesignRect extra_rect(std::int64_t i, std::int64_t count) noexcept {
    // The first row's length sets the left edge for every row, so a short second row starts under
    // the first instead of being centred. For square 11 of 12, n is 10, column and row are 1, and
    // the corner is (62, 357).
    const auto n = static_cast<double>(std::min<std::int64_t>(count, ASTRAL_EXTRA_PER_ROW));
    const auto column = static_cast<double>(i % ASTRAL_EXTRA_PER_ROW);
    const auto row = static_cast<double>(i / ASTRAL_EXTRA_PER_ROW);
    return {150 - 11 * n + 22 * column, 334 + 23 * row, ASTRAL_EXTRA_SIZE, ASTRAL_EXTRA_SIZE};
}

AstralHit astral_hit(DesignPoint point, const std::array<bool, 12>& assigned, std::int64_t extra_count) noexcept {
    // Order settles overlaps: the squares of signs 1 and 2 share a corner near (230, 70), where
    // sign 1 wins if both are assigned.
    for (int i = 0; i < 12; ++i) {
        if (assigned[static_cast<std::size_t>(i)] && sign_rect(i).contains_closed(point)) return {AstralHitKind::sign, i};
    }
    for (std::int64_t i = 0; i < extra_count; ++i) {
        if (extra_rect(i, extra_count).contains_closed(point)) return {AstralHitKind::extra, i};
    }
    if (CENTRE_TARGET.contains_closed(point)) return {AstralHitKind::centre, 0};
    return {};
}

std::optional<std::int64_t> hit_item(const AstralHit& hit, const std::map<std::string, std::int64_t>& targets,
                                     std::span<const std::int64_t> extra) {
    switch (hit.kind) {
        case AstralHitKind::none:
            return std::nullopt;
        case AstralHitKind::centre:
            return 0;
        case AstralHitKind::sign: {
            // A hit carries only a position, so it is checked against the inputs given here, which
            // may differ from those it was tested with.
            if (hit.position < 0 || hit.position >= static_cast<std::int64_t>(SIGNS.size())) return std::nullopt;
            const auto found = targets.find(std::string(SIGNS[static_cast<std::size_t>(hit.position)]));
            if (found == targets.end()) return std::nullopt;
            return found->second;
        }
        case AstralHitKind::extra:
            if (hit.position < 0 || hit.position >= static_cast<std::int64_t>(extra.size())) return std::nullopt;
            return extra[static_cast<std::size_t>(hit.position)];
    }
    return std::nullopt;
}

AstralTransform astral_transform(double width, double height, double design_height) noexcept {
    // The floor keeps the scale positive, since to_canvas divides by it.
    const double scale = std::max(1e-9, std::min(width / ASTRAL_WIDTH, height / design_height));
    return {scale, (width - ASTRAL_WIDTH * scale) / 2, (height - design_height * scale) / 2};
}

AstralStroke astral_tick(int i) noexcept {
    const double radians = sign_angle(i) * std::numbers::pi / 180.0;
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    // The casts drop the fraction; sign 3 gives a line from (291, 150) to (299, 150).
    return {{static_cast<int>(ASTRAL_CENTRE.x + 141 * c), static_cast<int>(ASTRAL_CENTRE.y + 141 * s)},
            {static_cast<int>(ASTRAL_CENTRE.x + 149 * c), static_cast<int>(ASTRAL_CENTRE.y + 149 * s)}};
}

AstralStroke extra_stroke(const DesignRect& square) noexcept {
    const auto [cx, cy] = square.centre();
    return {{static_cast<int>(cx - 3), static_cast<int>(cy - 4)}, {static_cast<int>(cx + 3), static_cast<int>(cy + 4)}};
}

}  // namespace lorvane::catalog
