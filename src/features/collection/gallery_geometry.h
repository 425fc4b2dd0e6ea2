#pragma once

// The Cards page's layout arithmetic and the small tables its widgets are
// made from: how many tiles fit the gallery, the inspector leaf's margins,
// where the advanced-filter popup opens, which mode tab an ownership value
// checks, the medallion captions, the token rows and the placeholder's
// title. Integers throughout, floored.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/geometry.h"
#include "base/value.h"

namespace lorvane::collection {

inline constexpr std::int64_t GALLERY_ROWS = 2;
inline constexpr std::int64_t GALLERY_WIDE_COLUMNS = 5;
inline constexpr std::int64_t GALLERY_WIDE_WIDTH = 500;

using CellSize = geometry::BasicSize<std::int64_t>;

struct GalleryFit {
    std::int64_t columns = 0;
    std::int64_t rows = 0;
    CellSize cell;
    std::int64_t capacity = 0;
    // The page that holds the card that was first on `page` before.
    std::int64_t page = 0;
};

// `width` and `height` are the gallery viewport's usable size (already
// reduced by 2 and floored at 1); `page` and `page_size` are the current ones.
[[nodiscard]] GalleryFit gallery_fit(std::int64_t width, std::int64_t height, std::int64_t page,
                                     std::int64_t page_size);

using LeafMargins = geometry::BasicInsets<std::int64_t>;

// The inspector leaf's margins and the preview's height for a book of that height.
[[nodiscard]] LeafMargins leaf_margins(std::int64_t book_height);
[[nodiscard]] std::int64_t preview_height(std::int64_t book_height);

// The inspector leaf's left margin for a book of that width: 40, or more
// where the book's picture, stretched to the width, puts its inner gold rule
// (column 63 of the picture's 1600, in the part from 0 to 48.2 % that is
// stretched over the first 45 % of the book) so far in that the leaf's texts
// would start on it; they then start 10 pixels right of the rule.
[[nodiscard]] std::int64_t leaf_left_margin(std::int64_t book_width);

using PopupRect = geometry::BasicRect<std::int64_t>;

inline constexpr std::int64_t ADVANCED_POPUP_MAX_WIDTH = 880;
inline constexpr std::int64_t ADVANCED_POPUP_GAP = 6;

// The popup's rectangle: min(880, page width) wide, its top-right pixel 6
// below the toggle's bottom-right pixel, then moved up until its bottom fits
// the available area and kept between its left edge and its right edge less
// the popup's width. Pixels are inclusive, as the toolkit counts them.
[[nodiscard]] PopupRect advanced_popup_geometry(std::int64_t toggle_right, std::int64_t toggle_bottom,
                                                std::int64_t page_width, std::int64_t popup_height,
                                                const PopupRect& available);

// The mode tab an ownership value checks ("owned", "extras", "missing");
// empty for a value no tab stands for.
[[nodiscard]] std::string mode_for_ownership(std::string_view ownership);

// "All classes" without a key; else the key's words (underscores as
// blanks) in title case.
[[nodiscard]] std::string medallion_caption(const std::optional<std::string>& key);
// A text's words, split at underscores and blanks, each upper-cased first
// and lower-cased after.
[[nodiscard]] std::string title_case_words(std::string_view text);
// A filter key as an advanced-filter caption: "spellSchool" → "Spell School".
[[nodiscard]] std::string filter_caption(std::string_view key);

struct TokenChoice {
    Value value;  // null for the "All" token
    std::string caption;
};

struct TokenRows {
    std::vector<TokenChoice> rarity;
    std::vector<TokenChoice> mana;
};

// The rarity and mana token rows of the filter rail.
[[nodiscard]] const TokenRows& token_choices();

// The card's name, else its id (non-empty texts only).
[[nodiscard]] std::string placeholder_title(const Value& card);

}  // namespace lorvane::collection
