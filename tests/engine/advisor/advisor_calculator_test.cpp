/*
 * Checks how a calculator turns a built request into a recommendation result, and how two policies
 * judge finished rankings. A builder makes the request from personal games, shared records and
 * BuildInputs; the calculator then runs a recipe or reuses an earlier outcome, judges it for the
 * requested risk and puts a ticket in _exact_query_id. Later calls such as variation_choices work
 * only while that ticket is held, so many checks concern when tickets are issued, kept or dropped.
 * The policy tests bypass the calculator and feed handmade rankings. The last test runs
 * calculation, acceptance and invalidation on one calculator from two threads.
 */
#include "engine/advisor/advisor_calculator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <thread>
#include <vector>

#include "base/error.h"
#include "engine/advisor/advisor_support.h"
#include "runtime/calculation/calculation.h"
#include "runtime/calculation/derived_cache.h"
#include "runtime/versions/versions.h"
#include "support/expect_error.h"

namespace lorvane::engine {
namespace {

using lorvane::test::expect_error;
using test::game;
using test::NOW;
using test::snapshot;

// Serves both as the empty shared-record list passed to the builder and as the empty answer
// expected from variation_choices.
const Value NONE = Value::list({});
const Value GLOBAL = snapshot(test::two_archetypes());

// Two calls with the same time describe equal inputs, which lets a test expect reuse. Moving `now`
// is how the tests below force a new recipe run and so a new ticket.
BuildInputs inputs(double now = NOW) {
    BuildInputs in;
    in.user_id = 1001;
    in.global_snapshot = GLOBAL;
    in.risk = 60;
    in.now = now;
    return in;
}

const Value HISTORY = Value::list({game("p-1", "Aggro Rogue", "Big Druid", 3, 1), game("p-2", "Big Druid", "Aggro Rogue", 0, 2)});

// The real recipe, counted.
struct CountingRecipe {
    // Held through a shared_ptr because the calculator keeps its own copy of the recipe; the test
    // and that copy must count in the same place.
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    AdvisorCalculator::Recipe recipe() const {
        return [calls = calls](std::span<const Value> personal, std::span<const Value> shared,
                               const RecommendInputs& in) {
            // Counted before the real work, so a run that ends in an exception is counted too.
            ++*calls;
            return recommend_archetypes(personal, shared, in);
        };
    }
};

TEST(AdvisorCalculator, RepeatedRequestsReuseTheRecipe) {
    auto cache = std::make_shared<runtime::DerivedResultCache>();
    CountingRecipe counting;
    AdvisorInputBuilder builder(cache);
    AdvisorCalculator calculator(cache, counting.recipe());
    const auto request = builder.build(HISTORY, NONE, inputs());
    const Value first = calculator.calculate(*request);
    // The request is built afresh from equal inputs, so reuse has to come from what the inputs
    // hold and not from passing the same request object. The count stays at 1 and both results
    // carry ticket 1.
    const Value second = calculator.calculate(*builder.build(HISTORY, NONE, inputs()));
    EXPECT_EQ(*counting.calls, 1);
    EXPECT_EQ(first["_exact_query_id"], Value(1));
    EXPECT_EQ(second["_exact_query_id"], Value(1));
    EXPECT_FALSE(first.contains("exact_deck_estimator"));
    EXPECT_EQ(first["rankings"], second["rankings"]);

    // Another risk reuses the recipe result and only judges again.
    BuildInputs low = inputs();
    // Risk is not part of what identifies a recipe run: going from 60 to 0 leaves the count at 1,
    // yet the result reports the new level.
    low.risk = 0;
    const Value judged = calculator.calculate(*builder.build(HISTORY, NONE, low));
    EXPECT_EQ(*counting.calls, 1);
    EXPECT_EQ(judged["risk_acceptance"], Value(0));

    // Invalid risk: refused before anything runs.
    BuildInputs bad = inputs();
    bad.risk = 50;
    // Build and calculate both sit inside the lambda, so the check holds whichever of them refuses
    // the value. The count afterwards proves that the recipe was not entered.
    expect_error<ValueError>([&] { (void)calculator.calculate(*builder.build(HISTORY, NONE, bad)); },
                             "Risk Acceptance must be 0, 20, 40, 60, 80 or 100");
    EXPECT_EQ(*counting.calls, 1);
    EXPECT_EQ(update_failed_status(INVALID_RISK),
              "Unable to update recommendations: Risk Acceptance must be 0, 20, 40, 60, 80 or 100");
}

TEST(AdvisorCalculator, ResultsCarryTheirProvenance) {
    AdvisorInputBuilder builder;
    AdvisorCalculator calculator;
    BuildInputs in = inputs();
    in.history_stamp = Value::tuple({4, 2});
    in.recipe_revision = 9;
    in.valid_until = NOW + 3000;
    in.input_versions = runtime::DataVersionVector("registry", runtime::OperationScope({.profile_id = "profile"}), {});
    const Value result = calculator.calculate(*builder.build(HISTORY, NONE, in));
    EXPECT_EQ(result["_history_stamp"], Value::tuple({4, 2}));
    EXPECT_EQ(result["_recipe_revision"], Value(9));
    EXPECT_EQ(result["_valid_until"], Value(NOW + 3000));
    ASSERT_TRUE(result["_input_versions"].object_as<runtime::DataVersionVector>() != nullptr);
    EXPECT_EQ(*result["_input_versions"].object_as<runtime::DataVersionVector>(), *in.input_versions);
    // The calculation channel reads the provenance from the result itself.
    const auto published = runtime::calculation_snapshot([&] { return result; }, 1);
    EXPECT_EQ(published->error(), "");
    EXPECT_EQ(published->input_versions(), in.input_versions);
    EXPECT_EQ(published->valid_until(), NOW + 3000);
    const Value& model = result["_input_model"];
    std::vector<std::string> keys;
    for (const auto& [key, value] : model.as_map()) keys.push_back(key);
    // Comparing vectors fixes the order of the keys as well as their names, so adding, removing or
    // moving a key in the input model fails here.
    EXPECT_EQ(keys, (std::vector<std::string>{"global_data", "catalog_personal", "catalog_shared", "fealted_ids",
                                              "enabled", "settings", "detected_target", "legacy_global",
                                              "publication"}));
    EXPECT_EQ(model["detected_target"], Value("Legend"));
    EXPECT_EQ(model["enabled"]["global_influence"], Value(true));
}

TEST(AdvisorCalculator, MalformedVotingPayloadCachesNothing) {
    CountingRecipe counting;
    AdvisorInputBuilder builder;
    AdvisorCalculator calculator({}, counting.recipe());
    BuildInputs in = inputs();
    // A string stands where the voting payload needs a map, which makes the recipe throw after it
    // has been counted.
    in.global_snapshot = snapshot(Value::map({{"names", "not a map"}}));
    const auto request = builder.build(HISTORY, NONE, in);
    EXPECT_THROW((void)calculator.calculate(*request), Error);
    // The same request again must run the recipe again: the count reaches 2, so the first failure
    // was not stored as an outcome. No ticket is left behind either.
    EXPECT_THROW((void)calculator.calculate(*request), Error);
    EXPECT_EQ(*counting.calls, 2);
    EXPECT_TRUE(calculator.held_tickets().empty());
}

TEST(AdvisorCalculator, InvalidateDuringARunningRecipe) {
    auto started = std::make_shared<std::promise<void>>();
    auto release = std::make_shared<std::latch>(1);
    auto hold = std::make_shared<std::atomic<bool>>(false);
    AdvisorCalculator calculator({}, [=](std::span<const Value> personal, std::span<const Value> shared,
                                         const RecommendInputs& in) {
        // The exchange lets exactly one run stop here. A second pass would call set_value on a
        // promise already satisfied, which throws.
        if (hold->exchange(false)) {
            started->set_value();
            release->wait();
        }
        return recommend_archetypes(personal, shared, in);
    });
    AdvisorInputBuilder builder;
    const Value old = calculator.calculate(*builder.build(HISTORY, NONE, inputs()));
    ASSERT_EQ(old["_exact_query_id"], Value(1));
    // Ticket 1 is held at this point, so asking with no variations gives an empty list. The same
    // call must fail after the invalidation below.
    EXPECT_EQ(calculator.variation_choices(1, {}, {}, 0), NONE);

    hold->store(true);
    // The later time matters: with the first inputs the stored outcome could be reused, the recipe
    // would not run, and the wait on `started` would never end.
    const auto request = builder.build(HISTORY, NONE, inputs(NOW + 1800));
    std::future<Value> running = std::async(std::launch::async, [&] { return calculator.calculate(*request); });
    started->get_future().wait();
    calculator.invalidate();  // takes only the cache mutex: never waits for the recipe
    // Released only after invalidate() has returned. If invalidate() waited for the recipe, the
    // two would block each other and the test would hang.
    release->count_down();
    const Value result = running.get();
    // The run began before the invalidation, so its caller still gets rankings but no ticket.
    // Ticket 1 from the earlier run is gone as well.
    EXPECT_TRUE(result["_exact_query_id"].is_null());
    EXPECT_TRUE(result.contains("rankings"));
    expect_error<StateError>([&] { (void)calculator.variation_choices(1, {}, {}, 0); },
                             "The recommendations changed; select the deck again.");
    EXPECT_TRUE(calculator.held_tickets().empty());
}

TEST(AdvisorCalculator, AcceptedTicketSurvivesNewerResults) {
    AdvisorInputBuilder builder;
    AdvisorCalculator calculator;
    std::vector<Value> tickets;
    for (int i = 0; i < 4; ++i) {
        tickets.push_back(calculator.calculate(*builder.build(HISTORY, NONE, inputs(NOW + 1800.0 * i)))["_exact_query_id"]);
        // Only the first ticket is accepted, before the three newer ones arrive.
        if (i == 0) calculator.accept(tickets[0]);
    }
    EXPECT_EQ(tickets, (std::vector<Value>{Value(1), Value(2), Value(3), Value(4)}));
    // The accepted ticket stays beside the two newest: after four results 1, 3 and 4 remain, and 2
    // has been pushed out.
    EXPECT_EQ(calculator.held_tickets(), (std::vector<std::int64_t>{1, 3, 4}));
    EXPECT_EQ(calculator.published_ticket(), 1);
    calculator.accept(Value(2));  // no longer held
    // Accepting a ticket that is no longer held clears the published one; it does not leave ticket
    // 1 in place.
    EXPECT_EQ(calculator.published_ticket(), std::nullopt);
    expect_error<StateError>([&] { (void)calculator.variation_choices(2, {}, {}, 0); }, RECOMMENDATIONS_CHANGED);
}

// A row of the deck with the matchups (weight, health), scored 0.6.
Value row(const std::string& deck, std::vector<std::pair<double, bool>> matchups, double health) {
    Value::Items items;
    for (const auto& [weight, prior_only] : matchups) {
        // The pair gives a matchup's weight and its prior_only flag; health belongs to the whole
        // row, as total_health. Both verdict flags start false, so a true one later was set by the
        // policy.
        items.push_back(Value::map({{"opponent", "X"}, {"weight", weight}, {"prior_only", prior_only}}));
    }
    return Value::map({{"deck", deck},
                       {"winrate", 0.6},
                       {"total_health", health},
                       {"risk_acceptance", 60},
                       {"passes_risk", false},
                       {"eligible", false},
                       {"matchups", Value::list(std::move(items))}});
}

TEST(AdvisorRiskPolicy, RiskIsLoweredToTheBestEvidence) {
    const Value result = Value::map({{"rankings", Value::list({
                                                      row("Evidenced", {{1.0, false}}, 0.59),
                                                      row("Weightless", {{0.0, false}}, 0.95),
                                                      row("Prior only", {{1.0, true}}, 0.9),
                                                  })},
                                     {"risk_acceptance", 60}});
    // Levels go in steps of 20 and round down: 0.59 reaches 40, not 60. The rows with 0.95 and 0.9
    // would allow 80, but one has no weight and the other only prior evidence, so neither counts.
    EXPECT_EQ(available_risk(result["rankings"].items()), 40);
    const Value judged = apply_risk_policy(result, 60);
    EXPECT_EQ(judged["risk_acceptance"], Value(40));
    EXPECT_EQ(judged["available_risk"], Value(40));
    const Value& rows = judged["rankings"];
    EXPECT_EQ(rows.at(0)["eligible"], Value(true));
    EXPECT_EQ(rows.at(1)["eligible"], Value(false));
    // Passing the risk level and being eligible are separate: 0.95 clears 40, but a row without
    // weighted evidence still stays out of the top.
    EXPECT_EQ(rows.at(1)["passes_risk"], Value(true));
    EXPECT_EQ(rows.at(2)["eligible"], Value(false));
    ASSERT_EQ(judged["top_rankings"].size(), 1U);
    EXPECT_EQ(judged["top_rankings"].at(0)["deck"], Value("Evidenced"));
    // The input is untouched.
    EXPECT_EQ(result["risk_acceptance"], Value(60));
    EXPECT_EQ(result["rankings"].at(0)["risk_acceptance"], Value(60));
    EXPECT_FALSE(result.contains("top_rankings"));

    // Boundaries of the level, and rows without matchups count.
    struct Case {
        double health;
        std::int64_t risk;
    };
    // A shortfall of 1e-13 below 0.2 still counts as 20, which absorbs rounding error, while 0.199
    // falls to 0. Health above 1 is capped at 100.
    for (const Case c : {Case{0.0, 0}, Case{0.2 - 1e-13, 20}, Case{0.199, 0}, Case{1.0, 100}, Case{1.7, 100}}) {
        const Value plain = Value::map({{"deck", "A"}, {"winrate", 0.5}, {"total_health", c.health}});
        EXPECT_EQ(available_risk(std::vector<Value>{plain}), c.risk) << c.health;
    }
    // Without total_health the coverage is used instead, so 0.41 gives 40. The next check drops
    // the winrate, and then even 0.9 health gives 0.
    const Value coverage = Value::map({{"deck", "A"}, {"winrate", 0.5}, {"coverage", 0.41}});
    EXPECT_EQ(available_risk(std::vector<Value>{coverage}), 40);
    EXPECT_EQ(available_risk(std::vector<Value>{Value::map({{"deck", "A"}, {"total_health", 0.9}})}), 0);
}

TEST(AdvisorPlayablePolicy, BannedListsLeaveTheTop) {
    Value::Items rows;
    for (int i = 0; i < 7; ++i) rows.push_back(row("Deck " + std::to_string(i), {{1.0, false}}, 0.9));
    const Value result = apply_risk_policy(Value::map({{"rankings", Value::list(rows)}}), 60);
    // All seven rows are equally healthy and pass at 60, so only the limit of five shortens the
    // top.
    ASSERT_EQ(result["top_rankings"].size(), 5U);
    const DeckResolver resolve = [](std::string_view deck) -> Value {
        if (deck == "Deck 0") return Value::map({{"cards", Value::list({Value::map({{"card_id", "DINO_402"}, {"copies", 1}})})}});
        // A deck that resolves to null is dropped just like the one with the banned card, so decks
        // 0 and 3 both leave.
        if (deck == "Deck 3") return Value();
        return Value::map({{"cards", Value::list({Value::map({{"card_id", "CORE_CS2_029"}, {"copies", 2}})})}});
    };
    const Value registry = Value::map({{"classifier_display", Value::map({{"leaders", Value::list({})}})}});
    const Value playable = apply_playable_policy(result, registry, resolve);
    std::vector<std::string> top;
    for (const Value& r : playable["top_rankings"].items()) top.push_back(r["deck"].as_string());
    // Seven rows minus two leaves five, and all of them are in the top: places freed by removed
    // decks go to later rows.
    EXPECT_EQ(top, (std::vector<std::string>{"Deck 1", "Deck 2", "Deck 4", "Deck 5", "Deck 6"}));
    EXPECT_EQ(playable["rankings"].size(), 5U);
    // In Wild the ban does not apply.
    const Value wild = Value::map({{"classifier_display", Value::map({})}, {"format", "Wild"}});
    EXPECT_EQ(apply_playable_policy(result, wild, resolve)["rankings"].at(0)["deck"], Value("Deck 0"));
    // Without classifier_display nothing changes.
    EXPECT_TRUE(apply_playable_policy(result, Value::map({}), resolve).same(result));
}

TEST(AdvisorCalculator, ConcurrentCalculationsAcceptAndInvalidate) {
    auto cache = std::make_shared<runtime::DerivedResultCache>();
    AdvisorInputBuilder builder(cache);
    AdvisorCalculator calculator(cache);
    const std::vector<std::shared_ptr<const AdvisorRequest>> requests{
        builder.build(HISTORY, NONE, inputs(NOW)), builder.build(HISTORY, NONE, inputs(NOW + 1800))};
    std::atomic<bool> done{false};
    std::atomic<std::size_t> most_held{0};
    std::vector<Value> results;
    std::thread worker([&] {
        // Alternating two prebuilt requests mixes reuse with fresh runs. Only this thread appends
        // to `results`, and the main thread reads it after the join, so it needs no lock.
        for (int i = 0; i < 40; ++i) results.push_back(calculator.calculate(*requests[static_cast<std::size_t>(i % 2)]));
        done = true;
    });
    std::thread gui([&] {
        std::int64_t i = 0;
        while (!done) {
            // The values cycle through 0 to 7, so acceptance hits held tickets, dropped ones and
            // numbers not issued.
            calculator.accept(Value(++i % 8));
            if (i % 5 == 0) calculator.invalidate();
            // Reading and storing in two steps loses no maximum because this thread is the only
            // writer.
            most_held = std::max(most_held.load(), calculator.held_tickets().size());
            std::this_thread::yield();
        }
    });
    worker.join();
    gui.join();
    ASSERT_EQ(results.size(), 40U);
    for (const Value& result : results) {
        EXPECT_TRUE(result.contains("rankings") && result.contains("top_rankings") && result.contains("_input_model"));
        // A null ticket is valid here, since an invalidation may overtake a calculation.
        EXPECT_TRUE(result["_exact_query_id"].is_null() || result["_exact_query_id"].is_int());
    }
    // Three is the accepted ticket plus the two newest, and the limit must hold at each moment
    // sampled during the race.
    EXPECT_LE(most_held.load(), 3U);
}

}  // namespace
}  // namespace lorvane::engine
