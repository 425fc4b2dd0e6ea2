// The catalog query engine over the real-size field: the votes show the raw
// recorded samples, an unknown opponent reads as an empty sample, and the
// evidence profile is reused for equal inputs and rebuilt on a new day, when
// the oldest row leaves a short window, and after the standalone value is
// dropped.
#include "engine/catalog/catalog_query_engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "engine/catalog/catalog_votes.h"
#include "engine/catalog/recorded_results.h"
#include "engine/estimation/evidence_selection.h"
#include "engine/voting/matchup_estimate_index.h"
#include "engine/voting/voting_pool.h"
#include "runtime/calculation/derived_cache.h"
#include "engine/support/real_meta.h"

namespace lorvane::engine {
namespace {

struct QueryEngineField {
    Value inputs = test::real_meta_inputs();
    Value snapshot = inputs["global_snapshot"];
    Value evidence = Value::map({
        {"personal_rows", inputs["personal"]},
        {"shared_rows", inputs["fealt_records"]},
        {"current_user", 1001},
        {"fealted_ids", Value::list({2001, 2002, 2003, 2004, 2005})},
        {"settings", Value::map({})},
        {"enabled_sources", Value::map({})},
    });
    // The 40 archetypes as opponent entries, and one the field never met.
    Value opponents = [this] {
        Value::Items entries;
        for (const auto& [index, name] : snapshot["voting"]["names"].as_map()) {
            entries.push_back(Value::map({{"key", "a-" + index}, {"name", name}, {"cls", "MAGE"}}));
        }
        entries.push_back(Value::map({{"key", "nobody"}, {"name", "Nobody Anywhere"}, {"cls", "MAGE"}}));
        return Value::list(std::move(entries));
    }();
    Value selected = Value::map({{"key", "a-0"},
                                 {"name", opponents.at(0)["name"]},
                                 {"kind", "active"},
                                 {"cls", "MAGE"}});
    std::chrono::sys_days today{std::chrono::year{2026} / 4 / 23};
    double now = static_cast<double>(test::REAL_META_NOW);
    std::shared_ptr<runtime::DerivedResultCache> cache =
        std::make_shared<runtime::DerivedResultCache>(runtime::DEFAULT_DERIVED_CACHE_ENTRIES, [this] { return now; });
    // The later day of fealted rows, in days after the local one.
    int fealt_ahead = 0;
    CatalogQueryEngine engine{cache, [this] { return EvidenceDays{today, today + std::chrono::days(fealt_ahead)}; }};

    Value votes(std::string_view window = "expansion") {
        return engine.calculate(engine.prepare(snapshot, evidence, "diamond_legend_1001_plus", window, selected, opponents));
    }
};

TEST(CatalogQueryEngine, VotesShowTheRecordedSamplesOfEachSource) {
    QueryEngineField field;
    ASSERT_EQ(field.opponents.size(), 41U);
    const Value votes = field.votes();
    ASSERT_TRUE(votes.is_map());
    ASSERT_EQ(votes.size(), 41U);

    const ResultRows rows = global_matchups(field.snapshot, "diamond_legend_1001_plus", "expansion");
    int compared = 0;
    for (const Value& opponent : field.opponents.items()) {
        const Value& vote = votes[opponent["key"].as_string()];
        ASSERT_TRUE(vote.is_map()) << opponent["key"].as_string();
        EXPECT_EQ(vote["raw_source_display"], Value(true));
        for (const char* member : {"opinion", "population", "total_health"}) EXPECT_TRUE(vote[member].is_number());
        for (const ArchetypeResultRow& row : rows) {
            if (row.deck != field.selected["name"].as_string() || row.opponent != opponent["name"].as_string()) continue;
            EXPECT_EQ(vote["global_wins"].as_double(), static_cast<double>(row.wins));
            EXPECT_EQ(vote["global_losses"].as_double(), static_cast<double>(row.losses));
            EXPECT_EQ(vote["global_pop"].as_double(), static_cast<double>(row.games()));
            ++compared;
        }
    }
    EXPECT_GT(compared, 30);
    // The selected archetype is among the personal decks: some personal games.
    double personal = 0;
    for (const auto& [key, vote] : votes.as_map()) personal += vote["personal_pop"].as_double();
    EXPECT_GT(personal, 0.0);

    const Value& nobody = votes["nobody"];
    for (const char* source : {"global", "personal", "fealt"}) {
        EXPECT_EQ(nobody[std::string(source) + "_opinion"], Value(0.5)) << source;
        EXPECT_EQ(nobody[std::string(source) + "_pop"].as_double(), 0.0) << source;
    }
    // Without a selected entry there are no votes.
    EXPECT_TRUE(field.engine
                    .calculate(field.engine.prepare(field.snapshot, field.evidence, "top100", "3d", Value(),
                                                    field.opponents))
                    .is_null());
}

TEST(CatalogQueryEngine, FealtRowsCountUpToTheirLaterDay) {
    // Fealted rows are dated by their buckets' UTC dates, a day ahead of the
    // local date every evening west of UTC.
    const auto fealt_games = [](const Value& votes) {
        double games = 0;
        for (const auto& [key, vote] : votes.as_map()) games += vote["fealt_pop"].as_double();
        return games;
    };
    QueryEngineField field;
    const double on_time = fealt_games(field.votes());
    ASSERT_GT(on_time, 0.0);

    Value::Items tomorrow;
    for (const Value& row : field.evidence["shared_rows"].items()) {
        std::vector<Value::Entry> entries;
        for (const auto& [name, member] : row.as_map()) {
            if (name != "played_at") entries.emplace_back(name, member);
        }
        entries.emplace_back("played_at", "2026-04-24");
        tomorrow.push_back(Value::map(std::move(entries)));
    }
    std::vector<Value::Entry> evidence;
    for (const auto& [name, member] : field.evidence.as_map()) {
        evidence.emplace_back(name, name == "shared_rows" ? Value::list(std::move(tomorrow)) : member);
    }
    field.evidence = Value::map(std::move(evidence));
    EXPECT_EQ(fealt_games(field.votes()), 0.0);
    field.fealt_ahead = 1;
    EXPECT_EQ(fealt_games(field.votes()), on_time);
}

TEST(CatalogQueryEngine, TheEvidenceProfileIsReusedUntilItsDayOrWindowEnds) {
    QueryEngineField field;
    const Value first = field.votes();
    EXPECT_EQ(field.engine.profile_builds(), 1);
    EXPECT_EQ(field.votes(), first);
    EXPECT_EQ(field.engine.profile_builds(), 1);
    EXPECT_EQ(field.cache->stats().entries_per_node.at(std::string(CATALOG_PROFILE_NODE)), 1U);

    // A new local day: another profile (the one slot is replaced).
    field.today += std::chrono::days(1);
    (void)field.votes();
    EXPECT_EQ(field.engine.profile_builds(), 2);
    EXPECT_EQ(field.cache->stats().entries_per_node.at(std::string(CATALOG_PROFILE_NODE)), 1U);

    // "24h": the profile lasts until the oldest row of the day leaves the
    // window, even on the same local date.
    field.today -= std::chrono::days(1);
    (void)field.votes("24h");
    (void)field.votes("24h");
    EXPECT_EQ(field.engine.profile_builds(), 3);
    field.now += 2 * 86400.0;
    (void)field.votes("24h");
    EXPECT_EQ(field.engine.profile_builds(), 4);
}

TEST(CatalogQueryEngine, TheStandaloneValueIsKeptUntilDropped) {
    QueryEngineField field;
    const auto standalone = [&] {
        return field.engine.calculate_standalone(field.snapshot, field.evidence, "top1000", "3d", field.selected,
                                                 field.opponents);
    };
    const Value first = standalone();
    EXPECT_EQ(standalone(), first);
    EXPECT_EQ(field.engine.profile_builds(), 1);
    field.engine.invalidate_standalone();
    EXPECT_EQ(standalone(), first);
    EXPECT_EQ(field.engine.profile_builds(), 2);
    EXPECT_EQ(catalog_votes_of(first).size(), 41U);
    EXPECT_EQ(catalog_rank_target("top1000"), "Top 1000");
    EXPECT_EQ(catalog_rank_target("bronze_platinum"), "Platinum + Gold + Silver + Bronze");
}

std::shared_ptr<const MatchupVote> recipe_test_vote(double opinion) {
    auto vote = std::make_shared<MatchupVote>();
    vote->opinion = opinion;
    vote->pool = EMPTY_POOL;
    return vote;
}

// The recipe votes: matrix pairs by archetype key (spaces collapsed, case
// folded), the mirror and default fallbacks, and nothing without a selection
// or without the selected key in the newest edition.
TEST(CatalogRecipeVotes, MatrixVotesWithTheirFallbacks) {
    auto matrix = std::make_shared<SparseMatchupEstimateIndex>();
    matrix->matrix[{archetype_key(Value("Big Mage")), archetype_key(Value("Aggro Rogue"))}] = recipe_test_vote(0.7);
    const Value entries = Value::list({Value::map({{"key", "m"}, {"name", "Big  MAGE"}})});
    const Value opponents = Value::list({Value::map({{"key", "r"}, {"name", "aggro   rogue"}}),
                                         Value::map({{"key", "m"}, {"name", "big mage"}}),
                                         Value::map({{"key", "w"}, {"name", "Control Warrior"}})});
    const Value matrix_value = Value::of(std::shared_ptr<const SparseMatchupEstimateIndex>(matrix));
    const CatalogRecipeQuery query =
        catalog_recipe_query(Value::map({{"key", "m"}, {"name", "renamed"}}), entries, opponents, matrix_value,
                             Value::of(recipe_test_vote(0.5)), Value::of(recipe_test_vote(0.45)));
    const std::map<std::string, Value> votes = catalog_recipe_votes(query, Value());
    ASSERT_EQ(votes.size(), 3U);
    EXPECT_EQ(votes.at("r")["opinion"], Value(0.7));
    EXPECT_EQ(votes.at("m")["opinion"], Value(0.45));
    EXPECT_EQ(votes.at("w")["opinion"], Value(0.5));

    const auto none = [&](const Value& selected, const Value& newest) {
        return catalog_recipe_votes(
            catalog_recipe_query(selected, newest, opponents, matrix_value, Value(), Value()), Value());
    };
    EXPECT_TRUE(none(Value(), entries).empty());
    EXPECT_TRUE(none(Value::map({{"key", "gone"}}), entries).empty());
    // An exact list without an estimator has no votes.
    EXPECT_TRUE(none(Value::map({{"key", "m"}, {"kind", "exact"}}), entries).empty());
}

}  // namespace
}  // namespace lorvane::engine
