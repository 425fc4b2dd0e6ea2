#pragma once

// Where the history atlas, its scene painters and the daily journal place
// what they draw, in widget pixels. Pure arithmetic: the widgets only paint
// what these functions place.

#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "features/shell/canvas_geometry.h"
#include "features/shell/catalog_geometry.h"

namespace lorvane::history {

using AtlasRect = shell::RectF;

// One slice of a stretched plate: the part of the image and where it goes.
struct PlateSlice {
    AtlasRect source;
    AtlasRect target;
    bool operator==(const PlateSlice&) const = default;
};

// The left, middle and right slices of an image_w x image_h plate stretched
// into rect, with ends of min(cap, rect width / 2, image width / 2) pixels;
// slices of no width are left out.
[[nodiscard]] std::vector<PlateSlice> plate_slices(const AtlasRect& rect, int image_w, int image_h,
                                                   double cap = 14);

inline constexpr std::array<std::string_view, 8> FRAME_PIECE_NAMES{"tl",     "tr",   "bl",   "br",
                                                                   "top",    "bottom", "left", "right"};

struct FramePiece {
    std::string_view name;
    AtlasRect rect;
    bool operator==(const FramePiece&) const = default;
};

// The eight border pieces of a frame around rect, in FRAME_PIECE_NAMES
// order: corners of min(12, w / 2, h / 2), edges 4 thick between them.
[[nodiscard]] std::array<FramePiece, 8> frame_pieces(const AtlasRect& rect);

inline constexpr int SUMMARY_REFERENCE_WIDTH = 856;

// The match card's summary row at a width: its columns and separators.
struct SummaryLayout {
    int extra = 0;
    shell::Rect own_deck;
    shell::Rect versus;
    shell::Rect opponent;
    shell::Rect badge;
    shell::Rect rank;
    shell::Rect region;
    shell::Rect time;
    shell::Rect result;
    shell::Rect chevron;
    std::array<double, 4> separators{};
    bool operator==(const SummaryLayout&) const = default;
};

[[nodiscard]] SummaryLayout summary_layout(int width);

// One side of a match inside its column of the given width.
struct DeckIdentityLayout {
    shell::Rect icon;
    shell::Rect eyebrow;
    shell::Rect title;
    shell::Rect class_name;
    bool operator==(const DeckIdentityLayout&) const = default;
};

[[nodiscard]] DeckIdentityLayout deck_identity_layout(int width);

// The small portrait strip of an expanded card.
struct StripGeometry {
    double diameter = 36;
    double step = 0;
    double left = 4;
    bool operator==(const StripGeometry&) const = default;
};

[[nodiscard]] StripGeometry strip_geometry(double width, std::size_t cards);

inline constexpr int STAMP_WIDTH = 98;
inline constexpr int STAMP_HEIGHT = 26;

// The 98 x 26 stamp centred on a table cell.
[[nodiscard]] shell::Rect stamp_rect(const shell::Rect& cell);

// A picture drawn into a widget: the part taken and where it goes.
struct ArtPlacement {
    AtlasRect source;
    AtlasRect target;
    bool operator==(const ArtPlacement&) const = default;
};

// The banner: the band from 22 % of the picture's height, 54 % tall,
// covering the widget, right-aligned and centred vertically.
[[nodiscard]] ArtPlacement hero_band(double image_w, double image_h, double widget_w, double widget_h);

// The journal banner's picture fitted inside the widget, right-aligned and
// centred vertically.
[[nodiscard]] ArtPlacement journal_hero_art(double image_w, double image_h, double widget_w, double widget_h);

// The middle of a day volume's paper: 30 % to 70 % of both sides.
[[nodiscard]] AtlasRect day_volume_art(double image_w, double image_h);

}  // namespace lorvane::history
