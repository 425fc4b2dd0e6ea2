/*
 * Turns ownership counts and card metadata into the short texts and colours of a card tile.
 * tile_ownership, tile_name and tile_rarity read loosely typed values and replace missing or
 * wrongly typed fields with defaults, so the text functions can work on plain numbers and strings.
 * A name is first split by tile_name_words and then laid out by wrap_tile_name, which leaves
 * measuring to its caller.
 */
#include "features/collection/tile_texts.h"

#include <algorithm>

#include "base/text.h"
#include "cards/collection/card_sets.h"

namespace lorvane::collection {
namespace {

std::string tile_texts_count(std::string_view prefix, std::int64_t count) {
    std::string text(prefix);
    text.append(std::to_string(count));
    return text;
}

std::int64_t tile_texts_count_of(const Value* value) {
    if (value == nullptr || !value->is_int()) return 0;
    return std::max<std::int64_t>(0, value->as_int());
}

}  // namespace

RarityColors rarity_colors(std::string_view rarity) {
    const std::string upper = ascii_upper(rarity);
    for (const auto& [key, colors] : RARITY_THEME) {
        if (key == upper) return colors;
    }
    // The fallback goes by position, so COMMON must stay the first entry of the theme.
    return RARITY_THEME[0].second;
}

std::string seal_text(bool known, std::int64_t owned) {
    if (known) return owned > 0 ? tile_texts_count("\u00d7", owned) : std::string("\u2014");
    return owned > 0 ? tile_texts_count("\u2265", owned) : std::string("?");
}

std::string badge_text(bool known, std::int64_t owned) {
    return tile_texts_count(known ? "\u00d7" : "\u2265", owned);
}

std::string pill_text(bool known) { return known ? "NOT OWNED" : "UNRESOLVED"; }

std::string ownership_line(bool known, std::int64_t owned, std::int64_t extras) {
    if (known) {
        if (owned <= 0) return "Not owned";
        std::string line = tile_texts_count("Owned ", owned);
        // A known count of 3 with 1 extra gives "Owned 3  ·  Extra 1". The unresolved forms below
        // leave the extras out.
        line.append("  \u00b7  Extra ");
        line.append(std::to_string(extras));
        return line;
    }
    if (owned <= 0) return "Ownership unresolved";
    std::string line = tile_texts_count("Owned \u2265", owned);
    line.append(" \u00b7 Partial data");
    return line;
}

TileOwnership tile_ownership(const Value& state) {
    TileOwnership ownership;
    if (!state.is_map()) return ownership;
    ownership.owned = tile_texts_count_of(state.find("owned"));
    const Value* known = state.find("ownership_known");
    if (known != nullptr && known->is_bool()) ownership.known = known->as_bool();
    ownership.extras = tile_texts_count_of(state.find("extra_copies"));
    return ownership;
}

std::string tile_name(const Value& metadata) {
    const Value* value = metadata.is_map() ? metadata.find("name") : nullptr;
    if (value != nullptr && value->is_string() && !value->as_string().empty()) {
        return cards::card_name_shown(value->as_string());
    }
    return "Unknown card";
}

std::string tile_rarity(const Value& metadata) {
    const Value* value = metadata.is_map() ? metadata.find("rarity") : nullptr;
    if (value == nullptr || !value->is_string() || value->as_string().empty()) return "COMMON";
    return ascii_upper(value->as_string());
}

std::vector<std::string> tile_name_words(std::string_view name) {
    std::vector<std::string> words;
    std::size_t start = 0;
    // Running up to and including size() lets a trailing blank end cleanly: the search finds
    // nothing, the piece is empty and the loop breaks.
    while (start <= name.size()) {
        const std::size_t blank = name.find(' ', start);
        const std::size_t end = blank == std::string_view::npos ? name.size() : blank;
        // Two blanks in a row give a piece with end equal to start, which is skipped.
        if (end > start) words.emplace_back(name.substr(start, end - start));
        if (blank == std::string_view::npos) break;
        start = blank + 1;
    }
    return words;
}

std::vector<std::string> wrap_tile_name(const std::vector<std::string>& words,
                                        const std::function<bool(std::string_view)>& fits) {
    // Starting with one empty line keeps lines.back() valid. The first word fills it without a
    // test, even if it is too wide. If 8 characters fit, "Ace", "of", "Spades", "Two" become "Ace
    // of" and "Spades Two", the second line being unmeasured.
    std::vector<std::string> lines{std::string()};
    for (const std::string& word : words) {
        std::string& current = lines.back();
        if (current.empty()) {
            current = word;
            continue;
        }
        if (lines.size() == 1) {
            std::string joined = current;
            joined.append(" ").append(word);
            if (fits(joined)) {
                current = std::move(joined);
            } else {
                // push_back may move the strings and leave current dangling, so current must not
                // be used after it.
                lines.push_back(word);
            }
            continue;
        }
        current.append(" ").append(word);
    }
    // Without words the result is an empty list, not one empty line.
    if (lines.size() == 1 && lines.front().empty()) return {};
    return lines;
}

}  // namespace lorvane::collection
