/*
 * Builds the record kept for a game that could not be encoded. capture_failure_record writes the
 * entries it can take from the game and its context, nests capture_snapshot under capture_data and
 * then, for a decided game with an encoder at hand, lays partial_capture_evidence over them. The
 * deck code is copied as text and not decoded here, so a code that made the encoding fail does not
 * stop the record.
 */
#include "capture/encoding/capture_failure.h"

#include <utility>
#include <vector>

#include "capture/encoding/detected_match_encoder.h"
#include "capture/encoding/game_record_id.h"

namespace lorvane::capture {

namespace {

Value texts(const std::vector<std::string>& items) {
    Value::Items list;
    list.reserve(items.size());
    for (const std::string& item : items) list.emplace_back(item);
    return Value::list(std::move(list));
}

Value optional_int(const std::optional<std::int64_t>& number) { return number ? Value(*number) : Value(); }

// An exact match: a draw, an empty result or other casing counts as undecided and gets no partial
// evidence.
bool decided(std::string_view result) { return result == "WON" || result == "LOST"; }

}  // namespace

// The entries follow CAPTURE_FIELDS name for name and in its order, so the two have to change
// together.
Value capture_snapshot(const DetectedMatchSnapshot& game) {
    return Value::map({
        {"key", Value(game.key)},
        {"result", Value(game.result)},
        {"game_type", Value(game.game_type)},
        {"format_type", Value(game.format_type)},
        {"deck_code", Value(game.deck_code)},
        {"opponent_card_ids", texts(game.opponent_card_ids)},
        {"opponent_hero_id", Value(game.opponent_hero_id)},
        {"own_hero_id", Value(game.own_hero_id)},
        {"played_at_utc", Value(game.played_at_utc)},
        {"patch", Value(game.patch)},
        {"own_hero_power_id", Value(game.own_hero_power_id)},
        {"opponent_hero_power_id", Value(game.opponent_hero_power_id)},
    });
}

Value partial_capture_evidence(const DetectedMatchEncoder& encoder, const DetectedMatchSnapshot& game) {
    std::vector<std::string> excluded;
    // Runs before the map is built because it also fills excluded. An id the universe does not
    // know lands there instead of ending the record with an error.
    const std::vector<std::string> opponent = encoder.opponent_cards(game.opponent_card_ids, excluded);
    // The opponent ids are already canonical and capped, so they go straight to the codec. The own
    // mask is made from no cards, since the deck is not read here.
    return Value::map({
        {"own_class", Value(starting_class(game, encoder.heroes()))},
        {"opponent_class", Value(starting_class(game, encoder.heroes(), true))},
        {"own_mask", Value(encoder.codec().encode({}))},
        {"opponent_mask", Value(encoder.codec().encode_cards(opponent, encoder.index()))},
        {"mask_bits", Value(encoder.mask_bits())},
        {"card_universe_version", Value(encoder.universe_version())},
        {"mapping_sha256", Value(encoder.fingerprint())},
        {"excluded_observation_cards", texts(excluded)},
    });
}

Value capture_failure_record(const DetectedMatchSnapshot& game, const CaptureContext& context, std::string_view error,
                             const DetectedMatchEncoder* encoder, std::string_view today, const Value* heroes) {
    // Never destroyed: the capture thread may still read it while the process
    // ends through exit() (Qt calls it when the display connection breaks).
    static const Value& no_heroes = *new Value(Value::map({}));
    const Value& table = heroes != nullptr ? *heroes : no_heroes;
    // Two separate tests: a result that is neither leaves wins and losses both 0, where !won would
    // count it as a loss.
    const bool won = game.result == "WON";
    const bool lost = game.result == "LOST";
    // played_at is cut from the text without parsing: "2024-05-01T23:30:00-05:00" gives
    // "2024-05-01", the day as written and not the UTC day.
    std::vector<Value::Entry> entries{
        {"id", Value(hearthstone_record_id(game.key))},
        {"game_key", Value(game.key)},
        {"region", Value(context.region)},
        {"deck", Value("Unknown")},
        {"opponent", Value("Unknown")},
        {"wins", Value(won ? 1 : 0)},
        {"losses", Value(lost ? 1 : 0)},
        {"played_at", Value(game.played_at_utc.empty() ? std::string(today) : game.played_at_utc.substr(0, 10))},
        {"played_at_utc", Value(game.played_at_utc)},
        {"patch", Value(game.patch)},
        {"format", Value(game.format_type == "FT_STANDARD" ? "Standard" : "Unknown")},
        {"rank", Value(context.rank)},
        {"legend_rank", optional_int(context.legend_rank)},
        {"rank_level", optional_int(context.rank_level)},
        {"source", Value(SOURCE_CAPTURE_ERROR)},
        {"result", Value(game.result)},
        {"incomplete", Value(true)},
        {"capture_error", Value(error)},
        {"capture_data", capture_snapshot(game)},
        {"own_class", Value(starting_class(game, table))},
        {"opponent_class", Value(starting_class(game, table, true))},
    };
    if (encoder != nullptr && decided(game.result)) {
        // Keys already present keep their place (Value::map keeps a repeated
        // key's first position and takes the later value).
        const Value evidence = partial_capture_evidence(*encoder, game);
        // own_class and opponent_class are the keys already present, so the classes found with the
        // encoder's hero table replace those found with table; the other entries are appended.
        for (const auto& [key, value] : evidence.as_map()) {
            entries.emplace_back(key, value);
        }
    }
    return Value::map(std::move(entries));
}

}  // namespace lorvane::capture
