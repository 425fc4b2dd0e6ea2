/*
 * Finds the class a side started with by trying its hero power id and then its hero id. Each id
 * goes through class_of, which asks the table first and falls back to the family number inside the
 * id; the first id that yields a class ends the search. The overload over a game map only picks
 * the two fields of the wanted side, so both entry points share one order.
 */
#include "capture/session/starting_class.h"

#include <algorithm>

#include "capture/logs/log_text.h"
#include "contract/timeline.h"

namespace lorvane::capture {

namespace {

constexpr std::string_view HERO_PREFIX = "HERO_";

std::string_view game_text_field(const Value& game, std::string_view key) noexcept {
    const Value& field = game[key];
    return field.is_string() ? std::string_view(field.as_string()) : std::string_view();
}

std::optional<std::string_view> class_of(std::string_view card_id, const Value& table) noexcept {
    if (card_id.empty()) return std::nullopt;
    if (const Value* entry = table.find(card_id); entry != nullptr && entry->is_string()) {
        const std::string_view key = entry->as_string();
        if (std::find(contract::CLASS_NAMES.begin(), contract::CLASS_NAMES.end(), key) != contract::CLASS_NAMES.end()) {
            return key;
        }
    }
    // An id with no entry, a non-text entry or an unknown class key ends up here, so a bad table
    // value does not hide the family number.
    return hero_family_class(card_id);
}

}  // namespace

std::optional<std::string_view> hero_family_class(std::string_view card_id) noexcept {
    // The two extra characters make rest[0] and rest[1] valid to read below.
    if (!card_id.starts_with(HERO_PREFIX) || card_id.size() < HERO_PREFIX.size() + 2) return std::nullopt;
    const std::string_view rest = card_id.substr(HERO_PREFIX.size());
    if (!log_text::is_digit(static_cast<unsigned char>(rest[0])) || !log_text::is_digit(static_cast<unsigned char>(rest[1]))) {
        return std::nullopt;
    }
    // "HERO_10bp" gives 1 * 10 + 0 = 10, so index 9, DEMONHUNTER; "HERO_123" gives 12 and is
    // refused as out of range.
    const int family = (rest[0] - '0') * 10 + (rest[1] - '0');
    if (family < 1 || family > static_cast<int>(HERO_FAMILY_CLASSES.size())) return std::nullopt;
    for (const char c : rest.substr(2)) {
        if (!log_text::is_word(static_cast<unsigned char>(c))) return std::nullopt;
    }
    return HERO_FAMILY_CLASSES[static_cast<std::size_t>(family - 1)];
}

std::string starting_class(std::string_view hero_power_id, std::string_view hero_id, const Value& table) {
    for (const std::string_view id : {hero_power_id, hero_id}) {
        if (const auto key = class_of(id, table)) return std::string(*key);
    }
    return std::string(UNKNOWN_CLASS);
}

std::string starting_class(const Value& game, const Value& table, bool opponent) {
    if (opponent) {
        return starting_class(game_text_field(game, "opponent_hero_power_id"), game_text_field(game, "opponent_hero_id"), table);
    }
    return starting_class(game_text_field(game, "own_hero_power_id"), game_text_field(game, "own_hero_id"), table);
}

}  // namespace lorvane::capture
