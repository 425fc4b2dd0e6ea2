#pragma once

// The "I need dust" cabinet without Qt: its balance and progress texts, the
// texts of one suggestion tile, its size on a screen, the reference canvas
// rectangles and the typography at a given size. The cabinet draws itself on
// a 1460 x 936 reference canvas scaled to its size.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/geometry.h"
#include "base/value.h"
#include "cards/collection/dust_advice.h"

namespace lorvane::collection {

inline constexpr int DUST_CANVAS_WIDTH = 1460;
inline constexpr int DUST_CANVAS_HEIGHT = 936;
inline constexpr int DUST_CABINET_MAX_WIDTH = 1240;
inline constexpr int DUST_CABINET_MAX_HEIGHT = 795;
// Where the cabinet's top-left corner sits on the reference sheet.
inline constexpr geometry::Point DUST_SHEET_OFFSET{66, 18};
// A sheet smaller than this cannot give every piece.
inline constexpr geometry::Size DUST_SHEET_MIN_SIZE{1524, 954};
inline constexpr int DUST_COPY_FEEDBACK_MS = 1400;
// The fallback look's medallion is this wide and high.
inline constexpr int DUST_MEDALLION_SIZE = 68;

inline constexpr std::string_view DUST_TITLE = "I need dust";
inline constexpr std::string_view DUST_WINDOW_TITLE_PREFIX = "I need dust · ";
inline constexpr std::string_view DUST_SUBTITLE = "Get rid of low-use cards to complete your deck.";
inline constexpr std::string_view DUST_HEADING = "Best cards to disenchant";
inline constexpr std::string_view DUST_HINT = "Skip a card to see the next suggestion";
inline constexpr std::string_view DUST_FOOTER = "Copy a name, then paste it into Hearthstone search";
inline constexpr std::string_view DUST_DESCRIPTION =
    "I need dust. Best cards to disenchant. Skip a card to see the next suggestion.";
inline constexpr std::string_view DUST_COPY = "Copy name";
inline constexpr std::string_view DUST_COPIED = "Copied!";
inline constexpr std::string_view DUST_SKIP = "Skip";
inline constexpr std::string_view DUST_COPY_TOOLTIP = "Copy the card name for Hearthstone collection search";
inline constexpr std::string_view DUST_ICON_TOOLTIP = "Arcane Dust · Hearthstone";
inline constexpr std::string_view DUST_ICON_NAME = "Arcane Dust";
inline constexpr std::string_view DUST_CLOSE = "×";
inline constexpr std::string_view DUST_CLOSE_NAME = "Close dust suggestions";
inline constexpr std::string_view DUST_NOTE_CANDIDATES = "Low-use cards from your collection";
inline constexpr std::string_view DUST_NOTE_NONE =
    "No eligible suggestions right now. Refresh your collection after making changes in Hearthstone.";
inline constexpr std::string_view DUST_BALANCE_UNKNOWN = "Refresh collection";
inline constexpr std::string_view DUST_TARGET_UNKNOWN = "Dust balance unavailable";
inline constexpr std::string_view DUST_READY = "Ready to craft";

// The brief band's balance line, target and progress bar, and the note above
// the tiles.
struct CabinetSummary {
    // The player's dust and the deck's crafting cost; none when unknown.
    std::optional<std::int64_t> balance;
    std::optional<std::int64_t> cost;
    std::string balance_text;
    std::string target_text;
    // The bar runs from 0 to progress_maximum.
    std::int64_t progress_maximum = 1;
    std::int64_t progress_value = 0;
    std::string empty_note;
};

// The balance is the snapshot's "dust", the cost the status's "dust", each
// read as an integer and at least 0; an empty or unreadable value (or a value
// that is no map) is unknown.
[[nodiscard]] CabinetSummary cabinet_summary(const Value& status, const Value& snapshot,
                                             const cards::DustQueue& queue);

// A new queue of the collection's dust candidates (the deck's own cards
// protected) that keeps what `previous` skipped.
[[nodiscard]] cards::DustQueue cabinet_queue(const Value& registry, const Value& snapshot, const Value& metadata,
                                             const Value& deck_cards, const cards::DustQueue& previous);

// The texts of one tile; a null pointer is the empty tile.
struct DustTileTexts {
    bool present = false;
    std::string card_id;
    std::string name;
    // The picture's placeholder text.
    std::string placeholder;
    std::string copy_accessible;
    std::string skip_accessible;
    // "+1,600"; empty and hidden without a candidate.
    std::string amount;
    // The amount's base font size: 36 for a text longer than 4 characters, else 42.
    int amount_base = 42;
    std::string copies;
    std::string reason;
};

[[nodiscard]] DustTileTexts tile_texts(const Value* candidate);

using CabinetRect = geometry::Rect;

// The cabinet's geometry in a screen's available area: the reference canvas
// scaled by min(1240/1460, (w - 40)/1460, (h - 40)/936), rounded half to
// even, at most 1240 x 795, centred.
[[nodiscard]] CabinetRect cabinet_size(const CabinetRect& available);

// A rectangle of the reference canvas at the cabinet's size.
[[nodiscard]] CabinetRect reference_rect(int x, int y, int w, int h, int width, int height);

// Pixel sizes at the cabinet's size (s = min(1, width/1460, height/936)).
struct CabinetTypography {
    double scale = 1.0;
    int title = 0;
    int heading = 0;
    int deck_title = 0;
    int balance = 0;
    int target = 0;
    geometry::Size target_icon;
    geometry::Size tile_icon;
    // The tile's margins (the same left and right), its detail column's top
    // and right margins and spacing.
    geometry::Insets tile_margins;
    int detail_top = 0;
    int detail_right = 0;
    int detail_spacing = 0;
    int card_name = 0;
    int card_name_height = 0;
    // The tile amount for texts of at most 4 characters, and for longer ones.
    int amount_short = 0;
    int amount_long = 0;
    int detail_text = 0;
    int button = 0;
    int button_height = 0;
    int copy_icon = 0;
    // The reference layout's empty note and footer (scaled by width/1460).
    int reference_note = 0;
    int reference_footer = 0;

    [[nodiscard]] int amount_for(std::string_view text) const noexcept {
        return text.size() > 4 ? amount_long : amount_short;
    }
};

[[nodiscard]] CabinetTypography cabinet_typography(int width, int height);

[[nodiscard]] int header_height(int height);
[[nodiscard]] int top_margin(int height);

// The class key of the crest: upper case without blanks and underscores.
[[nodiscard]] std::string crest_class_key(std::string_view deck_class);

}  // namespace lorvane::collection
