// The capture-error record: its entries, the capture data and the partial
// evidence a universe still allows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/encoding/capture_encoder.h"
#include "capture/encoding/capture_failure.h"
#include "capture/encoding/encoding_test_support.h"
#include "capture/encoding/game_record_id.h"
#include "capture/encoding/hero_classes.h"
#include "cards/real_card_data.h"

namespace lorvane::capture {
namespace {

using cards::test_support::real_card_positions;
using cards::test_support::real_registry;
using test_support::good_game;

// Lists the keys in the map's own order. Map equality ignores order, so tests that care about it
// compare these lists.
std::vector<std::string> keys_of(const Value& map) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : map.as_map()) keys.push_back(key);
    return keys;
}

// The entries of a record without masks, in their expected order. The two class entries are
// present even when no hero table is passed, as the draw at the end of the partial evidence test
// shows.
const std::vector<std::string> BASE_KEYS{
    "id",     "game_key", "region",    "deck",       "opponent", "wins",          "losses",
    "played_at", "played_at_utc", "patch", "format", "rank",     "legend_rank",   "rank_level",
    "source", "result",   "incomplete", "capture_error", "capture_data", "own_class", "opponent_class"};

// The capture data must survive a round trip: a snapshot becomes a value, and
// detected_match_from_value makes a snapshot of it again with the same fields.
TEST(CaptureFailure, CaptureDataHoldsTheFieldsOfReEncoding) {
    const DetectedMatchSnapshot game = good_game();
    const Value data = capture_snapshot(game);
    EXPECT_EQ(keys_of(data), std::vector<std::string>(CAPTURE_FIELDS.begin(), CAPTURE_FIELDS.end()));
    EXPECT_EQ(data["opponent_card_ids"].size(), game.opponent_card_ids.size());
    // Read back, the game has every field a re-encoding needs.
    const DetectedMatchSnapshot back = detected_match_from_value(data);
    EXPECT_EQ(back.key, game.key);
    EXPECT_EQ(back.deck_code, game.deck_code);
    EXPECT_EQ(back.opponent_card_ids, game.opponent_card_ids);
    EXPECT_EQ(back.own_hero_power_id, game.own_hero_power_id);
    EXPECT_EQ(back.played_at_utc, game.played_at_utc);

    DetectedMatchSnapshot empty;
    // Cleared by hand so that the patch checked below is an empty text whatever a new snapshot
    // starts with.
    empty.patch.clear();
    const Value blank = capture_snapshot(empty);
    // Empty fields stay in the data as empty text or an empty list. They are neither dropped nor
    // turned into null.
    EXPECT_EQ(blank["deck_code"], Value(""));
    EXPECT_EQ(blank["patch"], Value(""));
    EXPECT_EQ(blank["opponent_card_ids"], Value::list({}));
}

TEST(CaptureFailure, RecordWithoutEncoder) {
    DetectedMatchSnapshot game = good_game();
    game.result = "TIED";
    game.format_type = "FT_WILD";
    // The order is rank, Legend position, rank level and region. Here the Legend position is
    // missing and the level is 4.
    const CaptureContext context{"Diamond", std::nullopt, 4, "EU"};
    // The null pointer means no encoder, so no masks can be made. The date passed is 2025-03-01
    // while the record below has 2025-03-02, which shows that the game's own time comes first when
    // there is one.
    const Value record =
        capture_failure_record(game, context, "Draws cannot use the win/loss packet", nullptr, "2025-03-01",
                               &hero_classes());
    EXPECT_EQ(keys_of(record), BASE_KEYS);
    // Equality of maps ignores order, which is why the keys were compared separately above. A tied
    // game counts as neither win nor loss, and the Wild format is written as Unknown.
    EXPECT_EQ(record, Value::map({
                          {"id", Value(hearthstone_record_id(game.key))},
                          {"game_key", Value(game.key)},
                          {"region", Value("EU")},
                          {"deck", Value("Unknown")},
                          {"opponent", Value("Unknown")},
                          {"wins", Value(0)},
                          {"losses", Value(0)},
                          {"played_at", Value("2025-03-02")},
                          {"played_at_utc", Value(game.played_at_utc)},
                          {"patch", Value("35.2.0.0")},
                          {"format", Value("Unknown")},
                          {"rank", Value("Diamond")},
                          {"legend_rank", Value()},
                          {"rank_level", Value(4)},
                          {"source", Value("capture-error")},
                          {"result", Value("TIED")},
                          {"incomplete", Value(true)},
                          {"capture_error", Value("Draws cannot use the win/loss packet")},
                          {"capture_data", capture_snapshot(game)},
                          {"own_class", Value("WARRIOR")},
                          {"opponent_class", Value("MAGE")},
                      }));

    // Without a time the date is today's; the wins follow the result.
    game.played_at_utc.clear();
    game.result = "WON";
    game.format_type = "FT_STANDARD";
    // A default context supplies the Unknown rank and the UNKNOWN region, and the date argument
    // now fills played_at.
    const Value dated = capture_failure_record(game, CaptureContext{}, "x", nullptr, "2026-12-17");
    EXPECT_EQ(dated["played_at"], Value("2026-12-17"));
    EXPECT_EQ(dated["format"], Value("Standard"));
    EXPECT_EQ(dated["wins"], Value(1));
    EXPECT_EQ(dated["losses"], Value(0));
    EXPECT_EQ(dated["rank"], Value("Unknown"));
    EXPECT_EQ(dated["region"], Value("UNKNOWN"));
    game.result = "LOST";
    EXPECT_EQ(capture_failure_record(game, CaptureContext{}, "x", nullptr, "2026-12-17")["losses"], Value(1));
}

TEST(CaptureFailure, PartialEvidenceOfAWonOrLostGame) {
    const auto encoder = CaptureEncoder::from_registry(real_registry());
    DetectedMatchSnapshot game = good_game();
    // Without a deck code the own cards are unknown, yet the cards seen from the opponent can
    // still be kept as evidence.
    game.deck_code.clear();
    const Value record = capture_failure_record(game, CaptureContext{}, "No queue deck code was observed for this match",
                                                encoder.get(), "2025-03-01", &hero_classes());
    // Masks add their entries after the base ones, so the base order has to stay unchanged.
    std::vector<std::string> keys = BASE_KEYS;
    for (const char* key : {"own_mask", "opponent_mask", "mask_bits", "card_universe_version", "mapping_sha256",
                            "excluded_observation_cards"}) {
        keys.emplace_back(key);
    }
    EXPECT_EQ(keys_of(record), keys);
    // Two is the most copies a mask can hold for one card, so the expected list has no more than
    // two of CORE_CS2_029.
    const std::vector<std::string> opponent{"CORE_CS2_029", "CORE_CS2_029", "EX1_116"};
    // A mask is text with two digits for each byte, so an empty one for three bytes would be six
    // zeros. The missing deck gives such an empty mask instead of leaving the entry out.
    EXPECT_EQ(record["own_mask"], Value(std::string(2 * static_cast<std::size_t>(encoder->codec().width_bytes()), '0')));
    EXPECT_EQ(record["opponent_mask"], Value(encoder->codec().encode_cards(opponent, real_card_positions())));
    EXPECT_EQ(record["mask_bits"], Value(cards::test_support::REAL_MASK_BITS));
    EXPECT_EQ(record["card_universe_version"], Value(cards::test_support::REAL_UNIVERSE_ID));
    EXPECT_EQ(record["mapping_sha256"], real_registry()["mapping_sha256"]);
    // A card outside the universe has no place in the mask. It is listed here by name and does not
    // make the record fail.
    EXPECT_EQ(record["excluded_observation_cards"], Value::list({Value("JAIL_430")}));
    EXPECT_EQ(record["own_class"], Value("WARRIOR"));
    EXPECT_EQ(record["opponent_class"], Value("MAGE"));
    // The helper that collects the evidence, called directly, has to give the same mask that the
    // record carries.
    EXPECT_EQ(partial_capture_evidence(*encoder, game)["opponent_mask"], record["opponent_mask"]);

    // A draw keeps no masks even with an encoder.
    game.result = "TIED";
    // This is the same encoder that produced masks above, so only the result of the game can be
    // what leaves them out.
    EXPECT_EQ(keys_of(capture_failure_record(game, CaptureContext{}, "x", encoder.get(), "2025-03-01")), BASE_KEYS);
}

TEST(CaptureFailure, ContextDefaultsAndFieldNames) {
    const CaptureContext context;
    EXPECT_EQ(context.rank, "Unknown");
    EXPECT_EQ(context.region, "UNKNOWN");
    EXPECT_FALSE(context.legend_rank.has_value());
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(context, (CaptureContext{"Unknown", std::nullopt, std::nullopt, "UNKNOWN"}));
    EXPECT_NE(context, (CaptureContext{"Legend", 512, std::nullopt, "EU"}));
    EXPECT_EQ(CAPTURE_FIELDS.size(), 12u);
    EXPECT_EQ(SOURCE_CAPTURE_ERROR, "capture-error");
}

}  // namespace
}  // namespace lorvane::capture
