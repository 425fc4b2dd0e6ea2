/*
 * Checks the publisher's side of card popularity: the daily publishing time, the decoding of card
 * masks, the recording of matches and the building of reports. record_evidence stores a match in a
 * RollingEvidence under a key made from its identity, merging repeats and pruning old rows, and
 * build_report counts those rows per rank cohort. The order of calls matters, because both
 * functions change the state they are given: recording may prune rows, and building with a
 * timeline removes invalidated ones.
 */
#include "publications/popularity_publication.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/sha256.h"
#include "publications/card_popularity.h"
#include "publications/popularity_test_kit.h"
#include "support/expect_error.h"
#include "support/process.h"

namespace lorvane::publications::popularity {
namespace {

using namespace test_kit;

const Value& bronze_of(const Value& report) { return report["cohorts"]["bronze_platinum"]; }

// Unpacks a list so that a whole vector can be compared with a literal in one expectation.
std::vector<std::int64_t> ints(const Value& list) {
    std::vector<std::int64_t> out;
    for (const Value& item : list.items()) out.push_back(item.as_int());
    return out;
}

// Both 2025 changes of Europe/Bucharest: 30 March (EET to EEST) and
// 26 October (back to EET).
TEST(PopularityPublication, DailySlotsAcrossTheClockChanges) {
    struct Case {
        double now;
        double slot;
        double next;
    };
    // The slot is the latest 17:00 local time at or before now, and next is the first one strictly
    // after it, so at exactly 17:00 the slot is now itself. The local days differ in length:
    // 1743343200 - 1743260400 = 82800 seconds is 23 hours, and 1761490800 - 1761400800 = 90000 is
    // 25. Adding a fixed 86400 would miss 17:00 by an hour on both days.
    const Case cases[] = {
        {1743343199, 1743260400, 1743343200},  // 16:59:59 EEST: yesterday's 17:00 EET
        {1743343200, 1743343200, 1743429600},  // 17:00:00 EEST exactly
        {1743260400, 1743260400, 1743343200},  // 17:00 EET, the day before the change
        {1743260399.5, 1743174000, 1743260400},
        {1761490799, 1761400800, 1761490800},  // 16:59:59 EET: yesterday's 17:00 EEST
        {1761400800, 1761400800, 1761490800},
    };
    // The system's date program converts the instants independently of the code under test, so a
    // wrong constant in the table would show up as well.
    const std::string date = test::program_on_path("date");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.now);
        EXPECT_EQ(daily_slot(c.now), c.slot);
        EXPECT_EQ(next_daily_publication(c.now), c.next);
        for (const double instant : {c.slot, c.next}) {
            // The cast drops the decimals that std::to_string would print for a double.
            const auto shown = test::run_child(
                {date, "-d", "@" + std::to_string(static_cast<std::int64_t>(instant)), "+%H:%M:%S"},
                {"TZ=Europe/Bucharest"});
            EXPECT_EQ(shown.out, "17:00:00\n");
        }
    }
    // NaN belongs to no day, so it raises instead of giving a meaningless slot.
    EXPECT_THROW((void)daily_slot(std::nan("")), ValueError);
}

TEST(PopularityPublication, Masks) {
    struct Case {
        Value mask;
        std::int64_t cards;
        std::string_view error;  // empty: the number below
        std::string number;
    };
    // Every card takes two bits, with position 0 in the lowest pair: 1 is one copy, 3 is two
    // copies and 2 is not allowed. Four cards fit into one byte, so a second byte is refused even
    // when it is zero. With three cards just six bits are in use, and "QA==" sets bit 6. Null and
    // empty text count as an empty mask, but other types are invalid.
    const Case cases[] = {
        {Value(), 4, {}, "0"},
        {"", 4, {}, "0"},
        {"MQ==", 4, {}, "49"},
        {"AA==", 4, {}, "0"},
        {"/w==", 4, {}, "255"},
        {"AAAA", 9, {}, "0"},                      // 3 bytes for 18 bits
        {"BwA=", 4, MASK_EXCEEDS_COLLECTION, {}},  // one byte too many, the top one zero
        {"QA==", 3, MASK_EXCEEDS_COLLECTION, {}},  // bit 6 of a 3-card universe
        {"AQ==", 0, MASK_EXCEEDS_COLLECTION, {}},
        {"Ag==", 4, MASK_INVALID, {}},  // pair value 2 at position 0
        {"CQ==", 4, MASK_INVALID, {}},  // 1, then 2 at position 1
        {"MQ=", 4, MASK_INVALID, {}},
        {" MQ==", 4, MASK_INVALID, {}},
        {5, 4, MASK_INVALID, {}},
        {Value::list({1}), 4, MASK_INVALID, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(write_json(c.mask));
        if (c.error.empty()) {
            EXPECT_EQ(mask_number(c.mask, c.cards).to_decimal(), c.number);
        } else {
            test::expect_error<ValueError>([&] { (void)mask_number(c.mask, c.cards); }, c.error);
        }
    }
    // 49 is 00 11 00 01 in binary: position 0 holds 1, one copy, and position 2 holds 3, two
    // copies. Positions without copies are left out.
    EXPECT_EQ(mask_counts(mask_number("MQ==", 4)), (std::vector<MaskCount>{{0, 1}, {2, 2}}));
    // from_bytes takes the raw byte without the check that mask_number makes. 0x09 has the pair
    // value 2 at position 1, which mask_counts reports as -1 copies.
    EXPECT_EQ(mask_counts(BitMask::from_bytes("\x09")), (std::vector<MaskCount>{{0, 1}, {1, -1}}));
    EXPECT_TRUE(mask_counts(BitMask()).empty());
}

TEST(PopularityPublication, CohortsAndKeys) {
    // A positive legend_rank decides before the league does, so GOLD with rank 250 belongs to the
    // upper cohort. A rank of 0 says nothing: LEGEND with 0 qualifies through its league, and 0
    // alone gives no cohort. The case of the league is ignored.
    const std::pair<Value, std::optional<std::string_view>> cohorts[] = {
        {Value::map({{"rank_league", "GOLD"}}), "bronze_platinum"},
        {Value::map({{"rank_league", "platinum"}}), "bronze_platinum"},
        {Value::map({{"rank_league", "Diamond"}}), "diamond_legend"},
        {Value::map({{"rank_league", "GOLD"}, {"legend_rank", 250}}), "diamond_legend"},
        {Value::map({{"rank_league", "LEGEND"}, {"legend_rank", 0}}), "diamond_legend"},
        {Value::map({{"rank_league", "MASTER"}}), std::nullopt},
        {Value::map({{"legend_rank", 0}}), std::nullopt},
        {Value::map(std::vector<Value::Entry>{}), std::nullopt},
    };
    for (const auto& [event, cohort_name] : cohorts) EXPECT_EQ(cohort(event), cohort_name) << write_json(event);

    const Value match = Value::map({{"user_id", "42"}, {"played_at", 1700000000}, {"player_deck_mask", "MQ=="},
                                    {"result", "WON"}});
    EXPECT_EQ(popularity_evidence_key(match, 4), "1fddc9d06e1719b2f2b6be60c4fc96e4e8d61998d246c09c2af6f4c3d4a2ab77");
    // Spells out the hashed text: the user id as text, the time as a floating-point number, the
    // own mask in decimal and the result. A change in this form would change the key, and a match
    // already recorded would get a second row.
    EXPECT_EQ(sha256_hex(R"(["42",1700000000.0,"49","WON"])"), popularity_evidence_key(match, 4));
    MutableValue later = thaw(match);
    later["played_at"] = 1700000000.12345;
    // Times are rounded to milliseconds, so .12345 is hashed as .123.
    EXPECT_EQ(popularity_evidence_key(freeze(later), 4), sha256_hex(R"(["42",1700000000.123,"49","WON"])"));
    // received_at stands in for a missing played_at; an ISO time reads the same.
    later.erase("played_at");
    later["received_at"] = "2023-11-14T22:13:20Z";
    EXPECT_EQ(popularity_evidence_key(freeze(later), 4), popularity_evidence_key(match, 4));
    // A numeric user id is turned into text first and therefore gives the same key as "42".
    later["user_id"] = 42;
    EXPECT_EQ(popularity_evidence_key(freeze(later), 4), popularity_evidence_key(match, 4));
    later.erase("received_at");
    // With neither time present there is no key, and the call raises instead of using a default.
    EXPECT_THROW((void)popularity_evidence_key(freeze(later), 4), ValueError);
}

TEST(PopularityPublication, RecordingEvidence) {
    RollingEvidence state;
    const Value first = event("7", AT - 50, mask_of({{0, 2}}), mask_of({{1, 1}}), "GOLD");
    // The result tells whether the state changed, so recording the identical match again returns
    // false.
    EXPECT_TRUE(record_evidence(state, first, AT, UNIVERSE, CARDS));
    EXPECT_FALSE(record_evidence(state, first, AT, UNIVERSE, CARDS));

    // The same match again with more observed cards and no rank: one row,
    // the union of the observed cards, the cohort kept.
    MutableValue again = thaw(first);
    // Neither the observed mask nor the rank is part of the key, so this finds the existing row.
    // New observed cards extend it, and an empty rank does not erase the cohort known before.
    again["opponent_observed_mask"] = mask_of({{1, 1}, {3, 2}});
    again["rank_league"] = "";
    EXPECT_TRUE(record_evidence(state, freeze(again), AT, UNIVERSE, CARDS));
    const UniverseEvidence& record = state.universes.at("12");
    ASSERT_EQ(record.rows.size(), 1u);
    const EvidenceRow& row = record.rows.begin()->second;
    EXPECT_EQ(row.cohort, "bronze_platinum");
    EXPECT_EQ(row.observed, mask_number(mask_of({{1, 1}, {3, 2}}), CARDS));
    EXPECT_EQ(record.rows.begin()->first, popularity_evidence_key(first, CARDS));

    // Nothing is recorded for another universe, a time outside the retention
    // window or an empty own mask; a malformed mask raises.
    MutableValue other = thaw(first);
    // A different user gives a new key. A false below therefore means that the match was refused,
    // not that it was already known.
    other["user_id"] = "8";
    const auto with_change = [&](const char* key, const Value& value) {
        MutableValue copy = other;
        copy[key] = MutableValue(value);
        return freeze(std::move(copy));
    };
    EXPECT_FALSE(record_evidence(state, with_change("universe_id", 13), AT, UNIVERSE, CARDS));
    EXPECT_FALSE(record_evidence(state, with_change("played_at", AT + 1), AT, UNIVERSE, CARDS));
    EXPECT_FALSE(record_evidence(state, with_change("played_at", AT - 259201), AT, UNIVERSE, CARDS));
    // One second too old for the default three days, but an explicit retention start of AT -
    // 300000 lets the same match in.
    EXPECT_TRUE(record_evidence(state, with_change("played_at", AT - 259201), AT, UNIVERSE, CARDS, AT - 300000));
    EXPECT_FALSE(record_evidence(state, with_change("player_deck_mask", ""), AT, UNIVERSE, CARDS));
    test::expect_error<ValueError>(
        [&] { (void)record_evidence(state, with_change("player_deck_mask", "Ag=="), AT, UNIVERSE, CARDS); },
        MASK_INVALID);
    test::expect_error<ValueError>(
        [&] { (void)record_evidence(state, with_change("opponent_observed_mask", "BwA="), AT, UNIVERSE, CARDS); },
        MASK_EXCEEDS_COLLECTION);
    EXPECT_EQ(state.universes.size(), 1u);
    EXPECT_EQ(state.universes.at("12").rows.size(), 2u);

    // Pruning: a record 3600 s or more after the last prune, or with another
    // retention start, drops the rows older than the retention start.
    EXPECT_TRUE(record_evidence(state, with_change("user_id", "9"), AT + 10, UNIVERSE, CARDS));
    EXPECT_EQ(state.universes.at("12").rows.size(), 2u);  // the since change pruned the row of AT - 259201
    MutableValue late = thaw(with_change("user_id", "10"));
    late["played_at"] = AT + 259200;
    // The default start is now AT + 259210 - 259200 = AT + 10, so the two rows played at AT - 50
    // are dropped and the new one remains.
    EXPECT_TRUE(record_evidence(state, freeze(late), AT + 259200 + 10, UNIVERSE, CARDS));
    EXPECT_EQ(state.universes.at("12").rows.size(), 1u);  // the rows of AT - 50 are older than AT + 10
    EXPECT_EQ(state.universes.at("12").last_prune_at, AT + 259210);
}

TEST(PopularityPublication, Categories) {
    // No positive count: every position is category 4.
    RollingEvidence empty;
    // An empty state still yields a complete report with both cohorts, and that report passes
    // validation.
    const Value none = build_report(empty, UNIVERSE, HASH, CARDS, 1, AT);
    for (const std::string_view cohort : COHORTS) {
        EXPECT_EQ(ints(none["cohorts"][cohort]["categories"]), (std::vector<std::int64_t>{4, 4, 4, 4}));
    }
    EXPECT_TRUE(validate_report(none, UNIVERSE, HASH, CARDS).same(none));

    // 100 own reports: a card in 25 of them is category 1, one in 4 of them
    // category 3 (share 0.04; presence below 5 rules out 2).
    RollingEvidence state;
    for (int i = 0; i < 100; ++i) {
        // Matches 0 to 24 hold card 0, 25 to 28 hold card 1, and all 100 hold two copies of card
        // 2. The masks are built for three cards, to match the card count passed below.
        std::string own = i < 25 ? mask_of({{0, 1}, {2, 2}}, 3) : i < 29 ? mask_of({{1, 1}, {2, 2}}, 3)
                                                                          : mask_of({{2, 2}}, 3);
        ASSERT_TRUE(record_evidence(state, event(std::to_string(i), AT - i, own, "", "GOLD"), AT, UNIVERSE, 3));
    }
    const Value report = build_report(state, UNIVERSE, "c3", 3, 1, AT);
    // Card 0 has a share of 25 / 100 = 0.25, above the 0.2 needed for category 1, and its 25
    // reports exceed the minimum of 20.
    EXPECT_EQ(ints(bronze_of(report)["categories"]), (std::vector<std::int64_t>{1, 3, 1}));
    EXPECT_EQ(ints(bronze_of(report)["own_presence"]), (std::vector<std::int64_t>{25, 4, 100}));
    // Presence counts matches and counts adds up copies, so card 2 shows 100 there and 2 * 100 =
    // 200 here.
    EXPECT_EQ(ints(bronze_of(report)["counts"]), (std::vector<std::int64_t>{25, 4, 200}));
    EXPECT_EQ(ints(report["cohorts"]["diamond_legend"]["categories"]), (std::vector<std::int64_t>{4, 4, 4}));
    EXPECT_TRUE(validate_report(report, UNIVERSE, "c3", 3).same(report));
}

TEST(PopularityPublication, Reports) {
    const Value plain = small_report();
    EXPECT_EQ(plain["published_at"], Value(AT));
    EXPECT_TRUE(plain["published_at"].is_double());
    EXPECT_EQ(plain["window_start"], Value(AT - 259200));
    EXPECT_EQ(plain["next_publication_expected_at"], Value(1700060400.0));  // 15 November, 17:00 EET
    // A match without a usable rank is tallied here and belongs to neither cohort.
    EXPECT_EQ(plain["unknown_rank_reports"], Value(1));
    EXPECT_EQ(ints(bronze_of(plain)["own_copies"]), (std::vector<std::int64_t>{2, 1, 0, 0}));
    EXPECT_EQ(ints(bronze_of(plain)["observed_copies"]), (std::vector<std::int64_t>{0, 0, 1, 0}));
    EXPECT_EQ(plain["cohorts"]["diamond_legend"]["own_reports"], Value(2));
    EXPECT_EQ(plain["cohorts"]["diamond_legend"]["observed_reports"], Value(1));
    EXPECT_FALSE(plain.contains("expansion_started_at"));

    // With since: the expansion window holds the older match too, and the report validates.
    const Value windowed = small_report(true);
    EXPECT_EQ(windowed["expansion_started_at"], Value(AT - 5 * 86400));
    // The start of the expansion adds windows but leaves the top-level cohorts at three days, so a
    // reader that ignores windows sees the same numbers.
    EXPECT_EQ(windowed["cohorts"], plain["cohorts"]);
    const Value& expansion = windowed["windows"]["expansion"];
    EXPECT_EQ(expansion["window_seconds"], Value(5.0 * 86400));
    EXPECT_EQ(expansion["cohorts"]["bronze_platinum"]["own_reports"], Value(2));
    EXPECT_EQ(windowed["windows"]["last_3_days"]["cohorts"], plain["cohorts"]);
    EXPECT_TRUE(validate_report(windowed, UNIVERSE, HASH, CARDS).same(windowed));

    RollingEvidence state;
    for (const Value& e : small_events()) record_evidence(state, e, AT, UNIVERSE, CARDS);
    // An expansion cannot start after the moment of publication, and one second is enough to
    // raise.
    test::expect_error<ValueError>([&] { (void)build_report(state, UNIVERSE, HASH, CARDS, 1, AT, AT + 1); },
                                   EXPANSION_START_INVALID);
    // The evidence was recorded for four cards. A report over three is refused, as it would have
    // no place for position 3.
    test::expect_error<ValueError>([&] { (void)build_report(state, UNIVERSE, HASH, 3, 1, AT); }, COLLECTION_SHRANK);
}

TEST(PopularityPublication, TimelineDropsInvalidatedAndSkipsBannedRows) {
    RollingEvidence state;
    const Value invalidated = event("a", AT - 1000, mask_of({{1, 1}}), "", "GOLD");
    const Value banned = event("b", AT - 900, mask_of({{0, 1}}), mask_of({{3, 1}}), "GOLD");
    const Value kept = event("c", AT - 800, mask_of({{0, 2}}), "", "GOLD");
    for (const Value& e : {invalidated, banned, kept}) ASSERT_TRUE(record_evidence(state, e, AT, UNIVERSE, CARDS));

    // The content patch changes card 1, which the first match played before it, so that match no
    // longer describes the current card. The ban covers card 3, seen on the opponent's side of the
    // second match. The balance patch touches card 2, which none of the matches contains. Times
    // may be ISO text or seconds.
    const Value timeline = parse_json(R"({
        "bootstrap": {"effective_at": "2023-11-01T00:00:00Z", "patch_type": "bootstrap"},
        "patches": [
            {"effective_at": 1699999050, "patch_type": "content", "changed_positions": [1]},
            {"effective_at": 1699999500, "patch_type": "ban", "affected_positions": [3]},
            {"effective_at": 1699999600, "patch_type": "balance", "changed_positions": [2]}
        ]})");
    const Value report = build_report(state, UNIVERSE, HASH, CARDS, 1, AT, std::nullopt, timeline);
    const UniverseEvidence& record = state.universes.at("12");
    // Invalidated and banned rows are treated differently: the first is erased from the state for
    // good, while the second stays stored and is left out of the counts.
    EXPECT_EQ(record.rows.size(), 2u);
    EXPECT_FALSE(record.rows.contains(popularity_evidence_key(invalidated, CARDS)));
    EXPECT_TRUE(record.rows.contains(popularity_evidence_key(banned, CARDS)));
    EXPECT_EQ(bronze_of(report)["own_reports"], Value(1));
    // The banned match had one copy of card 0. The 2 here comes from the kept match alone.
    EXPECT_EQ(ints(bronze_of(report)["own_copies"]), (std::vector<std::int64_t>{2, 0, 0, 0}));
    EXPECT_TRUE(validate_report(report, UNIVERSE, HASH, CARDS).same(report));

    // Without the timeline the banned match counts again.
    const Value unbounded = build_report(state, UNIVERSE, HASH, CARDS, 1, AT);
    // The banned row comes back because it was never deleted. The invalidated one does not, so the
    // result is 2 and not 3.
    EXPECT_EQ(bronze_of(unbounded)["own_reports"], Value(2));
}

TEST(PopularityPublication, ExpansionStart) {
    EXPECT_EQ(expansion_start(Value()), std::nullopt);
    const Value timeline = parse_json(R"({
        "bootstrap": {"effective_at": 1000},
        "patches": [
            {"effective_at": 2000, "patch_type": "expansion_release"},
            {"effective_at": 3000},
            {"effective_at": 4000, "patch_type": "ban"}
        ]})");
    // The release at 2000 replaces the bootstrap time of 1000. The later patches do not count: one
    // is a ban, and the other has no type.
    EXPECT_EQ(expansion_start(timeline), 2000.0);
    // A bootstrap without a patch type counts as the start of an expansion, unlike a patch without
    // one. Given another type such as "content" it does not, and there is no start.
    EXPECT_EQ(expansion_start(parse_json(R"({"bootstrap": {"effective_at": "2024-04-01T00:00:00Z"}})")),
              1711929600.0);
    EXPECT_EQ(expansion_start(parse_json(R"({"bootstrap": {"effective_at": 5, "patch_type": "content"}})")),
              std::nullopt);
    // An empty patch list does not make up for a missing bootstrap: a timeline that is not null
    // must have one.
    EXPECT_THROW((void)expansion_start(parse_json(R"({"patches": []})")), MissingKeyError);
}

}  // namespace
}  // namespace lorvane::publications::popularity
