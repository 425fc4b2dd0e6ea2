// Deck preferences on real decks and real collections: the affordability
// modes, one choice per archetype among the representative and its exact
// lists, and the tracked deck's row. The exact scorer is a table of win rates
// by entry key that records every call.
#include "engine/advisor/deck_preferences.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "cards/decks/deck_collection.h"
#include "engine/advisor/advisor_calculator.h"
#include "engine/advisor/advisor_support.h"
#include "engine/advisor/advisor_test_kit.h"
#include "engine/advisor/tracked_deck.h"
#include "support/expect_error.h"

namespace lorvane::engine {
namespace {

using namespace advisor_kit;

// The fourth argument of deck_collection_status is fixed to true, so the rows count as a complete
// list; the incomplete case below makes the call itself with false.
bool affords(const Value& rows, const Value& owned, const Value& metadata, std::string_view mode) {
    return affordable(cards::deck_collection_status(rows, owned, metadata, true), mode);
}

TEST(DeckPreferences, AffordabilityOnRealCollections) {
    const auto& decks = distinct_decks();
    ASSERT_GE(decks.size(), 2U);
    const RealDeck& deck = decks[0];
    const Value rows = deck_rows(deck);
    const Value& metadata = test_kit::real_metadata();
    // The card has to be in deck 0 for its absence to matter. If none were found, the "missing"
    // cases would have nothing to turn on, hence the assertion.
    const std::string common = card_only_in(deck, {&decks[1]}, "COMMON");
    ASSERT_FALSE(common.empty());
    const Value lacking = collection_without({common});

    // The three flags are the expected verdicts in the modes "all", "owned" and "dust", in that
    // order.
    struct Case {
        const char* what;
        Value owned;
        Value metadata;
        bool all, owned_mode, dust;
    };
    // Mode "all" is true in each row. "Owned" holds only with the full collection, while "dust"
    // also accepts the gap when the card's rarity is known, it can be crafted and the dust
    // suffices. A null collection passes neither, just like an empty one without dust.
    const std::vector<Case> cases{
        {"no collection", Value(), metadata, true, false, false},
        {"three copies of everything", cards::test_support::real_triple_collection(), metadata, true, true, true},
        {"nothing owned, no dust", empty_collection(), metadata, true, false, false},
        {"one common missing, dust covers it", lacking, metadata, true, false, true},
        {"missing, the dust does not cover it", test_kit::with_members(lacking, {{"dust", 0}}), metadata, true, false,
         false},
        {"missing at an unknown rarity", lacking, metadata_with(common, {{"rarity", nullptr}}), true, false, false},
        {"missing and not craftable", lacking, metadata_with(common, {{"craftable", false}}), true, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(affords(rows, c.owned, c.metadata, BUDGET_ALL), c.all) << c.what;
        EXPECT_EQ(affords(rows, c.owned, c.metadata, BUDGET_OWNED), c.owned_mode) << c.what;
        EXPECT_EQ(affords(rows, c.owned, c.metadata, BUDGET_DUST), c.dust) << c.what;
    }
    // An incomplete list or an empty one never passes but in "all".
    const Value owned = cards::test_support::real_triple_collection();
    EXPECT_FALSE(affordable(cards::deck_collection_status(rows, owned, metadata, false), BUDGET_OWNED));
    EXPECT_FALSE(affords(Value::list({}), owned, metadata, BUDGET_DUST));
    EXPECT_TRUE(affords(Value::list({}), Value(), metadata, BUDGET_ALL));
}

// Scores entries from a table of (win rate, passes risk) by key, recording
// the keys of every call.
struct TableScorer {
    // A key that is not listed throws out of at() instead of getting a made-up rate.
    std::map<std::string, std::pair<double, bool>> table;
    std::vector<std::vector<std::string>> calls;

    // Answers with [row, visual] pairs in entry order and records the call even when there are no
    // entries. The row's "deck" is the entry's name, so it starts out as "beta · #1" and not as
    // the archetype.
    Value operator()(const Value& entries) {
        std::vector<std::string> keys;
        Value::Items pairs;
        for (const Value& entry : entries.items()) {
            const std::string key = entry["key"].as_string();
            keys.push_back(key);
            const auto [rate, passes] = table.at(key);
            pairs.push_back(Value::list({Value::map({{"archetype", entry["archetype_name"]},
                                                     {"deck", entry["name"]},
                                                     {"key", key},
                                                     {"winrate", rate},
                                                     {"passes_risk", passes}}),
                                         Value::map({{"cards", entry["cards"]}, {"deck_code", entry["code"]}})}));
        }
        calls.push_back(std::move(keys));
        return Value::list(std::move(pairs));
    }
};

Value exact_entry(const std::string& key, const std::string& archetype, const RealDeck& deck) {
    return Value::map({{"key", key},
                       {"name", archetype + " \u00b7 #1"},
                       {"archetype_name", archetype},
                       {"cards", deck_rows(deck)},
                       {"code", deck.code},
                       {"kind", "exact"}});
}

// A choice is a [row, visual] pair. Names come out in choice order, so a comparison checks the
// sorting as well as the selection.
std::vector<std::string> decks_of(const Value& choices) {
    std::vector<std::string> decks;
    for (const Value& choice : choices.items()) decks.push_back(choice.at(0)["deck"].as_string());
    return decks;
}

// Four archetypes over real decks 0 … 4, with a collection lacking a common
// card that only deck 1 of them holds.
struct Field {
    // The ASSERT macros of gtest cannot be used in a constructor, so too few decks end in an
    // exception before decks[4] is read.
    Field() {
        const auto& decks = distinct_decks();
        if (decks.size() < 5) throw std::runtime_error("five distinct real decks expected");
        // Excluding decks 0, 2, 3 and 4 keeps them complete in the owned collection, while deck 1
        // has a gap.
        missing = card_only_in(decks[1], {&decks[0], &decks[2], &decks[3], &decks[4]}, "COMMON");
        owned = collection_without({missing});
        // The rows are not sorted by win rate: Gamma with 0.61 comes third. This lets the tests
        // tell a kept ranking order from a new sort.
        rankings = Value::list({
            Value::map({{"deck", "Alpha"}, {"winrate", 0.52}, {"matchups", Value::list({})}}),
            Value::map({{"deck", "Beta"}, {"winrate", 0.58}}),
            Value::map({{"deck", "Gamma"}, {"winrate", 0.61}}),
            Value::map({{"deck", "Delta"}}),
        });
        // Beta and Gamma share deck 1, the one with the gap, so neither representative is owned.
        // Beta has exact lists to fall back on, Gamma has none.
        visuals = Value::map({{"Alpha", deck_visual(decks[0])},
                              {"Beta", deck_visual(decks[1])},
                              {"Gamma", deck_visual(decks[1])},
                              {"Delta", deck_visual(decks[4])}});
        // "beta" in lower case must still find the ranking row "Beta". "Zeta" has no row, so its
        // list must stay out whatever it would score.
        entries = Value::list({
            exact_entry("deck:a-risky", "Alpha", decks[2]),
            exact_entry("deck:a-even", "Alpha", decks[4]),
            exact_entry("deck:b-owned", "beta", decks[3]),
            exact_entry("deck:b-lacking", "Beta", decks[1]),
            exact_entry("deck:z-unranked", "Zeta", decks[2]),
        });
        // Each rate decides a case: 0.9 fails on risk, 0.52 only ties with Alpha's own row, 0.55
        // is below Beta's 0.58 but stands in for a deck not owned, and 0.7 beats 0.58 once dust
        // may be spent.
        scorer.table = {{"deck:a-risky", {0.9, false}},
                        {"deck:a-even", {0.52, true}},
                        {"deck:b-owned", {0.55, true}},
                        {"deck:b-lacking", {0.7, true}},
                        {"deck:z-unranked", {0.99, true}}};
    }

    // Scoring goes through the fixture's own scorer, so its calls add up over several runs. The
    // pointer refers to a local and is good only until budget_choices returns; null means no
    // scorer.
    Value choose(std::string_view mode, bool scored = true) {
        ExactScorer bound = [this](const Value& list) { return scorer(list); };
        return budget_choices(rankings, visuals, entries, owned, test_kit::real_metadata(), mode,
                              scored ? &bound : nullptr);
    }

    std::string missing;
    Value owned, rankings, visuals, entries;
    TableScorer scorer;
};

// The result is sorted by win rate: Beta 0.55, Alpha 0.52, then Delta with none. Beta's ranking
// rate of 0.58 does not count, since it belongs to the representative with the gap.
TEST(DeckPreferences, BudgetChoicesPerArchetype) {
    ASSERT_GE(distinct_decks().size(), 5U);
    Field field;
    ASSERT_FALSE(field.missing.empty());
    const Value choices = field.choose(BUDGET_OWNED);
    // Only the owned, ranked lists are scored, all at once.
    ASSERT_EQ(field.scorer.calls.size(), 1U);
    // The risky list is among the keys because passes_risk is known only from the scorer's answer.
    // "deck:b-lacking" drops out for its missing card, "deck:z-unranked" for want of a ranking
    // row.
    EXPECT_EQ(field.scorer.calls[0], (std::vector<std::string>{"deck:a-risky", "deck:a-even", "deck:b-owned"}));
    // Beta by its owned exact list; Alpha keeps its representative against a
    // risky list and an equal one; Gamma (not owned, no list) is gone; Delta
    // without win rate last.
    EXPECT_EQ(decks_of(choices), (std::vector<std::string>{"Beta", "Alpha", "Delta"}));
    // The chosen row keeps the scorer's key and rate, yet its deck reads "Beta" and not "beta ·
    // #1": the choice takes the ranking's spelling of the archetype.
    const Value& beta = choices.at(0);
    EXPECT_EQ(beta.at(0)["key"], Value("deck:b-owned"));
    EXPECT_EQ(beta.at(0)["winrate"], Value(0.55));
    EXPECT_EQ(beta.at(1)["deck_code"], Value(distinct_decks()[3].code));
    EXPECT_EQ(choices.at(1).at(0), field.rankings.at(0));
    EXPECT_EQ(choices.at(1).at(1), field.visuals["Alpha"]);

    // Without a scorer only the representatives count.
    EXPECT_EQ(decks_of(field.choose(BUDGET_OWNED, false)), (std::vector<std::string>{"Alpha", "Delta"}));
    // With the dust to craft the missing card, Beta's own list wins.
    const Value dust = field.choose(BUDGET_DUST);
    // Deck 1 is now within reach, so Gamma's representative returns at 0.61. Beta's candidates are
    // 0.58, 0.55 and 0.7; the last one wins and sorts first.
    EXPECT_EQ(decks_of(dust), (std::vector<std::string>{"Beta", "Gamma", "Alpha", "Delta"}));
    EXPECT_EQ(dust.at(0).at(0)["key"], Value("deck:b-lacking"));
}

// No new sort happens in this mode: Alpha with 0.52 stays ahead of Gamma with 0.61.
TEST(DeckPreferences, ModeAllListsEveryRankingRow) {
    Field field;
    // A Value is edited by thawing it and freezing the result. Without its visual Delta keeps its
    // place and gets an empty map in the pair.
    MutableValue visuals = thaw(field.visuals);
    visuals.erase("Delta");
    field.visuals = freeze(std::move(visuals));
    field.owned = Value();
    const Value choices = field.choose(BUDGET_ALL);
    EXPECT_TRUE(field.scorer.calls.empty());
    EXPECT_EQ(decks_of(choices), (std::vector<std::string>{"Alpha", "Beta", "Gamma", "Delta"}));
    EXPECT_EQ(choices.at(3).at(1), Value::map({}));
    // Nothing is owned without a collection.
    EXPECT_EQ(field.choose(BUDGET_OWNED), Value::list({}));
}

// Ticket 41, risk 60 and the one-entry distribution are marks to look for in the score callback's
// arguments. The distribution must not be empty, or a tracked exact list would go unscored.
DeckPreferenceInputs deck_preferences_inputs_of(const Field& field, std::string mode, Value current) {
    DeckPreferenceInputs inputs;
    inputs.context = "ctx-1";
    inputs.rankings = field.rankings;
    inputs.visuals = field.visuals;
    inputs.entries = field.entries;
    inputs.owned = field.owned;
    inputs.metadata = test_kit::real_metadata();
    inputs.mode = std::move(mode);
    inputs.current = std::move(current);
    inputs.distribution = Value::map({{"Beta", 1.0}});
    inputs.ticket = 41;
    inputs.risk = 60;
    return inputs;
}

Value tracked_of(const RealDeck& deck, const std::string& name, const std::string& archetype) {
    return tracked_deck(Value::map({{"name", name}, {"archetype", archetype}, {"visual", deck_visual(deck)}}));
}

// Deck 0 is Alpha's representative, so its row already exists: it is taken over with "deck" set to
// the tracked name, and nothing is scored.
TEST(DeckPreferences, TrackedRepresentativeTakesItsRankingRow) {
    Field field;
    std::vector<std::tuple<Value, Value, Value, int>> calls;
    const Score score = [&](Value ticket, const Value& entries, const Value& distribution, int risk) {
        calls.emplace_back(ticket, entries, distribution, risk);
        return Value::list({});
    };
    const Value tracked = tracked_of(distinct_decks()[0], "My Alpha", "Alpha");
    const Value result = calculate_deck_preferences(deck_preferences_inputs_of(field, "all", tracked), score);
    EXPECT_TRUE(calls.empty());
    std::vector<std::string> keys;
    for (const auto& [key, value] : result.as_map()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"context", "choices", "current_data"}));
    EXPECT_EQ(result["context"], Value("ctx-1"));
    EXPECT_EQ(result["current_data"], Value::map({{"deck", "My Alpha"}, {"winrate", 0.52}, {"matchups", Value::list({})}}));
    EXPECT_EQ(decks_of(result["choices"]), (std::vector<std::string>{"Alpha", "Beta", "Gamma", "Delta"}));

    // Without a tracked deck there is no row; without a ticket nothing is scored.
    const Value untracked = calculate_deck_preferences(deck_preferences_inputs_of(field, "owned", Value()), score);
    EXPECT_TRUE(untracked["current_data"].is_null());
    // Mode "owned" has exact lists to score even with no tracked deck, so this single call is for
    // the choices. Ticket, distribution and risk reach it as they were put in.
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(std::get<0>(calls[0]), Value(41));
    EXPECT_EQ(std::get<2>(calls[0]), Value::map({{"Beta", 1.0}}));
    EXPECT_EQ(std::get<3>(calls[0]), 60);
    DeckPreferenceInputs no_ticket = deck_preferences_inputs_of(field, "owned", Value());
    no_ticket.ticket = Value();
    (void)calculate_deck_preferences(no_ticket, score);
    EXPECT_EQ(calls.size(), 1U);
}

TEST(DeckPreferences, TrackedExactListIsScoredAlone) {
    Field field;
    const Score score = [&](Value, const Value& entries, const Value&, int) { return field.scorer(entries); };
    // The list of "deck:b-owned" by its cards, under another code text.
    const RealDeck& deck = distinct_decks()[3];
    Value tracked = tracked_of(deck, "My Beta", "Beta");
    MutableValue edited = thaw(tracked);
    // Edited after tracked_deck has run, so the new text is not validated again and the identity
    // stays as it was computed before.
    edited["visual"]["deck_code"] = MutableValue(std::string("AAECAQ"));
    tracked = freeze(std::move(edited));

    const Value result = calculate_deck_preferences(deck_preferences_inputs_of(field, "all", tracked), score);
    // Mode "all" scores nothing but the tracked list.
    ASSERT_EQ(field.scorer.calls.size(), 1U);
    EXPECT_EQ(field.scorer.calls[0], (std::vector<std::string>{"deck:b-owned"}));
    EXPECT_EQ(result["current_data"]["deck"], Value("My Beta"));
    EXPECT_EQ(result["current_data"]["key"], Value("deck:b-owned"));
    EXPECT_EQ(result["current_data"]["winrate"], Value(0.55));
    // Beta's choice moved to the front.
    EXPECT_EQ(decks_of(result["choices"]), (std::vector<std::string>{"Beta", "Alpha", "Gamma", "Delta"}));

    // With an empty distribution there is nothing to score it against.
    DeckPreferenceInputs alone = deck_preferences_inputs_of(field, "all", tracked);
    // The empty distribution stops the call itself, so the count below stays at one. The row is
    // then built from the tracked deck, with a null win rate and no matchups.
    alone.distribution = Value::map({});
    const Value unscored = calculate_deck_preferences(alone, score);
    EXPECT_EQ(field.scorer.calls.size(), 1U);
    EXPECT_EQ(unscored["current_data"], Value::map({{"deck", "My Beta"},
                                                    {"archetype", "Beta"},
                                                    {"identity", tracked["identity"]},
                                                    {"winrate", nullptr},
                                                    {"matchups", Value::list({})}}));
}

// The tracked list scored alone by the real calculator against the
// estimator of its last result; a ticket it no longer holds fails the
// calculation.
TEST(DeckPreferences, ScoresThroughTheAdvisorCalculator) {
    AdvisorInputBuilder builder;
    AdvisorCalculator calculator;
    BuildInputs in;
    in.user_id = 1001;
    in.global_snapshot = test::snapshot(test::two_archetypes());
    in.risk = 60;
    in.now = test::NOW;
    const Value history = Value::list({test::game("p-1", "Aggro Rogue", "Big Druid", 3, 1),
                                       test::game("p-2", "Big Druid", "Aggro Rogue", 0, 2)});
    const Value result = calculator.calculate(*builder.build(history, Value::list({}), in));
    ASSERT_TRUE(result["_exact_query_id"].is_int());

    // The visuals are left unset, so no representative can match the tracked deck and only the
    // exact entry can lead to a scored row.
    const RealDeck& deck = distinct_decks()[0];
    DeckPreferenceInputs inputs;
    inputs.context = "ctx-2";
    inputs.rankings = result["rankings"];
    inputs.entries = Value::list({exact_entry("deck:rogue", "Aggro Rogue", deck)});
    inputs.current = tracked_of(deck, "My Rogue", "Aggro Rogue");
    inputs.distribution = result["distribution"];
    inputs.ticket = result["_exact_query_id"];
    inputs.risk = 60;
    ASSERT_FALSE(is_empty_value(inputs.distribution));
    const Value out = calculate_deck_preferences(inputs, calculator_score(calculator));
    const Value& current = out["current_data"];
    EXPECT_EQ(current["deck"], Value("My Rogue"));
    EXPECT_EQ(current["archetype"], Value("Aggro Rogue"));
    // Only the presence of the rate is checked, not its value. The matchups must number one for
    // each entry of the distribution.
    EXPECT_TRUE(current.contains("winrate"));
    EXPECT_EQ(current["matchups"].size(), inputs.distribution.size());
    EXPECT_EQ(decks_of(out["choices"]).front(), "Aggro Rogue");

    // One more than the last query id is a ticket the calculator does not hold. Its StateError
    // must pass through calculate_deck_preferences and not turn into an unscored row.
    inputs.ticket = result["_exact_query_id"].as_int() + 1;
    lorvane::test::expect_error<StateError>([&] { (void)calculate_deck_preferences(inputs, calculator_score(calculator)); },
                                   RECOMMENDATIONS_CHANGED);
}

}  // namespace
}  // namespace lorvane::engine
