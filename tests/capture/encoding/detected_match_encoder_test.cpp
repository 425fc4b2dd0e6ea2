// The match encoder over the real card universe of build 240397: the order
// of its checks, the record it builds and the special deck sizes.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/error.h"
#include "capture/encoding/capture_encoder.h"
#include "capture/encoding/detected_match_encoder.h"
#include "capture/encoding/encoding_test_support.h"
#include "capture/encoding/hero_classes.h"
#include "capture/encoding/universe_index_ahead.h"
#include "cards/decks/deck_codes.h"
#include "cards/decks/deck_size_rules.h"
#include "cards/masks/copy_mask.h"
#include "cards/real_card_data.h"
#include "cards/universe/universe_validation.h"
#include "capture/encoding/game_record_id.h"
#include "support/expect_error.h"

namespace lorvane::capture {
namespace {

using cards::test_support::real_card_positions;
using cards::test_support::real_cards;
using cards::test_support::real_registry;
using test_support::good_game;

// Built on first use and shared by the tests after that, so the whole universe is indexed once
// here. The encoder is const, and the returned reference stays valid because the pointer is
// static.
const std::shared_ptr<const DetectedMatchEncoder>& real_encoder() {
    static const auto encoder = CaptureEncoder::make({}, real_registry()["universe"], "35.2");
    return encoder;
}

// Searches the card list from the start on each call. An unknown id throws, so a wrong id in a
// test stops it there instead of passing a made-up number on.
std::int64_t real_dbf(const std::string& card_id) {
    for (const Value& row : real_cards().items()) {
        if (row["id"].as_string() == card_id) return row["dbfId"].as_int();
    }
    throw std::runtime_error("no card " + card_id);
}

// The dragon warrior list less one copy of END_033: 29 cards.
std::string short_dragon_code() {
    const cards::DeckCodeContents contents = cards::read_deck_code(test_support::dragon_warrior_code());
    std::vector<std::pair<std::int64_t, int>> cards;
    for (const cards::DeckCodeEntry& entry : contents.entries) {
        const bool slitherdrake = entry.dbf_id == real_dbf("END_033");
        // Only the entry for END_033 loses a copy, so a list of 30 becomes 29 while hero and
        // format stay valid. That leaves the deck size as the one thing to refuse.
        cards.emplace_back(entry.dbf_id, static_cast<int>(slitherdrake ? entry.copies - 1 : entry.copies));
    }
    return test_support::write_deck_code(cards::STANDARD_FORMAT_ID, contents.hero_dbf, cards);
}

// One way to spoil a good game, with the error expected for it. The change is a function, so that
// each case can start from a fresh snapshot.
struct FailingGame {
    const char* name;
    std::function<void(DetectedMatchSnapshot&)> change;
    std::string error;
};

TEST(DetectedMatchEncoder, FirstFailingCheckWins) {
    // Each case but the last changes one field, or one deck code, of a game that would otherwise
    // pass, so the error text tells which check stopped it. The last one breaks two rules and
    // shows that the result is checked before the deck code. An unknown patch and a missing time
    // share one text.
    const std::vector<FailingGame> cases{
        {"tied", [](auto& g) { g.result = "TIED"; }, std::string(DRAWS_CANNOT_USE_PACKET)},
        {"ranked wild", [](auto& g) { g.format_type = "FT_WILD"; }, std::string(RANKED_STANDARD_ONLY)},
        {"casual standard", [](auto& g) { g.game_type = "GT_CASUAL"; }, std::string(RANKED_STANDARD_ONLY)},
        {"no deck code", [](auto& g) { g.deck_code.clear(); }, std::string(NO_QUEUE_DECK_CODE)},
        {"card outside the universe", [](auto& g) { g.deck_code = test_support::rogue_code(); },
         dbf_not_in_universe(119815)},
        {"wild code", [](auto& g) { g.deck_code = test_support::wild_paladin_code(); },
         std::string(EXPECTED_STANDARD_QUEUE_DECK)},
        {"29 cards", [](auto& g) { g.deck_code = short_dragon_code(); }, std::string(cards::INVALID_PLAYER_DECK_SIZE)},
        {"unknown patch", [](auto& g) { g.patch = "Unknown"; }, std::string(MISSING_TIMESTAMP_OR_PATCH)},
        {"no time", [](auto& g) { g.played_at_utc.clear(); }, std::string(MISSING_TIMESTAMP_OR_PATCH)},
        {"naive time", [](auto& g) { g.played_at_utc = "2025-03-02T01:30:00"; },
         std::string(MATCH_TIMESTAMP_NEEDS_ZONE)},
        // A draw fails first even without a deck code.
        {"tied without code", [](auto& g) { g.result = "TIED"; g.deck_code.clear(); },
         std::string(DRAWS_CANNOT_USE_PACKET)},
    };
    for (const FailingGame& c : cases) {
        SCOPED_TRACE(c.name);
        // A new snapshot for each case, so that changes do not add up from one to the next.
        DetectedMatchSnapshot game = good_game();
        c.change(game);
        lorvane::test::expect_error<ValueError>([&] { static_cast<void>(real_encoder()->record(game)); }, c.error);
    }
}

// The literals are written out because other tests compare against the constants themselves and
// would still pass if a text changed.
TEST(DetectedMatchEncoder, FixedTexts) {
    EXPECT_EQ(DRAWS_CANNOT_USE_PACKET, "Draws cannot use the win/loss packet");
    EXPECT_EQ(RANKED_STANDARD_ONLY, "The mask dictionary supports ranked Standard matches");
    EXPECT_EQ(NO_QUEUE_DECK_CODE, "No queue deck code was observed for this match");
    EXPECT_EQ(dbf_not_in_universe(119815), "Card dbfId 119815 is not in active card universe");
    EXPECT_EQ(EXPECTED_STANDARD_QUEUE_DECK, "Expected a Standard queue deck");
    EXPECT_EQ(MISSING_TIMESTAMP_OR_PATCH, "Missing log timestamp or patch");
    EXPECT_EQ(MATCH_TIMESTAMP_NEEDS_ZONE, "Match timestamp must include timezone");
    EXPECT_EQ(UNIVERSE_REQUIRED_FOR_CAPTURE, "The current published card universe is required for capture");
    EXPECT_EQ(CACHED_CARD_STATE_NOT_VALIDATED, "Cached card state is not validated");
}

TEST(DetectedMatchEncoder, RecordOfTheGoodGame) {
    const DetectedMatchSnapshot game = good_game();
    // The number 512 is the Legend position. It is kept in the record only together with the
    // Legend rank, as the Diamond case at the end shows.
    const Value record = real_encoder()->record(game, "Legend", 512);
    std::vector<std::string> keys;
    for (const auto& [key, value] : record.as_map()) keys.push_back(key);
    // The order is checked through this list, because the comparison of whole maps further down
    // does not see it.
    const std::vector<std::string> expected_keys{
        "id", "game_key", "deck", "opponent", "source", "incomplete", "result", "wins", "losses", "own_mask",
        "opponent_mask", "own_class", "opponent_class", "own_hero_id", "opponent_hero_id", "own_hero_power_id",
        "opponent_hero_power_id", "mask_index", "mapping_sha256", "mask_bits", "card_universe_version",
        "server_patch_id", "rank", "legend_rank", "patch", "format", "played_at", "played_at_utc",
        "classification_status", "excluded_observation_cards", "player_deck_copies", "deck_size_rule_card_id"};
    EXPECT_EQ(keys, expected_keys);

    const std::string hash = real_registry()["universe"]["mapping_sha256"].as_string();
    // A separate codec made from the known number of mask bits, so the expected masks do not come
    // from the encoder's own mask method.
    const cards::CopyMaskCodec codec(cards::test_support::REAL_MASK_BITS);
    const std::vector<std::string> deck = real_encoder()->deckstring(game.deck_code).cards;
    // The opponent's cards as the mask can hold them. JAIL_430 is left out here and is expected
    // under excluded_observation_cards instead.
    const std::vector<std::string> opponent{"CORE_CS2_029", "CORE_CS2_029", "EX1_116"};
    const Value expected = Value::map({
        {"id", Value(hearthstone_record_id(game.key))},
        {"game_key", Value(game.key)},
        {"deck", Value("Unknown")},
        {"opponent", Value("Unknown")},
        {"source", Value("mask-v2")},
        {"incomplete", Value(true)},
        {"result", Value("LOST")},
        {"wins", Value(0)},
        {"losses", Value(1)},
        {"own_mask", Value(codec.encode_cards(deck, real_card_positions()))},
        {"opponent_mask", Value(codec.encode_cards(opponent, real_card_positions()))},
        {"own_class", Value("WARRIOR")},
        {"opponent_class", Value("MAGE")},
        {"own_hero_id", Value("HERO_01a")},
        {"opponent_hero_id", Value("HERO_08")},
        {"own_hero_power_id", Value("HERO_01abp")},
        {"opponent_hero_power_id", Value("HERO_08bp")},
        {"mask_index", Value(hash)},
        {"mapping_sha256", Value(hash)},
        {"mask_bits", Value(cards::test_support::REAL_MASK_BITS)},
        {"card_universe_version", Value(cards::test_support::REAL_UNIVERSE_ID)},
        {"server_patch_id", Value("35.2")},
        {"rank", Value("Legend")},
        {"legend_rank", Value(512)},
        {"patch", Value("35.2.0.0")},
        {"format", Value("Standard")},
        {"played_at", Value("2025-03-02")},
        {"played_at_utc", Value("2025-03-02T01:30:00+00:00")},
        {"classification_status", Value("queued")},
        {"excluded_observation_cards", Value::list({Value("JAIL_430")})},
        {"player_deck_copies", Value(30)},
        {"deck_size_rule_card_id", Value("")},
    });
    EXPECT_EQ(record, expected);
    EXPECT_EQ(deck.size(), 30u);
    // Three entities of one card give both copy bits of it and no more.
    const auto counts = codec.copy_counts(record["opponent_mask"].as_string());
    EXPECT_EQ(counts.at(real_card_positions().at("CORE_CS2_029")), 2);
    // Only CORE_CS2_029 and EX1_116 have counts, so the excluded card has left no bit behind.
    EXPECT_EQ(counts.size(), 2u);

    // Without a Legend rank there is no Legend position, and a won game counts as a win.
    DetectedMatchSnapshot won = game;
    won.result = "WON";
    // The 3 is passed as a Legend position with a Diamond rank, and the record must drop it.
    const Value plain = real_encoder()->record(won, "Diamond", 3);
    EXPECT_EQ(plain["legend_rank"], Value());
    EXPECT_EQ(plain["wins"], Value(1));
    EXPECT_EQ(plain["losses"], Value(0));
    EXPECT_EQ(real_encoder()->record(won)["rank"], Value("Unknown"));
}

TEST(DetectedMatchEncoder, FortyCardsWithRafaam) {
    // TIME_005 with 39 more Warlock and neutral cards of the list.
    Value::Items rows;
    // The rule card goes in first with one copy, so counting starts at 1 and 39 more are needed.
    rows.push_back(Value::map({{"card_id", Value("TIME_005")}, {"dbf_id", Value(real_dbf("TIME_005"))},
                               {"copies", Value(1)}, {"card_class", Value("WARLOCK")}}));
    int count = 1;
    for (const Value& card : real_cards().items()) {
        if (count >= 40) break;
        const Value& card_class = card["cardClass"];
        if (!(card_class == Value("WARLOCK")) && !(card_class == Value("NEUTRAL"))) continue;
        // Legendary cards are left out because the loop adds two copies of most cards, which a
        // deck may not hold of a Legendary. TIME_005 is skipped since it is already in the list.
        if (card["rarity"] == Value("LEGENDARY") || card["type"] == Value("HERO") || card["id"] == Value("TIME_005")) {
            continue;
        }
        // Keeps the total from passing 40. Starting at 1, nineteen cards with two copies give 39;
        // two more would make 41, so the last card gets one copy and the total is 40.
        const int copies = count + 2 <= 40 ? 2 : 1;
        rows.push_back(Value::map({{"card_id", card["id"]}, {"dbf_id", card["dbfId"]}, {"copies", Value(copies)},
                                   {"card_class", card_class}}));
        count += copies;
    }
    const auto code = cards::encode_deck_code(Value::list(std::move(rows)), {{"WARLOCK", real_dbf("HERO_07")}},
                                              cards::STANDARD_FORMAT_ID, "WARLOCK");
    // A list the writer refuses gives no code, so the test must stop before the optional is read.
    ASSERT_TRUE(code.has_value());
    DetectedMatchSnapshot game = good_game();
    game.deck_code = *code;
    const Value record = real_encoder()->record(game);
    EXPECT_EQ(record["player_deck_copies"], Value(40));
    // A deck of 40 is accepted because of this card, and the record names it. A usual deck of 30
    // leaves the entry empty, as in the good game's record.
    EXPECT_EQ(record["deck_size_rule_card_id"], Value("TIME_005"));
    EXPECT_EQ(record["own_class"], Value("WARLOCK"));
}

// A universe of eleven cards that includes JAIL_430 (no real list has it).
std::shared_ptr<const DetectedMatchEncoder> azalina_encoder() {
    // JAIL_430 takes position 0, so each TEST card's number is also its position and its offset in
    // the dbf numbers: TEST_3 is at position 3 with dbf number 900003.
    std::vector<std::string> ids{"JAIL_430"};
    for (int i = 1; i <= 10; ++i) ids.push_back("TEST_" + std::to_string(i));
    Value::Items rows;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // A row is a plain list whose values follow the order of the columns, so a value put
        // elsewhere would be read as another column.
        rows.push_back(Value::list({Value(static_cast<std::int64_t>(i)), Value(ids[i]),
                                    Value(static_cast<std::int64_t>(900000 + i)), Value(ids[i]), Value(true)}));
    }
    Value::Items columns;
    for (const std::string_view column : cards::UNIVERSE_COLUMNS) columns.emplace_back(column);
    // The numbers have to agree with each other: eleven rows, two mask bits for each card, hence
    // 22, and a hash made from the same ids in the same order.
    const Value universe = Value::map({
        {"schema_version", Value(3)},
        {"type", Value("card_universe")},
        {"version", Value(7)},
        {"card_count", Value(11)},
        {"mask_bits", Value(22)},
        {"mapping_sha256", Value(cards::collection_hash(ids))},
        {"columns", Value::list(std::move(columns))},
        {"cards", Value::list(std::move(rows))},
    });
    auto identities = std::make_shared<const cards::CardIdentityIndex>(universe);
    // The class function answers DRUID whatever it is given, the hero table is empty, and there is
    // no patch id. The last of these is why server_patch_id is null in the test below.
    return std::make_shared<const DetectedMatchEncoder>(
        identities, [](const std::vector<std::string>&, std::int64_t) { return std::string("DRUID"); },
        Value::map({}), std::nullopt);
}

TEST(DetectedMatchEncoder, TwentyCardsNeedAzalina) {
    const auto encoder = azalina_encoder();
    Value::Items rows;
    // The list adds up to 20: one JAIL_430, nine cards with two copies, which is 18, and one
    // TEST_10.
    rows.push_back(Value::map({{"card_id", Value("JAIL_430")}, {"dbf_id", Value(900000)}, {"copies", Value(1)}}));
    for (int i = 1; i <= 9; ++i) {
        rows.push_back(Value::map({{"card_id", Value("TEST_" + std::to_string(i))}, {"dbf_id", Value(900000 + i)},
                                   {"copies", Value(2)}}));
    }
    rows.push_back(Value::map({{"card_id", Value("TEST_10")}, {"dbf_id", Value(900010)}, {"copies", Value(1)}}));
    const auto code =
        cards::encode_deck_code(Value::list(std::move(rows)), {{"DRUID", 274}}, cards::STANDARD_FORMAT_ID, "DRUID");
    ASSERT_TRUE(code.has_value());
    DetectedMatchSnapshot game = good_game();
    game.deck_code = *code;
    // The good game's own opponent cards are not part of this small universe, so one that is takes
    // their place.
    game.opponent_card_ids = {"TEST_3"};
    const Value record = encoder->record(game);
    EXPECT_EQ(record["player_deck_copies"], Value(20));
    EXPECT_EQ(record["deck_size_rule_card_id"], Value("JAIL_430"));
    EXPECT_EQ(record["own_class"], Value("DRUID"));
    EXPECT_EQ(record["server_patch_id"], Value());
    EXPECT_EQ(record["mask_bits"], Value(22));

    // Twenty cards without her: ten cards of two copies (the code writer
    // refuses such a list, so the code is written here).
    std::vector<std::pair<std::int64_t, int>> cards;
    // TEST_1 to TEST_10 with two copies each also make 20, so the missing JAIL_430 is the only
    // difference that matters.
    for (int i = 1; i <= 10; ++i) cards.emplace_back(900000 + i, 2);
    game.deck_code = test_support::write_deck_code(cards::STANDARD_FORMAT_ID, 274, cards);
    lorvane::test::expect_error<ValueError>([&] { static_cast<void>(encoder->record(game)); },
                                   cards::PLAYER_DECK_20_WITHOUT_AZALINA);
    // The same refusal against the literal text, so that a change of the constant does not go
    // unnoticed.
    lorvane::test::expect_error<ValueError>([&] { static_cast<void>(encoder->record(game)); },
                                   "player_deck_20_without_azalina");
}

TEST(DetectedMatchEncoder, CardLookups) {
    const auto& encoder = *real_encoder();
    EXPECT_EQ(encoder.canonical("CORE_CS2_029"), "CORE_CS2_029");
    // A card can be named by its dbf number written as text, and both ways lead to the same id.
    EXPECT_EQ(encoder.canonical(std::to_string(real_dbf("EX1_116"))), "EX1_116");
    // Asked for directly, a card outside the universe is an error, while among the opponent's
    // cards it is only set aside.
    lorvane::test::expect_error<ValueError>([&] { static_cast<void>(encoder.canonical("JAIL_430")); },
                                   "Unknown card identity: JAIL_430");
    const cards::DecodedDeck deck = encoder.deckstring(test_support::dragon_warrior_code());
    EXPECT_EQ(deck.cards.size(), 30u);
    EXPECT_EQ(deck.deck_class, "WARRIOR");
    EXPECT_EQ(deck.mode, "Standard");
    // The mask method must be nothing more than the codec applied to the encoder's own index.
    EXPECT_EQ(encoder.mask(deck.cards), encoder.codec().encode_cards(deck.cards, encoder.index()));
    EXPECT_EQ(encoder.universe_version(), cards::test_support::REAL_UNIVERSE_ID);
    EXPECT_EQ(encoder.fingerprint(), real_registry()["mapping_sha256"].as_string());
    EXPECT_EQ(encoder.dbf().at(std::to_string(real_dbf("EX1_116"))), "EX1_116");
}

TEST(CaptureEncoder, FactoryRefusals) {
    lorvane::test::expect_error<ValueError>([] { static_cast<void>(CaptureEncoder::make({}, Value())); },
                                   UNIVERSE_REQUIRED_FOR_CAPTURE);
    const Value universe = real_registry()["universe"];
    // The flag has to be the boolean true: the number 1 is refused, since a bool and a number are
    // not equal. A missing universe and a registry that is no map give the same text as a missing
    // flag.
    const std::vector<Value> refused{
        Value::map({}),
        Value::map({{"validated", Value(false)}, {"universe", universe}}),
        Value::map({{"validated", Value(1)}, {"universe", universe}}),
        Value::map({{"validated", Value(true)}}),
        Value("registry"),
    };
    for (const Value& registry : refused) {
        lorvane::test::expect_error<ValueError>([&] { static_cast<void>(CaptureEncoder::from_registry(registry)); },
                                       "Cached card state is not validated");
    }
    const auto encoder = CaptureEncoder::from_registry(real_registry());
    // No patch id is passed here, so it has to come from the registry itself.
    EXPECT_EQ(encoder->patch_id(), std::optional<std::string>("35.2"));
    EXPECT_EQ(encoder->heroes(), hero_classes());
    EXPECT_EQ(CaptureEncoder::default_catalog(), CaptureEncoder::default_catalog());
}

// The outcome of making an encoder: its identity index, field by field, or
// the error's text.
std::string encoder_outcome(const std::function<std::shared_ptr<const DetectedMatchEncoder>()>& make) {
    // Turns success and failure into one text, so that two ways of making an encoder can be
    // compared with a single equality. Only ValueError is caught; another kind of error escapes
    // and fails the test.
    try {
        const auto encoder = make();
        const cards::CardIdentityIndex& index = encoder->identities();
        std::string text = std::to_string(index.version()) + " " + std::to_string(index.mask_bits()) + " " +
                           index.fingerprint() + " " + encoder->patch_id().value_or("-");
        for (const cards::CardIdentity& card : index.cards()) text += " " + card.card_id;
        for (const auto& [id, position] : index.active_index()) text += " " + id + "@" + std::to_string(position);
        for (const auto& [dbf, id] : index.by_dbf()) text += " " + dbf + ">" + id;
        for (const auto& [from, id] : index.aliases()) text += " " + from + "~" + id;
        for (const auto& [dbf, id] : index.metadata_dbf()) text += " " + dbf + "=" + id;
        for (const std::string& id : index.known_cards()) text += " " + id;
        // Looks up several references, some of which may be unknown. The inner catch adds the
        // error text to the outcome, so a failed lookup is compared like a found one and does not
        // discard the rest.
        for (const char* reference : {"EX1_116", "CS2_024", "OLD", "zzz", "559"}) {
            try {
                text += " " + index.canonical(reference);
            } catch (const ValueError& e) {
                text += std::string(" ") + e.what();
            }
        }
        return text;
    } catch (const ValueError& e) {
        return std::string("error ") + e.what();
    }
}

// A universe indexed ahead makes the encoder from_registry makes, and each
// registry it refuses fails with the same error; a universe prepared from
// another registry is not used.
TEST(CaptureEncoder, UniversePreparedAheadMakesTheSameEncoder) {
    const Value& registry = real_registry();
    const Value universe = registry["universe"];
    // A universe that differs from the real one only in its mask_bits, so the registry around it
    // still has a true flag and fails later, when the universe itself is checked.
    MutableValue broken = thaw(universe);
    broken["mask_bits"] = Value(3);
    MutableValue renamed = thaw(registry);
    renamed["universe"] = freeze(broken);
    // The registry's entries with a patch_id that is a number and not text. If the key is already
    // there, the later value wins when the map is made.
    std::vector<Value::Entry> fields(registry.as_map().begin(), registry.as_map().end());
    fields.emplace_back("patch_id", Value(7));
    const std::vector<Value> registries{
        registry,
        Value::map(std::move(fields)),
        freeze(renamed),
        Value::map({{"validated", Value(true)}, {"universe", Value("universe")}}),
        Value::map({{"validated", Value(true)}, {"universe", Value()}}),
        Value::map({{"validated", Value(false)}, {"universe", universe}}),
        Value::map({}),
        Value("registry"),
    };
    int made = 0;
    for (const Value& each : registries) {
        // The result without anything prepared is the standard for all comparisons in this pass.
        const std::string direct = encoder_outcome([&] { return CaptureEncoder::from_registry(each); });
        // A successful outcome lists every card, so the trace shows only its beginning.
        SCOPED_TRACE(direct.substr(0, 80));
        // Looks for the prefix at position 0 only. A successful outcome starts with the universe
        // version, so it cannot be taken for an error.
        made += direct.rfind("error ", 0) == 0 ? 0 : 1;
        // Preparing happens inside the function, so an error thrown there would become the outcome
        // too. It must not hide or replace the error that from_registry gives.
        EXPECT_EQ(encoder_outcome([&] {
                      return CaptureEncoder::from_registry(each, CaptureEncoder::prepare_universe(each));
                  }),
                  direct);
        // Prepared from another registry: indexed again, as from_registry does.
        for (const Value& other : registries) {
            EXPECT_EQ(encoder_outcome([&] {
                          return CaptureEncoder::from_registry(each, CaptureEncoder::prepare_universe(other));
                      }),
                      direct);
        }
    }
    // Without this count the test would also pass if every registry failed alike. The first two
    // are the ones that make an encoder.
    EXPECT_EQ(made, 2);
}

// The universe indexed on a thread ahead gives the encoder from_registry
// gives, or its error, whether the index is in when asked or not, and whether
// it was made from this registry or another; the index made ahead is used up.
TEST(CaptureEncoder, UniverseIndexedAheadOnAThreadMakesTheSameEncoder) {
    const Value& registry = real_registry();
    const std::vector<Value> registries{
        registry,
        Value::map({{"validated", Value(true)}, {"universe", Value()}}),
        Value::map({{"validated", Value(false)}, {"universe", registry["universe"]}}),
        Value("registry"),
    };
    const auto wait_ready = [](const UniverseIndexAhead& ahead) {
        // Gives up after 120,000 waits of at least one millisecond, so a thread that never
        // finishes fails the test after two minutes or more instead of hanging it.
        for (int step = 0; step < 120'000 && !ahead.ready(); ++step) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return ahead.ready();
    };
    for (const Value& each : registries) {
        const std::string direct = encoder_outcome([&] { return CaptureEncoder::from_registry(each); });
        SCOPED_TRACE(direct.substr(0, 80));
        UniverseIndexAhead in(each);
        // Must hold for refused registries as well: a failed attempt also has to count as
        // finished, or the wait would run to its limit.
        ASSERT_TRUE(wait_ready(in));
        EXPECT_EQ(encoder_outcome([&] { return in.encoder(each); }), direct);
        // Taking the encoder uses up the index made ahead, so the object is no longer ready
        // afterwards.
        EXPECT_FALSE(in.ready());
        // Asked with no wait after construction, so the thread may still be at work. The answer
        // must not depend on which of the two is faster.
        UniverseIndexAhead asked_at_once(each);
        EXPECT_EQ(encoder_outcome([&] { return asked_at_once.encoder(each); }), direct);
        for (const Value& other : registries) {
            UniverseIndexAhead of_other(other);
            ASSERT_TRUE(wait_ready(of_other));
            // The index is finished but may belong to another registry. The outcome must follow
            // the registry passed here, not the one the thread was started with.
            EXPECT_EQ(encoder_outcome([&] { return of_other.encoder(each); }), direct);
        }
    }
}

}  // namespace
}  // namespace lorvane::capture
