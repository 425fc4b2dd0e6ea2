/*
 * Rebuilds a game from a loosely typed map, sorts games into routes by game and format type, and
 * picks one side's ids for the starting class rule. The two helpers write a field only when the
 * stored value has the right type, so otherwise the defaults of DetectedMatchSnapshot stand.
 */
#include "capture/session/detected_match.h"

#include "capture/session/starting_class.h"

namespace lorvane::capture {

namespace {

void take_text(const Value& game, std::string_view name, std::string& field) {
    const Value* value = game.is_map() ? game.find(name) : nullptr;
    if (value != nullptr && value->is_string()) field = value->as_string();
}

void take_texts(const Value& game, std::string_view name, std::vector<std::string>& field) {
    const Value* value = game.is_map() ? game.find(name) : nullptr;
    if (value == nullptr || !value->is_sequence()) return;
    // Gathered aside so that a single non-text item rejects the whole list: "A", 3, "B" leaves the
    // field untouched instead of holding just "A".
    std::vector<std::string> texts;
    texts.reserve(value->size());
    for (const Value& item : value->items()) {
        if (!item.is_string()) return;
        texts.push_back(item.as_string());
    }
    field = std::move(texts);
}

}  // namespace

DetectedMatchSnapshot detected_match_from_value(const Value& game) {
    DetectedMatchSnapshot match;
    take_text(game, "key", match.key);
    take_text(game, "started_at", match.started_at);
    take_text(game, "deck", match.deck);
    take_text(game, "result", match.result);
    take_texts(game, "opponent_cards", match.opponent_cards);
    take_text(game, "opponent_name", match.opponent_name);
    take_text(game, "opponent_class", match.opponent_class);
    take_text(game, "game_type", match.game_type);
    take_text(game, "format_type", match.format_type);
    take_text(game, "deck_code", match.deck_code);
    take_texts(game, "opponent_card_ids", match.opponent_card_ids);
    take_text(game, "opponent_hero_id", match.opponent_hero_id);
    take_text(game, "played_at_utc", match.played_at_utc);
    // Without a stored text this stays "Unknown", while the other text fields stay empty.
    take_text(game, "patch", match.patch);
    take_text(game, "own_hero_id", match.own_hero_id);
    take_text(game, "own_hero_power_id", match.own_hero_power_id);
    take_text(game, "opponent_hero_power_id", match.opponent_hero_power_id);
    return match;
}

std::string_view game_route(std::string_view game_type, std::string_view format_type) noexcept {
    if (game_type == "GT_VS_FRIEND") return ROUTE_FRIENDLY;
    // Both parts must match exactly, so a ranked game in another format falls through to "ignore".
    if (game_type == "GT_RANKED" && format_type == "FT_STANDARD") return ROUTE_STANDARD;
    return ROUTE_IGNORE;
}

std::string starting_class(const DetectedMatchSnapshot& game, const Value& table, bool opponent) {
    // The hero power id goes before the hero id. Both are plain strings, so the compiler would not
    // notice a swap.
    return opponent ? starting_class(game.opponent_hero_power_id, game.opponent_hero_id, table)
                    : starting_class(game.own_hero_power_id, game.own_hero_id, table);
}

}  // namespace lorvane::capture
