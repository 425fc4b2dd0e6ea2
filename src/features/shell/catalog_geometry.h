#pragma once

// The arithmetic of the catalog's painted panels: regions of the smoked-glass
// atlas (addressed in a 1672 by 941 reference image), the parchment panel's
// bands, the bookmark bar and the leather spines' end caps.

#include <optional>
#include <vector>

#include "base/geometry.h"
#include "features/shell/canvas_geometry.h"

namespace lorvane::shell {

inline constexpr int GLASS_REFERENCE_WIDTH = 1672;
inline constexpr int GLASS_REFERENCE_HEIGHT = 941;

struct GlassRegions {
    Rect parchment;
    Rect navy_symbol;
    Rect wine_symbol;
    Rect teal_symbol;
};

inline constexpr GlassRegions GLASS_REGIONS{
    {289, 415, 860, 476}, {346, 370, 39, 29}, {651, 370, 39, 29}, {988, 370, 39, 29}};

// A reference region in the pixels of an atlas of the given size.
[[nodiscard]] Rect glass_region(int x, int y, int width, int height, int atlas_width, int atlas_height);
[[nodiscard]] Rect glass_region(const Rect& reference, int atlas_width, int atlas_height);

using RectF = geometry::RectF;

// A full-width horizontal band: its top and height.
struct Band {
    double top = 0;
    double height = 0;
    bool operator==(const Band&) const = default;
};

struct BandPair {
    Band target;
    Band source;
    bool operator==(const BandPair&) const = default;
};

// The four bands that keep the artwork's header zone behind the header frame;
// none when there is no header frame below the panel's top (header_top <= 0).
[[nodiscard]] std::vector<BandPair> parchment_bands(double panel_height, double header_top, double header_height,
                                                    double artwork_height);
// Where the bookmark band goes; header_top <= 0 means no header frame.
[[nodiscard]] RectF bookmark_band_rect(double width, double panel_height, double header_top);
[[nodiscard]] RectF parchment_wash(double width, double height);

struct BookmarkLayout {
    Rect bar;
    std::optional<Rect> period;
    std::optional<Rect> rank;
    Size button{40, 58};
    int spacing = 12;
    bool operator==(const BookmarkLayout&) const = default;
};

// The bookmark bar of eleven class buttons and the pickers beside it.
[[nodiscard]] BookmarkLayout bookmark_layout(int width, bool has_period, bool has_rank);

// The width of a spine's end cap in the target, cut from a sheet of three bands.
[[nodiscard]] double spine_cap(double target_width, double target_height, double sheet_width, double sheet_height);

}  // namespace lorvane::shell
