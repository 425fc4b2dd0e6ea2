#pragma once

// The album frame's nine-slice: the source border taken from the glass
// artwork, the drawn border, the stretched inner band and the eight border
// cells (every cell but the centre) in source and frame coordinates.

#include <array>
#include <cstdint>

#include "base/geometry.h"

namespace lorvane::collection {

using SliceRect = geometry::RectF;

struct SliceCell {
    SliceRect source;
    SliceRect target;
};

struct AlbumSlices {
    std::int64_t edge = 0;  // source border in artwork pixels
    double cap = 0;         // drawn border in frame pixels
    SliceRect band;         // source rectangle stretched over the whole frame
    std::array<SliceCell, 8> cells;  // rows top to bottom, columns left to right, centre left out
};

// The slices of an artwork of source_width by source_height drawn on a frame
// of width by height.
[[nodiscard]] AlbumSlices album_slices(double source_width, double source_height, double width, double height);

}  // namespace lorvane::collection
