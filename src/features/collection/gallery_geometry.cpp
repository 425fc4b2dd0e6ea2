/*
 * Computes the Cards page's layout numbers and supplies the captions and token values for its
 * controls. The functions keep no state apart from the token table, which is built once and then
 * shared. Sizes are clamped before they are used as divisors or margins, so tiny or zero inputs
 * still give usable results. Captions fall back step by step, from a known display name to the
 * reshaped key.
 */
#include "features/collection/gallery_geometry.h"
#include "cards/classes/class_presentation.h"

#include <algorithm>
#include <cctype>

namespace lorvane::collection {

GalleryFit gallery_fit(std::int64_t width, std::int64_t height, std::int64_t page, std::int64_t page_size) {
    GalleryFit fit;
    width = std::max<std::int64_t>(1, width);
    height = std::max<std::int64_t>(1, height);
    // Widths under 500 give 2 to 4 columns, one per full 100 pixels: 480 gives 4. Never fewer than
    // 2, so the divisions by columns and capacity below cannot be by zero.
    fit.columns = width >= GALLERY_WIDE_WIDTH ? GALLERY_WIDE_COLUMNS : std::max<std::int64_t>(2, width / 100);
    fit.rows = GALLERY_ROWS;
    fit.cell = {width / fit.columns, height / fit.rows};
    fit.capacity = fit.columns * fit.rows;
    fit.page = page;
    // Keeps the first visible card in view when the capacity changes. Page 1 of 40 cards starts at
    // card 40, which is on page 4 once 10 cards fit.
    if (fit.capacity != page_size) {
        const std::int64_t first = page * std::max<std::int64_t>(0, page_size);
        fit.page = first / fit.capacity;
    }
    return fit;
}

// The height-dependent margins are 10.5 % and 23 % of the book: a height of 800 gives 84 and 184.
// Multiplying before dividing keeps the integer result exact to the pixel.
LeafMargins leaf_margins(std::int64_t book_height) {
    return {40, std::max<std::int64_t>(42, book_height * 105 / 1000), 26,
            std::max<std::int64_t>(40, book_height * 23 / 100)};
}

std::int64_t leaf_left_margin(std::int64_t book_width) {
    // rule = 63 * (0.45 * width) / (0.482 * 1600), rounded up.
    const std::int64_t rule = (63 * 450 * std::max<std::int64_t>(0, book_width) + 482 * 1600 - 1) / (482 * 1600);
    return std::max<std::int64_t>(40, rule + 10);
}

// About half the book, held between 150 and 410: a height of 800 gives 408.
std::int64_t preview_height(std::int64_t book_height) {
    return std::max<std::int64_t>(150, std::min<std::int64_t>(410, book_height * 51 / 100));
}

PopupRect advanced_popup_geometry(std::int64_t toggle_right, std::int64_t toggle_bottom, std::int64_t page_width,
                                  std::int64_t popup_height, const PopupRect& available) {
    PopupRect rect;
    rect.width = std::min(ADVANCED_POPUP_MAX_WIDTH, page_width);
    rect.height = popup_height;
    // The 1 is there because right edges are inclusive: a toggle ending at 999 and a width of 880
    // give x 120, covering 120 to 999.
    rect.x = toggle_right - rect.width + 1;
    rect.y = toggle_bottom + ADVANCED_POPUP_GAP;
    const std::int64_t bottom_limit = available.y + available.height;
    if (rect.y + rect.height > bottom_limit) rect.y = bottom_limit - rect.height;
    const std::int64_t right_limit = available.x + available.width - rect.width;
    // The left edge is applied last, so it wins when the popup is wider than the area.
    rect.x = std::max(available.x, std::min(rect.x, right_limit));
    return rect;
}

// Several ownership values share the "owned" tab, so the tab cannot be turned back into the exact
// value.
std::string mode_for_ownership(std::string_view ownership) {
    if (ownership == "all" || ownership == "golden" || ownership == "premium" || ownership == "owned") return "owned";
    if (ownership == "extras") return "extras";
    if (ownership == "missing") return "missing";
    return {};
}

// Each separator yields its own blank, so doubled ones stay doubled.
std::string title_case_words(std::string_view text) {
    std::string out;
    bool start = true;
    for (const char raw : text) {
        const char c = raw == '_' ? ' ' : raw;
        if (c == ' ') {
            out.push_back(' ');
            start = true;
            continue;
        }
        // The character functions need a non-negative value, and char may be signed.
        const auto byte = static_cast<unsigned char>(c);
        out.push_back(static_cast<char>(start ? std::toupper(byte) : std::tolower(byte)));
        start = false;
    }
    return out;
}

std::string medallion_caption(const std::optional<std::string>& key) {
    if (!key) return "All classes";
    if (const auto shown = cards::class_display_name(*key)) return std::string(*shown);
    return title_case_words(*key);
}

// Every later capital starts a new word, so "cardID" would become "Card I D".
std::string filter_caption(std::string_view key) {
    std::string out;
    for (std::size_t i = 0; i < key.size(); ++i) {
        const auto byte = static_cast<unsigned char>(key[i]);
        if (i == 0) {
            out.push_back(static_cast<char>(std::toupper(byte)));
        } else if (std::isupper(byte) != 0) {
            out.push_back(' ');
            out.push_back(key[i]);
        } else {
            out.push_back(key[i]);
        }
    }
    return out;
}

const TokenRows& token_choices() {
    static const TokenRows rows = [] {
        TokenRows made;
        // Three rarities share one caption, so only the value tells them apart.
        made.rarity = {{Value(), "All"},
                       {Value("FREE"), "F"},
                       {Value("COMMON"), "\u25c7"},
                       {Value("RARE"), "\u25c6"},
                       {Value("EPIC"), "\u25c6"},
                       {Value("LEGENDARY"), "\u25c6"}};
        made.mana.push_back({Value(), "All"});
        for (std::int64_t cost = 0; cost <= 6; ++cost) made.mana.push_back({Value(cost), std::to_string(cost)});
        // This value is a text while 0 to 6 are integers, so readers of the mana row must handle
        // both.
        made.mana.push_back({Value("7+"), "7+"});
        return made;
    }();
    return rows;
}

// An empty or non-string name falls through to the id; a value that is no map gives an empty
// title.
std::string placeholder_title(const Value& card) {
    if (card.is_map()) {
        for (const char* field : {"name", "id"}) {
            const Value* found = card.find(field);
            if (found != nullptr && found->is_string() && !found->as_string().empty()) return found->as_string();
        }
    }
    return {};
}

}  // namespace lorvane::collection
