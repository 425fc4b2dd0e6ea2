/*
 * Encodes a finished game into a record whose card data is copy masks over one card universe.
 * record() checks the game, has deckstring() turn the deck code into cards and opponent_cards()
 * filter the observed ids, and encodes both lists with the same codec and positions, so one stored
 * fingerprint covers both masks. A failed check throws before the map is built, so no partial
 * record comes out.
 */
#include "capture/encoding/detected_match_encoder.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <utility>

#include "base/error.h"
#include "base/iso_time.h"
#include "capture/encoding/game_record_id.h"
#include "capture/logs/session_locator.h"
#include "cards/decks/deck_size_rules.h"
#include "cards/masks/masks.h"

namespace lorvane::capture {

namespace {

// "YYYY-MM-DD" of the UTC day of an instant.
std::string utc_date(UtcTime instant) {
    // floor goes to the earlier day, so an instant before 1970 also gets its own day: one hour
    // before the epoch is 1969-12-31, where a truncating cast would give 1970-01-01.
    const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(instant)};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()),
                  static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
    return text;
}

Value encoder_texts(const std::vector<std::string>& items) {
    Value::Items list;
    list.reserve(items.size());
    for (const std::string& item : items) list.emplace_back(item);
    return Value::list(std::move(list));
}

Value optional_text(const std::optional<std::string>& text) { return text ? Value(*text) : Value(); }

}  // namespace

std::string dbf_not_in_universe(std::int64_t dbf_id) {
    return std::string(CARD_DBF_ID) + std::to_string(dbf_id) + std::string(NOT_IN_ACTIVE_UNIVERSE);
}

// identities_ is declared before codec_, so it is already set when codec_ takes its width from it;
// the parameter has been moved from by then. Keep that order of the members.
DetectedMatchEncoder::DetectedMatchEncoder(std::shared_ptr<const cards::CardIdentityIndex> identities,
                                           cards::DeckClassResolver deck_class, Value heroes,
                                           std::optional<std::string> patch_id)
    : identities_(std::move(identities)),
      deck_class_(std::move(deck_class)),
      heroes_(std::move(heroes)),
      patch_id_(std::move(patch_id)),
      codec_(identities_ ? identities_->mask_bits() : 0) {}

std::string DetectedMatchEncoder::canonical(std::string_view reference) const {
    return identities_->canonical(reference);
}

cards::DecodedDeck DetectedMatchEncoder::deckstring(std::string_view code) const {
    // Resolves a dbf id for the deck decoder, trying the dbf map first and canonical second. A
    // ValueError from canonical is replaced so that the message names the id, as in "Card dbfId
    // 123 is not in active card universe"; other exceptions pass.
    const cards::CanonicalDbfId by_dbf = [this](std::int64_t dbf_id) {
        const std::string text = std::to_string(dbf_id);
        if (const auto found = dbf().find(text); found != dbf().end()) return found->second;
        try {
            return identities_->canonical(text);
        } catch (const ValueError&) {
            throw ValueError(dbf_not_in_universe(dbf_id));
        }
    };
    return cards::decode_deck_code(code, by_dbf, deck_class_);
}

// One unknown id makes the whole call fail, unlike opponent_cards(), which sets such an id aside.
std::string DetectedMatchEncoder::mask(std::span<const std::string> card_ids) const {
    std::vector<std::string> canonical_ids;
    canonical_ids.reserve(card_ids.size());
    for (const std::string& card_id : card_ids) canonical_ids.push_back(canonical(card_id));
    return codec_.encode_cards(canonical_ids, position_of());
}

std::string DetectedMatchEncoder::canonical_mask(std::span<const std::string> canonical_ids) const {
    return codec_.encode_cards(canonical_ids, position_of());
}

std::vector<std::string> DetectedMatchEncoder::opponent_cards(std::span<const std::string> card_ids,
                                                              std::vector<std::string>& excluded) const {
    // Counted by canonical id, so an alias and its card share one count. For A, A, X, A with X
    // unknown, kept is A, A and excluded is X: the third A is dropped without being reported.
    std::map<std::string, int, std::less<>> copies;
    std::vector<std::string> kept;
    for (const std::string& card_id : card_ids) {
        std::string resolved;
        try {
            resolved = canonical(card_id);
        } catch (const ValueError&) {
            excluded.push_back(card_id);
            continue;
        }
        int& count = copies[resolved];
        if (count >= MAX_MASK_COPIES) continue;
        ++count;
        kept.push_back(std::move(resolved));
    }
    return kept;
}

Value DetectedMatchEncoder::record(const DetectedMatchSnapshot& game, std::string_view rank,
                                   std::optional<std::int64_t> legend_rank) const {
    if (game.result != "WON" && game.result != "LOST") throw ValueError(std::string(DRAWS_CANNOT_USE_PACKET));
    if (game_route(game.game_type, game.format_type) != ROUTE_STANDARD) {
        throw ValueError(std::string(RANKED_STANDARD_ONLY));
    }
    if (game.deck_code.empty()) throw ValueError(std::string(NO_QUEUE_DECK_CODE));
    const cards::DecodedDeck deck = deckstring(game.deck_code);
    if (deck.mode != cards::MODE_STANDARD) throw ValueError(std::string(EXPECTED_STANDARD_QUEUE_DECK));
    const std::int64_t deck_copies = cards::validate_card_list(deck.cards);
    // Stays empty when the deck's copy count is none of the special sizes. If two rules had the
    // same size, the later one would win.
    std::string rule_card;
    for (const auto& rule : cards::SPECIAL_DECK_SIZES) {
        if (rule.size == deck_copies) rule_card = std::string(rule.card_id);
    }
    // A patch equal to UNKNOWN_PATCH counts as missing, just as an empty one does. The time is
    // only tested for presence here; its form is checked after the masks.
    if (game.played_at_utc.empty() || game.patch.empty() || game.patch == UNKNOWN_PATCH) {
        throw ValueError(std::string(MISSING_TIMESTAMP_OR_PATCH));
    }
    const std::string own_mask = codec_.encode_cards(deck.cards, position_of());
    std::vector<std::string> excluded;
    const std::vector<std::string> opponent = opponent_cards(game.opponent_card_ids, excluded);
    const std::string opponent_mask = codec_.encode_cards(opponent, position_of());
    // The packet itself is thrown away. The call is made for its errors, so that masks the packet
    // rules refuse do not become a record.
    static_cast<void>(cards::encode_packet(own_mask, opponent_mask, game.result, Value(mask_bits())));
    const IsoTime played = parse_iso_time(game.played_at_utc);
    if (!played.aware()) throw ValueError(std::string(MATCH_TIMESTAMP_NEEDS_ZONE));

    // Draws were refused at the top, so not won means lost in the entries below.
    const bool won = game.result == "WON";
    // played_at is the UTC day: "2024-05-01T23:30:00-05:00" is 04:30 UTC on the next day and gives
    // "2024-05-02", while played_at_utc keeps the game's own text. legend_rank is null unless rank
    // is exactly "Legend", even if a number was passed.
    return Value::map({
        {"id", Value(hearthstone_record_id(game.key))},
        {"game_key", Value(game.key)},
        {"deck", Value("Unknown")},
        {"opponent", Value("Unknown")},
        {"source", Value(SOURCE_MASK_V2)},
        {"incomplete", Value(true)},
        {"result", Value(game.result)},
        {"wins", Value(won ? 1 : 0)},
        {"losses", Value(won ? 0 : 1)},
        {"own_mask", Value(own_mask)},
        {"opponent_mask", Value(opponent_mask)},
        {"own_class", Value(deck.deck_class)},
        {"opponent_class", Value(starting_class(game, heroes_, true))},
        {"own_hero_id", Value(game.own_hero_id)},
        {"opponent_hero_id", Value(game.opponent_hero_id)},
        {"own_hero_power_id", Value(game.own_hero_power_id)},
        {"opponent_hero_power_id", Value(game.opponent_hero_power_id)},
        {"mask_index", Value(fingerprint())},
        {"mapping_sha256", Value(fingerprint())},
        {"mask_bits", Value(mask_bits())},
        {"card_universe_version", Value(universe_version())},
        {"server_patch_id", optional_text(patch_id_)},
        {"rank", Value(rank)},
        {"legend_rank", rank == "Legend" && legend_rank ? Value(*legend_rank) : Value()},
        {"patch", Value(game.patch)},
        {"format", Value(cards::MODE_STANDARD)},
        {"played_at", Value(utc_date(played.instant()))},
        {"played_at_utc", Value(game.played_at_utc)},
        {"classification_status", Value("queued")},
        {"excluded_observation_cards", encoder_texts(excluded)},
        {"player_deck_copies", Value(deck_copies)},
        {"deck_size_rule_card_id", Value(rule_card)},
    });
}

}  // namespace lorvane::capture
