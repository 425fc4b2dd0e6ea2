/*
 * Checks how Fealt documents become evidence records: personal snapshots, player snapshots with
 * their published decks, and replay histories, along with shard addressing. Builder functions
 * assemble a valid document around the masks of real decks, and decoder_with then makes one change
 * to a copy, so a test can tie a changed result to a single field. Three deck slots are shared
 * throughout: slot 0 is mostly the own deck and slot 1 the opponent. Rows of a personal snapshot
 * refer by number to its deck table and rank buckets, so those three tables have to be edited
 * together.
 */
#include "features/fealt/state/fealt_snapshot_decoder.h"

#include <gtest/gtest.h>

#include <chrono>

#include "base/base64.h"
#include "base/error.h"
#include "base/json.h"
#include "cards/masks/wire_mask.h"
#include "cards/real_card_data.h"
#include "engine/estimation/evidence_selection.h"
#include "features/fealt/directory/fealt_entries.h"
#include "support/expect_error.h"

namespace lorvane::fealt {
namespace {

using cards::test_support::REAL_MASK_BITS;
using cards::test_support::REAL_UNIVERSE_ID;
using cards::test_support::real_decks;
using cards::test_support::real_registry;
using test::expect_error;

// Three real decks of three different classes, so that no two share a leader.
const cards::test_support::RealDeck& decoder_deck(std::size_t slot) {
    // Walks the decks in order and keeps one whose class differs from those already kept, until
    // three are found. Slot 0 is therefore the very first real deck, which the registry test
    // relies on when it edits the first leader. The list is worked out once and reused by later
    // calls.
    static const std::vector<std::size_t> picked = [] {
        std::vector<std::size_t> out;
        for (std::size_t i = 0; i < real_decks().size() && out.size() < 3; ++i) {
            bool fresh = true;
            for (const std::size_t j : out) fresh = fresh && real_decks()[j].class_name != real_decks()[i].class_name;
            if (fresh) out.push_back(i);
        }
        return out;
    }();
    // Both lookups are checked: a slot above 2, or deck data with fewer than three classes, throws
    // here instead of reading past the end.
    return real_decks().at(picked.at(slot));
}

std::string decoder_deck_base64(std::size_t slot) {
    // Base64 is the form in which the documents carry masks; the width has to match the real
    // universe, because the decoders look the bits up there.
    return cards::WireMaskCodec::to_base64(decoder_deck(slot).mask, Value(REAL_MASK_BITS));
}

// Goes through the base64 text, so the hex expected in a record and the mask placed in a document
// come from the same bytes.
std::string decoder_deck_hex(std::size_t index) { return hex_encode(base64_decode(decoder_deck_base64(index))); }

// A copy of the map with `key` set (null removes it).
Value decoder_with(const Value& map, const std::string& key, const Value& value) {
    // Edits a separate copy, since callers go on using the original: the refusal test derives
    // several broken documents from one good one. As null means removal, this helper cannot store
    // a null under a key.
    MutableValue edited = thaw(map);
    if (value.is_null()) {
        edited.erase(key);
    } else {
        edited[key] = value;
    }
    return freeze(std::move(edited));
}

// Builds a valid personal snapshot around the given rows. Leaving out the deck table gives the
// standard one; a test that needs unusual masks passes its own.
Value decoder_personal(Value rows, Value decks = Value()) {
    if (decks.is_null()) {
        // Deck keys 1, 2 and 3 stand for slots 0, 1 and 2, so a row starting with 2 is expected to
        // carry the name of decoder_deck(1).
        decks = Value::list({Value::list({1, "h1", Value(decoder_deck_base64(0))}),
                             Value::list({2, "h2", Value(decoder_deck_base64(1))}),
                             Value::list({3, "h3", Value(decoder_deck_base64(2))})});
    }
    // Buckets 5 to 9 each cover one rank case: two positions, a zero as the second, a tier without
    // positions, an empty tier and a boolean position. The period ends at 23:00 with offset
    // -02:00, which is 01:00 UTC on the next day, so cutting the date from the text would give
    // April 21 where April 22 is expected.
    return Value::map({
        {"type", "personal_snapshot"},
        {"row_columns", parse_json(R"(["deck_key","opponent_archetype_id","rank_bucket","wins","losses","games"])")},
        {"deck_columns", parse_json(R"(["deck_key","deck_hash","mask_b64"])")},
        {"decks", std::move(decks)},
        {"rows", std::move(rows)},
        {"rank_buckets", parse_json(R"([[5, 0, 0, "Legend", 250, 120], [6, 0, 0, " legend", 250, 0],
                                        [7, 0, 0, "diamond", null, null], [8, 0, 0, "", 1, 1],
                                        [9, 0, 0, "legend", 250, true]])")},
        {"season_id", 3},
        {"bucket_start", "2026-04-20T00:00:00Z"},
        {"bucket_end", "2026-04-21T23:00:00-02:00"},
    });
}

const Value& decoder_follow() {
    // The target id is a number here, and season 9 differs from the snapshot's season 3, so a test
    // can tell from which of the two a record took its season.
    static const Value follow = parse_json(R"({"target_id": 1001, "battle_tag": "Ash#1", "current_season_id": 9})");
    return follow;
}

TEST(FealtPersonalSnapshot, RowsOfALegacyFollowMatchItsEntryInTheAdvisor) {
    // The Advisor compares authors with the accepted entries' ids exactly.
    const std::int64_t opponent = decoder_deck(1).archetype_id;
    // Both rows keep wins + losses equal to games (3 + 2 = 5 and 0 + 2 = 2); a row that breaks
    // this sum is dropped by the decoder and would spoil the count below.
    const Value personal = decoder_personal(Value::list({Value::list({1, opponent, 5, 3, 2, 5}),
                                                         Value::list({2, opponent, 7, 0, 2, 2})}));
    // Matches the UTC date the rows get from bucket_end, so the result does not depend on the day
    // the test runs.
    const std::chrono::sys_days day{std::chrono::year{2026} / 4 / 22};
    // The same id as a number, as text and as padded text: all three have to end up as the number
    // 1001, in the directory entry as well as in the records.
    for (const Value& target : {Value(1001), Value("1001"), Value(" 1001 ")}) {
        SCOPED_TRACE(write_json(target));
        const Value follow = decoder_with(decoder_follow(), "target_id", target);
        const Value entries = friends_from_response(Value::map({{"follows", Value::list({follow})}}));
        ASSERT_EQ(entries.size(), 1U);
        const Value& id = entries.at(0)["id"];
        EXPECT_EQ(id, Value(1001));
        // The entry and the rows are made from the same raw follow by two separate functions. If
        // only one of them normalised the id, the author comparison below would fail.
        const Value rows = snapshot_records(personal, follow, real_registry(), 4);
        ASSERT_EQ(rows.size(), 2U);
        for (const Value& row : rows.items()) EXPECT_EQ(row["author_id"], id);
        // The entry's id is the sole accepted author, so two accepted rows and none rejected show
        // that the records fit the directory without any conversion in between.
        const engine::DirectedEvidence evidence = engine::aggregate_history(
            rows.items(), Value(7), {id}, engine::EvidenceSource::fealt, engine::DEFAULT_EVIDENCE_FORMAT, day);
        EXPECT_EQ(evidence.accepted.size(), 2U);
        EXPECT_EQ(evidence.rejected, 0);
    }
}

TEST(FealtShards, FnvAddressing) {
    // Published FNV-1a test values pin the hash exactly. Another variant or byte order would send
    // keys to different shards.
    EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(fnv1a64("foobar"), 0x85944171f73967e8ULL);
    EXPECT_EQ(fnv1a64(""), 14695981039346656037ULL);
    // The shard is the hash modulo the shard count: the hash of "a" ends in the hex digit c, hence
    // 12 of 16.
    EXPECT_EQ(shard_index("a", 16), 12);
    EXPECT_EQ(shard_index("", 16), 5);
    // Seven is not a power of two, so a true remainder is needed: 14695981039346656037 % 7 is 2,
    // while masking the low bits with 6 would give 4.
    EXPECT_EQ(shard_index("", 7), 2);
    // Trims the spaces and lowercases beyond ASCII, so Ä becomes ä; an ASCII-only conversion would
    // give one player two keys.
    EXPECT_EQ(follow_key("  ÄSH#1 "), "äsh#1");
}

TEST(FealtPersonalSnapshot, RealDecksBecomeNamedRows) {
    const std::int64_t opponent = decoder_deck(1).archetype_id;
    // The first five rows are kept and the last six dropped, each for the reason beside it. A bad
    // row is skipped without failing the snapshot, and the kept ones stay in their order.
    const Value rows = Value::list({
        Value::list({1, opponent, 5, 3, 2, 5}),   // Legend 250..120
        Value::list({2, opponent, 6, 1, 0, 1}),   // Legend 250..0
        Value::list({3, opponent, 7, 0, 2, 2}),   // Diamond
        Value::list({1, opponent, 8, 2, 2, 4}),   // empty tier
        Value::list({1, opponent, 9, 1, 1, 2}),   // a boolean position
        Value::list({1, opponent, 5, 3, 2, 6}),   // wins + losses != games
        Value::list({1, 99999, 5, 1, 0, 1}),      // opponent without a name
        Value::list({1, 0, 5, 1, 0, 1}),          // opponent id 0
        Value::list({1, opponent, 5, true, 0, 1}),  // a boolean count
        Value::list({4, opponent, 5, 1, 0, 1}),   // unknown deck
        Value::list({1, opponent, 5, 1, 0}),      // short row
    });
    // The fallback date is deliberately far off: a record dated 2000-01-01 would mean that
    // bucket_end had been ignored.
    const Value out = snapshot_records(decoder_personal(rows), decoder_follow(), real_registry(), 12, "2000-01-01");
    ASSERT_EQ(out.size(), 5U);
    const Value& first = out.at(0);
    // The id joins target, season, revision, deck key, opponent and bucket. Rows that differ only
    // in their rank bucket therefore still get different ids.
    EXPECT_EQ(first["id"], Value("fealt:1001:s3:r12:d1:o" + std::to_string(opponent) + ":b5"));
    EXPECT_EQ(first["game_key"], first["id"]);
    EXPECT_EQ(first["author_id"], Value(1001));
    EXPECT_EQ(first["author"], Value("Ash#1"));
    EXPECT_EQ(first["deck"], Value(decoder_deck(0).name));
    EXPECT_EQ(first["opponent"], Value(decoder_deck(1).name));
    EXPECT_EQ(first["played_at"], Value("2026-04-22"));  // the end's UTC date
    EXPECT_EQ(first["rank"], Value("Legend"));
    // Bucket 5 holds 250 and 120, and 120 is expected. Bucket 6 holds 250 and 0, and there 250 is
    // expected, because a zero is no position.
    EXPECT_EQ(first["legend_rank"], Value(120));
    EXPECT_EQ(first["fealt_season_id"], Value(3));
    EXPECT_EQ(first["fealt_revision"], Value(12));
    EXPECT_EQ(first["fealt_bucket_end"], Value("2026-04-21T23:00:00-02:00"));
    EXPECT_EQ(out.at(1)["deck"], Value(decoder_deck(1).name));
    EXPECT_EQ(out.at(1)["legend_rank"], Value(250));
    EXPECT_EQ(out.at(2)["deck"], Value(decoder_deck(2).name));
    EXPECT_EQ(out.at(2)["rank"], Value("Diamond"));
    EXPECT_TRUE(out.at(2)["legend_rank"].is_null());
    EXPECT_EQ(out.at(3)["rank"], Value("All"));
    // A boolean position costs the row only its legend_rank; the league and the row itself stay. A
    // boolean among the counts, by contrast, drops the row.
    EXPECT_EQ(out.at(4)["rank"], Value("Legend"));
    EXPECT_TRUE(out.at(4)["legend_rank"].is_null());

    // Without bucket times the row is dated today.
    Value undated = decoder_with(decoder_with(decoder_personal(Value::list({rows.at(0)})), "bucket_end", Value()),
                                 "bucket_start", Value());
    // Without a season in the snapshot, the follow's current_season_id steps in, which is why 9 is
    // expected below instead of 3.
    undated = decoder_with(undated, "season_id", Value());
    const Value today = snapshot_records(undated, decoder_follow(), real_registry(), 1, "2026-05-02");
    ASSERT_EQ(today.size(), 1U);
    EXPECT_EQ(today.at(0)["played_at"], Value("2026-05-02"));
    EXPECT_EQ(today.at(0)["fealt_season_id"], Value(9));
}

TEST(FealtPersonalSnapshot, MasksAndNamesFollowTheRegistry) {
    const std::int64_t opponent = decoder_deck(1).archetype_id;
    const Value row = Value::list({1, opponent, 7, 1, 0, 1});
    const std::string full = base64_decode(decoder_deck_base64(0));

    // A set bit beyond the width skips the deck; a shorter mask is accepted.
    std::string wide = full + std::string(1, '\x80');
    // Trailing zero bytes hold no cards, so cutting them off leaves the deck unchanged.
    std::string shorter = full;
    while (!shorter.empty() && shorter.back() == '\0') shorter.pop_back();
    // Makes sure something was cut; otherwise the shorter case would merely repeat the full mask
    // and prove nothing.
    ASSERT_LT(shorter.size(), full.size());
    // Each mask is paired with the number of records expected from the single row. The deck table
    // is replaced too, since the mask belongs there and the row only names deck key 1.
    for (const auto& [bytes, rows] : {std::pair{wide, 0U}, std::pair{shorter, 1U}}) {
        const Value decks = Value::list({Value::list({1, "h", Value(base64_encode(bytes))})});
        EXPECT_EQ(snapshot_records(decoder_personal(Value::list({row}), decks), decoder_follow(), real_registry(), 1)
                      .size(),
                  rows);
    }

    // A real result whose id has no name.
    MutableValue registry = thaw(real_registry());
    // Gives the leader that decides deck slot 0 an id without a display name. Classification still
    // succeeds, so the row is kept under a name made from the id. An opponent without a name, in
    // contrast, drops its row.
    registry["classifier_display"]["leaders"].at(0)["archetype_id"] = Value(17);
    const Value renamed = snapshot_records(decoder_personal(Value::list({row})), decoder_follow(), freeze(registry), 1);
    ASSERT_EQ(renamed.size(), 1U);
    EXPECT_EQ(renamed.at(0)["deck"], Value("Archetype #17"));

    // No display model (or no width): no rows at all.
    EXPECT_EQ(snapshot_records(decoder_personal(Value::list({row})), decoder_follow(),
                               decoder_with(real_registry(), "classifier_display", Value()), 1),
              Value::list({}));
    EXPECT_FALSE(registry_decodes_personal_snapshots(Value::map({})));
    EXPECT_TRUE(registry_decodes_personal_snapshots(real_registry()));
}

TEST(FealtPersonalSnapshot, RefusesDocumentsOfTheWrongShape) {
    // There are no rows in this document, so the errors below can come only from checks on its
    // header, not from decoding a row.
    const Value good = decoder_personal(Value::list({}));
    expect_error<ValueError>(
        [&] { (void)snapshot_records(decoder_with(good, "type", "other"), decoder_follow(), real_registry(), 1); },
        "Unsupported Fealt Circle personal snapshot");
    // The column names are all present but the first two are swapped. Rows are plain lists without
    // names, so a different order would exchange deck keys and opponent ids unnoticed.
    expect_error<ValueError>(
        [&] {
            (void)snapshot_records(
                decoder_with(good, "row_columns",
                             parse_json(R"(["opponent_archetype_id","deck_key","rank_bucket","wins","losses","games"])")),
                decoder_follow(), real_registry(), 1);
        },
        "Unsupported Fealt Circle snapshot rows");
    expect_error<ValueError>(
        [&] {
            (void)snapshot_records(decoder_with(good, "deck_columns", parse_json(R"(["deck_key","mask_b64"])")),
                                   decoder_follow(), real_registry(), 1);
        },
        "Unsupported Fealt Circle snapshot deck table");
    // The registry is empty as well, yet an error is expected instead of an empty list: the shape
    // of the document has to be checked before the registry can end the call.
    expect_error<ValueError>([&] { (void)snapshot_records(Value::list({}), decoder_follow(), Value::map({}), 1); },
                             std::string(UNSUPPORTED_PERSONAL_SNAPSHOT));
}

constexpr std::int64_t DECODER_STAMP = 1776938400;  // 2026-04-23T10:00:00Z

// Wraps one deck with two matchups in a followed player's envelope. The matchup totals (3 wins, 1
// loss) differ on purpose from the buckets used in the window test (2 and 1), so a record shows
// which of them it was built from. The matchup without buckets yields no record.
Value decoder_envelope(const Value& buckets, Value target = Value("777")) {
    const Value matchup = Value::map({{"name", "Opp"},  {"class", "WARRIOR"}, {"source", "real"},
                                      {"id", 17},       {"wins", 3},          {"losses", 1},
                                      {"buckets", buckets}});
    const Value without_buckets = parse_json(R"({"name": "Quiet", "class": "MAGE", "wins": 4, "losses": 1})");
    const Value deck = Value::map({{"mask", Value(decoder_deck_base64(0))},
                                   {"class", "MAGE"},
                                   {"archetype", Value::map({{"name", " Deck A "}})},
                                   {"last_seen", DECODER_STAMP},
                                   {"wins", 5},
                                   {"losses", 3},
                                   {"matchups", Value::list({matchup, without_buckets})}});
    return Value::map({
        {"following", true},
        {"target", Value::map({{"id", std::move(target)}, {"battle_tag", "P#1"}})},
        {"snapshot", Value::map({{"version", 3},
                                 {"universe_id", REAL_UNIVERSE_ID},
                                 {"generated_at", DECODER_STAMP},
                                 {"player", Value::map({{"decks", Value::list({deck})}})}})},
    });
}

TEST(FealtPlayerSnapshot, RowsOfTheMatchupWindow) {
    // The second bucket is 4 * 86400 = 345600 seconds older than the first, beyond the window of
    // 259200 seconds, so only the first one counts: 2 wins + 1 loss = 3 games.
    const Value buckets = Value::list({Value::list({DECODER_STAMP, 2, 1}),
                                       Value::list({DECODER_STAMP - 4 * 86400, 1, 0})});
    const double now = DECODER_STAMP + 100;
    const Value out = orsendi_snapshot_records(decoder_envelope(buckets), "42", now);
    ASSERT_EQ(out.size(), 1U);
    const Value& row = out.at(0);
    EXPECT_EQ(row["id"], Value("orsendi:240397:" + decoder_deck_base64(0) + ":WARRIOR:real:17:1776938400"));
    EXPECT_EQ(row["author_id"], Value("777"));
    EXPECT_EQ(row["deck"], Value("Deck A"));
    EXPECT_EQ(row["games"], Value(3));
    EXPECT_EQ(row["own_mask"], Value(decoder_deck_hex(0)));
    EXPECT_EQ(row["played_at"], Value("2026-04-23"));
    EXPECT_EQ(row["played_at_utc"], Value("2026-04-23T10:00:00+00:00"));
    EXPECT_EQ(row["fealt_revision"], Value(3));
    EXPECT_EQ(row["evidence_window_seconds"], Value(259200));
    // The whole row, members in their order (the two masks checked above).
    std::vector<Value::Entry> rest;
    // Keeps the order of the members while blanking the two long values, so the text comparison
    // also fails when a member is added, removed or moved.
    for (const auto& [key, value] : row.as_map()) {
        rest.emplace_back(key, key == "id" || key == "own_mask" ? Value("...") : value);
    }
    EXPECT_EQ(write_json(Value::map(std::move(rest)), JsonFormat::compact()),
              R"({"id":"...","author_id":"777","author":"Orsendi","deck":"Deck A","opponent":"Opp","wins":2,)"
              R"("losses":1,"games":3,"played_at":"2026-04-23","played_at_utc":"2026-04-23T10:00:00+00:00",)"
              R"("rank":"All","patch":"","format":"Standard","source":"fealt-snapshot","fealt_provider":"orsendi",)"
              R"("fealt_revision":3,"classification_status":"resolved","server_classified":true,"incomplete":false,)"
              R"("own_class":"MAGE","opponent_class":"WARRIOR","own_mask":"...","card_universe_version":240397,)"
              R"("evidence_window_seconds":259200})");

    // Not decodable for this account: its own id, is_self, no target id.
    EXPECT_EQ(orsendi_snapshot_records(decoder_envelope(buckets), "777", now), Value::list({}));
    EXPECT_EQ(orsendi_snapshot_records(decoder_with(decoder_envelope(buckets), "is_self", true), "42", now),
              Value::list({}));
    EXPECT_EQ(orsendi_snapshot_records(decoder_envelope(buckets, Value()), "42", now), Value::list({}));
    EXPECT_EQ(orsendi_snapshot_records(decoder_envelope(buckets, Value(true)), "42", now), Value::list({}));

    // Counts that are not numbers, or buckets that are not triples, fail the whole snapshot.
    for (const Value& bad : {Value::list({Value::list({DECODER_STAMP, "x", 1})}),
                             Value::list({Value::list({DECODER_STAMP, 1})}),
                             Value::list({Value::list({DECODER_STAMP, true, 1})})}) {
        // Unlike a personal snapshot, where a bad row is skipped, one bad bucket fails the whole
        // call. The boolean case shows that true is not taken as the count 1.
        expect_error<ValueError>([&] { (void)orsendi_snapshot_records(decoder_envelope(bad), "42", now); },
                                 "Malformed Fealt player snapshot matchup buckets");
    }
}

TEST(FealtPlayerSnapshot, PublishedDecks) {
    const std::string mask = decoder_deck_base64(0);
    // Three of the six decks are kept. The others fall out for having no games, a mask text with a
    // trailing space, and a boolean win count. One loss without a win is enough to keep a deck.
    const Value snapshot = Value::map({
        {"universe_id", REAL_UNIVERSE_ID},
        {"player",
         Value::map({{"decks",
                      Value::list({
                          Value::map({{"mask", Value(mask)}, {"class", "DEATHKNIGHT"}, {"archetype", Value::map({{"name", "Unknown"}})}, {"wins", 2}, {"losses", 1}, {"matchups", parse_json(R"([{"name": "x"}, 3])")}}),
                          Value::map({{"mask", Value(mask)}, {"class", "DEMON_HUNTER"}, {"archetype", Value::map({{"name", ""}})}, {"wins", 0}, {"losses", 1}}),
                          Value::map({{"mask", Value(mask)}, {"wins", 1}, {"losses", 0}}),
                          Value::map({{"mask", Value(mask)}, {"class", "MAGE"}, {"wins", 0}, {"losses", 0}}),
                          Value::map({{"mask", Value(mask + " ")}, {"class", "MAGE"}, {"wins", 1}, {"losses", 0}}),
                          Value::map({{"mask", Value(mask)}, {"class", "MAGE"}, {"wins", true}, {"losses", 0}}),
                      })}})},
    });
    const Value decks = published_player_decks(snapshot);
    ASSERT_EQ(decks.size(), 3U);
    // An archetype called "Unknown" counts as unnamed, so the name is built from the class. Both
    // DEATHKNIGHT and DEMON_HUNTER become spaced words, while class_name keeps the published
    // spelling.
    EXPECT_EQ(decks.at(0)["name"], Value("Unidentified Death Knight"));
    EXPECT_EQ(decks.at(0)["class_name"], Value("DEATHKNIGHT"));
    EXPECT_EQ(decks.at(0)["own_mask"], Value(decoder_deck_hex(0)));
    // The stray number 3 in the matchup list is removed and the map beside it survives, so readers
    // of the list find only maps.
    EXPECT_EQ(decks.at(0)["matchups"], parse_json(R"([{"name": "x"}])"));
    EXPECT_EQ(decks.at(0)["card_universe_version"], Value(REAL_UNIVERSE_ID));
    EXPECT_EQ(decks.at(1)["name"], Value("Unidentified Demon Hunter"));
    EXPECT_EQ(decks.at(2)["name"], Value("Unidentified Deck"));
}

// Builds a history in which a complete win and a loss without opponent mask or rank can become
// rows. The draw is as complete as the win, so its result alone keeps it out.
Value decoder_replay_payload(std::int64_t history_version) {
    const auto match = [](const char* id, const char* result, bool observed, bool ranked) {
        std::vector<Value::Entry> entries = {{"event_id", id},
                                             {"played_at", DECODER_STAMP},
                                             {"player_deck_mask", Value(decoder_deck_base64(0))},
                                             {"result", result},
                                             {"player_class", Value(decoder_deck(0).class_name)},
                                             {"opponent_class", Value(decoder_deck(1).class_name)}};
        // Left out entirely when nothing was observed, instead of being set to null, so the
        // decoder meets a missing key.
        if (observed) entries.emplace_back("opponent_observed_mask", Value(decoder_deck_base64(1)));
        if (ranked) {
            entries.emplace_back("rank_league", "LEGEND");
            entries.emplace_back("legend_rank", 12);
            entries.emplace_back("region", "EU");
        }
        return Value::map(std::move(entries));
    };
    return Value::map({
        {"following", true},
        {"snapshot", Value::map({{"universe_id", REAL_UNIVERSE_ID},
                                 {"player", Value::map({{"match_history_version", history_version},
                                                        {"matches", Value::list({match("e1", "win", true, true),
                                                                                 match("e2", "draw", true, true),
                                                                                 match("e3", "loss", false, false),
                                                                                 match("", "win", true, true)})}})}})},
    });
}

TEST(FealtReplays, RowsOfVersionOneHistories) {
    const Value rows = orsendi_replay_records(decoder_replay_payload(1), real_registry());
    ASSERT_EQ(rows.size(), 2U);
    const Value& won = rows.at(0);
    EXPECT_EQ(won["id"], Value("e1"));
    EXPECT_EQ(won["played_at_utc"], Value("2026-04-23T10:00:00+00:00"));
    EXPECT_EQ(won["deck"], Value(decoder_deck(0).name));
    EXPECT_EQ(won["opponent"], Value(decoder_deck(1).name));
    EXPECT_EQ(won["opponent_mask"], Value(decoder_deck_hex(1)));
    EXPECT_EQ(won["rank"], Value("Legend"));
    EXPECT_EQ(won["region"], Value("EU"));
    EXPECT_EQ(won["wins"], Value(1));
    const Value& lost = rows.at(1);
    EXPECT_EQ(lost["opponent_mask"], Value(""));
    // With no observed mask there is nothing to classify, so the opponent is named by class. Rank
    // and region get their own placeholders, spelled differently: "Unknown" and "UNKNOWN".
    EXPECT_EQ(lost["opponent"], Value(decoder_deck(1).class_name));
    EXPECT_EQ(lost["rank"], Value("Unknown"));
    EXPECT_EQ(lost["region"], Value("UNKNOWN"));
    EXPECT_EQ(lost["losses"], Value(1));

    // A registry of another universe names every row by classes.
    const Value other = orsendi_replay_records(decoder_replay_payload(1),
                                               decoder_with(real_registry(), "universe_id", Value(1)));
    ASSERT_EQ(other.size(), 2U);
    // Mask bits have a meaning only within their own card universe. When the ids differ, both
    // sides fall back to class names and the rows are still delivered.
    EXPECT_EQ(other.at(0)["deck"], Value(decoder_deck(0).class_name));
    EXPECT_EQ(other.at(0)["opponent"], Value(decoder_deck(1).class_name));
    EXPECT_EQ(orsendi_replay_records(decoder_replay_payload(2), real_registry()), Value::list({}));
}

// A payload is readable exactly when its rows do not hang on the registry
// being empty: every unreadable one answers no rows even with the real registry.
TEST(FealtReplays, ReadableOnlyWhenFollowedWithAVersionOneListOfMatches) {
    const Value payload = decoder_replay_payload(1);
    const Value snapshot = payload["snapshot"];
    const Value player = snapshot["player"];
    // The player sits two levels down and decoder_with returns copies, so the snapshot and the
    // payload around it have to be rebuilt to carry the change.
    const auto with_player = [&](const std::string& key, const Value& value) {
        return decoder_with(payload, "snapshot", decoder_with(snapshot, "player", decoder_with(player, key, value)));
    };
    struct Case {
        const char* name;
        Value payload;
        bool readable;
    };
    // Each unreadable case departs from the readable payload in one respect, so the name in a
    // failure message points to the condition at fault. The version has to be the integer 1; text
    // and 1.0 are refused.
    const std::vector<Case> cases{
        {"version 1", payload, true},
        {"not followed", decoder_with(payload, "following", Value(false)), false},
        {"following missing", decoder_with(payload, "following", Value()), false},
        {"version 2", decoder_replay_payload(2), false},
        {"version as text", with_player("match_history_version", Value("1")), false},
        {"version as a fraction", with_player("match_history_version", Value(1.0)), false},
        {"matches not a list", with_player("matches", Value::map({})), false},
        {"no matches", with_player("matches", Value()), false},
        {"no snapshot", decoder_with(payload, "snapshot", Value()), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(orsendi_replays_readable(c.payload), c.readable) << c.name;
        if (!c.readable) {
            EXPECT_EQ(orsendi_replay_records(c.payload, real_registry()), Value::list({})) << c.name;
        }
    }
    EXPECT_FALSE(orsendi_replay_records(payload, Value::map({})).items().empty());
}

}  // namespace
}  // namespace lorvane::fealt
