// The post-match processor on a real account database in a temporary
// profile, with the real card universe of build 240397.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "capture/encoding/capture_encoder.h"
#include "capture/encoding/detected_match_encoder.h"
#include "capture/encoding/encoding_test_support.h"
#include "capture/encoding/hero_classes.h"
#include "cards/real_card_data.h"
#include "runtime/error_report.h"
#include "store/database/sqlite.h"
#include "store/persistent_data.h"
#include "store/records/match_record.h"
#include "store/records/record_identity.h"
#include "support/expect_error.h"
#include "support/fixtures.h"
#include "tracking/rank/verified_game_ranks.h"
#include "tracking/recording/post_match_processor.h"

namespace lorvane::tracking {
namespace {

using capture::CaptureContext;
using capture::DetectedMatchSnapshot;
using capture::test_support::good_game;
using cards::test_support::real_registry;

// Checks how a finished game becomes one stored record, from the snapshot handed to the processor
// down to the rows in SQLite. A test caches a registry or leaves it out, offers a snapshot, and
// checks the returned outcome and the record read back under the id derived from the game key.
// Games that cannot be encoded are still saved as capture errors without an outbox row, while a
// future date or a refused insert throws and stores nothing. The processor and the tests share one
// store, and triggers, raw cache bodies and row counts use separate connections to the same
// database file.
constexpr const char* TODAY = "2026-12-17";

// googletest builds a new fixture object for each test, so every test starts with its own
// directory and database. Row counts therefore start at zero, and game keys can repeat between
// tests.
class PostMatch : public testing::Test {
protected:
    [[nodiscard]] std::filesystem::path file() const { return dir.path() / "account" / "matches.sqlite3"; }

    // Replaces the registry under the key the processor reads. A second call within a test is how
    // a new classifier or patch edition arrives.
    void cache_registry(const Value& registry) { store->cache(CARD_UNIVERSE_REGISTRY, registry); }

    // Writes a raw cache body with a connection of its own.
    void write_cache_body(std::string_view key, std::string_view body) {
        store::Connection connection(file(), {.create = false});
        // The key may already hold a registry, as it does at the end of the wrong-shape test, so a
        // plain INSERT would hit the key conflict.
        auto statement = connection.prepare(
            "INSERT INTO cache (key, body) VALUES (?, ?) ON CONFLICT (key) DO UPDATE SET body = excluded.body");
        statement.bind(1, key).bind(2, body);
        (void)statement.step();
    }

    // The table name is joined into the text because SQL parameters can stand for values but not
    // for table names. COUNT(*) gives a row even for an empty table, so -1 means that no row came
    // back and it fails every expected count.
    std::int64_t count(const char* table) {
        store::Connection connection(file(), {.create = false});
        auto statement = connection.prepare(std::string("SELECT COUNT(*) FROM ") + table);
        return statement.step() ? statement.column_int64(0) : -1;
    }

    // Looks the record up by the id computed from the game key, independently of what the outcome
    // reports. A game that was not stored gives a null Value, which the database failure test
    // compares against.
    Value stored(const DetectedMatchSnapshot& game) {
        const std::string id = store::MatchIdentityResolver::hearthstone(game.key).record_id;
        const std::vector<Value> records = store->records_by_ids(std::vector<std::string>{id});
        return records.empty() ? Value() : records.front();
    }

    // The member order matters: the store's path comes from dir, and the processor takes the
    // store. Destruction runs the other way, so the processor and the fixture's store handle go
    // before the directory.
    test::TempDir dir;
    std::shared_ptr<store::PersistentDataManager> store = std::make_shared<store::PersistentDataManager>(file());
    // The last argument is the processor's source for the current date. Fixing it keeps the tests
    // independent of the day they run on.
    PostMatchProcessor processor{store, dir.path(), {}, [] { return std::string(TODAY); }};
};

// No registry is cached here, so there is no encoder, but the game is saved all the same. Its
// record carries the reason, an empty mask and zero mask bits.
TEST_F(PostMatch, WithoutRegistryTheGameBecomesACaptureError) {
    const DetectedMatchSnapshot game = good_game();
    const CaptureOutcome outcome = processor.process(game, {});
    EXPECT_TRUE(outcome.saved);
    EXPECT_EQ(outcome.encoder, nullptr);
    EXPECT_EQ(outcome.record["capture_error"], Value(CAPTURE_NEEDS_UNIVERSE));
    // Comparing with the literal as well as the constant pins the wording, so an edit to the
    // constant's text fails here.
    EXPECT_EQ(outcome.record["capture_error"],
              Value("Capture needs the current validated card universe. Refresh public data."));
    const Value record = stored(game);
    ASSERT_TRUE(record.is_map());
    EXPECT_EQ(record["source"], Value("capture-error"));
    EXPECT_EQ(record["capture_error"], Value(CAPTURE_NEEDS_UNIVERSE));
    EXPECT_EQ(record["own_mask"], Value(""));
    EXPECT_EQ(record["mask_bits"], Value(0));
    // The whole snapshot is kept inside the record, so the evidence of the game is not lost
    // although no mask could be made.
    EXPECT_EQ(record["capture_data"], capture::capture_snapshot(game));
    EXPECT_EQ(count("mask_outbox"), 0);

    EXPECT_EQ(FRIENDLY_MATCH_SKIPPED, "Friendly match skipped.");

    const CaptureReceipt receipt = CaptureReceipt::from_outcome(game, outcome);
    EXPECT_EQ(receipt.game_key, game.key);
    EXPECT_TRUE(receipt.saved);
    EXPECT_EQ(receipt.record, outcome.record);
}

// Two failures that happen after an encoder exists. How much of the mask data survives depends on
// the cause: the draw keeps empty masks, while the missing deck code still leaves a usable
// opponent mask.
TEST_F(PostMatch, DrawsAndLaterFailuresKeepTheirEvidence) {
    cache_registry(real_registry());
    DetectedMatchSnapshot tied = good_game();
    // The other game in this test keeps the key of good_game(), so this one needs its own; a
    // shared key would make the second offer a duplicate.
    tied.key = "Hearthstone_2025_03_01_19_00_00|02:00:00";
    tied.result = "TIED";
    const CaptureOutcome draw = processor.process(tied, {});
    EXPECT_TRUE(draw.saved);
    EXPECT_NE(draw.encoder, nullptr);
    const Value drawn = stored(tied);
    EXPECT_EQ(drawn["capture_error"], Value(capture::DRAWS_CANNOT_USE_PACKET));
    EXPECT_EQ(drawn["capture_error"], Value("Draws cannot use the win/loss packet"));
    EXPECT_EQ(drawn["result"], Value("TIED"));
    // A draw counts as neither a win nor a loss, so both counters stay zero while the result text
    // keeps TIED.
    EXPECT_EQ(drawn["wins"], Value(0));
    EXPECT_EQ(drawn["losses"], Value(0));
    EXPECT_EQ(drawn["own_class"], Value("WARRIOR"));
    EXPECT_EQ(drawn["opponent_class"], Value("MAGE"));
    EXPECT_EQ(drawn["own_mask"], Value(""));
    EXPECT_EQ(drawn["opponent_mask"], Value(""));

    DetectedMatchSnapshot won = good_game();
    won.result = "WON";
    // Without a deck code the player's own cards are unknown, but the cards seen from the opponent
    // are still there to encode.
    won.deck_code.clear();
    const CaptureOutcome partial = processor.process(won, {});
    EXPECT_TRUE(partial.saved);
    const Value record = stored(won);
    const auto& encoder = *partial.encoder;
    EXPECT_EQ(record["capture_error"], Value(capture::NO_QUEUE_DECK_CODE));
    EXPECT_EQ(record["wins"], Value(1));
    // The own mask is all zeros at full width rather than empty. Each byte takes two hex digits,
    // hence twice width_bytes().
    EXPECT_EQ(record["own_mask"], Value(std::string(2 * static_cast<std::size_t>(encoder.codec().width_bytes()), '0')));
    // The expected mask is built with the encoder the outcome returned, so both sides use the same
    // card index. The repeated card id stands for two observed copies.
    EXPECT_EQ(record["opponent_mask"],
              Value(encoder.codec().encode_cards(std::vector<std::string>{"CORE_CS2_029", "CORE_CS2_029", "EX1_116"},
                                                 encoder.index())));
    EXPECT_EQ(record["mask_bits"], Value(cards::test_support::REAL_MASK_BITS));
    EXPECT_EQ(record["card_universe_version"], Value(cards::test_support::REAL_UNIVERSE_ID));
    EXPECT_EQ(record["mapping_sha256"], real_registry()["mapping_sha256"]);
    // An observed card left out of the mask is listed by id, so the record shows that the mask
    // does not cover everything that was seen.
    EXPECT_EQ(record["excluded_observation_cards"], Value::list({Value("JAIL_430")}));
    EXPECT_EQ(count("mask_outbox"), 0);
}

// A rank saved for the game fills in a context whose rank is unknown, provided the regions do not
// contradict each other. A rank that is already known stays as it is.
TEST_F(PostMatch, VerifiedRankReplacesAnUnknownContext) {
    cache_registry(real_registry());
    const Value legend = Value::map({{"rank", Value("Legend")}, {"legend_rank", Value(512)}, {"region", Value("EU")}});
    struct Case {
        const char* key;
        CaptureContext context;
        const char* rank;
        Value legend_rank;
        const char* region;
    };
    // The verified rank is Legend 512 in EU for all four games. An empty context and an Unknown
    // rank in EU both take it over. Unknown in US keeps its rank and region because the regions
    // differ. Diamond stays Diamond, and its UNKNOWN region is not filled from the verified rank
    // either.
    const std::vector<Case> cases{
        {"Hearthstone_2025_03_01_19_00_00|01:00:00", {}, "Legend", Value(512), "EU"},
        {"Hearthstone_2025_03_01_19_00_00|01:10:00", {"Unknown", std::nullopt, std::nullopt, "EU"}, "Legend",
         Value(512), "EU"},
        {"Hearthstone_2025_03_01_19_00_00|01:20:00", {"Unknown", std::nullopt, std::nullopt, "US"}, "Unknown", Value(),
         "US"},
        {"Hearthstone_2025_03_01_19_00_00|01:25:00", {"Diamond", std::nullopt, 5, "UNKNOWN"}, "Diamond", Value(),
         "UNKNOWN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // The rank is saved under the game key before the game is processed, because the processor
        // looks it up while building the record.
        ASSERT_TRUE(save_game_rank(*store, c.key, legend, 100.0));
        DetectedMatchSnapshot game = good_game();
        game.key = c.key;
        const CaptureOutcome outcome = processor.process(game, c.context);
        ASSERT_TRUE(outcome.saved);
        EXPECT_EQ(outcome.record["source"], Value("mask-v2"));
        const Value record = stored(game);
        EXPECT_EQ(record["rank"], Value(c.rank));
        EXPECT_EQ(record["legend_rank"], c.legend_rank);
        EXPECT_EQ(record["region"], Value(c.region));
    }
}

// The game key decides identity: a second offer reports saved as false and adds no record or
// outbox row. The local classification is separate from that and follows the registry cached at
// the time.
TEST_F(PostMatch, OneRecordPerGameAndTheDisplayRefreshes) {
    cache_registry(real_registry());
    const DetectedMatchSnapshot game = good_game();
    const CaptureOutcome first = processor.process(game, {});
    ASSERT_TRUE(first.saved) << write_json(first.record);
    EXPECT_EQ(first.record["source"], Value("mask-v2"));
    // The default context carries no rank level and no region, and no verified rank was saved, so
    // the level is null and the region falls back to UNKNOWN.
    EXPECT_EQ(first.record["rank_level"], Value());
    EXPECT_EQ(first.record["region"], Value("UNKNOWN"));
    const Value record = stored(game);
    EXPECT_EQ(record["own_mask"], first.record["own_mask"]);
    EXPECT_EQ(record["local_classification"]["classifier_version"],
              Value(cards::test_support::REAL_CLASSIFIER_VERSION));
    EXPECT_EQ(count("records"), 1);
    EXPECT_EQ(count("mask_outbox"), 1);

    // Another classifier edition; the second offer writes nothing new but
    // refreshes the display classification.
    MutableValue next = thaw(real_registry());
    // The universe and the patch stay the same, so a changed classification can come only from the
    // classifier version.
    next["classifier_display"]["classifier_version"] = MutableValue(std::string("real-decks-2"));
    cache_registry(freeze(std::move(next)));
    const CaptureOutcome second = processor.process(game, {});
    EXPECT_FALSE(second.saved);
    EXPECT_EQ(count("records"), 1);
    EXPECT_EQ(count("mask_outbox"), 1);
    EXPECT_EQ(stored(game)["local_classification"]["classifier_version"], Value("real-decks-2"));
    EXPECT_FALSE(CaptureReceipt::from_outcome(game, second).saved);

    // A capture-error record offered twice is written once as well.
    DetectedMatchSnapshot tied = game;
    tied.key = "Hearthstone_2025_03_01_19_00_00|03:00:00";
    tied.result = "TIED";
    EXPECT_TRUE(processor.process(tied, {}).saved);
    EXPECT_FALSE(processor.process(tied, {}).saved);
    EXPECT_EQ(count("records"), 2);
}

// A refused insert must surface as an exception, leave neither a record nor an outbox row, and
// give the write scope back for later writers.
TEST_F(PostMatch, DatabaseFailureLeavesAndReleasesTheScope) {
    cache_registry(real_registry());
    {
        store::Connection connection(file(), {.create = false});
        // RAISE(ABORT) makes SQLite fail the insert with the given text, which the test later
        // looks for in the exception message.
        connection.exec(
            "CREATE TRIGGER refuse BEFORE INSERT ON records BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
    }
    EXPECT_THROW(static_cast<void>(processor.process(good_game(), {})), store::DatabaseError);
    try {
        static_cast<void>(processor.process(good_game(), {}));
    } catch (const store::DatabaseError& error) {
        EXPECT_NE(std::string(error.what()).find("refused by test"), std::string::npos) << error.what();
    }
    EXPECT_EQ(count("records"), 0);
    EXPECT_EQ(count("mask_outbox"), 0);
    EXPECT_EQ(stored(good_game()), Value());
    // The scope is taken on another thread, so one left held by the failed calls would show up as
    // a timeout after five seconds.
    auto other = std::async(std::launch::async, [this] {
        const auto scope = store->write_scope();
        return true;
    });
    ASSERT_EQ(other.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(other.get());
}

// The display refresh runs after the commit, so its failure goes to the error reporter and does
// not turn a saved game into a failed one.
TEST_F(PostMatch, AFailedDisplayRefreshAfterTheCommitKeepsTheGameSaved) {
    std::vector<std::string> reports;
    const auto previous = runtime::set_error_reporter([&](std::string_view where, std::exception_ptr error) {
        reports.push_back(runtime::describe_uncaught(where, error));
    });
    // Puts the previous reporter back however the test ends, including an early return from an
    // ASSERT. The test's reporter refers to the local reports vector, which is declared earlier
    // and therefore outlives this object.
    struct Restore {
        runtime::ErrorReporter reporter;
        ~Restore() { (void)runtime::set_error_reporter(std::move(reporter)); }
    } restore{previous};

    cache_registry(real_registry());
    {
        // Only a classified body is refused: the record and its outbox row
        // commit, the display refresh that follows fails.
        store::Connection connection(file(), {.create = false});
        connection.exec("CREATE TRIGGER refuse_display BEFORE INSERT ON records WHEN NEW.body LIKE '%cache_stamp%' "
                        "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
    }
    const DetectedMatchSnapshot game = good_game();
    const CaptureOutcome first = processor.process(game, {});
    EXPECT_TRUE(first.saved);
    EXPECT_EQ(first.record["source"], Value("mask-v2"));
    EXPECT_TRUE(CaptureReceipt::from_outcome(game, first).saved);
    EXPECT_EQ(count("records"), 1);
    EXPECT_EQ(count("mask_outbox"), 1);
    EXPECT_FALSE(stored(game)["local_classification"]["cache_stamp"].is_string());
    ASSERT_EQ(reports.size(), 1U);
    EXPECT_NE(reports[0].find("refused by test"), std::string::npos) << reports[0];

    // Offered again: nothing is written twice, and the offer does not fail.
    const CaptureOutcome second = processor.process(game, {});
    EXPECT_FALSE(second.saved);
    EXPECT_EQ(count("records"), 1);
    EXPECT_EQ(count("mask_outbox"), 1);
    // The second offer writes no new game but still tries the display refresh, so the trigger
    // produces one more report.
    EXPECT_EQ(reports.size(), 2U);

    // Once the refusal is gone the next refresh classifies the record.
    {
        store::Connection connection(file(), {.create = false});
        connection.exec("DROP TRIGGER refuse_display");
    }
    // The one stored record is classified now, which shows that the earlier refusals did not spoil
    // it.
    EXPECT_EQ(store->apply_registry_display(real_registry()), 1);
    EXPECT_TRUE(stored(game)["local_classification"]["cache_stamp"].is_string());
}

// An impossible date is no capture error: the call throws, and no record is written to hold the
// evidence. The year 2999 keeps the game in the future whatever the current date is.
TEST_F(PostMatch, AFutureGameCannotBeStoredAtAll) {
    cache_registry(real_registry());
    DetectedMatchSnapshot game = good_game();
    game.played_at_utc = "2999-01-01T00:00:00+00:00";
    test::expect_error<ValueError>([&] { static_cast<void>(processor.process(game, {})); },
                                   store::MATCH_DATE_IN_FUTURE);
    test::expect_error<ValueError>([&] { static_cast<void>(processor.process(game, {})); },
                                   "The match date cannot be in the future");
    EXPECT_EQ(count("records"), 0);
    EXPECT_EQ(count("mask_outbox"), 0);
}

// Games under an unchanged universe and patch get the very same encoder object. A new patch id in
// the registry is enough to produce another one, even with the same cards.
TEST_F(PostMatch, OneEncoderPerUniverseAndPatch) {
    cache_registry(real_registry());
    DetectedMatchSnapshot a = good_game();
    DetectedMatchSnapshot b = good_game();
    b.key = "Hearthstone_2025_03_01_19_00_00|04:00:00";
    const CaptureOutcome first = processor.process(a, {});
    const CaptureOutcome second = processor.process(b, {});
    ASSERT_NE(first.encoder, nullptr);
    EXPECT_EQ(first.encoder, second.encoder);

    MutableValue patched = thaw(real_registry());
    patched["patch_id"] = MutableValue(std::string("35.3"));
    cache_registry(freeze(std::move(patched)));
    DetectedMatchSnapshot c = good_game();
    c.key = "Hearthstone_2025_03_01_19_00_00|05:00:00";
    const CaptureOutcome third = processor.process(c, {});
    ASSERT_NE(third.encoder, nullptr);
    EXPECT_NE(third.encoder, first.encoder);
    EXPECT_EQ(third.encoder->patch_id(), std::optional<std::string>("35.3"));
    // The patch of the new encoder also reaches the record, so the stored game names the patch it
    // was encoded under.
    EXPECT_EQ(third.record["server_patch_id"], Value("35.3"));
}

// Malformed registries must end as saved capture errors with a reason, not as exceptions that lose
// the game.
TEST_F(PostMatch, CachedRegistriesOfTheWrongShapeBecomeCaptureErrors) {
    const Value& real = real_registry();
    const auto with_universe = [&](const Value& universe) {
        MutableValue registry = thaw(real);
        registry["universe"] = thaw(universe);
        return freeze(std::move(registry));
    };
    // Swaps a single key of the real universe and leaves the rest valid, so the failure comes from
    // that one value.
    const auto universe_with = [&](std::string_view key, const Value& value) {
        MutableValue universe = thaw(real["universe"]);
        universe[key] = thaw(value);
        return freeze(std::move(universe));
    };
    MutableValue text_row = thaw(real["universe"]);
    text_row["cards"].at(0) = MutableValue(std::string("row"));
    // The faults sit at different depths: the universe itself, its columns, one card row, the
    // registry as a list, and a validated flag that is text instead of a boolean.
    const std::vector<std::pair<const char*, Value>> registries{
        {"universe text", with_universe(Value("x"))},
        {"columns number", with_universe(universe_with("columns", Value(5)))},
        {"text row", with_universe(freeze(std::move(text_row)))},
        {"registry list", Value::list({Value(1)})},
        {"validated text", Value::map({{"validated", Value("yes")}, {"universe", real["universe"]}})},
    };
    int index = 0;
    for (const auto& [name, registry] : registries) {
        SCOPED_TRACE(name);
        cache_registry(registry);
        DetectedMatchSnapshot game = good_game();
        // Each registry needs a new game key, because a repeated key would report saved as false.
        // The counter gives 06:00:00 to 06:04:00 for the five entries.
        game.key = "Hearthstone_2025_03_01_19_00_00|06:0" + std::to_string(index++) + ":00";
        CaptureOutcome outcome;
        ASSERT_NO_THROW(outcome = processor.process(game, {}));
        EXPECT_TRUE(outcome.saved);
        const Value record = stored(game);
        EXPECT_EQ(record["source"], Value("capture-error"));
        EXPECT_TRUE(record["capture_error"].is_string());
        EXPECT_FALSE(record["capture_error"].as_string().empty());
        EXPECT_EQ(record["capture_error"], outcome.record["capture_error"]);
        EXPECT_EQ(record["capture_data"], capture::capture_snapshot(game));
    }

    // A cache body that does not parse.
    write_cache_body(CARD_UNIVERSE_REGISTRY, "{\"validated\": tru");
    DetectedMatchSnapshot game = good_game();
    game.key = "Hearthstone_2025_03_01_19_00_00|07:00:00";
    CaptureOutcome outcome;
    ASSERT_NO_THROW(outcome = processor.process(game, {}));
    EXPECT_TRUE(outcome.saved);
    EXPECT_EQ(stored(game)["source"], Value("capture-error"));
    EXPECT_NE(outcome.record["capture_error"].as_string().find(CARD_UNIVERSE_REGISTRY), std::string::npos)
        << outcome.record["capture_error"].as_string();
    EXPECT_EQ(count("mask_outbox"), 0);
}

}  // namespace
}  // namespace lorvane::tracking
