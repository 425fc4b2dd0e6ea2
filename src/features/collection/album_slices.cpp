/*
 * Computes the album frame's nine-slice from the artwork's size and the frame's size, pairing each
 * border cell's source rectangle with its target.
 */
#include "features/collection/album_slices.h"

#include <algorithm>

#include "base/rounding.h"

namespace lorvane::collection {

AlbumSlices album_slices(double source_width, double source_height, double width, double height) {
    AlbumSlices slices;
    // The border scales with the artwork's width alone: 860 pixels give 24 and 1720 give 48.
    slices.edge = round_half_even(source_width * 24.0 / 860.0);
    // Limiting the border to a third of either side keeps opposite corners from overlapping; a
    // frame 60 wide gets 20 instead of 24.
    slices.cap = std::min({24.0, width / 3.0, height / 3.0});
    const auto edge = static_cast<double>(slices.edge);
    slices.band = {edge, source_height * 0.43, source_width - 2 * edge, source_height * 0.48};
    const std::array<double, 4> sx{0, edge, source_width - edge, source_width};
    const std::array<double, 4> sy{0, edge, source_height - edge, source_height};
    const std::array<double, 4> dx{0, slices.cap, width - slices.cap, width};
    const std::array<double, 4> dy{0, slices.cap, height - slices.cap, height};
    std::size_t next = 0;
    for (std::size_t row = 0; row < 3; ++row) {
        for (std::size_t column = 0; column < 3; ++column) {
            // Skipping the centre leaves eight cells, which is what the array holds.
            if (row == 1 && column == 1) continue;
            slices.cells[next++] = {
                {sx[column], sy[row], sx[column + 1] - sx[column], sy[row + 1] - sy[row]},
                {dx[column], dy[row], dx[column + 1] - dx[column], dy[row + 1] - dy[row]},
            };
        }
    }
    return slices;
}

}  // namespace lorvane::collection
