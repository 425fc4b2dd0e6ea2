// Properties of whole Advisor calculations on the real-size meta.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/exact_sum.h"
#include "engine/advisor/advisor_calculator.h"
#include "engine/advisor/recommendation.h"
#include "engine/estimation/evidence_selection.h"
#include "engine/support/advisor_inputs.h"
#include "engine/support/real_meta.h"
#include "support/time_zone.h"

namespace lorvane::engine {
namespace {

// "today" is the local date of now: the properties hold in UTC.
class AdvisorProperties : public ::testing::TestWithParam<bool> {
protected:
    ::lorvane::test::ScopedTimeZone zone_{"UTC"};
};

// Both documents are built on the first call, whichever is asked for, and then shared by the tests
// in this process. Callers get a reference and must go through with_record() to vary one.
const Value& inputs_of(bool five_v1) {
    static const Value five = lorvane::test::real_meta_inputs({.five_v1 = true});
    static const Value cumulative = lorvane::test::real_meta_inputs({.five_v1 = false});
    return five_v1 ? five : cumulative;
}

// The document with one more personal record.
Value with_record(const Value& document, Value record) {
    MutableValue editable = thaw(document);
    editable["personal"].push_back(MutableValue(std::move(record)));
    return freeze(std::move(editable));
}

TEST_P(AdvisorProperties, WholeCalculations) {
    const Value& inputs = inputs_of(GetParam());
    const lorvane::test::AdvisorRun run = lorvane::test::run_advisor(inputs);
    const Value& result = run.result;
    // A second run on the same inputs must print the same line, so nothing may depend on leftover
    // state or on unordered iteration.
    EXPECT_EQ(lorvane::test::advisor_line(run), lorvane::test::advisor_line(lorvane::test::run_advisor(inputs)));

    // ExactSum keeps the order of addition from mattering; the tolerance covers the rounding
    // already present in each weight.
    ExactSum total;
    for (const Value& row : result["distribution"].items()) total.add(row["weight"].as_double());
    EXPECT_NEAR(total.value(), 1.0, 1e-12);

    const std::vector<Value> rows = result["rankings"].items();
    // Ranking rows that are already ranked must leave them unchanged.
    EXPECT_EQ(rank_recommendations(rows), rows);
    for (const Value& row : rows) {
        // A deck without matchups has a null win rate, not 0, which would read as losing every
        // game.
        if (row["matchups"].size() == 0) {
            EXPECT_TRUE(row["winrate"].is_null());
            continue;
        }
        // Rebuilds the win rate as the sum of weight times win rate: weights 0.25 and 0.75 with
        // rates 0.6 and 0.4 give 0.45. The sum is not divided by the total weight, and the
        // comparison has no tolerance, so a plain running sum in the calculator could fail here.
        ExactSum score;
        for (const Value& matchup : row["matchups"].items()) {
            score.add(matchup["weight"].as_double() * matchup["winrate"].as_double());
        }
        EXPECT_EQ(row["winrate"].as_double(), score.value()) << row["deck"].as_string();
    }
    const Value& top = result["top_rankings"];
    EXPECT_LE(top.size(), 5U);
    EXPECT_GT(top.size(), 0U);
    for (const Value& row : top.items()) EXPECT_EQ(row["eligible"], Value(true));
    EXPECT_EQ(result["available_risk"].as_int() % 20, 0);
    // A request without a risk counts as 0, so no risk may be accepted then.
    EXPECT_LE(result["risk_acceptance"].as_int(), run.request->parameters.risk.value_or(0));
    // These counts belong to the generated meta and hold for both layouts; changing that meta
    // means updating them.
    EXPECT_EQ(result["contributors"], Value(5));
    EXPECT_EQ(result["group_games"], Value(1000));
    EXPECT_EQ(result["rejected_records"], Value(4));
    EXPECT_EQ(result["archetypes"].size(), 40U);
}

TEST_P(AdvisorProperties, AnotherWinNeverLowersItsVote) {
    const Value& inputs = inputs_of(GetParam());
    const Value base = lorvane::test::run_advisor(inputs).result;
    // The reference points into the object held by `base`, which therefore has to outlive it.
    const auto& matrix = *base["matchup_matrix"].object_as<SparseMatchupEstimateIndex>();
    const Value& sample = inputs["personal"].at(0);
    // Three opponents taken from other personal records, each tried in its own run with a single
    // extra win for the sample's deck.
    for (const std::size_t other : {std::size_t{1}, std::size_t{7}, std::size_t{33}}) {
        const Value opponent = inputs["personal"].at(other)["opponent"];
        MutableValue record = thaw(sample);
        // A new id and game_key keep the copy from passing for the sample's own game.
        record["id"] = MutableValue("p-extra");
        record["game_key"] = MutableValue("extra|" + std::to_string(other));
        record["opponent"] = MutableValue(opponent);
        // The copied classification describes the sample's game, whose opponent has just been
        // replaced.
        record.erase("local_classification");
        record["server_classified"] = MutableValue(true);
        record["wins"] = MutableValue(1);
        record["losses"] = MutableValue(0);
        record["played_at"] = MutableValue("2026-04-23");
        record["played_at_utc"] = MutableValue("2026-04-23T12:00:00+00:00");
        const Value more = lorvane::test::run_advisor(with_record(inputs, freeze(std::move(record)))).result;
        // The pair is directed: the deck played comes first, the opponent second.
        const KeyPair pair{archetype_key(sample["deck"]), archetype_key(opponent)};
        const auto& after = *more["matchup_matrix"].object_as<SparseMatchupEstimateIndex>();
        // Equality is allowed, since one more win need not move the opinion.
        EXPECT_GE(after.lookup(pair)->opinion, matrix.lookup(pair)->opinion) << pair.first << " / " << pair.second;
        // Shows that the extra record was really counted; if it were rejected, the comparison
        // above would hold trivially.
        EXPECT_EQ(after.lookup(pair)->personal_wins, matrix.lookup(pair)->personal_wins + 1);
    }
}

// The generator turns the flag into a readable suffix, as in WholeCalculations/FiveV1; gtest wants
// these names unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Layouts, AdvisorProperties, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "FiveV1" : "Cumulative"; });

}  // namespace
}  // namespace lorvane::engine
