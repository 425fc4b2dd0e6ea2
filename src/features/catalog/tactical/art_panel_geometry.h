#pragma once

// The frames of the tactical dossier's right-hand panels cut out of its
// artwork: the nine-slice cells, the archetypes panel and matchup card
// frames, the card's scale and texts, its results bar, the Published decks
// control's place and the opposing-archetype row frame.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/catalog/dossier_texts.h"
#include "features/catalog/tactical/design_rect.h"

namespace lorvane::catalog {

using Margins = geometry::InsetsF;

struct SliceCell {
    DesignRect source;
    DesignRect target;

    friend bool operator==(const SliceCell&, const SliceCell&) = default;
};

// The eight outer cells, row by row (top left, top, top right, left, right,
// bottom left, bottom, bottom right); the centre is never drawn. Target
// corners are the margins times `scale`; a left crop c makes the top and
// bottom middle cells take their source from source left + c.
[[nodiscard]] std::array<SliceCell, 8> nine_slice(const DesignRect& source, const DesignRect& target,
                                                  const Margins& margins, double scale = 1, double left_crop = 0);

// One framed piece: source of the picture into a target with its margins.
struct FramePiece {
    DesignRect source;
    DesignRect target;
    Margins margins;
    double scale = 1;
    double left_crop = 0;

    friend bool operator==(const FramePiece&, const FramePiece&) = default;
};

inline constexpr DesignRect PANEL_FRAME_SOURCE{1180, 201, 326, 752};
inline constexpr Margins PANEL_FRAME_MARGINS{12, 18, 8, 16};
inline constexpr DesignRect CARD_HEADER_SOURCE{1196, 220, 299, 54};
inline constexpr DesignRect CARD_BODY_SOURCE{1196, 288, 299, 390};
inline constexpr DesignRect PANEL_HEADER_SOURCE{1196, 694, 299, 39};
inline constexpr Margins BAND_MARGINS{45, 10, 30, 10};
inline constexpr DesignRect ROW_FRAME_SOURCE{1196, 740, 299, 53};
inline constexpr DesignRect PUBLISHED_SOURCE{1212, 603, 266, 56};
inline constexpr Margins PUBLISHED_MARGINS{60, 12, 48, 12};
inline constexpr double CARD_WIDTH = 326;
inline constexpr double CARD_HEIGHT = 479;

// The outer frame and the header band of an archetypes panel, s = min(1,
// width / 326).
[[nodiscard]] std::array<FramePiece, 2> archetypes_panel_frames(double width, double height);
// The frame, header band and body of the matchup card in its 326 x 479
// design.
[[nodiscard]] std::array<FramePiece, 3> matchup_card_frames();

struct MatchupTransform {
    double k = 1;
    double dx = 0;
    double dy = 0;
};

// k = min(w / 326, h / 479), centred.
[[nodiscard]] MatchupTransform matchup_transform(double width, double height) noexcept;
// (dx + 28 k, dy + 401 k, 291 k, 57 k), each rounded halves to even.
[[nodiscard]] PixelRect published_button_rect(double width, double height) noexcept;
// The control's text size max(10, round(17 k)) for k = height / 56.
[[nodiscard]] int published_text_px(double k) noexcept;

struct MatchupCardValues {
    std::optional<std::string> display_archetype;
    std::optional<std::string> selected_opponent;
    std::int64_t wins = 0;
    std::int64_t losses = 0;
    engine::RateText rate;
    bool comparison_active = false;
};

struct CardText {
    std::string text;
    DesignRect rect;
    int px = 18;
    std::string colour;

    friend bool operator==(const CardText&, const CardText&) = default;
};

inline constexpr DesignRect CARD_OWN_ICON{46, 108, 79, 79};
inline constexpr DesignRect CARD_OPPOSING_ICON{204, 108, 79, 79};

// "SELECTED MATCHUP", "VS", the archetype, the opponent, the rate, the games
// and the record, in that order.
[[nodiscard]] std::array<CardText, 7> matchup_card_texts(const MatchupCardValues& values);

struct ResultsBar {
    DesignRect rect{36, 335, 258, 14};
    // Width of the wins part; 0 without games.
    double green_width = 0;
    bool any_games = false;
};

[[nodiscard]] ResultsBar results_bar(std::int64_t wins, std::int64_t losses) noexcept;

// The row frame's target inside an entry (inset 1, 2, 1, 4) and its scale
// min(1, target height / 53).
[[nodiscard]] DesignRect row_frame_target(const DesignRect& entry) noexcept;
[[nodiscard]] double row_frame_scale(const DesignRect& target) noexcept;
inline constexpr double ROW_FRAME_LEFT_CROP = 64;
inline constexpr Margins ROW_FRAME_MARGINS{6, 6, 6, 6};

struct PortraitRects {
    DesignRect own;
    DesignRect opposing;
    DesignRect vs;
};

// size = min(h - 2, w / 3) either side of the middle, "VS" between.
[[nodiscard]] PortraitRects portrait_rects(double width, double height) noexcept;

}  // namespace lorvane::catalog
