/*
 * Follows the results of one exact deck list from raw records to a recommendation.
 * ExactDeckEvidenceIndex groups personal and fealt records by deck identity and then by archetype
 * pair; ExactDeckEstimator joins that evidence with the Global publication of a snapshot and
 * answers with pools, observed results and votes; exact_recommendation weighs the votes over a
 * field. The tests share one snapshot, one list and two small record sets, so many expected
 * numbers are sums of the same few records. Votes are shared objects, and several tests compare
 * their pointers to tell a reused vote from a recomputed one.
 */
#include "engine/voting/exact_deck_estimator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "engine/catalog/exact_list_identity.h"
#include "runtime/calculation/derived_cache.h"
#include "runtime/versions/dataset_registry.h"
#include "support/fixtures.h"

namespace lorvane::engine {
namespace {

using std::chrono::sys_days;

// The day matches the default "played_at" of the records below, so an unchanged record was played
// today. Moving one date without the other changes the age of the evidence.
const sys_days EXACT_DECK_ESTIMATOR_TODAY{std::chrono::year_month_day{std::chrono::year{2026}, std::chrono::April, std::chrono::day{23}}};
// The hex masks "010203" and "01020300" give this same identity, which is why evidence built from
// the records can be looked up under LIST.
const std::string LIST = deck_identity("AQID");

// The fixture is parsed on the first call and kept, while the outer map is built anew each time.
// Universe version 7 here is the one that the matching records carry.
Value exact_deck_estimator_snapshot() {
    static const Value payload =
        parse_json(lorvane::test::read_file(lorvane::test::test_fixture("engine/exact_pool_example.json")));
    return Value::map({{"publication_id", "pub-exact"}, {"voting", payload}, {"card_universe_version", 7}});
}

// An accepted record of the list (by its mask) against Big Druid.
Value exact_deck_estimator_record(std::int64_t wins, std::int64_t losses, Value mask, Value universe) {
    std::vector<Value::Entry> fields{{"deck", "Aggro Rogue"}, {"opponent", "Big Druid"}, {"wins", wins},
                                     {"losses", losses},      {"played_at", "2026-04-23"}, {"rank", "Legend"},
                                     {"legend_rank", 50}};
    // A null mask or universe leaves its field out, so the tests cover records that lack the field
    // and not records that hold a null.
    if (!mask.is_null()) fields.emplace_back("own_mask", std::move(mask));
    if (!universe.is_null()) fields.emplace_back("card_universe_version", std::move(universe));
    return Value::map(std::move(fields));
}

// One personal win with the list (its mask with a trailing zero byte), one
// of another universe, one without a mask, one without a universe; two
// fealt losses (the universe as text).
const std::vector<Value> PERSONAL{exact_deck_estimator_record(1, 0, "01020300", 7), exact_deck_estimator_record(4, 0, "010203", 8),
                                  exact_deck_estimator_record(5, 0, Value(), 7), exact_deck_estimator_record(6, 0, "010203", Value())};
const std::vector<Value> FEALT{exact_deck_estimator_record(0, 2, "010203", "7")};

// Builds the estimator that most tests share. A null `enabled` leaves all the sources on, and the
// `fealt` map holds archetype-level samples, separate from the FEALT records of the list itself.
std::shared_ptr<const ExactDeckEstimator> make(const Value& enabled = Value(),
                                               std::shared_ptr<runtime::DerivedResultCache> cache = {},
                                               std::shared_ptr<const ArchetypeSampleMap> fealt = nullptr) {
    return ExactDeckEstimator::create(exact_deck_estimator_snapshot(), PERSONAL, FEALT, nullptr, std::move(fealt), StatsBlendSettings{},
                                      "Top 100", EXACT_DECK_ESTIMATOR_TODAY, enabled, std::move(cache));
}

TEST(ExactDeckEvidence, GroupsRecordsByListAndUniverse) {
    const ExactDeckEvidenceIndex evidence(PERSONAL, FEALT, "Top 100", EXACT_DECK_ESTIMATOR_TODAY, Value(), 7);
    ASSERT_EQ(evidence.personal().size(), 1U);
    // The pair is keyed by lower-case names although the records spell them "Aggro Rogue" and "Big
    // Druid"; a lookup with the display spelling would throw from at().
    const LocalEvidence& own = evidence.personal().at(LIST).at({"aggro rogue", "big druid"});
    EXPECT_EQ(own.wins(), 1);  // the other universe and the unversioned record are left out
    EXPECT_EQ(own.losses(), 0);
    // The fealt record gives its universe as the text "7" and still matches the number 7.
    EXPECT_EQ(evidence.shared().at(LIST).at({"aggro rogue", "big druid"}), MatchupSample(0, 2));

    // Without a universe every record with a mask counts; switched-off sources stay empty.
    const ExactDeckEvidenceIndex open(PERSONAL, FEALT, "Top 100", EXACT_DECK_ESTIMATOR_TODAY,
                                      Value::map({{"personal_influence", true}, {"fealt_influence", false}}),
                                      Value());
    // 1 + 4 + 6 = 11 wins: the records of universe 8 and of no universe now count, while the one
    // with 5 wins has no mask and so no list to belong to.
    EXPECT_EQ(open.personal().at(LIST).at({"aggro rogue", "big druid"}).wins(), 11);
    EXPECT_TRUE(open.shared().empty());

    // A fealt record that would overflow its pair's sum is left out.
    const std::int64_t most = std::numeric_limits<std::int64_t>::max();
    // The first two records sum to exactly the largest 64-bit value, which still fits. The third
    // would pass it and is dropped by itself, leaving the sum before it intact.
    const std::vector<Value> huge{exact_deck_estimator_record(most - 1, 0, "010203", 7), exact_deck_estimator_record(1, 0, "010203", 7),
                                  exact_deck_estimator_record(1, 0, "010203", 7)};
    const ExactDeckEvidenceIndex summed({}, huge, "Top 100", EXACT_DECK_ESTIMATOR_TODAY, Value(), 7);
    EXPECT_EQ(summed.shared().at(LIST).at({"aggro rogue", "big druid"}), MatchupSample(most, 0));
}

// A record of the list of the hex mask with the given fields changed.
Value exact_deck_evidence_record(const char* mask, std::vector<Value::Entry> changes) {
    // Starts from a 1-0 record of universe 7 and works on a copy of its entries. A change to a
    // present key replaces the value in place, so no key appears twice; an absent key such as
    // "games" is appended. Passing Value() stores a null and does not remove the field.
    std::vector<Value::Entry> fields = exact_deck_estimator_record(1, 0, mask, 7).as_map().entries();
    for (auto& [key, value] : changes) {
        bool found = false;
        for (auto& field : fields) {
            if (field.first == key) {
                field.second = value;
                found = true;
            }
        }
        if (!found) fields.emplace_back(key, value);
    }
    return Value::map(std::move(fields));
}

TEST(ExactDeckEvidence, EachListReadsItsOwnRecordsInOrder) {
    // Two lists whose records interleave, with cohorts of several ranks and
    // days, and a pair whose sum would overflow.
    const std::int64_t most = std::numeric_limits<std::int64_t>::max();
    // Wins of most - 1 and 2 in the same pair of "0405" are the sum that would overflow. The last
    // record spells its mask with a trailing zero byte and swaps the two archetypes, so it joins
    // the "010203" list under another pair.
    const std::vector<Value> records{
        exact_deck_evidence_record("010203", {}),
        exact_deck_evidence_record("0405", {{"rank", "Diamond"}, {"legend_rank", Value()}}),
        exact_deck_evidence_record("010203", {{"played_at", "2026-04-21"}, {"wins", 0}, {"losses", 3}}),
        exact_deck_evidence_record("0405", {{"opponent", "Aggro Rogue"}, {"wins", most - 1}}),
        exact_deck_evidence_record("0405", {{"opponent", "Aggro Rogue"}, {"wins", 2}}),
        exact_deck_evidence_record("010203", {{"played_at", "2026-04-10"}, {"rank", "Gold"}}),
        exact_deck_evidence_record("0405", {{"rank", "Diamond"}, {"legend_rank", Value()}, {"losses", 2}}),
        exact_deck_evidence_record("01020300", {{"deck", "Big Druid"}, {"opponent", "Aggro Rogue"}}),
    };
    const ExactDeckEvidenceIndex evidence(records, {}, "Top 100", EXACT_DECK_ESTIMATOR_TODAY, Value(), 7);
    // The expected evidence is made independently: records are split by identity, keeping their
    // input order, and each group goes through local_evidence alone. Order matters because the
    // overflowing pair depends on which record comes first.
    std::map<std::string, std::vector<Value>> lists;
    for (const Value& record : records) {
        lists[deck_identity(record["own_mask"].as_string(), publications::HEX_ENCODING)].push_back(record);
    }
    ASSERT_EQ(lists.size(), 2U);
    ASSERT_EQ(evidence.personal().size(), 2U);
    for (const auto& [identity, own] : lists) {
        // Comparing whole LocalEvidence maps also covers how the index treats ranks, days and the
        // overflow, without stating those numbers here. The index has to agree with local_evidence
        // whatever the latter does.
        EXPECT_EQ(evidence.personal().at(identity), local_evidence(own, "Top 100", EXACT_DECK_ESTIMATOR_TODAY))
            << identity;
    }
}

TEST(ExactDeckEvidence, AFailingRecordFailsAsTheListOrderMeetsIt) {
    // The first record belongs to the later list and fails one way; a later
    // record of the earlier list fails another way. Lists are read in
    // identity order, so the earlier list's failure is the one raised.
    const std::string first = deck_identity("0405", publications::HEX_ENCODING);
    const std::string second = deck_identity("010203", publications::HEX_ENCODING);
    // Which mask sorts first depends on the identities that deck_identity returns, so the roles
    // are assigned at run time and the test does not rely on a particular order.
    const bool ordered = first < second;
    const char* early = ordered ? "0405" : "010203";
    const char* late = ordered ? "010203" : "0405";
    // February 30 is no calendar day, while the other record claims 5 games beside a 1-0 result.
    // Two different faults are needed so that the messages can be told apart.
    const Value late_failure = exact_deck_evidence_record(late, {{"played_at", "2026-02-30"}});
    const Value early_failure = exact_deck_evidence_record(early, {{"games", 5}});
    // Turns a call into the text of its exception, or "no error" when it returns, so that failures
    // can be compared as plain strings.
    const auto message = [](const auto& call) {
        try {
            call();
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
        return std::string("no error");
    };
    const std::string expected = message([&] {
        (void)local_evidence(std::vector<Value>{early_failure}, "Top 100", EXACT_DECK_ESTIMATOR_TODAY);
    });
    const std::string other = message([&] {
        (void)local_evidence(std::vector<Value>{late_failure}, "Top 100", EXACT_DECK_ESTIMATOR_TODAY);
    });
    // These guards give the last check its meaning: if either record passed, or both failed with
    // the same text, the final comparison could not show which list was read first.
    ASSERT_NE(expected, "no error");
    ASSERT_NE(other, "no error");
    ASSERT_NE(expected, other);
    // The late list's failure comes first in the input, and a good record precedes the early
    // list's failure. Reading in input order would therefore raise the message in `other`.
    const std::vector<Value> records{late_failure, exact_deck_evidence_record(early, {}), early_failure};
    EXPECT_EQ(message([&] {
                  const ExactDeckEvidenceIndex evidence(records, {}, "Top 100", EXACT_DECK_ESTIMATOR_TODAY, Value(), 7);
              }),
              expected);
}

TEST(ExactDeckEstimator, MalformedArchetypeRowsFailWhenThePublicationIsBuilt) {
    MutableValue edited = thaw(exact_deck_estimator_snapshot());
    // The row for "a" is replaced by one with three numbers, which the publication rejects. The
    // edit is made on a thawed value that is frozen again before use.
    edited["voting"]["counts"]["24h"]["legend_1_100"]["a"] = thaw(Value::list({Value::list({1, 2, 3})}));
    const Value broken = freeze(std::move(edited));
    try {
        (void)ExactDeckEstimator::create(broken, {}, {}, nullptr, nullptr, StatsBlendSettings{}, "Top 100", EXACT_DECK_ESTIMATOR_TODAY);
        // Reached only if create returns. An exception of another type is not caught here and
        // fails the test as well.
        ADD_FAILURE() << "no error";
    } catch (const ValueError& error) {
        EXPECT_STREQ(error.what(), "Malformed Global voting row");
    }
    // With Global off no publication is built: the same snapshot answers.
    const auto off = ExactDeckEstimator::create(broken, {}, {}, nullptr, nullptr, StatsBlendSettings{}, "Top 100",
                                                EXACT_DECK_ESTIMATOR_TODAY, Value::map({{"global_influence", false}}));
    // The local record sets are empty too, so with Global off nothing is left to fill the pool.
    EXPECT_EQ(off->pool(LIST, {"aggro rogue", "big druid"}), EMPTY_POOL);
}

TEST(ExactDeckEstimator, ObservedResultsOfTheListAlone) {
    const auto estimator = make();
    EXPECT_NE(estimator->publication(), nullptr);
    // Global slices of the list: 2-1, 1-1, 5-0, 1-1; then 1-0 personal and 0-2 fealt.
    EXPECT_EQ(estimator->exact_matchup(LIST, "Aggro Rogue", "Big Druid"),
              Value::map({{"wins", 10}, {"losses", 5}, {"games", 15}, {"winrate", 10.0 / 15.0}}));

    const auto local_only = make(Value::map({{"global_influence", false}}));
    EXPECT_EQ(local_only->publication(), nullptr);
    // Only the 1-0 personal and 0-2 fealt records remain, and the names are matched whatever their
    // case.
    EXPECT_EQ(local_only->exact_matchup(LIST, "aggro rogue", "BIG DRUID"),
              Value::map({{"wins", 1}, {"losses", 2}, {"games", 3}, {"winrate", 1.0 / 3.0}}));
    // A list without results reports zero counts and a null rate, since 0 / 0 has no value to
    // show.
    EXPECT_EQ(local_only->exact_matchup(deck_identity("Bw=="), "Aggro Rogue", "Big Druid"),
              Value::map({{"wins", 0}, {"losses", 0}, {"games", 0}, {"winrate", Value()}}));
}

TEST(ExactDeckEstimator, VotesAreComputedOnceAndKeyedByTheirInputs) {
    auto cache = std::make_shared<runtime::DerivedResultCache>();
    const auto estimator = make(Value(), cache);
    const auto first = estimator->vote(LIST, "Aggro Rogue", "Big Druid");
    // Equal pointers prove that the stored vote was returned. Case and the doubled space do not
    // make a new key, so the cache holds a single entry below.
    EXPECT_EQ(estimator->vote(LIST, "aggro  rogue", "Big Druid").get(), first.get());
    EXPECT_EQ(cache->stats().entries_per_node.at(std::string(EXACT_VOTE_NODE)), 1U);
    EXPECT_EQ(first->exact_deck, true);
    // 1 personal and 2 fealt games. The Global games of the list are not in this number, though
    // exact_matchup does include them.
    EXPECT_EQ(first->exact_games, 3);
    EXPECT_EQ(first->archetype, "Aggro Rogue");

    // Another archetype-level map is another producer: another key.
    const auto other = make(Value(), cache, std::make_shared<const ArchetypeSampleMap>(ArchetypeSampleMap{
                                                {{"aggro rogue", "big druid"}, MatchupSample(9, 9)}}));
    // Both estimators write to one cache and ask about the same list and pair. If their keys were
    // equal, the second would be handed the vote computed without its 9-9 sample.
    EXPECT_FALSE(other->vote_key(LIST, "Aggro Rogue", "Big Druid") ==
                 estimator->vote_key(LIST, "Aggro Rogue", "Big Druid"));
    EXPECT_TRUE(estimator->vote_key(LIST, "Aggro Rogue", "Big Druid") ==
                estimator->vote_key(LIST, "AGGRO ROGUE", "big druid"));
    const auto repaired = other->vote(LIST, "Aggro Rogue", "Big Druid");
    EXPECT_NE(repaired.get(), first.get());
    // The added even sample raises the health of the vote and leaves its opinion exactly as it
    // was.
    EXPECT_GT(repaired->total_health, first->total_health);
    EXPECT_EQ(repaired->opinion, first->opinion);
}

TEST(ExactDeckEstimator, StaleGenerationReadsMissAndWritesAreRefused) {
    auto registry = std::make_shared<runtime::DatasetVersionRegistry>("profile-1");
    // The cache is tied to the registry, so a change of scope there affects what the cache accepts
    // from an estimator created earlier.
    auto cache = std::make_shared<runtime::DerivedResultCache>(8192, runtime::DerivedResultCache::Clock{}, registry);
    const auto estimator = make(Value(), cache);
    const auto first = estimator->vote(LIST, "Aggro Rogue", "Big Druid");
    EXPECT_EQ(estimator->vote(LIST, "Aggro Rogue", "Big Druid").get(), first.get());

    // The estimator was created before this change and keeps its old generation. From here its
    // reads miss, and its writes are refused.
    registry->bind_scope({.universe_uid = "universe-2"});
    const auto a = estimator->vote(LIST, "Aggro Rogue", "Big Druid");
    const auto b = estimator->vote(LIST, "Aggro Rogue", "Big Druid");
    EXPECT_NE(a.get(), first.get());
    // Two calls in a row give two objects because the first could not be stored. Their values stay
    // equal to the earlier vote, as the estimator still computes from the same inputs.
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(a->to_value(), first->to_value());
    // The count is 0, so the vote stored before the change is gone too, and the late ones have not
    // taken its place.
    EXPECT_EQ(cache->stats().entries_per_node.count(std::string(EXACT_VOTE_NODE)), 0U);
}

TEST(ExactDeckEstimator, ConcurrentCallersGetEqualVotes) {
    const auto estimator = make();
    // 4 lists x 10 opponents make the 40 answers checked below. "Big Druid" and "Big  druid" name
    // the same opponent, so threads also ask for one vote under two spellings.
    const std::vector<std::string> lists{LIST, deck_identity("Bw=="), deck_identity("CQA="), ""};
    const std::vector<std::string> opponents{"Big Druid", "Aggro Rogue", "Tempo Mage", "Big  druid", "Face Hunter",
                                             "Control Warrior", "Murloc Shaman", "Zoo Warlock", "Token Druid",
                                             "Unknown"};
    const auto ask_all = [&] {
        std::vector<Value> answers;
        for (const std::string& list : lists) {
            for (const std::string& opponent : opponents) {
                answers.push_back(estimator->vote(list, "Aggro Rogue", opponent)->to_value());
            }
        }
        return answers;
    };
    // The vector gets its full size before any thread starts. Each thread writes to its own
    // element through a reference, which a later resize would invalidate.
    std::vector<std::vector<Value>> answers(4);
    std::vector<std::thread> threads;
    for (auto& out : answers) threads.emplace_back([&out, &ask_all] { out = ask_all(); });
    // All threads must be joined before the answers are read, and before `estimator` and
    // `ask_all`, which they use by reference, go out of scope.
    for (std::thread& thread : threads) thread.join();
    ASSERT_EQ(answers[0].size(), 40U);
    for (const auto& other : answers) EXPECT_EQ(other, answers[0]);
    // Asking again on the main thread shows that the votes left behind by the concurrent calls are
    // still the same.
    EXPECT_EQ(ask_all(), answers[0]);
}

TEST(ExactDeckVariations, MatchByArchetypeKeyInKeyOrder) {
    const auto entry = [](const char* key, const char* archetype) {
        return Value::map({{"key", key}, {"name", key}, {"archetype_name", archetype}});
    };
    const std::vector<Value> entries{entry("deck:c", "  aggro   ROGUE "), entry("deck:a", "Aggro Rogue"),
                                     entry("deck:b", "Big Druid"), entry("deck:B", "Aggro Rogue")};
    const std::vector<Value> found = archetype_variations(entries, "Aggro Rogue");
    ASSERT_EQ(found.size(), 3U);
    // Keys sort by character code, so the capital in "deck:B" precedes "deck:a". "deck:b" belongs
    // to Big Druid and is filtered out, while the oddly spaced "deck:c" entry matches.
    EXPECT_EQ(found[0]["key"], Value("deck:B"));
    EXPECT_EQ(found[1]["key"], Value("deck:a"));
    EXPECT_EQ(found[2]["key"], Value("deck:c"));
    EXPECT_TRUE(archetype_variations(entries, "Tempo Mage").empty());
}

TEST(ExactDeckRecommendation, ScoresTheListAgainstTheField) {
    const auto estimator = make();
    const Value entry = Value::map({{"key", "deck:" + LIST},
                                    {"name", "Aggro Rogue \u00b7 #1"},
                                    {"archetype_name", "Aggro Rogue"},
                                    {"deck_identity", LIST},
                                    {"cards", Value::list({})},
                                    {"code", "AAE"}});
    const std::vector<Value> field{Value::map({{"opponent", "Big Druid"}, {"weight", 0.75}}),
                                   Value::map({{"opponent", "Tempo Mage"}, {"weight", 0.25}})};
    const Value result = exact_recommendation(entry, *estimator, field, 10);
    std::vector<std::string> keys;
    for (const auto& [key, value] : result.as_map()) keys.push_back(key);
    // The vector comparison fixes the order of the keys as well as their names, so adding or
    // moving a field in the result fails here.
    EXPECT_EQ(keys, (std::vector<std::string>{"deck", "archetype", "deck_identity", "winrate", "total_health",
                                              "coverage", "risk", "risk_acceptance", "passes_risk", "farm_value",
                                              "matchups", "best", "worst"}));
    const auto druid = estimator->vote(LIST, "Aggro Rogue", "Big Druid");
    const auto mage = estimator->vote(LIST, "Aggro Rogue", "Tempo Mage");
    // The rate is the mean of the opinions weighted by the field, whose weights sum to 1. Opinions
    // of 0.6 and 0.4 would give 0.75 x 0.6 + 0.25 x 0.4 = 0.55.
    EXPECT_EQ(result["winrate"], Value(0.75 * druid->opinion + 0.25 * mage->opinion));
    // The risk acceptance of 10 is a percentage, so the health must reach 0.1. The tiny margin
    // keeps a rounding error at the limit from failing the list.
    EXPECT_EQ(result["passes_risk"], Value(result["total_health"].as_double() + 1e-12 >= 0.1));
    EXPECT_EQ(result["risk_acceptance"], Value(10));

    const Value& row = result["matchups"].at(0);
    std::vector<std::string> row_keys;
    for (const auto& [key, value] : row.as_map()) row_keys.push_back(key);
    EXPECT_EQ(row_keys, (std::vector<std::string>{"opponent", "weight", "winrate", "total_health", "coverage",
                                                  "prior_only", "population", "exact_matchup", "personal_games",
                                                  "group_games", "global_games", "games", "farm_value",
                                                  "estimate"}));
    // "games" counts the 1 personal and 2 fealt games, and "group_games" the fealt ones alone.
    // "exact_matchup" adds the list's 12 Global games and reaches 15.
    EXPECT_EQ(row["games"], Value(3));
    EXPECT_EQ(row["group_games"], Value(2));
    EXPECT_EQ(row["exact_matchup"]["games"], Value(15));
    // The value is the lead over an even matchup, scaled by weight, in points: an opinion of 0.6
    // would give 100 x 0.75 x 0.1 = 7.5.
    EXPECT_EQ(row["farm_value"], Value(100.0 * 0.75 * (druid->opinion - 0.5)));
    const Value& diagnostics = row["estimate"]["diagnostics"];
    EXPECT_EQ(diagnostics["recipe"], Value("Professor Derazaz"));
    // The row carries the vote object itself and no copy. The pointers match although make() was
    // given no cache, so the estimator reuses its votes even then.
    EXPECT_EQ(diagnostics["derazaz"].object_as<MatchupVote>().get(), druid.get());
    EXPECT_EQ(diagnostics["matchup"],
              Value::map({{"my_archetype", "Aggro Rogue"},
                          {"my_deck", "Aggro Rogue \u00b7 #1"},
                          {"opponent_archetype", "Big Druid"}}));
    EXPECT_EQ(row["estimate"]["raw_matches"], Value(druid->global_games + 3));
    EXPECT_EQ(result["best"].at(0)["opponent"], Value(druid->opinion > 0.5 ? "Big Druid" : "Tempo Mage"));

    // An empty field has nothing to average, so the rate and farm value are null and not 0, yet
    // the list still passes the risk check.
    const Value empty = exact_recommendation(entry, *estimator, {});
    EXPECT_TRUE(empty["winrate"].is_null());
    EXPECT_TRUE(empty["farm_value"].is_null());
    EXPECT_EQ(empty["passes_risk"], Value(true));
}

}  // namespace
}  // namespace lorvane::engine
