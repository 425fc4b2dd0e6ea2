#include "features/shell/reading_order.h"

#include <algorithm>
#include <numeric>

namespace lorvane::shell {

namespace {

int reading_height(const Rect& box) { return std::max(1, box.height); }
int reading_width(const Rect& box) { return std::max(1, box.width); }

// Whether two boxes overlap vertically by at least half the smaller height.
bool reading_same_line(const Rect& a, const Rect& b) {
    const int overlap = std::min(a.y + reading_height(a), b.y + reading_height(b)) - std::max(a.y, b.y);
    return overlap > 0 && 2 * overlap >= std::min(reading_height(a), reading_height(b));
}

// The groups of `indices` that free bands across the whole set separate,
// along one axis (rows: vertical positions; columns: horizontal ones), in
// order, with the width of the band after each group but the last.
struct ReadingBands {
    std::vector<std::vector<std::size_t>> groups;
    std::vector<int> gaps;
};

ReadingBands reading_bands(std::span<const Rect> boxes, std::vector<std::size_t> indices, bool rows) {
    const auto start = [&](std::size_t i) { return rows ? boxes[i].y : boxes[i].x; };
    const auto end = [&](std::size_t i) {
        return rows ? boxes[i].y + reading_height(boxes[i]) : boxes[i].x + reading_width(boxes[i]);
    };
    std::stable_sort(indices.begin(), indices.end(), [&](std::size_t a, std::size_t b) { return start(a) < start(b); });
    ReadingBands bands;
    int reach = 0;
    for (const std::size_t index : indices) {
        if (bands.groups.empty() || start(index) >= reach) {
            if (!bands.groups.empty()) bands.gaps.push_back(start(index) - reach);
            bands.groups.emplace_back();
            reach = end(index);
        }
        bands.groups.back().push_back(index);
        reach = std::max(reach, end(index));
    }
    return bands;
}

// Boxes that no free band separates: line by line, each from the left.
void reading_lines(std::span<const Rect> boxes, std::vector<std::size_t> indices, std::vector<std::size_t>& order) {
    std::stable_sort(indices.begin(), indices.end(), [&](std::size_t a, std::size_t b) {
        if (boxes[a].y != boxes[b].y) return boxes[a].y < boxes[b].y;
        return boxes[a].x < boxes[b].x;
    });
    std::vector<std::size_t> line;
    const auto read_line = [&] {
        std::stable_sort(line.begin(), line.end(), [&](std::size_t a, std::size_t b) {
            if (boxes[a].x != boxes[b].x) return boxes[a].x < boxes[b].x;
            return boxes[a].y < boxes[b].y;
        });
        order.insert(order.end(), line.begin(), line.end());
        line.clear();
    };
    for (const std::size_t index : indices) {
        const bool joins = std::all_of(line.begin(), line.end(), [&](std::size_t member) {
            return reading_same_line(boxes[member], boxes[index]);
        });
        if (!joins) read_line();
        line.push_back(index);
    }
    read_line();
}

void reading_cut(std::span<const Rect> boxes, const std::vector<std::size_t>& indices, std::vector<std::size_t>& order) {
    if (indices.size() <= 1) {
        order.insert(order.end(), indices.begin(), indices.end());
        return;
    }
    // Rows first: every free band across the whole set.
    const ReadingBands rows = reading_bands(boxes, indices, true);
    if (rows.groups.size() > 1) {
        for (const auto& row : rows.groups) reading_cut(boxes, row, order);
        return;
    }
    // Then the widest free band down the set (the leftmost of equals), so a
    // column beside a grid is read before the grid's rows.
    const ReadingBands columns = reading_bands(boxes, indices, false);
    if (columns.groups.size() > 1) {
        const auto widest = std::max_element(columns.gaps.begin(), columns.gaps.end());
        const auto split = static_cast<std::size_t>(widest - columns.gaps.begin()) + 1;
        std::vector<std::size_t> left;
        std::vector<std::size_t> right;
        for (std::size_t group = 0; group < columns.groups.size(); ++group) {
            auto& side = group < split ? left : right;
            side.insert(side.end(), columns.groups[group].begin(), columns.groups[group].end());
        }
        reading_cut(boxes, left, order);
        reading_cut(boxes, right, order);
        return;
    }
    reading_lines(boxes, indices, order);
}

}  // namespace

std::vector<std::size_t> reading_order(std::span<const Rect> boxes) {
    std::vector<std::size_t> indices(boxes.size());
    std::iota(indices.begin(), indices.end(), std::size_t{0});
    std::vector<std::size_t> order;
    order.reserve(boxes.size());
    reading_cut(boxes, indices, order);
    return order;
}

}  // namespace lorvane::shell
